#pragma once
// What the e-mail message conduit and the desktop mailer share: the mailbox
// rows of EmailMessage, their body files in the user's Email folder, the ids
// of fetched mail in EMailMessageID and the folder order numbers kept in the
// EmailMessage row of ApplicationDB. Both programs take the names from here so
// that the two can never drift apart.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

inline const QString kEmailMessageTable = QStringLiteral("EmailMessage");
inline const QString kEmailMessageIdTable = QStringLiteral("EMailMessageID");
// The ApplicationDB row that holds the mailbox's bookkeeping and counters.
inline const QString kEmailMessageDatabaseName = QStringLiteral("EmailMessage");
// The user's folder of body files. It was created as "EMail" and is named
// "Email" elsewhere: look it up without regard to case.
inline const QString kEmailBodyFolder = QStringLiteral("EMail");

// The four mail folders, the Category of a message row.
enum class MailFolder : int { Inbox = 1, Outbox = 2, Sent = 3, Draft = 4 };
inline constexpr int kFirstMailFolder = 1;
inline constexpr int kLastMailFolder = 4;

// A folder row: RecordID 0x80000000 + folder, the folder's name in MailFrom.
inline constexpr quint32 kMailFolderRecordBase = 0x80000000u;
// Folder row 3's Secret flag: the user wants fetched mail deleted on the
// server.
inline constexpr quint32 kDeleteOnServerFolderRecord = kMailFolderRecordBase + 3u;

// The ApplicationDB counters of one folder: the last order number agreed with
// the handheld and the last one given on the desktop. The received folder
// has none (the handheld's counter is carried along unchanged).
struct MailFolderCounterColumns {
    MailFolder folder;
    const char* lastSync;
    const char* newPc;
};
inline constexpr MailFolderCounterColumns kMailFolderCounterColumns[] = {
    {MailFolder::Sent, "EmailLastSyncSent", "EmailNewPCSent"},
    {MailFolder::Outbox, "EmailLastSyncOutbox", "EmailNewPCOutbox"},
    {MailFolder::Draft, "EmailLastSyncDraft", "EmailNewPCDraft"},
};

// --- The body files -----------------------------------------------------------------
// A body file holds the message's text as the desktop keeps it: UTF-8, CR LF
// line ends, no terminating zero byte. Each is named after the record id of
// its row, and the row's Body column names it.

// Text of the mail files and of a message's own 8-bit bytes: UTF-8 when the
// bytes are valid UTF-8, else Windows-1252 (older files, and mail that does
// not say its charset), so that no byte becomes a replacement character.
QString DecodeMailText(QByteArrayView bytes);

// "%08x.txt" of the record id.
QString EmailBodyFileName(quint32 id);
// The user's body folder (absolute, ending in '/'), in whatever spelling it
// has on disk; also when it does not exist yet (then as kEmailBodyFolder).
// Empty while no user folder is known.
QString EmailBodyFolder(const QString& userFolder);
// The body file `fileName` in the user's body folder, in whatever spelling
// it has on disk; nullopt for a name that would leave the folder (Body is a
// column anybody may edit) or while no user folder is known.
std::optional<QString> EmailBodyPath(const QString& userFolder, const QString& fileName);
// A body file's bytes as text: up to the first zero byte, decoded by
// DecodeMailText.
QString DecodeEmailBody(QByteArray bytes);
// The text of the body file `fileName` of the user's body folder, up to its
// first zero byte, decoded by DecodeMailText. An empty text when there is no
// such file (unless `missing` says that is an error); nullopt when it is
// there but cannot be read, or when the name would leave the folder; `why`
// then takes the file and the reason ("<path>: permission denied").
enum class MissingBody { IsEmpty, IsError };
std::optional<QString> ReadEmailBody(const QString& userFolder, const QString& fileName,
                                     QString* why = nullptr,
                                     MissingBody missing = MissingBody::IsEmpty);
// Writes the body file whole (temporary file, then rename), making the body
// folder when it is missing. False when it cannot be written; an old file
// is then as it was.
bool WriteEmailBody(const QString& userFolder, const QString& fileName, const QString& text);
