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

// The rowids of every UserData row of this user name (without regard to
// case), in stored order. Throws DbError.
std::vector<qint64> UserRowIds(platform::db::Database& profile, const QString& userName);

// Sets `columns` (our own column names) to `values` in every row of the user
// in g_pProfileDb. False when nothing could be written; a database error is
// logged, never shown.
bool UpdateUserColumns(const QString& userName, const QStringList& columns,
                       const QVariantList& values);
