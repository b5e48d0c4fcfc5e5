/*
 * Defines the session's shared globals with the values they hold before a session has run: the
 * databases null, the strings and lists empty, the flags clear except the alert sound, and the
 * handheld state at its normal 0xA0.
 */
#include "sync/host/SessionState.h"

int g_nStation = 0;
std::unique_ptr<platform::db::Database> g_pProfileDb;
std::unique_ptr<platform::db::Database> g_pAppDb;
std::unique_ptr<platform::db::Database> g_pCurrentDb;
std::unique_ptr<platform::db::Database> g_pArchiveDb;
std::unique_ptr<platform::db::Database> g_pRecycleDb;
QString g_strUserPath;
QString g_strProgramFolder;
QString g_strUserFolder;

int g_nPdaState = 0xA0;
int g_nSessionDirection = 0;
int g_bResetAccepted = 0;
int g_bPdaLostStation = 0;
QStringList g_strDecisionDoneTables;
QStringList g_strDecisionBegunTables;
int g_bDecisionStillOwed = 0;
QString g_strSyncId;

// Session driver and conduit dispatch
SessionHost* g_pSessionHost = nullptr;
std::unique_ptr<QString> g_pszAppPath;
int g_bAlertSound = 1;
int g_bCancelledByOther = 0;
