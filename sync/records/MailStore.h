#pragma once
// What the e-mail message conduit and the desktop mailer share: the mailbox
// rows of EmailMessage, their body files in the user's Email folder, the ids
// of fetched mail in EMailMessageID and the folder order numbers kept in the
// EmailMessage row of ApplicationDB. Both programs take the names from here so
// that the two can never drift apart.

#include <QString>
#include <QtGlobal>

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
