/*
 * Describes the phone book to the shared conduit routines and converts its records between the
 * handheld's numbered fields and the desktop's named columns. kPhonebook bundles the table,
 * limits, policies and callbacks, and the store, send, archive and sync entry points pass it to
 * those routines. An incoming body goes through PhonebookColumnsFromBody, an outgoing row through
 * PhonebookFieldsFromRow, and both rest on the order of PhonebookTextColumns. For a conflict the
 * user has to settle, PhonebookConflictRows lays the two versions side by side. The cleanup on
 * exit works on the session's global databases.
 */
#include "Phonebook.h"

#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"

#include <array>

namespace {

constexpr int kDisplayBytes = 7;
// Field numbers that follow the 26 texts. They serve reading only: PhonebookFieldsFromRow gets the
// same numbers from the order of its push_back calls, so the two must change together.
constexpr int kMailCategoryField = 26;
constexpr int kDisplayField = 27;
constexpr int kDefaultShowField = 28;
constexpr int kCompanyLastNameField = 29;
constexpr int kFirstNameLastNameField = 30;
constexpr int kHighestDefaultShow = 8;

// Both strings must stay above kPhonebook: objects of one source file are initialised in order of
// definition, and its initialiser copies them.
const QString kTable = QStringLiteral("Phonebook");
const QString kNameColumn = QStringLiteral("Name1st");

QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

QString text(const QVariantMap& row, const char* column) {
    return row.value(QString::fromLatin1(column)).toString();
}

const ConduitDesc kPhonebook = [] {
    ConduitDesc desc;
    desc.table = kTable;
    desc.titleColumns = {QStringLiteral("Name1st"), QStringLiteral("Name2nd"),
                         QStringLiteral("Company")};
    desc.pdaDatabase = QByteArrayLiteral("Phonebook Database");
    desc.fieldCount = kPhonebookFieldCount;
    desc.columnsFromBody = &PhonebookColumnsFromBody;
    desc.fieldsFromRow = [](const QVariantMap& row) {
        return std::optional(PhonebookFieldsFromRow(row));
    };
    // Name1st is entry 0 of PhonebookTextColumns, so this column and the field number below stand
    // for the same text.
    desc.categoryNameColumn = kNameColumn;
    desc.categoryNameField = 0;
    desc.storeCategories = false;
    desc.syncCategories = true;
    desc.flushCategories = {CategoryFlush::BeforeCommit, CategoryFlush::AfterCommit,
                            CategoryFlush::AfterCommit};
    desc.caps = {12000, 10000, 12000};
    desc.archiveCap = 10000;
    // The phone book has no end command, and its exits send nothing more.
    desc.endCommand = nullptr;
    desc.closingCommands = false;
    desc.setLastPcMark = false;
    desc.sendHighestIdFirst = false;
    desc.restoreClearsArchiveCopies = true;
    desc.resendDeletesFirst = false;
    desc.pumpPerRow = true;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::AskUser;
    desc.conflictRows = [](ConduitContext& context, const QVariantMap& row,
                           const PdaRecordHeader& header, const QByteArray& body) {
        return PhonebookConflictRows(context.handle, row, header, body);
    };
    desc.writePhaseBeforeDialog = true;
    // Rows without names are the viewers' half-made entries: they go after
    // every routine that got as far as its records, whatever its outcome.
    desc.onExit = [](ConduitContext&, bool) { DeleteEmptyPhonebookRows(); };
    return desc;
}();

} // namespace

// The descriptor is built during static initialisation, so a static initialiser in another source
// file must not rely on it being ready.
const ConduitDesc& PhonebookConduit() {
    return kPhonebook;
}

// The position in this list is the field number, for reading and packing alike: Name1st is 0,
// ComTel 5, Tel 15, Notes 25. Moving an entry would put texts in the wrong field, and
// PhonebookConflictRows, which uses fixed numbers, would show the wrong ones. The reader indexes
// up to kPhonebookTextFields, so the list must not be shorter.
const QStringList& PhonebookTextColumns() {
    static const QStringList columns = {
        QStringLiteral("Name1st"),  QStringLiteral("Name2nd"),   QStringLiteral("NameWhole"),
        QStringLiteral("Company"),  QStringLiteral("ComTitle"),  QStringLiteral("ComTel"),
        QStringLiteral("ComFax"),   QStringLiteral("ComMobile"), QStringLiteral("ComMail"),
        QStringLiteral("ComWeb"),   QStringLiteral("ComStreet"), QStringLiteral("ComCity"),
        QStringLiteral("ComState"), QStringLiteral("ComZip"),    QStringLiteral("ComCountry"),
        QStringLiteral("Tel"),      QStringLiteral("Fax"),       QStringLiteral("Mobile"),
        QStringLiteral("Mail"),     QStringLiteral("Web"),       QStringLiteral("Street"),
        QStringLiteral("City"),     QStringLiteral("State"),     QStringLiteral("Zip"),
        QStringLiteral("Country"),  QStringLiteral("Notes"),
    };
    return columns;
}

// Starts from seven '0' characters and overwrites only where a byte is 0 to 9, so the result is
// seven long for empty, short or overlong input. Bytes 1, 0, 12 give "1000000".
QString PhonebookDisplayFromPda(QByteArrayView bytes) {
    QString display(kDisplayBytes, QLatin1Char('0'));
    for (int i = 0; i < kDisplayBytes && i < bytes.size(); ++i) {
        const auto value = static_cast<quint8>(bytes[i]);
        // The column holds digits only; a byte no digit stands for reads as 0.
        if (value <= 9)
            display[i] = QLatin1Char(static_cast<char>('0' + value));
    }
    return display;
}

// A short text leaves zero bytes at the end, and characters past the seventh are dropped. "1052"
// gives 1, 0, 0, 2, 0, 0, 0, since 5 is out of range. The range is narrower than the reader's,
// which keeps digits up to 9.
QByteArray PhonebookDisplayToPda(const QString& display) {
    QByteArray bytes(kDisplayBytes, '\0');
    for (int i = 0; i < kDisplayBytes && i < display.size(); ++i) {
        const QChar c = display[i];
        if (c >= u'0' && c <= u'4')
            bytes[i] = static_cast<char>(c.unicode() - u'0');
    }
    return bytes;
}

int PhonebookDefaultShowFromPda(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return 0;
    // The two bytes the PC wrote: a number 0 to 8, then its high byte 0. A
    // decimal digit's code is above 8, so the two forms cannot be mistaken.
    const auto first = static_cast<quint8>(bytes[0]);
    // Bytes 5, 0 are taken here as 5. The text "7" starts with code 55 and falls through to the
    // decimal reading, which gives 7; "12" parses too, but is above 8 and gives 0.
    if (first <= kHighestDefaultShow && (bytes.size() == 1 || bytes[1] == '\0'))
        return first;
    const QString digits = TextFromPdaCut(bytes).trimmed();
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 0 && n <= kHighestDefaultShow ? n : 0;
}

// Going through qint8 makes the high byte repeat the sign: 3 becomes 03 00, while 200 is C8, read
// as -56, and becomes C8 FF. Higher bits are dropped, so 259 is sent as 3.
QByteArray PhonebookDefaultShowToPda(qint64 value) {
    const auto widened = static_cast<qint16>(static_cast<qint8>(value & 0xFF));
    const auto bits = static_cast<quint16>(widened);
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(bits & 0xFF);
    bytes[1] = static_cast<char>(bits >> 8);
    return bytes;
}

// Sets the same 31 columns on each call, also for fields the body lacks, so the keys do not depend
// on what the handheld sent.
QVariantMap PhonebookColumnsFromBody(QByteArrayView body) {
    QVariantMap columns;
    const QStringList& names = PhonebookTextColumns();
    for (int i = 0; i < kPhonebookTextFields; ++i)
        columns.insert(names[i], TextOrNullFromPda(field(body, i)));
    // The handheld's mail category byte is kept as the signed number it
    // reads as, so that the packer sends the same byte back.
    const QByteArray mail = field(body, kMailCategoryField);
    // Byte FF is kept as -1, which the packer's cast to char turns into FF again.
    columns.insert(QStringLiteral("MailCategory"),
                   mail.isEmpty() ? 0 : static_cast<int>(static_cast<qint8>(mail[0])));
    columns.insert(QStringLiteral("Display"), PhonebookDisplayFromPda(field(body, kDisplayField)));
    columns.insert(QStringLiteral("DefaultShow"),
                   PhonebookDefaultShowFromPda(field(body, kDefaultShowField)));
    columns.insert(QStringLiteral("CompanyLastName"),
                   TextOrNullFromPda(field(body, kCompanyLastNameField)));
    columns.insert(QStringLiteral("FirstNameLastName"),
                   TextOrNullFromPda(field(body, kFirstNameLastNameField)));
    return columns;
}

// The place in the vector is the field number, so the push_back calls must keep their order. A
// column the row lacks reads as an invalid QVariant, which gives an empty text or 0, so the count
// stays 31.
std::vector<QByteArray> PhonebookFieldsFromRow(const QVariantMap& row) {
    std::vector<QByteArray> fields;
    fields.reserve(kPhonebookFieldCount);
    for (const QString& column : PhonebookTextColumns())
        fields.push_back(TextToPda(row.value(column).toString()));
    fields.push_back(
        QByteArray(1, static_cast<char>(row.value(QStringLiteral("MailCategory")).toLongLong())));
    fields.push_back(PhonebookDisplayToPda(text(row, "Display")));
    fields.push_back(
        PhonebookDefaultShowToPda(row.value(QStringLiteral("DefaultShow")).toLongLong()));
    // An entry that is only a first name, or only a company, sorts by it.
    const bool noName2nd = text(row, "Name2nd").isEmpty();
    // With Name1st "Ann" alone, field 29 becomes "Ann" and field 30 keeps the stored
    // FirstNameLastName; a company alone fills field 30 instead. With all three empty, both go out
    // empty whatever sort texts are stored. The row itself is not changed.
    const QString companyLastName = text(row, "Company").isEmpty() && noName2nd
                                        ? text(row, "Name1st")
                                        : text(row, "CompanyLastName");
    const QString firstNameLastName = text(row, "Name1st").isEmpty() && noName2nd
                                          ? text(row, "Company")
                                          : text(row, "FirstNameLastName");
    fields.push_back(TextToPda(companyLastName));
    fields.push_back(TextToPda(firstNameLastName));
    return fields;
}

// In each row the PC's value comes first and the handheld's second. The numbers given to pda must
// match the column beside them, such as 8 with ComMail.
std::vector<ConflictRow> PhonebookConflictRows(quint32 handle, const QVariantMap& row,
                                               const PdaRecordHeader& header, QByteArrayView body) {
    const auto pda = [&body](int index) { return PdaFieldForDisplay(field(body, index)); };
    const auto category = static_cast<quint32>(row.value(QStringLiteral("Category")).toLongLong());
    return {
        {QStringLiteral("Modify Date"),
         FormatSyncDateTime(row.value(QStringLiteral("ModifyDate")).toDateTime()),
         PdaDateForDisplay(header.modifyDate)},
        {QStringLiteral("Category"),
         GetPcCategoryName(g_pCurrentDb.get(), kTable, category, kNameColumn),
         GetPdaCategoryName(handle, header.category)},
        {QStringLiteral("Name"), text(row, "NameWhole"), pda(2)},
        {QStringLiteral("Tel (Home)"), text(row, "Tel"), pda(15)},
        {QStringLiteral("Tel (Company)"), text(row, "ComTel"), pda(5)},
        {QStringLiteral("Email Address"), text(row, "ComMail"), pda(8)},
        {QStringLiteral("Note"), text(row, "Notes"), pda(25)},
    };
}

int StorePhonebookRecord(platform::db::Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body) {
    // Any result but Stored gives 1 here, while SendPhonebookRecord gives 1 for Failed alone.
    return StoreConduitRecord(kPhonebook, database, id, header, body) == StoreResult::Stored ? 0
                                                                                             : 1;
}

int SendPhonebookRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kPhonebook, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int ArchivePhonebookRecords(quint32 handle, int mode) {
    return ArchiveConduitRecords(kPhonebook, handle, mode);
}

// Null or closed databases are skipped, and the result of each delete is ignored, so a failure in
// one does not keep the next from being tried. Company plays no part in the test.
void DeleteEmptyPhonebookRows() {
    for (platform::db::Database* database :
         {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        if (database && database->isOpen())
            database->tryExecute(
                QStringLiteral("delete from Phonebook where Name1st = '' and Name2nd = ''"));
    }
}

// This routine and the two below differ in direction only; limits, category handling and the
// conflict rule come from kPhonebook, so a change there reaches all three.
int SyncPhonebookPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kPhonebook);
}

int SyncPhonebookPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kPhonebook);
}

int SyncPhonebookTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kPhonebook);
}
