/*
 * Converts mail between handheld records and EmailMessage rows, and fills one conduit description
 * with the hooks and settings that the shared sync routines run on. An incoming record passes
 * storeMail, which either gives the row of an already fetched mail the handheld's id or writes a
 * body file and then the row built by EmailMessageColumns. An outgoing row passes mailFields,
 * which reads the body file and has EmailMessageFieldsFromRow pack it. The hooks work on shared
 * state, g_pCurrentDb and g_strUserFolder, so both have to belong to the user being synced. The
 * public functions at the end are mostly thin calls that hand the description on.
 */
#include "EmailMessage.h"

#include "Email.h"
#include "EmailFolderCounters.h"
#include "MessageIds.h"
#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/MailStore.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <QLocale>
#include <QRegularExpression>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// Positions of the fields in a handheld record, counted from 0; the CC and BCC lists sit at 4 and
// 5. EmailMessageFieldsFromRow returns its fields in this same order, so a change here needs one
// there too.
constexpr int kDateField = 0;
constexpr int kTimeIndexField = 1;
constexpr int kFromField = 2;
constexpr int kToField = 3;
constexpr int kSubjectField = 6;
constexpr int kBodyField = 7;
// Present only in records of kReceivedMailFieldCount fields, so the callers check
// header.fieldCount before reading it.
constexpr int kMessageIdField = 8;

QByteArray field(QByteArrayView body, int index) {
    return ReadRecordField(body, index).bytes;
}

// A column that is absent from the row or null in it gives an empty string.
QString text(const QVariantMap& row, const char* column) {
    return row.value(QString::fromLatin1(column)).toString();
}

// The value of the leading decimal digits of text[from, from + 2) when the text
// reaches that far; nullopt otherwise.
std::optional<int> datePart(QStringView text, qsizetype from, qsizetype length) {
    if (text.size() < from + length)
        return std::nullopt;
    int value = 0;
    // Stops at the first character that is no digit: "1x" gives 1 and "x1" gives 0. The range
    // check in partOr then decides whether such a value may stand.
    for (const QChar c : text.mid(from, length)) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

// Both a part the text does not reach and one outside low to high give the fallback. With the
// month's range of 1 to 12, "13" and "00" both become 1.
int partOr(QStringView text, qsizetype from, qsizetype length, int low, int high, int fallback) {
    const std::optional<int> value = datePart(text, from, length);
    return value && *value >= low && *value <= high ? *value : fallback;
}

bool isFolder(int category) {
    return category >= kFirstMailFolder && category <= kLastMailFolder;
}

// Sent mail is not counted here: EmailMessageColumns dates it from the record's date field, as it
// does received mail.
bool isSentByHand(int category) {
    return category == static_cast<int>(MailFolder::Outbox) ||
           category == static_cast<int>(MailFolder::Draft);
}

// An invalid date goes to the database as null, not as a date value.
QVariant dateOrNull(const QDateTime& value) {
    return value.isValid() ? QVariant(value) : QVariant();
}

// The id-matched received mail: the desktop row that holds this message id
// (preferring the row that has the id already).
struct FetchedRow {
    quint32 id = 0;
    QString bodyFile;
};

// Looks only in Current.mdb and passes over rows with a negative RecordID. A database that is not
// open and a failed query both give nullopt, the same as no match, and storeMail then stores the
// mail as a new one.
std::optional<FetchedRow> findFetchedRow(const QString& messageId, quint32 id) {
    Database* current = g_pCurrentDb.get();
    if (!isOpen(current))
        return std::nullopt;
    std::optional<FetchedRow> found;
    try {
        for (Recordset rows = current->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, Body from EmailMessage where MessageID = ? "
                                "and RecordID >= 0"),
                 {messageId});
             !rows.isEof(); rows.moveNext()) {
            const FetchedRow row{static_cast<quint32>(rows.value(0).toLongLong()),
                                 rows.value(1).toString()};
            // The first match is kept until a row with the handheld's own id turns up. With rows 7
            // and 12 holding the message id, id 12 picks row 12, while id 30 picks whichever row
            // came first.
            if (!found || row.id == id)
                found = row;
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Mail %1 not looked up").arg(messageId), e);
        return std::nullopt;
    }
    return found;
}

// The fetched mail's row takes the handheld's id and dates, and its body file
// goes with it under the new id's name in the same step, so the next send
// carries the desktop's text. Skipped when done, Failed when the body could
// not move or the row could not be updated (then the row is as it was).
StoreResult renumberFetchedMail(const FetchedRow& row, quint32 id, const PdaRecordHeader& header,
                                QByteArrayView body) {
    Database* current = g_pCurrentDb.get();
    const QString newFile = EmailBodyFileName(id);
    // When the row has the id already, no file is touched and no row deleted; only the two dates
    // are brought up to date.
    const bool renamed = row.id != id;
    QString oldFile;
    if (renamed) {
        // An unreadable body ends the step before anything has changed. An empty one is no
        // failure.
        const std::optional<QString> kept = ReadEmailBody(g_strUserFolder, row.bodyFile);
        if (!kept) {
            qWarning().noquote() << "Body of mail" << idText(row.id) << "not readable";
            return StoreResult::Failed;
        }
        // A desktop row without a body keeps the handheld's.
        const QString bodyText = kept->isEmpty() ? TextFromPda(field(body, kBodyField)) : *kept;
        // Written before the row changes and while the old file still exists, so a failure up to
        // the update leaves the desktop row naming a body that is still there.
        if (!WriteEmailBody(g_strUserFolder, newFile, bodyText)) {
            qWarning().noquote() << "Body of mail" << idText(id) << "not written";
            return StoreResult::Failed;
        }
        oldFile = row.bodyFile;
    }
    const QVariant mailDate = dateOrNull(
        MailDateFromPda(TextFromPda(field(body, kDateField)), QDateTime::currentDateTime()));
    const QVariant modified = PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate));
    try {
        // The id must be free before the update gives it to the fetched row. A row deleted here
        // does not hold this message id, because findFetchedRow would have preferred it and
        // renamed would be false.
        if (renamed)
            current->execute(QStringLiteral("delete from EmailMessage where RecordID = ?"),
                             {signedId(id)});
        current->execute(QStringLiteral("update EmailMessage set RecordID = ?, ModifyDate = ?, "
                                        "MailDate = ?, Body = ? where RecordID = ?"),
                         {signedId(id), modified, mailDate,
                          renamed ? newFile : QVariant(row.bodyFile), signedId(row.id)});
    } catch (const DbError& e) {
        qWarning().noquote() << "Mail" << idText(row.id) << "not renumbered:" << e.message();
        return StoreResult::Failed;
    }
    // Only after the update does no row need the old name. Names that differ only in case can mean
    // the same file on Windows, and removing it would lose the body just written.
    if (renamed && oldFile.compare(newFile, Qt::CaseInsensitive) != 0) {
        const QString folder = EmailBodyFolder(g_strUserFolder);
        if (const std::optional<QString> path = platform::files::locate(folder, oldFile))
            platform::files::removeFile(*path);
    }
    // Skipped tells the caller that there is nothing more to store; the mail itself is in place
    // under its new id.
    return StoreResult::Skipped;
}

// The checks run from cheap to costly: special records and impossible folders are skipped before
// any file or row is touched, then fetched mail is matched, and only what is left is stored as a
// new message. The match always works on Current.mdb, whatever target is.
StoreResult storeMail(const ConduitDesc& desc, Database* target, quint32 id,
                      const PdaRecordHeader& header, QByteArrayView body) {
    if (IsSpecialRecordId(id))
        return StoreResult::Skipped;
    // No mail folder would show it, and a folder given on the PC would guess.
    if (!isFolder(header.category)) {
        NoteImpossibleValue(
            QStringLiteral("folder %1 is not one of the mail folders %2 to %3; not stored")
                .arg(header.category)
                .arg(kFirstMailFolder)
                .arg(kLastMailFolder));
        return StoreResult::Skipped;
    }
    if (header.fieldCount == kReceivedMailFieldCount &&
        header.category == static_cast<int>(MailFolder::Inbox)) {
        const QString messageId = TextFromPda(field(body, kMessageIdField));
        // Mail without a message id is not looked up, as it would match any other row that has
        // none.
        if (!messageId.isEmpty()) {
            if (const std::optional<FetchedRow> row = findFetchedRow(messageId, id))
                return renumberFetchedMail(*row, id, header, body);
        }
    }
    // The file first, whole: a row never names a body that is not there.
    if (!WriteEmailBody(g_strUserFolder, EmailBodyFileName(id),
                        TextFromPda(field(body, kBodyField)))) {
        qWarning().noquote() << "Body file of mail" << idText(id) << "not written";
        return StoreResult::Failed;
    }
    return StoreConduitColumns(desc, target, id, header, EmailMessageColumns(id, header, body));
}

std::optional<std::vector<QByteArray>> mailFields(const QVariantMap& row) {
    QString why;
    // The file is found by the row's id, not by its Body column. This is why renumberFetchedMail
    // has to write the body under the new id's name when it changes RecordID.
    const std::optional<QString> bodyText =
        ReadEmailBody(g_strUserFolder, EmailBodyFileName(rowId(row)), &why);
    if (!bodyText) {
        // The detail has to be set before returning nullopt, which declines the record;
        // declinedReason below gives the general wording.
        SetDeclineDetail(why);
        return std::nullopt;
    }
    return EmailMessageFieldsFromRow(row, *bodyText);
}

// The folder counters come first; only both ways goes on without them.
bool mailAfterOpen(ConduitContext& ctx) {
    // The result is false only when the counters failed, the mode is not TwoWay and the session
    // still goes on. A session that has ended also gives true, so it is not taken for a counter
    // failure here.
    const int reconciled = SyncEmailFolderCounters(ctx.handle);
    return reconciled == 0 || ctx.mode == ConduitMode::TwoWay || !SessionGoesOn();
}

const ConduitDesc kEmailMessage = [] {
    ConduitDesc desc;
    desc.table = kEmailMessageTable;
    desc.titleColumns = {QStringLiteral("Subject")};
    // The part files the mailer keeps of a mail; the handheld holds the text.
    desc.desktopOnlyColumns = {QStringLiteral("Attachment")};
    desc.pdaDatabase = QByteArrayLiteral("Email Message Database");
    desc.fieldCount = kEmailMessageFieldCount;
    desc.storeRecord = &storeMail;
    // Takes a handheld record through the desktop columns and back, touching neither database nor
    // body file, to give the fields the PC would send for it. The round trip levels differences in
    // form: an address list "a CR LF b" becomes "a,b" and then "a CR LF b" with a closing zero
    // byte.
    desc.asStored = [](quint32 id, const PdaRecordHeader& header, QByteArrayView body) {
        QVariantMap row = ConduitHeaderColumns(id, header);
        const QVariantMap columns =
            EmailMessageColumns(id, header, body, QDateTime::currentDateTime());
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            row.insert(it.key(), it.value());
        return std::optional(EmailMessageFieldsFromRow(row, TextFromPda(field(body, kBodyField))));
    };
    desc.fieldsFromRow = &mailFields;
    desc.declinedReason =
        QStringLiteral("has an unreadable body file; not sent, the handheld keeps its copy");
    // Folder records share the mail table, so the folder's name, field 0 of its record, goes into
    // the MailFrom column.
    desc.categoryNameColumn = QStringLiteral("MailFrom");
    desc.categoryNameField = 0;
    desc.categoryAlwaysCurrent = true;
    desc.archiveCopies = ArchiveCopies::RecycleOnly;
    desc.archiveRecordsOnly = false;
    desc.archiveCap = 10000;
    desc.caps = {12000, 12000, 12000};
    desc.endCommand = nullptr;
    desc.closingCommands = false;
    desc.restoreClearsArchiveCopies = true;
    // The handheld's version replaces the row; copies in Archive.mdb and
    // Recycle.mdb stay (an archived message keeps its Current.mdb row too).
    desc.pdaToPcClearsCopies = false;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::AskUser;
    desc.writePhaseBeforeDialog = true;
    desc.conflictRows = [](ConduitContext&, const QVariantMap& row, const PdaRecordHeader& header,
                           const QByteArray& body) {
        return EmailMessageConflictRows(row, header, body);
    };
    desc.afterOpen = &mailAfterOpen;
    desc.beforeCommit = [](ConduitContext&) { SyncMessageIds(); };
    return desc;
}();

} // namespace

const ConduitDesc& EmailMessageConduit() {
    return kEmailMessage;
}

// Example: "2024131510" has month 13, which falls back to 1, then day 15 and hour 10, and no
// minutes or seconds, giving 15 January 2024, 10:00:00.
QDateTime MailDateFromPda(QStringView text, const QDateTime& now) {
    if (text.size() < 4)
        return now;
    // The year is dereferenced unchecked because the size test above guarantees four characters. A
    // year without leading digits becomes 0, which QDate rejects.
    const QDate date(*datePart(text, 0, 4), partOr(text, 4, 2, 1, 12, 1),
                     partOr(text, 6, 2, 1, 31, 1));
    const QTime time(partOr(text, 8, 2, 0, 23, 0), partOr(text, 10, 2, 0, 59, 0),
                     partOr(text, 12, 2, 0, 59, 0));
    // Each part can be in range and the date still not exist: "20240230" passes with month 2 and
    // day 30, and is caught only here.
    if (!date.isValid())
        return {};
    return QDateTime(date, time);
}

QString MailDateToDisplayText(QStringView text, const QDateTime& now) {
    return FormatSyncDateTime(MailDateFromPda(text, now));
}

QString MailDateToJetText(QStringView text, const QDateTime& now) {
    const QDateTime value = MailDateFromPda(text, now);
    // The C locale keeps the text the same whatever the PC's regional settings are.
    return value.isValid() ? QLocale::c().toString(value, QStringLiteral("MM dd yyyy HH:mm:ss"))
                           : QString();
}

// PdaDateTime counts months from 0, so month 0, day 5 of 2024 at 09:03:07 gives "20240105090307".
// The year is not padded; the fixed positions MailDateFromPda reads by rely on it having four
// digits.
QString FormatPdaMailDate(const PdaDateTime& value) {
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(value.year)
        .arg(value.month + 1, 2, 10, QLatin1Char('0'))
        .arg(value.day, 2, 10, QLatin1Char('0'))
        .arg(value.hour, 2, 10, QLatin1Char('0'))
        .arg(value.minute, 2, 10, QLatin1Char('0'))
        .arg(value.second, 2, 10, QLatin1Char('0'));
}

QString AddressListFromPda(const QString& text) {
    QString list = text;
    // Only the CR turns into a comma, so a CR LF pair gives one separator and not two.
    list.replace(QLatin1Char('\r'), QLatin1Char(','));
    list.remove(QLatin1Char('\n'));
    return list;
}

QByteArray AddressListToPda(QByteArrayView bytes) {
    QByteArray list = bytes.toByteArray();
    // Cuts at the first zero byte, since a zero left at the end would keep trimmed() from reaching
    // the blanks before it, and the text would end with two.
    const qsizetype end = list.indexOf('\0');
    if (end >= 0)
        list.truncate(end);
    list.replace(',', "\r\n");
    // However many blanks the desktop wrote before "<", and also none: one.
    QByteArray spaced;
    spaced.reserve(list.size() + 8);
    // Example: "Ann<a>,Bob  <b>" is by now two lines; the first "<" gains a blank, the second
    // loses one of its two, giving "Ann <a>" and "Bob <b>".
    for (const char c : std::as_const(list)) {
        if (c == '<') {
            while (spaced.endsWith(' '))
                spaced.chop(1);
            spaced.append(' ');
        }
        spaced.append(c);
    }
    // Also drops the blank just added when the list starts with "<", and the line break a trailing
    // comma left. An empty list ends up as a single zero byte.
    spaced = spaced.trimmed();
    spaced.append('\0');
    return spaced;
}

QString MailFolderName(int folder) {
    switch (folder) {
    case static_cast<int>(MailFolder::Inbox):
        return QStringLiteral("Inbox");
    case static_cast<int>(MailFolder::Outbox):
        return QStringLiteral("Outbox");
    case static_cast<int>(MailFolder::Sent):
        return QStringLiteral("Sent");
    case static_cast<int>(MailFolder::Draft):
        return QStringLiteral("Draft");
    default:
        break;
    }
    return {};
}

QVariantMap EmailMessageColumns(quint32 id, const PdaRecordHeader& header, QByteArrayView body,
                                const QDateTime& now) {
    // Outbox and draft mail is dated when it was last changed on the handheld.
    const QDateTime mailDate = isSentByHand(header.category)
                                   ? PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate))
                                   : MailDateFromPda(TextFromPda(field(body, kDateField)), now);
    const auto addresses = [&body](int index) {
        return AddressListFromPda(TextFromPda(field(body, index)));
    };
    // A record of eight fields has no message id to read, so the id stays null and an empty text
    // is stored.
    const QString messageId = header.fieldCount == kReceivedMailFieldCount
                                  ? TextFromPda(field(body, kMessageIdField))
                                  : QString();
    return {
        {QStringLiteral("MailDate"), dateOrNull(mailDate)},
        {QStringLiteral("TimeIndex"), FieldToIntText(field(body, kTimeIndexField)).toInt()},
        {QStringLiteral("MailFrom"), addresses(kFromField)},
        {QStringLiteral("MailTo"), addresses(kToField)},
        {QStringLiteral("MailCC"), addresses(4)},
        {QStringLiteral("MailBCC"), addresses(5)},
        {QStringLiteral("Subject"), TextFromPda(field(body, kSubjectField))},
        {QStringLiteral("Body"), EmailBodyFileName(id)},
        {QStringLiteral("Attachment"), QString(QLatin1String(""))},
        {QStringLiteral("MessageID"), messageId.isNull() ? QString(QLatin1String("")) : messageId},
    };
}

// The message id is not among the fields, so it does not go back to the handheld. A row without a
// valid MailDate sends an empty date field, which MailDateFromPda would read as the current time.
std::vector<QByteArray> EmailMessageFieldsFromRow(const QVariantMap& row, const QString& bodyText) {
    const QDateTime mailDate = row.value(QStringLiteral("MailDate")).toDateTime();
    const auto addresses = [&row](const char* column) {
        return AddressListToPda(TextToPda(text(row, column)));
    };
    return {
        mailDate.isValid() ? TextToPda(FormatPdaMailDate(OleDateToPdaDateTime(mailDate)))
                           : QByteArray(),
        QByteArray::number(row.value(QStringLiteral("TimeIndex")).toInt()),
        addresses("MailFrom"),
        addresses("MailTo"),
        addresses("MailCC"),
        addresses("MailBCC"),
        TextToPda(text(row, "Subject")),
        TextToPda(bodyText),
    };
}

std::vector<ConflictRow> EmailMessageConflictRows(const QVariantMap& row,
                                                  const PdaRecordHeader& header,
                                                  QByteArrayView body) {
    const int pcFolder = row.value(QStringLiteral("Category")).toInt();
    const int pdaFolder = header.category;
    // The handheld's folder comes from the record header, the desktop's from the Category column;
    // both are checked before either is used for a name or for the draft rule below.
    if (!isFolder(pcFolder) || !isFolder(pdaFolder))
        return {};
    const auto orElse = [](const QString& value, const QString& fallback) {
        return value.isEmpty() ? fallback : value;
    };
    const auto pdaList = [&body](int index) {
        return AddressListFromPda(PdaFieldForDisplay(field(body, index)));
    };
    const QString defaultUser = QStringLiteral("[Default User]");
    const QString noSubject = QStringLiteral("[No Subject]");
    const bool pcDraft = pcFolder == static_cast<int>(MailFolder::Draft);
    const bool pdaDraft = pdaFolder == static_cast<int>(MailFolder::Draft);
    // Trimmed so that a sender of blanks alone counts as empty and a draft shows the default user.
    // Outside Draft, an empty sender is shown as it is.
    const QString pcFrom = text(row, "MailFrom").trimmed();
    // The To row shows two lines of recipients.
    constexpr int kRow = 290;
    constexpr int kTallRow = 570;
    return {
        {QStringLiteral("Modify Date"),
         EmailConflictDate(row.value(QStringLiteral("ModifyDate")).toDateTime()),
         PdaDateForDisplay(header.modifyDate), kRow},
        {QStringLiteral("Folder"), MailFolderName(pcFolder), MailFolderName(pdaFolder), kRow},
        {QStringLiteral("From"), pcDraft ? orElse(pcFrom, defaultUser) : pcFrom,
         pdaDraft ? orElse(pdaList(kFromField), defaultUser) : pdaList(kFromField), kRow},
        {QStringLiteral("To"), orElse(text(row, "MailTo"), QStringLiteral(" ")),
         orElse(pdaList(kToField), QStringLiteral(" ")), kTallRow},
        {QStringLiteral("Subject"), orElse(text(row, "Subject"), noSubject),
         orElse(PdaFieldForDisplay(field(body, kSubjectField)), noSubject), kRow},
    };
}

int StoreEmailMessageRecord(Database* database, quint32 id, const PdaRecordHeader& header,
                            QByteArrayView body) {
    // Only Stored gives 0. A mail merged into its fetched row comes back as Skipped and so gives
    // 1, which callers cannot tell from a failed store.
    return StoreConduitRecord(kEmailMessage, database, id, header, body) == StoreResult::Stored ? 0
                                                                                                : 1;
}

int StoreEmailMessageCategory(Database* database, quint32 id, const PdaRecordHeader& header,
                              QByteArrayView body) {
    return StoreConduitCategory(kEmailMessage, database, id, header, body) == StoreResult::Stored
               ? 0
               : 1;
}

int SendEmailMessageRecord(Database* database, quint32 handle, quint32 id) {
    // Nothing stands for both a missing row and a declined one, so a second look at the table
    // separates them.
    switch (SendConduitRecord(kEmailMessage, database, handle, id)) {
    case SendResult::Sent:
        return 0;
    case SendResult::Nothing:
        // Declined: the row is there but its body file cannot be read.
        return RecordExists(database, kEmailMessageTable, id) ? 1 : 0;
    case SendResult::Failed:
        break;
    }
    return 1;
}

int ArchiveEmailMessageRecords(quint32 handle) {
    return ArchiveConduitRecords(kEmailMessage, handle);
}

void DeleteEmailMessageRow(Database* database, quint32 id) {
    DeletePcRecord(database, kEmailMessageTable, id);
}

// All three modes run on the same description, so storeMail, mailFields and mailAfterOpen serve
// each of them; where the modes must differ, as on a counter failure, the hook looks at ctx.mode.
int SyncEmailMessagePdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kEmailMessage);
}

int SyncEmailMessagePcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kEmailMessage);
}

int SyncEmailMessageTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kEmailMessage);
}
