/*
 * Converts anniversary records between the handheld's field list and the columns of the PC's
 * table, and ties both directions to the shared conduit code through one descriptor, kAnniversary.
 * The entry points at the end hand that descriptor to the shared routines, which do the storing,
 * sending, copying and syncing, and some turn the outcome into 0 or 1. Values from the handheld
 * are checked on the way in; values from the PC are written without range checks. The two
 * conversions must agree on the position and format of each field.
 */
#include "Anniversary.h"

#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaText.h"
#include "sync/records/DateTextHelpers.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>

namespace {

QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

// Only the first byte counts, and it must match exactly: an AlarmStatus byte of 2 is stored as 0,
// while AlarmIndicate below takes any byte but 0 as set.
bool firstByteIs(const QByteArray& bytes, char value) {
    return !bytes.isEmpty() && bytes.front() == value;
}

// The number a handheld decimal field starts with when it lies within
// [low, high]; `fallback` for an empty field or any other number.
int boundedNumber(const QByteArray& bytes, int low, int high, int fallback) {
    if (bytes.isEmpty())
        return fallback;
    const QString text = TextFromPda(bytes);
    bool huge = false;
    // Ten digits or more cannot be in any range here; TextToInt would wrap them.
    int digits = 0;
    // Counts the first run of digits only, past any text ahead of it: "12 of 30" counts two.
    // Leading zeros count too, so "0000000005" has ten digits and gives the fallback.
    for (const QChar c : text) {
        if (c.isDigit())
            ++digits;
        else if (digits > 0)
            break;
    }
    huge = digits > 9;
    const int n = TextToInt(text);
    // The fallback need not be the nearest bound: with the range 0 to 5 and fallback 0, a Sequence
    // of "7" becomes 0, not 5.
    return !huge && n >= low && n <= high ? n : fallback;
}

// A missing date becomes a null QVariant; a real one is stored as midnight of that day.
QVariant dateOrNull(const std::optional<QDate>& date) {
    if (!date)
        return QVariant();
    return QDateTime(*date, QTime(0, 0));
}

// Keeps the low eight bits only: 257 would go out as 1.
QByteArray oneByte(qint64 value) {
    return QByteArray(1, static_cast<char>(value & 0xFF));
}

// A null or non-numeric value converts to 0 and goes out as the text "0".
QByteArray decimal(const QVariant& value) {
    return TextToPda(QString::number(value.toLongLong()));
}

// Filled during static initialisation, so a static initialiser in another source file must not
// count on it being ready.
const ConduitDesc kAnniversary = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("Anniversary");
    desc.titleColumns = {QStringLiteral("Content")};
    // A voice the PC gave the anniversary; the handheld knows nothing of it.
    desc.desktopOnlyColumns = {QStringLiteral("VoiceID")};
    desc.pdaDatabase = QByteArrayLiteral("Anniversaries Database");
    desc.fieldCount = kAnniversaryFieldCount;
    // The year is asked for at each conversion, so a session that runs past New Year takes the new
    // one from then on.
    desc.columnsFromBody = [](QByteArrayView body) {
        return AnniversaryColumnsFromBody(body, QDate::currentDate().year());
    };
    desc.fieldsFromRow = [](const QVariantMap& row) {
        return std::optional(AnniversaryFieldsFromRow(row));
    };
    // A category's name sits in the same column and the same field, index 1, as a record's text.
    desc.categoryNameColumn = QStringLiteral("Content");
    desc.categoryNameField = 1;
    desc.endCommand = &PdaCmdEndAnniversarySync;
    desc.caps = {10000, 10000, 12000};
    desc.commitFallback = 1000;
    desc.recycleReplacedRows = true;
    desc.conflict = ConflictRule::NewestWins;
    return desc;
}();

} // namespace

const ConduitDesc& AnniversaryConduit() {
    return kAnniversary;
}

QVariantMap AnniversaryColumnsFromBody(QByteArrayView body, int currentYear) {
    QVariantMap columns;
    columns.insert(QStringLiteral("AlarmStatus"), firstByteIs(field(body, 0), 1) ? 1 : 0);
    columns.insert(QStringLiteral("Content"), TextFromPda(field(body, 1)));
    // The two dates use different text orders. AnniversaryFieldsFromRow must keep the same
    // pairing, Mdy for field 2 and Ymd for field 3, or dates would not survive a round trip.
    columns.insert(QStringLiteral("AnniDate"), dateOrNull(MdyTextToDate(field(body, 2))));
    columns.insert(QStringLiteral("AlarmDate"), dateOrNull(YmdTextToDate(field(body, 3))));
    columns.insert(QStringLiteral("YearlyRepeat"), firstByteIs(field(body, 4), 1));

    // Only a four-digit year is taken; anything else stands for this year.
    const QString yearText = TextFromPda(field(body, 5));
    // Compared with '0' to '9' because QChar::isDigit would also take digits of other scripts.
    // "98" and "02024" both give currentYear.
    const bool fourDigits =
        yearText.size() == 4 && std::all_of(yearText.cbegin(), yearText.cend(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int year = fourDigits ? yearText.toInt() : currentYear;
    columns.insert(QStringLiteral("AnniYear"), year);

    columns.insert(QStringLiteral("AnniMonth"), boundedNumber(field(body, 6), 0, 12, 1));
    columns.insert(QStringLiteral("AnniDay"), boundedNumber(field(body, 7), 0, 31, 1));
    columns.insert(QStringLiteral("AnniWeek"), boundedNumber(field(body, 8), 0, 70, 1));
    columns.insert(QStringLiteral("Sequence"), boundedNumber(field(body, 9), 0, 5, 0));

    const QByteArray indicate = field(body, 10);
    columns.insert(QStringLiteral("AlarmIndicate"),
                   !indicate.isEmpty() && indicate.front() != 0 ? 1 : 0);

    const QByteArray input = field(body, 11);
    int inputYear = year;
    if (input.size() == 2) {
        // The low byte comes first: 0xE8 0x07 is 232 + 256 * 7 = 2024. Without the casts a signed
        // char would make 0xE8 count as -24. A field of another size, or a year outside 1900 to
        // 2100, leaves the anniversary's own year.
        const int n = static_cast<quint8>(input[0]) + 256 * static_cast<quint8>(input[1]);
        if (n >= 1900 && n <= 2100)
            inputYear = n;
    }
    columns.insert(QStringLiteral("InputYear"), inputYear);
    return columns;
}

std::vector<QByteArray> AnniversaryFieldsFromRow(const QVariantMap& row) {
    auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column)); };
    const qint64 inputYear = value("InputYear").toLongLong();
    QByteArray input(2, '\0');
    // Low byte first, as the reader expects: 2024 is 0x07E8 and goes out as 0xE8 0x07. A null
    // InputYear goes out as two zero bytes, which reading back replaces with AnniYear.
    input[0] = static_cast<char>(inputYear & 0xFF);
    input[1] = static_cast<char>((inputYear >> 8) & 0xFF);
    // The position in this list is the field's index in the handheld record, so the order must
    // match the indexes in AnniversaryColumnsFromBody and the length kAnniversaryFieldCount.
    return {
        oneByte(value("AlarmStatus").toLongLong()),
        TextToPda(value("Content").toString()),
        TextToPda(FormatDateMdy(value("AnniDate").toDateTime())),
        TextToPda(FormatDateYmd(value("AlarmDate").toDateTime())),
        oneByte(value("YearlyRepeat").toBool() ? 1 : 0),
        decimal(value("AnniYear")),
        decimal(value("AnniMonth")),
        decimal(value("AnniDay")),
        decimal(value("AnniWeek")),
        decimal(value("Sequence")),
        oneByte(value("AlarmIndicate").toLongLong() != 0 ? 1 : 0),
        input,
    };
}

int StoreAnniversaryRecord(platform::db::Database* database, quint32 id,
                           const PdaRecordHeader& header, QByteArrayView body) {
    return StoreConduitRecord(kAnniversary, database, id, header, body) == StoreResult::Stored ? 0
                                                                                               : 1;
}

int StoreAnniversaryCategory(platform::db::Database* database, quint32 id,
                             const PdaRecordHeader& header, QByteArrayView body) {
    return StoreConduitCategory(kAnniversary, database, id, header, body) == StoreResult::Stored
               ? 0
               : 1;
}

// Only Failed gives 1 here; the store functions above are the other way round, where anything but
// Stored gives 1.
int SendAnniversaryRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kAnniversary, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int ArchiveAnniversaryRecords(quint32 handle) {
    return ArchiveConduitRecords(kAnniversary, handle);
}

int CopyAnniversaryRow(platform::db::Database* source, platform::db::Database* target, quint32 id) {
    return CopyConduitRow(kAnniversary, source, target, id);
}

// The same call as for a record: the descriptor names one table for both, and the id alone picks
// the row.
int CopyAnniversaryCategoryRow(platform::db::Database* source, platform::db::Database* target,
                               quint32 id) {
    return CopyConduitRow(kAnniversary, source, target, id);
}

int SyncAnniversaryPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kAnniversary);
}

int SyncAnniversaryPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kAnniversary);
}

int SyncAnniversaryTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kAnniversary);
}
