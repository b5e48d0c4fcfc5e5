#pragma once
// The three setup records that tie a handheld to a desktop user: the owner
// record (names, telephone, company), the SyncID shared with the user's
// UserData row, and the station string that tells the (at most two) PCs of a
// handheld apart. Everything here runs inside a session: the handheld
// commands test the session flags after each step, and the UserData updates
// go to the session's profile database.

#include "platform/ui/Prompter.h"
#include "sync/link/LinkState.h"
#include "sync/records/IdRanges.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// Setup records of the handheld's SySetupDatabase.
constexpr quint32 kClockSetupRecord = 1000;
constexpr quint32 kUnsavedSetupRecord = 1002; // never saved to a file
constexpr quint32 kOwnerRecordId = 1004;
constexpr quint32 kSyncIdRecordId = 1020;
constexpr quint32 kStationRecordId = 1021;
inline const QByteArray kSetupDatabaseName = QByteArrayLiteral("SySetupDatabase");

// A SyncID: 20 characters from '1' to 'Y'.
constexpr int kSyncIdLength = 20;
constexpr char kSyncIdFirstChar = '1';
constexpr int kSyncIdAlphabetSize = 41;

// Builds a record of `fields` (each field's bytes as the handheld keeps
// them), dated now, flags 0, and replaces record `recordId` with it: the old
// one is deleted first. The caller has opened the database and put the
// handheld into its write phase. The handheld's answers are not examined: the
// session flags tell a lost link.
void WritePdaRecordFields(quint32 handle, quint32 recordId, quint8 category,
                          const std::vector<QByteArray>& fields);

// The handheld's SyncID (record 1020) and station string (record 1021).
// The empty text when the handheld has no such record; nullopt when it could
// not be asked (SySetupDatabase would not open, or the session was lost or
// stopped), which counts as unknown: nothing may be written from it.
std::optional<QString> ReadPdaSyncId();
std::optional<QString> ReadPdaStation();

// A fresh SyncID from the system's random source.
QString MakeSyncId();
// True for 20 characters, each from '1' to 'Y'.
bool IsWellFormedSyncId(const QString& syncId);

// Settles the SyncID of the user and the handheld: the handheld's
// (g_strSyncId) when it has one, else the user's, else a fresh one; it is
// written to the handheld and to the user's row. Returns it; the empty text
// when the handheld could not be written (nothing changed on the PC then).
QString AssignSyncId(const QString& userName);

// True when a UserData row of this user name (without regard to case) holds
// exactly this SyncID; with the empty text, when the user has none. False
// when no such row exists and on a database error.
bool UserHasSyncId(const QString& userName, const QString& syncId);

// Writes the station string to the handheld (record 1021) and then into the
// user's StationNo. Returns the string; the empty text, with nothing written
// to the PC, when SySetupDatabase would not open or the session was lost.
QString WritePdaStation(const QString& userName, const QString& station);

// What the station check came to.
enum class StationCheck : int {
    Unchanged = 0,   // nothing to change
    TookStation = 1, // this PC just took a station: the handheld overrides the desktop
    GaveBack = 2,    // the handheld had lost its string and got the PC's back:
                     // the desktop overrides the handheld
    Cancelled = 3,   // the user cancelled the station choice: early exit
    Unknown = 4,     // the handheld's or the PC's string could not be read:
                     // the session ends as a link problem
};

// Called with TookStation or GaveBack and the station string the handheld is
// to get, before the check writes anything of it (bookkeeping, handheld,
// UserData); false stops the check there with Unknown, nothing written.
using StationDecided = std::function<bool(StationCheck, const QString& station)>;

// Compares the handheld's station string with the one the user last wrote,
// takes a station where needed (asking with dialog 200 when the handheld has
// had two PCs already), and sets g_nStation for this PC in every case that
// goes on: where the check does not decide it, from the user's bookkeeping.
// `found`, when given, gets the station string the handheld showed (empty
// for none or one that is not a station) once it was read.
StationCheck CheckStationFor(const QString& userName,
                             platform::ui::Prompter& prompter = platform::ui::prompter(),
                             const StationDecided& decided = {}, QString* found = nullptr);

// This PC's station for the open user when no station was taken in this
// session: 2 when the user's bookkeeping counts down inside station 2's range,
// else 1.
int StationFromBookkeeping();

// When this PC becomes station 2 every bookkeeping row starts again from
// station 2's top. Nothing for station 1.
void ResetSyncMarksForStation(int station);
