#pragma once
// Stand-in for a DAO workspace. Jet kept user security here; SQLite files have
// none, so the user name is kept for messages and the password is dropped.

#include "platform/db/Database.h"

#include <QString>

namespace platform::db {

class Workspace {
public:
    explicit Workspace(const QString& name = QStringLiteral("#Default Workspace#"),
                       const QString& userName = QStringLiteral("admin"),
                       const QString& password = {});

    QString name() const { return m_name; }
    QString userName() const { return m_userName; }

    Database openDatabase(const QString& path) const;
    Database createDatabase(const QString& path) const;

private:
    QString m_name;
    QString m_userName;
};

} // namespace platform::db
