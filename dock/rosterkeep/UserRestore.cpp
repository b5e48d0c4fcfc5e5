#include "dock/rosterkeep/UserRestore.h"

#include "dock/rosterkeep/UserFolderCopy.h"
#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/UserRows.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "sync/records/NewUserFolder.h"
#include "sync/records/UserFolders.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>

using platform::db::Database;
using platform::db::DbError;
namespace files = platform::files;

namespace rosterkeep {

namespace {

const QString kStagingSuffix = QStringLiteral(".restoring");
// The mark's first line: which kind of restore left it.
const QByteArray kOverUser = "over user";
const QByteArray kNewFolder = "new folder";

std::function<bool(RestoreStep)>& stopHook() {
    static std::function<bool(RestoreStep)> stop;
    return stop;
}

bool StopsAt(RestoreStep step) {
    return stopHook() && stopHook()(step);
}

QString Child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

QString MarkIn(const QString& folder) {
    return Child(folder, kRestoreMarkName);
}

// What a restore's mark holds: the kind, the user, and a fingerprint of the
// user's rows before the restore. While the rows still have it, the restored
// row was not written; once they differ it was, or the user has been at work
// on the restored folder since, which is then the one to keep.
struct Mark {
    bool overUser = false;
    QString userName;
    QByteArray rowsBefore;
};

// Every column of every row of the user, keys included, in key order.
QByteArray Fingerprint(const std::vector<UserRecord>& rows, const QString& userName) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const UserRecord& row : rows) {
        if (row.userName != userName)
            continue;
        const UserDetails& d = row.details;
        for (const QString& column :
             {QString::number(row.key), row.userName, row.path, d.first, d.last, d.tel, d.company,
              d.emailUserName, d.emailPassword, d.pop3, d.smtp, d.emailAddress, row.syncId}) {
            hash.addData(column.toUtf8());
            hash.addData(QByteArrayView("\x1f", 1));
        }
        hash.addData(QByteArrayView("\x1e", 1));
    }
    return hash.result().toHex();
}

QByteArray MarkText(const Mark& mark) {
    return (mark.overUser ? kOverUser : kNewFolder) + '\n' + mark.userName.toUtf8() + '\n' +
           mark.rowsBefore + '\n';
}

std::optional<Mark> ReadMark(const QString& folder) {
    const std::optional<QByteArray> text = files::readFile(MarkIn(folder));
    if (!text)
        return std::nullopt;
    const QList<QByteArray> lines = text->split('\n');
    if (lines.size() < 3 || (lines[0] != kOverUser && lines[0] != kNewFolder))
        return std::nullopt;
    return Mark{lines[0] == kOverUser, QString::fromUtf8(lines[1]), lines[2]};
}

bool RemoveFolder(const QString& folder) {
    return QDir(folder).removeRecursively();
}

// A copy without the user's records is no user's: a backup cut short or
// damaged by hand. (Every database the copy holds has passed its check.)
QString MissingDatabase(const QString& folder) {
    const QString records = QStringLiteral("Current.mdb");
    return files::isFile(Child(folder, records)) ? QString() : records;
}

RestoreResult Failed(RestoreResult::Failure failure, const QString& detail) {
    return {failure, detail};
}

RestoreResult Stopped() {
    return {RestoreResult::Failure::Stopped, QString()};
}

// Copies the backup in beside the mark, and checks the copy.
RestoreResult Fill(const QString& source, const QString& folder, const Mark& mark) {
    if (!files::writeFile(MarkIn(folder), MarkText(mark)))
        return Failed(RestoreResult::Failure::Copy,
                      QDir::toNativeSeparators(folder) + QStringLiteral(": cannot be written"));
    const FolderCopy copy = CopyUserFolder(source, folder, LinkHandling::Refuse);
    if (!copy.ok)
        return Failed(RestoreResult::Failure::Copy, copy.failure);
    if (const QString missing = MissingDatabase(folder); !missing.isEmpty())
        return Failed(RestoreResult::Failure::Copy,
                      QDir::toNativeSeparators(Child(source, missing)) +
                          QStringLiteral(": missing from the backup"));
    return {};
}

bool RowWritten(const std::vector<UserRecord>& rows, const Mark& mark) {
    return Fingerprint(rows, mark.userName) != mark.rowsBefore;
}

} // namespace

RestoreResult RestoreUserFolder(const QString& programFolder, Database& profile,
                                const QString& source, const UserRecord& restored, bool overUser) {
    const int number = UserFolderNumber(restored.path).value_or(0);
    const QString folder = Child(programFolder, QString::number(number));
    Mark mark;
    mark.overUser = overUser;
    mark.userName = restored.userName;
    try {
        mark.rowsBefore = Fingerprint(ReadUserRows(profile), restored.userName);
    } catch (const DbError& e) {
        if (!overUser)
            RemoveFolder(folder);
        return Failed(RestoreResult::Failure::Row, e.message());
    }
    if (!overUser) {
        // The folder is new and no row names it: whatever fails, it goes.
        if (RestoreResult filled = Fill(source, folder, mark); !filled.ok()) {
            RemoveFolder(folder);
            return filled;
        }
        if (StopsAt(RestoreStep::Staged))
            return Stopped();
        try {
            ReplaceUserRows(profile, restored);
        } catch (const DbError& e) {
            RemoveFolder(folder);
            return Failed(RestoreResult::Failure::Row, e.message());
        }
        if (StopsAt(RestoreStep::RowWritten))
            return Stopped();
        files::removeFile(MarkIn(folder));
        return {};
    }

    const QString staging = Child(programFolder, QString::number(number) + kStagingSuffix);
    if (files::kindOf(staging) != files::Kind::Missing || !MakeFolder(staging))
        return Failed(RestoreResult::Failure::Copy,
                      QDir::toNativeSeparators(staging) + QStringLiteral(": cannot be made"));
    if (RestoreResult filled = Fill(source, staging, mark); !filled.ok()) {
        RemoveFolder(staging);
        return filled;
    }
    if (StopsAt(RestoreStep::Staged))
        return Stopped();
    if (!files::swapEntries(staging, folder)) {
        RemoveFolder(staging);
        return Failed(RestoreResult::Failure::Copy,
                      QDir::toNativeSeparators(folder) + QStringLiteral(": cannot be replaced"));
    }
    if (StopsAt(RestoreStep::Swapped))
        return Stopped();
    try {
        ReplaceUserRows(profile, restored);
    } catch (const DbError& e) {
        // Back as it was; should even that fail, the marks tell the next
        // user manager to try again.
        if (files::swapEntries(staging, folder))
            RemoveFolder(staging);
        return Failed(RestoreResult::Failure::Row, e.message());
    }
    if (StopsAt(RestoreStep::RowWritten))
        return Stopped();
    // The replaced files are the user's until the user empties the trash.
    // When they cannot go there, the mark stays and a later start tries again.
    if (!files::moveToTrash(staging)) {
        qWarning().noquote() << "The replaced folder" << staging << "was not moved to the trash";
        return {};
    }
    if (StopsAt(RestoreStep::OldTrashed))
        return Stopped();
    files::removeFile(MarkIn(folder));
    return {};
}

void RecoverInterruptedRestores(const QString& programFolder, Database& profile) {
    static const QRegularExpression staged(QStringLiteral("^([0-9]+)\\.restoring$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numbered(QStringLiteral("^[0-9]+$"));
    const QStringList names =
        QDir(programFolder)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = staged.match(name);
        const QString number = match.hasMatch() ? match.captured(1) : name;
        if (!match.hasMatch() && (!numbered.match(name).hasMatch() ||
                                  !files::isFile(MarkIn(Child(programFolder, name))) ||
                                  names.contains(name + kStagingSuffix, Qt::CaseInsensitive)))
            continue;
        // A restore still at work holds the folder: it is not cut short.
        const QString folder = Child(programFolder, number);
        platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
        if (!hold.takeAlone(folder))
            continue;
        std::vector<UserRecord> rows;
        try {
            rows = ReadUserRows(profile);
        } catch (const DbError& e) {
            qWarning().noquote() << "Unfinished restores left as they are:" << e.message();
            return;
        }
        const std::optional<Mark> mark = ReadMark(folder);
        const bool committed = mark && RowWritten(rows, *mark);
        if (!match.hasMatch()) {
            // A new folder with its row is done; without it, it is a copy
            // that never became a user. Over a user, the replaced folder is
            // gone already: the row was written before it went.
            if (mark && !mark->overUser && !committed)
                RemoveFolder(folder);
            else
                files::removeFile(MarkIn(folder));
            continue;
        }
        const QString staging = Child(programFolder, name);
        if (!mark || !mark->overUser) {
            // Never swapped in: the copy beside the user goes (also one cut
            // short before its mark); a folder with something else in it is
            // nothing a restore made, and stays.
            if (files::isFile(MarkIn(staging)))
                RemoveFolder(staging);
            else
                QDir().rmdir(staging);
            continue;
        }
        if (committed) {
            if (files::moveToTrash(staging))
                files::removeFile(MarkIn(folder));
        } else if (files::swapEntries(staging, folder)) {
            RemoveFolder(staging);
        }
    }
}

ScopedRestoreStop::ScopedRestoreStop(std::function<bool(RestoreStep)> stop)
    : m_previous(std::move(stopHook())) {
    stopHook() = std::move(stop);
}

ScopedRestoreStop::~ScopedRestoreStop() {
    stopHook() = std::move(m_previous);
}

} // namespace rosterkeep
