#pragma once
// What the session driver (CSessionDlg::RunSession) shares with the program:
// the settings values it reads and writes, the texts it shows and the session
// factory the tray window uses.

#include "sync/session/ui/TrayDlg.h"

#include <QString>
#include <memory>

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

// The factory the tray window runs for each session: a session dialog that
// runs CSessionDlg::RunSession from its start timer.
CTrayDlg::SessionFactory MakeSessionFactory();
