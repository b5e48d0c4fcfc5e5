#pragma once
// The System step's backup of the handheld's setup records to files in the
// user's Vox folder, one "<id>.sup" per record (the record's 16-byte header as
// the handheld listed it, then its body), and their restore onto the handheld.

#include <QString>
#include <QtGlobal>

// Records that are never saved, and those a restore leaves to the handheld
// (the owner record is rebuilt from the user's row instead).
constexpr quint32 kSetupRecordsNotRestored[] = {1002, 1004, 1005, 1011, 1020};
// The most setup records a backup or restore accepts.
constexpr int kMaxSetupRecords = 10000;
// The largest setup record file a restore takes.
constexpr qint64 kMaxSupFileSize = 2000;
// The most fields a saved setup record may announce.
constexpr int kMaxSupFields = 35;

// "1004.sup".
QString SupFileName(quint32 recordId);

// Saves every setup record but 1002 to its file, each file replaced whole or
// not at all, and copies the owner record's telephone and company into the
// user's row. 0 done; 1 failure or stop (files already written stay, a file
// that could not be written keeps its old content).
int BackupOwnerRecord(const QString& userName);

// Writes the saved setup records the handheld still lists back to it (not
// 1002, 1004, 1005, 1011, 1020), then the owner record from the user's row.
// A damaged file is logged and skipped, and its record on the handheld stays
// as it is. 0 done, or nothing saved; 1 failure or stop.
int RestoreOwnerRecord(const QString& userName);

// The number of "*.sup" files in the user's Vox folder; 0 when it cannot be read.
int CountSupFiles();

// Writes the record saved in `folder` for `recordId` to the handheld, which is
// in its write phase. 0 written, no file, or a damaged file skipped; 1 the
// file could not be read, or the session was lost or stopped.
int RestoreSupRecord(quint32 handle, quint32 recordId, const QString& folder);
