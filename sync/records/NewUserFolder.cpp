/*
 * Creates the numbered folder of a new user with its subfolders, and copies template files into a
 * user's folder. Make must succeed in creating the folder before File gives a path inside it.
 * Until the folder is marked as kept, the NewUserFolder object owns it and deletes it with its
 * contents when it ends, so a user set up only halfway leaves nothing behind.
 */
#include "sync/records/NewUserFolder.h"

#include "data/InstalledData.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/instance/UserFolderRestore.h"
#include "sync/records/FailedSteps.h"

#include <QDebug>
#include <QDir>
#include <limits>

namespace files = platform::files;

namespace {

QString Child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

} // namespace

// Only a folder created by this call counts; one that was already there gives 0 as well.
int MakeFolder(const QString& path) {
    return files::makeFolder(path) == files::MakeFolderResult::Created ? 1 : 0;
}

int MakeNumberedFolder(const QString& parent, QString& name) {
    // Takes the lowest number that is free: with 1 and 2 present and 3 marked, the new folder is
    // 4. A plain file of that name occupies the number too.
    for (qint64 number = 1; number < std::numeric_limits<int>::max(); ++number) {
        const QString candidate = QString::number(number);
        // A restore or a deletion of that number not yet finished would be
        // finished on the new user's folder.
        if (platform::instance::folderNameMarked(parent, candidate))
            continue;
        // Creating the folder is itself the test for a free name, so there is no gap between a
        // check and the creation. A failure other than a taken name ends the search, as the next
        // numbers could fail the same way.
        switch (files::makeFolder(parent + QLatin1Char('/') + candidate)) {
        case files::MakeFolderResult::Created:
            name = candidate;
            return 1;
        case files::MakeFolderResult::FolderExists:
        case files::MakeFolderResult::FileExists:
            continue;
        case files::MakeFolderResult::Failed:
            return 0;
        }
    }
    return 0;
}

// The program folder comes first, so a template there takes the place of the installed one of the
// same name.
std::optional<QString> TemplateFile(const QString& programFolder, const QString& name) {
    const QString own = Child(programFolder, name);
    if (files::isFile(own))
        return own;
    const QString installed = Child(kavri::installedDataFolder(), name);
    if (files::isFile(installed))
        return installed;
    return std::nullopt;
}

bool CopyUserTemplate(const QString& programFolder, const UserTemplateFile& file,
                      const QString& userFolder) {
    const QString source = QString::fromLatin1(file.source);
    const std::optional<QString> from = TemplateFile(programFolder, source);
    if (!from) {
        qWarning().noquote() << "The template" << source << "is missing from" << programFolder
                             << "and" << kavri::installedDataFolder();
        return false;
    }
    const QString to = Child(userFolder, QString::fromLatin1(file.target));
    // Plain files are copied byte by byte through the file helpers; databases go through
    // copyDatabaseFile, which reports failure by an exception.
    if (!file.database) {
        if (files::copyFile(*from, to))
            return true;
        ReportFailedStep(
            QStringLiteral("The template %1 was not copied").arg(QDir::toNativeSeparators(*from)),
            to, platform::files::unreadableReason(*from));
        return false;
    }
    // Only DbError is turned into a reported step and false; any other exception reaches the
    // caller.
    try {
        platform::db::copyDatabaseFile(*from, to);
        return true;
    } catch (const platform::db::DbError& e) {
        ReportFailedStep(QStringLiteral("Database %1 not copied to %2")
                             .arg(QDir::toNativeSeparators(*from), QDir::toNativeSeparators(to)),
                         e);
        return false;
    }
}

NewUserFolder::NewUserFolder(QString programFolder) : m_programFolder(std::move(programFolder)) {
}

NewUserFolder::~NewUserFolder() {
    // The path stays empty until Make has created a folder. Without that test QDir would take the
    // empty path for the current directory and clear it.
    if (!m_path.isEmpty() && !m_kept)
        QDir(m_path).removeRecursively();
}

NewUserFolder::Made NewUserFolder::Make() {
    if (!MakeNumberedFolder(m_programFolder, m_name))
        return Made::NoFolder;
    // Set only after the folder was created here, so the destructor cannot remove a folder that
    // belonged to someone else.
    m_path = Child(m_programFolder, m_name);
    bool complete = true;
    // One failure does not stop the loop: the other subfolders are still made, and the caller
    // decides whether to go on with an incomplete folder.
    for (const char* sub : kUserSubfolders) {
        if (!MakeFolder(m_path + QLatin1Char('/') + QLatin1String(sub)))
            complete = false;
    }
    return complete ? Made::Complete : Made::MissingSubfolders;
}

QString NewUserFolder::File(const QString& name) const {
    return Child(m_path, name);
}
