/*
 * Splits Jet or SQLite statement text into tokens and uses them to answer questions about a
 * statement or rewrite it. lex does the scanning, and the other public functions run it afresh on
 * the text they are given, so an unterminated literal makes them throw too. Keywords are matched
 * on Word tokens, which keeps the inside of literals and bracketed names out of reach. Token
 * offsets refer to the source text, so an insertion can be made there directly.
 */
#include "platform/db/SqlLexer.h"

#include "platform/db/DbError.h"

#include <QStringList>

namespace platform::db::detail {

namespace {

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Quotes the text from the opening delimiter to the end. It never returns, so callers can use the
// closing position after the check.
[[noreturn]] void unterminated(const QString& sql, qsizetype pos) {
    throw DbError(ErrorCode::SyntaxError,
                  QStringLiteral("Syntax error in query expression '%1': unterminated literal.")
                      .arg(sql.mid(pos)));
}

// Returns t.size() when only spaces remain, so callers must check the bound before they index.
qsizetype nextSolid(const std::vector<Token>& t, qsizetype i) {
    while (i < qsizetype(t.size()) && t[i].kind == TokenKind::Space)
        ++i;
    return i;
}

} // namespace

std::vector<Token> lex(const QString& sql) {
    std::vector<Token> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Text and source range are passed separately because a decoded literal can be shorter than
    // its source: 'it''s' has length 7 but a text of 4 characters.
    auto push = [&](TokenKind kind, QString text, qsizetype start, qsizetype end) {
        out.push_back(Token{kind, std::move(text), start, end - start});
    };
    while (i < n) {
        const QChar c = sql[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && sql[i].isSpace())
                ++i;
            push(TokenKind::Space, sql.mid(start, i - start), start, i);
        } else if (c == u'\'' || c == u'"') {
            QString body;
            ++i;
            bool closed = false;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled delimiter stands for one such character and does not end the
                    // literal. The other kind of quote is ordinary text here.
                    if (i + 1 < n && sql[i + 1] == c) {
                        body += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                body += sql[i++];
            }
            if (!closed)
                unterminated(sql, start);
            push(TokenKind::String, body, start, i);
        } else if (c == u'[' || c == u'`') {
            // The name ends at the first closing mark, with no escape for it, and the token text
            // keeps both marks.
            const QChar close = c == u'[' ? u']' : u'`';
            const qsizetype end = sql.indexOf(close, i + 1);
            if (end < 0)
                unterminated(sql, start);
            i = end + 1;
            push(TokenKind::Quoted, sql.mid(start, i - start), start, i);
        } else if (c == u'#') {
            const qsizetype end = sql.indexOf(u'#', i + 1);
            if (end < 0)
                unterminated(sql, start);
            i = end + 1;
            push(TokenKind::Date, sql.mid(start + 1, end - start - 1), start, i);
        } else if (c == u'?') {
            ++i;
            while (i < n && sql[i].isDigit())
                ++i;
            push(TokenKind::Param, sql.mid(start, i - start), start, i);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i]))
                ++i;
            push(TokenKind::Word, sql.mid(start, i - start), start, i);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            // A sign belongs to the number just after an e or E, so 1e-5 is one token while 2-1
            // gives three. The first character is a digit or a point, so sql[i - 1] stays within
            // the token.
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'.' ||
                             ((sql[i] == u'+' || sql[i] == u'-') &&
                              (sql[i - 1] == u'e' || sql[i - 1] == u'E'))))
                ++i;
            push(TokenKind::Number, sql.mid(start, i - start), start, i);
        } else {
            // Each remaining character is a token of its own, so <= arrives as two.
            ++i;
            push(TokenKind::Punct, QString(c), start, i);
        }
    }
    return out;
}

// Opening parentheses are skipped, so "(SELECT" gives "select". The result is empty when the first
// other token is not a word, or there is none.
QString firstKeyword(const QString& sql) {
    const auto tokens = lex(sql);
    for (const auto& t : tokens) {
        if (t.kind == TokenKind::Space || t.isPunct(u'('))
            continue;
        return t.kind == TokenKind::Word ? t.text.toLower() : QString();
    }
    return {};
}

// Walks the tokens once, tracking parenthesis depth, so the clauses of a subquery do not count for
// the outer query. An early return leaves rowsMapToTable false and the offsets at their defaults.
// The number of tables after FROM is not examined, so a true rowsMapToTable still covers a join.
SelectShape analyseSelect(const QString& sqliteSql) {
    SelectShape shape;
    const auto t = lex(sqliteSql);
    qsizetype i = nextSolid(t, 0);
    if (i >= qsizetype(t.size()) || !t[i].isWord(u"select"))
        return shape;
    shape.isSelect = true;
    const qsizetype afterSelect = nextSolid(t, i + 1);
    if (afterSelect < qsizetype(t.size()) &&
        (t[afterSelect].isWord(u"distinct") || t[afterSelect].isWord(u"distinctrow")))
        return shape;
    static const QStringList kGrouping = {QStringLiteral("group"),     QStringLiteral("union"),
                                          QStringLiteral("intersect"), QStringLiteral("except"),
                                          QStringLiteral("having"),    QStringLiteral("window")};
    static const QStringList kAggregates = {QStringLiteral("count"),       QStringLiteral("sum"),
                                            QStringLiteral("avg"),         QStringLiteral("min"),
                                            QStringLiteral("max"),         QStringLiteral("total"),
                                            QStringLiteral("group_concat")};
    int depth = 0;
    qsizetype from = -1;
    qsizetype limit = -1;
    bool ordered = false;
    for (qsizetype k = i + 1; k < qsizetype(t.size()); ++k) {
        const Token& tok = t[k];
        if (tok.isPunct(u'(')) {
            ++depth;
        } else if (tok.isPunct(u')')) {
            --depth;
        } else if (tok.kind == TokenKind::Word && depth == 0) {
            if (tok.isWord(u"from") && from < 0)
                from = tok.pos;
            if (tok.isWord(u"order"))
                ordered = true;
            if (tok.isWord(u"limit") && limit < 0)
                limit = tok.pos;
            // A bracketed name such as [group] is a Quoted token and does not match here.
            if (kGrouping.contains(tok.text, Qt::CaseInsensitive))
                return shape;
            // An aggregate counts only in the select list and with a parenthesis after it, so a
            // plain column called count does not rule the query out.
            const qsizetype next = nextSolid(t, k + 1);
            if (from < 0 && kAggregates.contains(tok.text, Qt::CaseInsensitive) &&
                next < qsizetype(t.size()) && t[next].isPunct(u'('))
                return shape;
        }
    }
    if (from < 0)
        return shape;
    shape.insertPos = from;
    if (!ordered) {
        // Both offsets refer to the unchanged text. "SELECT a FROM t LIMIT 5" gives insertPos 9
        // and orderPos 16; inserting at insertPos first would shift orderPos.
        qsizetype end = limit;
        if (end < 0) {
            end = sqliteSql.size();
            // Trailing semicolons and spaces are stepped over so that an added clause lands inside
            // the statement: "SELECT a FROM t; " gives 15.
            while (end > 0 && (sqliteSql[end - 1].isSpace() || sqliteSql[end - 1] == u';'))
                --end;
        }
        shape.orderPos = end;
    }
    shape.rowsMapToTable = true;
    return shape;
}

QString withConflictIgnore(const QString& sqliteSql) {
    const auto t = lex(sqliteSql);
    const qsizetype i = nextSolid(t, 0);
    if (i >= qsizetype(t.size()) || !(t[i].isWord(u"insert") || t[i].isWord(u"update")))
        return sqliteSql;
    // A statement that already names its conflict action keeps it. Otherwise "INSERT INTO t"
    // becomes "INSERT OR IGNORE INTO t".
    const qsizetype next = nextSolid(t, i + 1);
    if (next < qsizetype(t.size()) && t[next].isWord(u"or"))
        return sqliteSql;
    QString out = sqliteSql;
    out.insert(t[i].pos + t[i].length, QStringLiteral(" OR IGNORE"));
    return out;
}

} // namespace platform::db::detail
