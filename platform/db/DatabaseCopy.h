#pragma once
// Copies of database files (backups, new users from templates, restores).
// Never a byte copy: a file another program has open may be mid-write.

#include <QFileInfoList>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::db {

// Copies the database `from` to the file `to` through SQLite's backup API.
// The copy is one consistent state of `from` even while other connections
// write to it. It is written to a temporary file beside `to`, checked, and
// renamed over `to`, so a failed copy leaves `to` as it was. `from` is not
// changed (a template keeps its journal mode); the copy is a single file.
// `to` must not be open in any program: FileInUse when that shows.
// Throws DbError: FileNotFound when `from` is missing, UnrecognizedFormat when
// it is not a database, InvalidPath when the folder of `to` is missing.
void copyDatabaseFile(const QString& from, const QString& to);

// Whether `fileName` is the temporary file a copy into a file named
// `database` is written to (the name, a dot, six digits, ".tmp"; the letter
// case of the name as found), or one of the engine's files beside such a
// temporary: what a copy killed on the way leaves. Nothing else is so named.
bool isCopyLeftover(const QString& fileName, const QString& database);

// What trashCopyLeftovers did, for its caller to tell where it tells things.
struct CopyLeftovers {
    // One that stays where it was, and why the trash refused it.
    struct Kept {
        QString path;
        QString reason;
    };
    QStringList trashed; // the paths moved to the trash
    QList<Kept> kept;
};

// Moves to the trash, a link as a link, each entry of `listed` that a copy
// into one of the files `databases` left when it was cut short
// (isCopyLeftover); nothing else. Only while no copy into those files can be
// writing. What cannot be moved stays.
CopyLeftovers trashCopyLeftovers(const QFileInfoList& listed, const QStringList& databases);

} // namespace platform::db
