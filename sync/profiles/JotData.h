#pragma once
// The handwriting recogniser's own databases, "jotmacrodb" (the user's
// macros) and "jottrainerdb" (its training data). The PC does not read their
// records: it keeps each one as a file in the user's Vox folder, named by the
// record id, so that a handheld that lost its memory can get them back. The
// backup and restore themselves are members of the session dialog
// (BackupJotDatabases, RestoreJotDatabases in JotData.cpp).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

inline const QByteArray kJotMacroDatabase = QByteArrayLiteral("jotmacrodb");
inline const QByteArray kJotTrainerDatabase = QByteArrayLiteral("jottrainerdb");

enum class JotKind : int { Macro, Trainer };

// The handheld numbers restored records from here on at the lowest.
constexpr quint32 kJotLowestNextId = 1001;

// Ping, then the phase command (PdaCmdBeginRead, PdaCmdBeginWrite ...), each
// followed by the session's flag test; false when the session ended. The
// installation steps switch phases the same way.
bool EnterPhase(int (*phase)());

// "1234.mac" / "1234.tra": the record id as signed decimal.
QString JotFileName(JotKind kind, quint32 recordId);
// "*.mac" / "*.tra".
QString JotFilePattern(JotKind kind);
// How many fields a record of this kind carries.
int JotFieldCount(JotKind kind);

// The user's Vox folder as it is spelt on disk; nullopt while no user is known.
std::optional<QString> JotFolder();

// The names of the kind's files in the Vox folder; empty when there is none
// or the folder cannot be read.
QStringList ListJotFiles(JotKind kind);

// Replaces the kind's file of `recordId` with `body` (an empty body leaves an
// empty file). The old file stays whole until the new one is complete. False
// when it could not be written.
bool WriteJotFile(JotKind kind, quint32 recordId, QByteArrayView body);

// The record id a file name stands for: the number at the start of the name
// without its extension, 0 when it starts with no digit.
quint32 JotFileRecordId(const QString& fileName);

// The body written back for a jot file: the kind's fields taken from the
// file and encoded afresh, with their lengths. nullopt when the file does not
// hold that many whole fields.
struct JotRecordBody {
    QByteArray body;
    std::vector<quint32> fieldLengths;
};
std::optional<JotRecordBody> RebuildJotBody(JotKind kind, QByteArrayView fileBytes);

class SessionHost;
struct PdaRecordHeader;

// The System step's two routines. Their result is not used: failures reach
// the session through the link flags.
int BackupJotDatabases(SessionHost& host);
int RestoreJotDatabases(SessionHost& host);
// The macro files in the user's folder.
int CountJotMacroFiles();
// Deletes the macro files whose record the handheld no longer holds.
void DeleteStaleJotMacroFiles(const std::vector<PdaRecordHeader>& records);
// Sends every file of `kind` into the open handheld database `handle`.
void UploadJotFiles(quint32 handle, JotKind kind);
