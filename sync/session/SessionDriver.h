#pragma once
// The session driver: the whole session, from the first byte to the
// session-ended message, run against a SessionHost; and what it shares with
// the program: the settings values it reads and writes and the texts it shows.

#include "sync/profiles/UserDatabases.h"

#include <QString>
#include <functional>
#include <memory>

class SessionHost;

inline const QString kTrayTipSyncing = QStringLiteral("Pi-Vane: Syncrohizing ...");
inline const QString kInitializingText = QStringLiteral("Initializing ...");
inline const QString kRequestingOwnerText = QStringLiteral("Requesting PDA owner information...");
inline const QString kOwnerNamesUnreadText = QStringLiteral("Problem with PDA's user name!");
inline const QString kPdaUserLabel = QStringLiteral("PDA user");
inline const QString kRestoreFromPcLogText =
    QStringLiteral("PDA has been reset, all records from PC will transfer to PDA");
inline const QString kPreparingRestoreText = QStringLiteral("Preparing to restore PC data ...");
inline const QString kBackupProblemText = QStringLiteral("Problem with backup");
inline const QString kClosingConnectionText = QStringLiteral("Closing PDA connection...");
inline const QString kRestoreProblemText = QStringLiteral("Problem when restoring data");

// The bytes of the opening: the PC's wake byte before the handshake, and the
// status bytes that follow it.
constexpr quint8 kPdaWake = 0x01;
constexpr int kOpeningStatus1 = 0x8D;
constexpr int kOpeningStatus2 = 0x8E;

// Writes the settings value LastUser. False when it could not be written.
bool SaveLastUser(const QString& userName);
// Reads AppPath into g_pszAppPath (replacing an earlier value): 0 read, 1
// missing (g_pszAppPath is then null).
int ReadAppPath();

// The whole session, from the first byte to the session-ended message.
void RunSession(SessionHost& host);
// The owner's names from the handheld: 0 read, 1 not.
int ReadOwnerNames(SessionHost& host, QString& first, QString& last);
// What the session does before it decides on the user: the owner's names
// read and shown, the SyncID read through `readSyncId` (cut to 20
// characters into g_strSyncId; an empty hook gives none) and the user's
// databases opened. False when the session must end the ordinary way (the
// names unreadable, the link lost or the session stopped); `opened` is then
// not set.
bool IdentifyOwner(SessionHost& host, const std::function<QString()>& readSyncId, QString& first,
                   QString& last, UserDbResult& opened);
// 1 when no LastUser is recorded, 0 when one is.
int ReadLastUser();
// Offers to put the saved profile back when the profile lists no user.
void CheckProfileRestore(SessionHost& host);
