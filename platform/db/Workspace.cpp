/*
 * Holds two names and passes each open or create call to the db functions, qualified because the
 * members hide them.
 */
#include "platform/db/Workspace.h"

namespace platform::db {

Workspace::Workspace(const QString& name, const QString& userName, const QString& /*password*/)
    : m_name(name), m_userName(userName) {
}

Database Workspace::openDatabase(const QString& path) const {
    return db::openDatabase(path);
}

Database Workspace::createDatabase(const QString& path) const {
    return db::createDatabase(path);
}

} // namespace platform::db
