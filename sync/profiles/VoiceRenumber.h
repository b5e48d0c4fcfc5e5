#pragma once
// After a handheld reset the handheld numbers its records from 1 again, so the
// voice attachments it had made would clash with its new records. Each such
// attachment row is given a fresh PC-made id, and its sample file and its
// owner row follow it.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform::db {
class Database;
}

// A voice sample's file name: the record id in eight lower-case hex digits
// and ".alp".
QString MakeVoiceFileName(quint32 recordId);

// Renumbers the voice table `table` ("SchVoice" or "ToDoVoice") in the current,
// the archive and the recycle database, in this order; the three get disjoint
// new ids.
void RenumberVoiceTables(const QString& table);

// Gives every handheld-made row of `table` in `database` an id counting down
// from NewPC, renames its sample file in the user's `folder` and points the
// rows of `ownerTable` (VoiceID) at it, and for SchVoice those of SchRepeat.
// An id already held by a row of any of the three databases or by a file on
// disk is skipped, so no file is ever replaced. The row and its owners change
// in one transaction; when that fails the file is renamed back and the rest
// of the table is left alone. A sample file that cannot be renamed leaves its
// row as it was. At the end LastPC is the station top, NewPC the last id
// given and LastPDA 0.
void RenumberVoiceRecords(const QString& table, const QString& folder, const QString& ownerTable,
                          platform::db::Database* database);

// A fresh attachment id of the PC's own for `table`, as the renumbering gives
// them: the next below NewPC that no row of the three databases and no sample
// file holds, never in the handheld's range. Given out at once (NewPC), so it
// is never given twice. nullopt when none is left.
std::optional<quint32> TakeVoiceAttachmentId(const QString& table);
