#pragma once
// Voice attachments: the short voice samples an appointment's or a to-do's
// alarm speaks. The handheld keeps each as a record of "Scheduler Voice
// Database" or "To Do Sound Database"; the desktop as a row of SchVoice or
// ToDoVoice and a sample file named after the record id ("%08x.alp") in the
// user's SchVox or ToDoVox folder. SyncVoiceAttachments runs as the last step
// of every appointment and to-do mode routine.

#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline const QString kSchVoiceTable = QStringLiteral("SchVoice");
inline const QString kToDoVoiceTable = QStringLiteral("ToDoVoice");

// More attachments than this on the handheld make the synchronisation fail.
constexpr int kMaxVoiceAttachments = 1000;
// A body above this is announced as kLargeVoiceBodyLength with flag 0x20.
constexpr int kLargeVoiceBodyThreshold = 4080;
constexpr quint32 kLargeVoiceBodyLength = 4096;
constexpr quint8 kPdaFlagLargeVoice = 0x20;

// How the attachments follow their owners' sync option.
enum class VoiceSyncMode : int {
    PcOverridesPda = 1,
    PdaOverridesPc = 2,
    TwoWay = 3,
    Restore = 4, // the desktop restores a reset handheld: both sides are kept
};

// The sample folder of `table` (absolute, ending in '/'): SchVox for
// SchVoice, ToDoVox for every other table.
QString GetVoiceAttachmentFolder(const QString& table);

// Deletes the sample file the row of `id` names; true when one was deleted.
// A file another row still names (an attachment of the same id in another of
// the user's databases, or an owner put away there) stays.
bool DeleteVoiceAttachmentFile(platform::db::Database* database, const QString& table, quint32 id);
// Writes the sample of `id` whole (temporary file and rename); false when it
// could not be written, the old file then unchanged.
bool WriteVoiceAttachmentFile(const QString& table, quint32 id, QByteArrayView sample);

// Replaces the row and the sample file of `id` from a handheld record. The
// file is written first and the row only after it, in one transaction: a
// failure leaves the old row, and a file it made for a row that is not there
// goes to the trash. 0 done, 1 failed.
// `alongside`, when given, runs inside that transaction (false undoes it).
int StoreVoiceAttachment(platform::db::Database* database, const QString& table, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body,
                         const std::function<bool(platform::db::Database*)>& alongside = nullptr);
// Deletes the sample file (not for category ids) and the row. 0 done, 1 a
// database error.
int DeleteVoiceAttachment(platform::db::Database* database, const QString& table, quint32 id);

enum class VoiceSend {
    Sent = 0,
    // Id 0 or no row: nothing to send.
    NothingToSend,
    // A database error, or the sample file is missing while the handheld
    // holds its own copy, or the handheld refused: nothing was deleted.
    NotSent,
};
// Writes the row and its sample to the handheld under the same id. With
// `replacing` the handheld's record of the id is deleted first, and only when
// the desktop's sample file is there to replace it; without, a missing file
// goes as an empty sample.
VoiceSend SendVoiceAttachment(platform::db::Database* database, const QString& table,
                              quint32 handle, quint32 id, bool replacing = false);

// True when an appointment or repeating appointment of `database` still
// names SchVoice attachment `id` (also when that cannot be told).
bool VoiceAttachmentInUse(platform::db::Database* database, quint32 id);

// The body and header a voice attachment record travels with (exposed for
// the tests of the size rule).
struct PackedVoice {
    PdaRecordHeader header;
    QByteArray body;
    std::vector<quint32> fieldLengths;
};
PackedVoice PackVoiceAttachment(quint32 id, const QDateTime& modifyDate, int category,
                                QByteArrayView sample, std::optional<quint32> referenceCount);

// Deletes the attachment rows that no owner refers to any more (their files
// stay), but those of `kept`. Nothing is deleted when the owners cannot be
// read.
void PurgeUnreferencedVoice(platform::db::Database* database, const QString& ownerTable,
                            const QString& voiceTable, const std::vector<quint32>& kept = {});

// The sample the desktop keeps for attachment `id` of `table`; nullopt when
// its file is not there or cannot be read.
std::optional<QByteArray> ReadVoiceAttachmentFile(const QString& table, quint32 id);
// The sample of the handheld's attachment `id` of `table`, read now; nullopt
// when it cannot be read.
std::optional<QByteArray> ReadHandheldVoiceSample(const QString& table, quint32 id);

// Synchronises `table` ("SchVoice" or "ToDoVoice") with its handheld
// database. Called with the handheld in its read phase, after the owner's
// end command. 0 done; 1 no handheld database, a failed or oversized listing,
// a stop or a lost session (no further handheld command is sent then).
//
// A sample is written only to a file no other row names (in any of the
// user's three databases): where the handheld's recording would land on the
// file of another entry's, it takes an attachment id of the PC's own, as the
// reset's renumbering gives them, noted (RenumberNotes.h) until the handheld's
// copy has moved, and the to-dos that play it follow on both sides; the log
// says so. A handheld that lost its memory numbers its recordings anew: one
// under an id the desktop keeps for another recording is such a one. Restoring
// the handheld, its copy of a recording the renumbering gave a new id is not
// brought back beside it: what plays it on the handheld follows the new id.
int SyncVoiceAttachments(const QString& table, int mode);
