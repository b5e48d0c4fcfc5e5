/*
 * Carries values between QVariant and SQLite in both directions. On the way in, storedValueFor
 * turns an assigned value into what the column holds, or throws, and bindValue hands a value to a
 * prepared statement, reporting trouble by its result code. On the way out, readStored or readCell
 * copies a cell from the current row, and presentValue makes of it the date or bool a caller sees.
 * The column's kind and affinity, worked out from its declared type, steer these steps. No state
 * is kept between calls.
 */
#include "platform/db/Values.h"

#include "platform/db/DbError.h"
#include "platform/db/JetDialect.h"

#include <QDate>
#include <QDateTime>
#include <QStringEncoder>
#include <QTime>

namespace platform::db::detail {

namespace {

// SQLite gives a null declared type for a column that is an expression. It becomes an empty name
// here, which ends as Plain with Blob affinity.
QByteArray upperType(const char* declaredType) {
    return declaredType ? QByteArray(declaredType).toUpper() : QByteArray();
}

// Words are tried first, then numbers, where anything but zero is true: " Yes " and "-1" give
// true, "0.0" gives false. Empty text and "maybe" give nullopt, and the caller decides what that
// means.
std::optional<bool> yesNoFromText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"on")
        return true;
    if (t == u"false" || t == u"no" || t == u"off")
        return false;
    bool ok = false;
    const double number = t.toDouble(&ok);
    if (ok)
        return number != 0;
    return std::nullopt;
}

// Does not return, so the branches of storedValueFor that end in it cannot run on into the next
// case.
[[noreturn]] void conversionError(const QString& fieldName, const QVariant& value) {
    throw DbError(ErrorCode::ConversionError,
                  QStringLiteral("Data type conversion error: field '%1' cannot hold '%2'.")
                      .arg(fieldName, value.toString()));
}

// The date's stored text, made on the stack and copied once by SQLite: no
// QString in between.
template <typename... Date> int bindDate(sqlite3_stmt* statement, int index, const Date&... date) {
    char text[kDbDateCapacity];
    const int length = writeDbDate(date..., text);
    // SQLITE_TRANSIENT makes SQLite copy before this returns; the buffer is gone afterwards, while
    // the statement still needs the text when it is stepped.
    return sqlite3_bind_text(statement, index, text, length, SQLITE_TRANSIENT);
}

// Converted once, straight into memory that SQLite then owns, instead of a
// QByteArray that SQLite would copy again. The explicit length keeps
// embedded NULs and the terminator out of the question.
int bindText(sqlite3_stmt* statement, int index, const QString& text) {
    // A null pointer would bind Null, so empty text, a null QString included, is bound from a
    // literal that needs no copy. It also avoids asking for a buffer of no size, whose null result
    // would look like lack of memory.
    if (text.isEmpty())
        return sqlite3_bind_text(statement, index, "", 0, SQLITE_STATIC);
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    // An upper bound taken from the number of UTF-16 units; the true length is known only from the
    // end pointer after encoding.
    const qsizetype room = toUtf8.requiredSpace(text.size());
    auto* utf8 = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(room)));
    if (!utf8)
        return SQLITE_NOMEM;
    char* const end = toUtf8.appendToBuffer(utf8, text);
    // sqlite3_free as the destructor hands the buffer over; SQLite frees it
    // even when the bind fails.
    return sqlite3_bind_text64(statement, index, utf8, sqlite3_uint64(end - utf8), sqlite3_free,
                               SQLITE_UTF8);
}

} // namespace

// A null QString or an invalid QDate inside a valid QVariant is not Null by this test; the
// conversions below deal with those themselves.
bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// Looks for parts of the name in any case, so "datetime" and "TIMESTAMP" are both Date. BIT must
// be the whole name: "BIT(1)" is Plain.
ColumnKind columnKind(const char* declaredType) {
    const QByteArray t = upperType(declaredType);
    if (t.contains("DATE") || t.contains("TIME"))
        return ColumnKind::Date;
    if (t.contains("BOOL") || t.contains("YESNO") || t == "BIT" || t.contains("LOGICAL"))
        return ColumnKind::YesNo;
    return ColumnKind::Plain;
}

// The first match wins, in SQLite's own order, which must stay: "FLOATING POINT" contains INT and
// so is Integer, not Real. DATETIME and BOOLEAN match nothing and end as Numeric.
Affinity columnAffinity(const char* declaredType) {
    const QByteArray t = upperType(declaredType);
    if (t.contains("INT"))
        return Affinity::Integer;
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
        return Affinity::Text;
    if (t.isEmpty() || t.contains("BLOB"))
        return Affinity::Blob;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

namespace {

// The value as the type it holds, without QVariant's conversion machinery:
// every parameter of every stored row comes through here.
template <typename T> T held(const QVariant& value) {
    // Nothing is checked here: T must be exactly the type that typeId() reported, or foreign
    // memory is read.
    return *static_cast<const T*>(value.constData());
}

} // namespace

int bindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
    const int type = value.typeId();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return sqlite3_bind_null(statement, index);
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, held<bool>(value) ? 1 : 0);
    case QMetaType::Int:
        return sqlite3_bind_int64(statement, index, held<int>(value));
    case QMetaType::UInt:
        return sqlite3_bind_int64(statement, index, held<uint>(value));
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, held<qlonglong>(value));
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Bound as a blob of length zero, so that an empty array stays distinct from Null.
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(statement, index, 0);
        return sqlite3_bind_blob64(statement, index, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        const auto& dt = *static_cast<const QDateTime*>(value.constData());
        if (!dt.isValid())
            return sqlite3_bind_null(statement, index);
        return bindDate(statement, index, dt);
    }
    case QMetaType::QDate: {
        const auto& d = *static_cast<const QDate*>(value.constData());
        if (!d.isValid())
            return sqlite3_bind_null(statement, index);
        return bindDate(statement, index, d, QTime(0, 0));
    }
    case QMetaType::QTime: {
        const auto& t = *static_cast<const QTime*>(value.constData());
        if (!t.isValid())
            return sqlite3_bind_null(statement, index);
        // A time alone is put on day zero of Jet's dates: 14:30 is bound as 30 December 1899,
        // 14:30.
        return bindDate(statement, index, QDate(1899, 12, 30), t);
    }
    default:
        break;
    }
    if (type == QMetaType::QString)
        return bindText(statement, index, held<QString>(value));
    // Other types go in as text where QVariant can convert them. Otherwise the parameter is left
    // untouched, so the caller must look at the result before it steps the statement.
    if (!value.canConvert<QString>())
        return SQLITE_MISMATCH;
    return bindText(statement, index, value.toString());
}

// The type of this row's cell decides, not the column's declared type, so one column may give
// different types from row to row.
QVariant readStored(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        // An empty text is a value, not Null: keep it a non-null QString.
        return QVariant(bytes == 0 ? QString(QLatin1String("")) : QString::fromUtf8(text, bytes));
    }
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for an empty blob; the result is then an empty QByteArray
        // in a valid QVariant, still not Null.
        const void* blob = sqlite3_column_blob(statement, column);
        const int bytes = sqlite3_column_bytes(statement, column);
        return QVariant(QByteArray(static_cast<const char*>(blob), bytes));
    }
    default:
        return QVariant();
    }
}

QVariant readCell(sqlite3_stmt* statement, int column, ColumnKind kind) {
    const int type = sqlite3_column_type(statement, column);
    // A date stays its stored text until a caller reads it: making a local
    // date-time costs a time-zone look-up (with TZ unset, glibc checks
    // /etc/localtime on every conversion), and a long list reads only the
    // few rows it shows. The text binds back to the very bytes stored.
    if (kind == ColumnKind::YesNo && type == SQLITE_INTEGER) {
        // Other numbers stay as they are: -1 kept as true would bind back as 1 and change the
        // stored value.
        const qint64 number = sqlite3_column_int64(statement, column);
        if (number == 0 || number == 1)
            return QVariant(number == 1);
    }
    return readStored(statement, column);
}

QVariant presentValue(const QVariant& stored, ColumnKind kind) {
    if (!stored.isValid() || kind == ColumnKind::Plain)
        return stored;
    if (kind == ColumnKind::Date) {
        if (stored.typeId() == QMetaType::QString) {
            // Text that cannot be read as a date is returned as it stands instead of being lost as
            // Null.
            if (auto dt = parseDbDate(stored.toString()))
                return *dt;
        }
        return stored;
    }
    // Any number but zero reads as true, so a stored -1 does too. A bool already made by readCell
    // passes through the default case.
    switch (stored.typeId()) {
    case QMetaType::LongLong:
        return QVariant(stored.toLongLong() != 0);
    case QMetaType::Double:
        return QVariant(stored.toDouble() != 0);
    case QMetaType::QString:
        if (auto b = yesNoFromText(stored.toString()))
            return QVariant(*b);
        return stored;
    default:
        return stored;
    }
}

// The kind is settled before the affinity: BOOLEAN is Numeric to SQLite, and "yes" would be
// refused as a number if that branch came first.
QVariant storedValueFor(const QVariant& value, ColumnKind kind, Affinity affinity,
                        const QString& fieldName) {
    if (isNullValue(value))
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    // An empty text written to a date, Yes/No or number field stores Null.
    if (isText && kind != ColumnKind::Plain && value.toString().trimmed().isEmpty())
        return QVariant();

    if (kind == ColumnKind::Date) {
        switch (value.typeId()) {
        case QMetaType::QDateTime:
            return value.toDateTime().isValid() ? QVariant(formatDbDate(value.toDateTime()))
                                                : QVariant();
        case QMetaType::QDate:
            return value.toDate().isValid()
                       ? QVariant(
                             formatDbDate(QDateTime(value.toDate(), QTime(0, 0), Qt::LocalTime)))
                       : QVariant();
        case QMetaType::QString: {
            const QString text = value.toString().trimmed();
            // The stored form is tried before Jet's. Either way the date is written out anew, so
            // the column holds one spelling.
            if (auto dt = parseDbDate(text))
                return formatDbDate(*dt);
            if (auto dt = parseJetDate(text))
                return formatDbDate(*dt);
            conversionError(fieldName, value);
        }
        default:
            // Numbers, bools and a bare QTime are refused for a date field, although bindValue
            // itself accepts them.
            conversionError(fieldName, value);
        }
    }
    if (kind == ColumnKind::YesNo) {
        if (isText) {
            if (auto b = yesNoFromText(value.toString()))
                return QVariant(qlonglong(*b ? 1 : 0));
            conversionError(fieldName, value);
        }
        bool ok = false;
        // Bools and numbers alike end as 0 or 1: -1 and 0.5 are both stored as 1.
        const double number = value.toDouble(&ok);
        if (!ok)
            conversionError(fieldName, value);
        return QVariant(qlonglong(number != 0 ? 1 : 0));
    }
    if (affinity == Affinity::Integer || affinity == Affinity::Real ||
        affinity == Affinity::Numeric) {
        if (value.typeId() == QMetaType::Bool)
            return QVariant(qlonglong(value.toBool() ? 1 : 0));
        if (isText) {
            const QString text = value.toString().trimmed();
            if (text.isEmpty())
                return QVariant();
            bool ok = false;
            // Whole numbers come first because a double holds them exactly only up to 2^53:
            // "9007199254740993" would lose its last digit. "2.5" falls through to the double,
            // even for an Integer column.
            const qlonglong whole = text.toLongLong(&ok);
            if (ok)
                return QVariant(whole);
            const double real = text.toDouble(&ok);
            if (ok)
                return QVariant(real);
            conversionError(fieldName, value);
        }
        // Bound as they are, these would land in a number column as text or a blob, since SQLite's
        // affinity does not refuse them.
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate ||
            value.typeId() == QMetaType::QByteArray)
            conversionError(fieldName, value);
    }
    // Text and Blob columns take the value unchanged; SQLite itself turns a number into text for a
    // Text column.
    return value;
}

} // namespace platform::db::detail
