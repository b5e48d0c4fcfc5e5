/*
 * Turns SQL written for Jet into SQL that SQLite accepts, and carries dates between Jet's forms,
 * QDateTime and the stored text. translateJetSql() lexes a statement once, lets three passes
 * rewrite the token list in place, and then render() joins the tokens again, renaming or
 * rearranging function calls and recursing into their arguments. Date literals and date texts from
 * callers share one lenient parser, parseDateParts(), which knows no time zone; parseJetDate()
 * adds local time. The stored form has its own writer and a strict reader, so the lenient Jet
 * forms are refused there.
 */
#include "platform/db/JetDialect.h"

#include "platform/db/DbError.h"
#include "platform/db/SqlLexer.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>

namespace platform::db {

using detail::Token;
using detail::TokenKind;

namespace {

// Both halves are valid whenever parseDateParts() hands one out, so its callers format or combine
// them without checking again.
struct DateParts {
    QDate date;
    QTime time;
};

// writeDbDate() leaves no terminator, so the length it returns decides how much of the array
// becomes the string.
QString formatParts(const QDate& d, const QTime& t) {
    char text[detail::kDbDateCapacity];
    return QString::fromLatin1(text, detail::writeDbDate(d, t, text));
}

// Takes a lower-case word, as the comparison is case-sensitive, and accepts a prefix of a month
// name: "jul" and "july" both give 7, "sept" gives 9. An unknown word gives 0, which callers need
// not test because QDate later rejects month 0.
int monthFromName(const QString& word) {
    static const std::array<const char*, 12> kMonths = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    // Three letters are the least that tell the months apart: "ju" would fit June and July, "ma"
    // March and May.
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        if (QLatin1String(kMonths[m]).startsWith(word))
            return m + 1;
    }
    return 0;
}

// Two-digit years follow Jet's window: 00-29 are 2000-2029, 30-99 are 1930-1999.
int fullYear(const QString& digits) {
    const int y = digits.toInt();
    // The number of digits decides, not the value: "05" is 2005, while "0005" stays 5 and fails
    // the range check in parseDateParts().
    if (digits.size() <= 2)
        return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

// Works by elimination: the time is found and cut out first, wherever it stands, and what remains
// must be nothing or exactly three date items. Anything that does not fit gives nullopt rather
// than a partial result.
std::optional<DateParts> parseDateParts(const QString& input) {
    // Lower case is needed by the am/pm patterns and by monthFromName().
    QString s = input.trimmed().toLower();
    if (s.isEmpty())
        return std::nullopt;

    QTime time(0, 0, 0);
    bool haveTime = false;
    static const QRegularExpression kClock(
        QStringLiteral(R"((\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*(am|pm)?(?![a-z]))"));
    static const QRegularExpression kHourOnly(QStringLiteral(R"(\b(\d{1,2})\s*(am|pm)\b)"));
    // The clock pattern has to go first: in "1:00am" the hour-only pattern would find "00am" and
    // lose the hour.
    QRegularExpressionMatch m = kClock.match(s);
    if (!m.hasMatch())
        m = kHourOnly.match(s);
    if (m.hasMatch()) {
        const bool clock = m.regularExpression() == kClock;
        int hour = m.captured(1).toInt();
        const int minute = clock ? m.captured(2).toInt() : 0;
        const int second = clock && m.hasCaptured(3) ? m.captured(3).toInt() : 0;
        // The am/pm group is the fourth in the clock pattern but the second in the hour-only one.
        // It is empty for a 24-hour time.
        const QString half = m.captured(clock ? 4 : 2);
        if (!half.isEmpty()) {
            if (hour < 1 || hour > 12)
                return std::nullopt;
            // The remainder maps 12 to 0 before the afternoon is added: 12am gives 0, 12pm gives
            // 12, 1pm gives 13.
            hour = hour % 12 + (half == u"pm" ? 12 : 0);
        }
        time = QTime(hour, minute, second);
        if (!time.isValid())
            return std::nullopt;
        haveTime = true;
        // Without this cut the digits of the time would be counted among the date items below.
        s.remove(m.capturedStart(), m.capturedLength());
    }

    static const QRegularExpression kSeparators(QStringLiteral(R"([\s/\-,.]+)"));
    // Separators may be mixed and repeated, so "July 31, 1999" and "07/31-1999" both yield three
    // items.
    const QStringList items = s.split(kSeparators, Qt::SkipEmptyParts);
    if (items.isEmpty()) {
        // A time alone lies on Jet's day zero.
        if (!haveTime)
            return std::nullopt;
        return DateParts{QDate(1899, 12, 30), time};
    }
    if (items.size() != 3)
        return std::nullopt;

    auto isNumber = [](const QString& w) {
        return !w.isEmpty() && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); });
    };
    int year = 0;
    int month = 0;
    int day = 0;
    // A four-digit first item means year, month, day. Shorter first numbers are read as a day or
    // month by the branches below.
    if (isNumber(items[0]) && items[0].size() == 4) {
        year = items[0].toInt();
        month = isNumber(items[1]) ? items[1].toInt() : monthFromName(items[1]);
        if (!isNumber(items[2]))
            return std::nullopt;
        day = items[2].toInt();
    } else if (!isNumber(items[0])) {
        month = monthFromName(items[0]);
        if (!isNumber(items[1]) || !isNumber(items[2]))
            return std::nullopt;
        day = items[1].toInt();
        year = fullYear(items[2]);
    } else if (!isNumber(items[1])) {
        day = items[0].toInt();
        month = monthFromName(items[1]);
        if (!isNumber(items[2]))
            return std::nullopt;
        year = fullYear(items[2]);
    } else {
        if (!isNumber(items[2]))
            return std::nullopt;
        month = items[0].toInt();
        day = items[1].toInt();
        year = fullYear(items[2]);
        // 31/07/1999 is swapped to month 7, day 31. 05/06/1999 stays May 6, and 13/13/1999 is left
        // alone and fails as a date.
        if (month > 12 && day <= 12)
            std::swap(month, day);
    }
    if (year < 100 || year > 9999)
        return std::nullopt;
    // QDate settles what the branches left open: month 0 from an unknown name, day 0, or a day the
    // month lacks, such as February 30.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return DateParts{date, time};
}

// Returns a reference into static tables, valid for the life of the program; an empty string means
// the name needs no replacement. Plain "left" is not listed, so render() tests for that word
// itself.
const QString& jetFunctionReplacement(const QString& name) {
    static const QString kNone;
    static const std::array<std::pair<QString, QString>, 9> kRenames = {{
        {QStringLiteral("mid$"), QStringLiteral("substr")},
        {QStringLiteral("mid"), QStringLiteral("substr")},
        {QStringLiteral("ucase$"), QStringLiteral("upper")},
        {QStringLiteral("ucase"), QStringLiteral("upper")},
        {QStringLiteral("lcase$"), QStringLiteral("lower")},
        {QStringLiteral("lcase"), QStringLiteral("lower")},
        {QStringLiteral("len"), QStringLiteral("length")},
        {QStringLiteral("trim$"), QStringLiteral("trim")},
        {QStringLiteral("left$"), QStringLiteral("left")},
    }};
    for (const auto& [jet, sqlite] : kRenames) {
        if (name.compare(jet, Qt::CaseInsensitive) == 0)
            return sqlite;
    }
    return kNone;
}

// Index of the next token that is not a space, or `end` when there is none; callers compare with
// `end` before they use it.
qsizetype nextSolid(const std::vector<Token>& t, qsizetype i, qsizetype end) {
    while (i < end && t[i].kind == TokenKind::Space)
        ++i;
    return i;
}

// `open` must be the index of an opening parenthesis. Returns the index of its partner, or `end`
// when the range closes too few, which render() takes as a sign to leave the name as it is.
qsizetype matchingParen(const std::vector<Token>& t, qsizetype open, qsizetype end) {
    int depth = 0;
    for (qsizetype i = open; i < end; ++i) {
        if (t[i].isPunct(u'('))
            ++depth;
        else if (t[i].isPunct(u')') && --depth == 0)
            return i;
    }
    return end;
}

// String tokens hold bare text, so the quotes are added here and inner ones doubled: O'Neil
// becomes 'O''Neil'.
QString quoteText(const QString& text) {
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

// Declared ahead because renderCall() and render() call each other for nested calls.
QString render(const std::vector<Token>& t, qsizetype begin, qsizetype end);

// One call of a Jet function: left$ needs its arguments rearranged, the
// others only a new name. Text cut out of a column keeps Jet's case-blind
// compare and sort.
QString renderCall(const std::vector<Token>& t, const QString& function, qsizetype open,
                   qsizetype close) {
    std::vector<QString> args;
    int depth = 0;
    qsizetype argStart = open + 1;
    // A comma splits arguments at depth 0 alone, so left$(mid$(a, 2, 3), 1) has two arguments and
    // not four.
    for (qsizetype i = open + 1; i < close; ++i) {
        if (t[i].isPunct(u'('))
            ++depth;
        else if (t[i].isPunct(u')'))
            --depth;
        else if (depth == 0 && t[i].isPunct(u',')) {
            args.push_back(render(t, argStart, i));
            argStart = i + 1;
        }
    }
    args.push_back(render(t, argStart, close));
    if (function == u"left") {
        if (args.size() != 2)
            return QStringLiteral("left(") + render(t, open + 1, close) + u')';
        // The two-argument form of arg() fills both places in one pass. Chained calls would also
        // replace a "%2" that happens to stand inside the first argument's text. left$(n, 3)
        // becomes (substr(n, 1, 3) COLLATE NOCASE).
        return QStringLiteral("(substr(%1, 1, %2) COLLATE NOCASE)")
            .arg(args[0].trimmed(), args[1].trimmed());
    }
    const QString call = function + u'(' + render(t, open + 1, close) + u')';
    if (function == u"substr")
        return u'(' + call + QStringLiteral(" COLLATE NOCASE)");
    return call;
}

// Renders the half-open range [begin, end). A word counts as a function only when an opening
// parenthesis follows, so a column called len and the LEFT of a LEFT JOIN come out unchanged.
QString render(const std::vector<Token>& t, qsizetype begin, qsizetype end) {
    QString out;
    for (qsizetype i = begin; i < end; ++i) {
        const Token& tok = t[i];
        switch (tok.kind) {
        case TokenKind::String:
            out += quoteText(tok.text);
            break;
        case TokenKind::Word: {
            const QString& function = jetFunctionReplacement(tok.text);
            const qsizetype open = nextSolid(t, i + 1, end);
            const bool call = open < end && t[open].isPunct(u'(');
            if (call && (!function.isEmpty() || tok.isWord(u"left"))) {
                const qsizetype close = matchingParen(t, open, end);
                if (close < end) {
                    out += renderCall(t, function.isEmpty() ? QStringLiteral("left") : function,
                                      open, close);
                    // The arguments are already rendered, so the loop resumes after the closing
                    // parenthesis.
                    i = close;
                    break;
                }
            }
            out += tok.text;
            break;
        }
        default:
            out += tok.text;
            break;
        }
    }
    return out;
}

// The erased range starts after DELETE and ends with the star, so the space behind the star still
// separates DELETE from FROM.
void rewriteDeleteStar(std::vector<Token>& t) {
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!t[i].isWord(u"delete"))
            continue;
        const qsizetype end = qsizetype(t.size());
        const qsizetype a = nextSolid(t, i + 1, end);
        if (a < end && t[a].isPunct(u'*')) {
            t.erase(t.begin() + i + 1, t.begin() + a + 1);
        } else if (a + 2 < end &&
                   (t[a].kind == TokenKind::Word || t[a].kind == TokenKind::Quoted) &&
                   t[a + 1].isPunct(u'.') && t[a + 2].isPunct(u'*')) {
            t.erase(t.begin() + i + 1, t.begin() + a + 3);
        }
    }
}

// Handles a text literal or a parameter directly after LIKE; any other expression there stays as
// written. A literal is converted here, whereas a parameter's value is out of reach and gets just
// the ESCAPE clause.
void rewriteLike(std::vector<Token>& t) {
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!t[i].isWord(u"like"))
            continue;
        const qsizetype end = qsizetype(t.size());
        const qsizetype p = nextSolid(t, i + 1, end);
        if (p >= end || (t[p].kind != TokenKind::String && t[p].kind != TokenKind::Param))
            continue;
        const qsizetype after = nextSolid(t, p + 1, end);
        if (after < end && t[after].isWord(u"escape"))
            continue; // already written for SQLite
        if (t[p].kind == TokenKind::String)
            t[p].text = likePattern(t[p].text);
        // LIKE 'A*' thus ends up as LIKE 'A%' ESCAPE '\'. The backslash must be the character
        // likePattern() puts before literal wildcards.
        const std::array<Token, 4> escape = {{{TokenKind::Space, QStringLiteral(" ")},
                                              {TokenKind::Word, QStringLiteral("ESCAPE")},
                                              {TokenKind::Space, QStringLiteral(" ")},
                                              {TokenKind::String, QStringLiteral("\\")}}};
        t.insert(t.begin() + p + 1, escape.begin(), escape.end());
        i = p + 4;
    }
}

// Replaces tokens one for one. Quoted text is a token of another kind, so 'true' in quotes keeps
// its spelling.
void rewriteLiterals(std::vector<Token>& t) {
    for (auto& tok : t) {
        if (tok.kind == TokenKind::Date) {
            const auto parts = parseDateParts(tok.text);
            if (!parts) {
                throw DbError(ErrorCode::SyntaxError,
                              QStringLiteral("Syntax error in date in query expression '#%1#'.")
                                  .arg(tok.text));
            }
            tok = Token{TokenKind::String, formatParts(parts->date, parts->time)};
        } else if (tok.isWord(u"true")) {
            tok = Token{TokenKind::Number, QStringLiteral("1")};
        } else if (tok.isWord(u"false")) {
            tok = Token{TokenKind::Number, QStringLiteral("0")};
        }
    }
}

} // namespace

QString translateJetSql(const QString& jetSql) {
    auto tokens = detail::lex(jetSql);
    rewriteLiterals(tokens);
    rewriteDeleteStar(tokens);
    rewriteLike(tokens);
    // Rendering comes last: the passes need separate tokens and unquoted literal text, both of
    // which are gone once the string is built.
    return render(tokens, 0, qsizetype(tokens.size()));
}

// Builds the pattern one character at a time, so each is either a wildcard or a literal: 50%*
// becomes 50\%%, where just the last sign is a wildcard.
QString likePattern(const QString& jetPattern) {
    QString out;
    out.reserve(jetPattern.size() + 4);
    auto literal = [&out](QChar c) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    };
    for (qsizetype i = 0; i < jetPattern.size(); ++i) {
        const QChar c = jetPattern[i];
        if (c == u'*') {
            out += u'%';
        } else if (c == u'?') {
            // Exactly one character between the brackets is unwrapped, so [*] gives * and [%]
            // gives \%. For [ab] the test fails and all four characters are copied.
            out += u'_';
        } else if (c == u'[' && i + 2 < jetPattern.size() && jetPattern[i + 2] == u']') {
            literal(jetPattern[i + 1]);
            i += 2;
        } else {
            literal(c);
        }
    }
    return out;
}

std::optional<QDateTime> parseJetDate(const QString& text) {
    const auto parts = parseDateParts(text);
    if (!parts)
        return std::nullopt;
    return QDateTime(parts->date, parts->time, Qt::LocalTime);
}

QString formatDbDate(const QDateTime& dateTime) {
    if (!dateTime.isValid())
        return {};
    char text[detail::kDbDateCapacity];
    return QString::fromLatin1(text, detail::writeDbDate(dateTime, text));
}

namespace detail {

// Expects a valid date and time, as the parts are written without a check. The QDateTime overload
// makes that check.
int writeDbDate(const QDate& date, const QTime& time, char* out) {
    const int year = date.year();
    // Every stored date is written here, so no printf-style call: fixed
    // places filled from the right. Years Jet never held fall back to it.
    if (year < 0 || year > 9999)
        return std::snprintf(out, kDbDateCapacity, "%04d-%02d-%02d %02d:%02d:%02d", year,
                             date.month(), date.day(), time.hour(), time.minute(), time.second());
    // Fills from the last place to the first and pads with zeros: value 7 in two places at 5
    // writes '7' at 6, then '0' at 5.
    auto put = [out](int at, int value, int places) {
        for (int i = at + places - 1; i >= at; --i) {
            out[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, date.month(), 2);
    out[7] = '-';
    put(8, date.day(), 2);
    out[10] = ' ';
    put(11, time.hour(), 2);
    out[13] = ':';
    put(14, time.minute(), 2);
    out[16] = ':';
    put(17, time.second(), 2);
    return kDbDateLength;
}

int writeDbDate(const QDateTime& dateTime, char* out) {
    if (!dateTime.isValid())
        return 0;
    if (dateTime.timeSpec() == Qt::LocalTime)
        return writeDbDate(dateTime.date(), dateTime.time(), out);
    // A value in UTC or another zone is converted first, since stored text carries no zone and is
    // read back as local time.
    const QDateTime local = dateTime.toLocalTime();
    return writeDbDate(local.date(), local.time(), out);
}

} // namespace detail

namespace {

// The digit a character stands for, -1 for none. A QString may hold any
// script's digits, as it always could.
int digitOf(QChar c) {
    return c.isDigit() ? c.digitValue() : -1;
}

// Hand-rolled: every date field of every row read goes through here.
template <typename Char>
std::optional<QDateTime> parseDbDateText(const Char* text, qsizetype size) {
    // Reads exactly `count` characters and fails on the first that is not a digit. It checks no
    // bounds; the size test below has to come before any call.
    auto digits = [text](qsizetype from, qsizetype count, int& value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const int digit = digitOf(text[i]);
            if (digit < 0)
                return false;
            value = value * 10 + digit;
        }
        return true;
    };
    auto is = [text](qsizetype at, char16_t c) { return text[at] == Char(c); };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (size != 10 && size != 19)
        return std::nullopt;
    if (!digits(0, 4, y) || !is(4, u'-') || !digits(5, 2, mo) || !is(7, u'-') || !digits(8, 2, d))
        return std::nullopt;
    // The time is all or nothing: hours, minutes and seconds must be present, after a space or a
    // 'T'. With size 10 the three values stay 0.
    if (size == 19 && (!(is(10, u' ') || is(10, u'T')) || !digits(11, 2, h) || !is(13, u':') ||
                       !digits(14, 2, mi) || !is(16, u':') || !digits(17, 2, s)))
        return std::nullopt;
    // Digits in the right places may still be no date, such as 1999-02-30 or hour 25, so both
    // halves are checked.
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace

std::optional<QDateTime> parseDbDate(const QString& text) {
    return parseDbDateText(text.constData(), text.size());
}

} // namespace platform::db
