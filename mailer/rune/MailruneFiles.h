#pragma once
// The files Mailrune keeps in a user's EMail folder. The folder is the
// person's too, and may hold files of theirs named like these, in another
// letter case or with more to the name: Mailrune's files are only those
// named exactly as it spells them, and each is read, written and removed
// under that name only (the own-name functions of platform/files), never
// under a spelling found on the disk. Anything else named alike is the
// person's, left as it is and never named.

#include <QString>
#include <optional>

// Ids of outbox messages that were sent and are not yet moved to Sent, one
// a line: the next run moves them without sending them again.
inline const QString kSentLedger = QStringLiteral("mailrune-sent.txt");
// Outbox messages that wait for the person to change them, each with what
// it was offered as and why it waits: the server's reply where it refused
// the message for good, or the name of the message's mark and its
// Message-ID where that mark cannot be read (the server may have taken the
// message already).
inline const QString kRefusedLedger = QStringLiteral("mailrune-refused.txt");
// What a run storing mail has under way (MailRun::WriteJournal).
inline const QString kRunJournal = QStringLiteral("mailrune-run.txt");

// Never written itself: a write of it that is never put into place finds
// out why the folder refuses files (WhyFolderRefusesFiles), and only its
// temporary file, made and removed at once, is ever there.
inline const QString kProbeFile = QStringLiteral("mailrune-probe.txt");

// Whether `name` is one of Mailrune's files: a ledger, the run journal, the
// probe or a message's mark (IsSentMarkName), exactly as spelled.
bool IsMailruneFile(const QString& name);
// Whether `name` is the temporary file that a whole-file write of one of
// them makes beside it: what a run killed while it wrote one left.
bool IsMailruneLeftover(const QString& name);
// The record id a message's body file or part file is named after, as
// Mailrune names them when it stores new mail ("%08x.txt", "%08x.%03x",
// lower case), exactly so spelled; nullopt for any other name.
std::optional<quint32> MessageFileId(const QString& name);
// The same of such a file or of the temporary file a write of one makes:
// the names under which a message's files are Mailrune's own, for a
// killed run's clean-up to take.
std::optional<quint32> OwnMessageFileId(const QString& name);
// Those temporary files in the body folder `folder` (ending in a
// separator) to the trash; one that will not go is tried again by the next
// run. Only for the run that holds the program folder: the files another
// run is writing are its own.
void TrashMailruneLeftovers(const QString& folder);

// Why a new file cannot be written in the body folder `folder` (ending in
// a separator) now, in words for a message ("permission denied", "disk
// full"): the probe is written there without being put into place.
// Nothing else in the folder is touched, whatever it is named.
QString WhyFolderRefusesFiles(const QString& folder);
