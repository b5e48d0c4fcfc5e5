#pragma once
// Internal: a lexer just good enough to find literals, words and brackets in
// Jet or SQLite statement text, so rewrites never touch the inside of a text.

#include <QString>
#include <vector>

namespace platform::db::detail {

enum class TokenKind {
    Space,
    Word, // keyword, name or function name; may carry a trailing '$' (left$)
    Number,
    String, // text literal; `text` holds the decoded value
    Quoted, // [name] or `name`, kept as written
    Date,   // #...# literal; `text` holds what stands between the #s
    Param,  // ? or ?NNN
    Punct,
};

struct Token {
    TokenKind kind;
    QString text;
    qsizetype pos = 0; // offset of the token in the source text
    qsizetype length = 0;

    bool isWord(QStringView w) const {
        return kind == TokenKind::Word && text.compare(w, Qt::CaseInsensitive) == 0;
    }
    bool isPunct(QChar c) const {
        return kind == TokenKind::Punct && text.size() == 1 && text[0] == c;
    }
};

// Splits statement text into tokens. Double-quoted text is a text literal, as
// Jet reads it. Throws DbError(SyntaxError) on an unterminated literal.
std::vector<Token> lex(const QString& sql);

// The first keyword of a statement, lower case ("select", "insert" ...).
QString firstKeyword(const QString& sql);

// What a dynaset needs to know about a SELECT before it adds the rowid.
struct SelectShape {
    bool isSelect = false;
    // Single-table candidate: no DISTINCT, grouping, aggregate or compound select.
    bool rowsMapToTable = false;
    // Offset of the top-level FROM: the rowid column goes at the end of the
    // select list, so nothing that counts columns from the left shifts.
    qsizetype insertPos = 0;
    // Where "ORDER BY rowid" goes (before a top-level LIMIT, or at the end);
    // -1 when the query has its own ORDER BY.
    qsizetype orderPos = -1;
};
SelectShape analyseSelect(const QString& sqliteSql);

// INSERT and UPDATE rewritten to skip rows that break a constraint, the way
// Jet runs a statement without the fail-on-error option.
QString withConflictIgnore(const QString& sqliteSql);

} // namespace platform::db::detail
