#pragma once
// Steps the owner, SyncID, station and setup-record routines share: reaching
// the handheld's SySetupDatabase and updating the session user's row.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>
#include <vector>

namespace platform::db {
class Database;
}

enum class SetupOpen {
    Opened,
    NotOpened, // the handheld would not open it; the session goes on
    Lost,      // the session was lost or stopped on the way
};

// Ping, read phase, SySetupDatabase opened, the session tested after each.
SetupOpen OpenSetupDatabase(quint32& handle);
// Ping and write phase, the session tested after each (shared with the
// category code, which defines it).
bool EnterWritePhase();

// PC text as the handheld's bytes, without a terminator.
QByteArray SetupText(const QString& text);

// Sets `columns` (our own column names) to `values` in the user's row of
// g_pProfileDb (FindUserRow). False when nothing could be written (no such
// user, or the name is held twice); a database error is logged, never shown.
bool UpdateUserColumns(const QString& userName, const QStringList& columns,
                       const QVariantList& values);
