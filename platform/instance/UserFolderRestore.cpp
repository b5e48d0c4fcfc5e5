#include "platform/instance/UserFolderRestore.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/UserNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {

namespace {

const QByteArray kMarkHeader = "kavri restore 2";
const QString kMarkSuffix = QStringLiteral(".restore");
const QString kStagingSuffix = QStringLiteral(".restoring");
// Where the replaced folder goes for a moment on a file system that cannot
// exchange two folders in one step.
const QString kReplacedSuffix = QStringLiteral(".replaced");

std::function<bool(RestoreStep)>& stopHook() {
    static std::function<bool(RestoreStep)> stop;
    return stop;
}

bool stopsAt(RestoreStep step) {
    return stopHook() && stopHook()(step);
}

QString child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A real folder, not a link to one.
bool isRealFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool renameNoReplace(const QString& from, const QString& to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

// What the mark holds.
struct Mark {
    QByteArray token;
    // The user's folder was made empty for the restore, to take its number.
    bool newFolder = false;
    ProfileRow row;
    RestoreStep step = RestoreStep::Begun;
    // Where the replaced folder went, once exchanged (a name in the program
    // folder); empty when there was none to replace.
    QString replaced;
};

QByteArray encodedText(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

QString decodedText(const QByteArray& text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QByteArray markText(const Mark& mark) {
    QByteArray text = kMarkHeader + '\n';
    text += "token " + mark.token + '\n';
    if (mark.newFolder)
        text += "new folder\n";
    text += "user " + encodedText(mark.row.userName) + '\n';
    for (const auto& [name, value] : mark.row.columns) {
        text += "column " + encodedText(name) + ' ' +
                (value.isNull() ? QByteArray("N") : 'T' + encodedText(value.toString())) + '\n';
    }
    const char* const steps[] = {"begun", "staged", "exchanged", "row", "finished"};
    for (int step = 0; step <= int(mark.step); ++step) {
        text += QByteArray("step ") + steps[step];
        if (RestoreStep(step) == RestoreStep::Exchanged)
            text += ' ' + encodedText(mark.replaced);
        text += '\n';
    }
    return text;
}

std::optional<Mark> parseMark(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kMarkHeader)
        return std::nullopt;
    Mark mark;
    bool begun = false;
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& key = words.first();
        if (key == "token" && words.size() == 2) {
            mark.token = words[1];
        } else if (key == "new") {
            mark.newFolder = true;
        } else if (key == "user" && words.size() == 2) {
            mark.row.userName = decodedText(words[1]);
        } else if (key == "column" && words.size() == 3 && !words[2].isEmpty()) {
            const QVariant value =
                words[2] == "N" ? QVariant() : QVariant(decodedText(words[2].mid(1)));
            mark.row.columns.append({decodedText(words[1]), value});
        } else if (key == "step" && words.size() >= 2) {
            if (words[1] == "begun") {
                begun = true;
            } else if (words[1] == "staged") {
                mark.step = RestoreStep::Staged;
            } else if (words[1] == "exchanged" && words.size() == 3) {
                mark.step = RestoreStep::Exchanged;
                mark.replaced = decodedText(words[2]);
            } else if (words[1] == "row") {
                mark.step = RestoreStep::RowWritten;
            } else if (words[1] == "finished") {
                mark.step = RestoreStep::Finished;
            }
        }
    }
    if (!begun || mark.token.isEmpty() || mark.row.userName.isEmpty() ||
        mark.row.columns.isEmpty() || mark.replaced.contains(QLatin1Char('/')))
        return std::nullopt;
    return mark;
}

QString stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
}

// Sends what a restore discards to the trash; when the trash refuses it, it
// stays in the program folder under a name that says what it is. The path it
// is kept at, or empty when it went to the trash; `reason` says why it was
// kept.
QString discard(const QString& path, const QString& what, QString* reason) {
    QString refusal;
    if (files::moveToTrash(path, &refusal))
        return QString();
    if (reason)
        *reason = refusal;
    const QFileInfo info(path);
    const QString kept = info.path() + QLatin1Char('/') + what + QLatin1Char(' ') + stamp();
    return renameNoReplace(path, kept) ? kept : path;
}

} // namespace

class RestoreRun {
public:
    RestoreRun(const QString& programFolder, const QString& name)
        : m_programFolder(programFolder), m_name(name), m_folder(child(programFolder, name)),
          m_staging(child(programFolder, name + kStagingSuffix)),
          m_markPath(child(programFolder, name + kMarkSuffix)) {}

    const QString& folder() const { return m_folder; }
    const QString& staging() const { return m_staging; }
    const QString& markPath() const { return m_markPath; }

    std::optional<Mark> read(QString* failure) const {
        const std::optional<QByteArray> text = files::readFile(m_markPath);
        if (!text) {
            if (failure)
                *failure = QStringLiteral("%1: %2").arg(shown(m_markPath),
                                                        files::unreadableReason(m_markPath));
            return std::nullopt;
        }
        std::optional<Mark> mark = parseMark(*text);
        if (!mark && failure)
            *failure =
                QStringLiteral("%1: damaged, not the mark of a restore").arg(shown(m_markPath));
        return mark;
    }

    bool record(Mark& mark, RestoreStep step, QString* failure) {
        mark.step = step;
        if (files::writeFile(m_markPath, markText(mark)))
            return true;
        if (failure)
            *failure = QStringLiteral("%1: cannot be written").arg(shown(m_markPath));
        return false;
    }

    bool holdsToken(const QString& folder, const QByteArray& token) const {
        if (!isRealFolder(folder))
            return false;
        const std::optional<QByteArray> text =
            files::readFile(folder + QLatin1Char('/') + kRestoreTokenName);
        return text && text->trimmed() == token;
    }

    // Exchanges the copy with the user's folder and records it.
    bool exchange(Mark& mark, QString* failure) {
        const QString replacedPath = child(m_programFolder, m_name + kReplacedSuffix);
        if (holdsToken(m_folder, mark.token)) {
            // Exchanged before a kill kept it from being recorded.
            mark.replaced = exists(m_staging)      ? QFileInfo(m_staging).fileName()
                            : exists(replacedPath) ? QFileInfo(replacedPath).fileName()
                                                   : QString();
            return record(mark, RestoreStep::Exchanged, failure);
        }
        if (!holdsToken(m_staging, mark.token)) {
            if (failure)
                *failure = QStringLiteral("%1: the restored copy is missing").arg(shown(m_staging));
            return false;
        }
        const QByteArray from = QFile::encodeName(m_staging);
        const QByteArray to = QFile::encodeName(m_folder);
        if (!exists(m_folder)) {
            // A file system without exchange, cut short between its two
            // renames (or a new user's folder gone meanwhile): the copy
            // moves in, the replaced folder stays where the first put it.
            if (::rename(from.constData(), to.constData()) != 0)
                return renameFailed(failure);
            mark.replaced = exists(replacedPath) ? QFileInfo(replacedPath).fileName() : QString();
            return record(mark, RestoreStep::Exchanged, failure);
        }
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) ==
            0) {
            mark.replaced = QFileInfo(m_staging).fileName();
            return record(mark, RestoreStep::Exchanged, failure);
        }
        if (errno != EINVAL && errno != ENOSYS)
            return renameFailed(failure);
        // Two renames; a kill between them is what the branch above ends.
        if (!renameNoReplace(m_folder, replacedPath))
            return renameFailed(failure);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            ::rename(QFile::encodeName(replacedPath).constData(), to.constData());
            errno = error;
            return renameFailed(failure);
        }
        mark.replaced = QFileInfo(replacedPath).fileName();
        return record(mark, RestoreStep::Exchanged, failure);
    }

    bool renameFailed(QString* failure) const {
        if (failure)
            *failure = QStringLiteral("%1: cannot be replaced: %2")
                           .arg(shown(m_folder), systemError(errno));
        return false;
    }

    QString profilePath() const { return child(m_programFolder, QStringLiteral("Profile.mdb")); }

    // Replaces the user's rows by the restored one, in `work`'s transaction.
    bool writeRow(db::Database& profile, const Mark& mark, QString* failure) const {
        try {
            db::Recordset rows =
                profile.openRecordset(db::RecordsetType::Snapshot,
                                      QStringLiteral("select rowid, UserName from UserData"));
            QVariantList doomed;
            for (; !rows.isEof(); rows.moveNext()) {
                if (sameUserName(rows.value(1).toString(), mark.row.userName))
                    doomed << rows.value(0);
            }
            for (const QVariant& key : std::as_const(doomed))
                profile.execute(QStringLiteral("delete from UserData where rowid = ?"), {key});
            QStringList names;
            QStringList marks;
            QVariantList values;
            for (const auto& [name, value] : mark.row.columns) {
                names << QLatin1Char('[') + name + QLatin1Char(']');
                marks << QStringLiteral("?");
                values << value;
            }
            profile.execute(
                QStringLiteral("insert into UserData (%1) values (%2)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
            return true;
        } catch (const db::DbError& e) {
            return rowFailed(e, failure);
        }
    }

    bool rowFailed(const db::DbError& e, QString* failure) const {
        if (failure)
            *failure = QStringLiteral("%1: the user's row cannot be written: %2")
                           .arg(shown(profilePath()), db::plainReason(e));
        return false;
    }

    // Goes on from the last step the mark records to the end. With
    // `undoable` (the restore that made the copy, not a later recovery) a
    // failure before the exchange undoes the restore: the user stays as
    // before. The row is written in a transaction that is open across the
    // exchange and committed after it, so a row the profile refuses is
    // known before the folder changes, and a kill in between leaves the
    // mark to write it again.
    RestoreOutcome finish(bool undoable) {
        RestoreOutcome outcome;
        std::optional<Mark> mark = read(&outcome.failure);
        if (!mark)
            return outcome;
        if (mark->step < RestoreStep::Staged)
            return abandon(*mark);
        auto undo = [&] {
            if (undoable)
                outcome.undone = files::removeTree(m_staging) && forget(*mark);
            return outcome;
        };
        if (mark->step < RestoreStep::RowWritten) {
            try {
                db::Database profile;
                profile.open(profilePath());
                db::Transaction work(profile);
                if (!writeRow(profile, *mark, &outcome.failure))
                    return mark->step < RestoreStep::Exchanged ? undo() : outcome;
                if (mark->step < RestoreStep::Exchanged) {
                    if (!exchange(*mark, &outcome.failure))
                        return undo();
                    if (stopsAt(RestoreStep::Exchanged))
                        return outcome;
                }
                work.commit();
            } catch (const db::DbError& e) {
                rowFailed(e, &outcome.failure);
                return mark->step < RestoreStep::Exchanged ? undo() : outcome;
            }
            if (!record(*mark, RestoreStep::RowWritten, &outcome.failure))
                return outcome;
            if (stopsAt(RestoreStep::RowWritten))
                return outcome;
        }
        if (!mark->replaced.isEmpty()) {
            const QString replaced = child(m_programFolder, mark->replaced);
            if (exists(replaced)) {
                // A new user's placeholder is empty: nothing to keep.
                if (!(isRealFolder(replaced) && QDir().rmdir(replaced))) {
                    outcome.keptFolder =
                        discard(replaced, m_name + QStringLiteral(" replaced by a restore"),
                                &outcome.keptReason);
                }
            }
        }
        if (stopsAt(RestoreStep::Finished))
            return outcome;
        files::removeFile(m_folder + QLatin1Char('/') + kRestoreTokenName);
        files::removeFile(m_markPath);
        outcome.complete = true;
        return outcome;
    }

    // The restore is undone: a new user's empty folder goes again, then the mark.
    bool forget(const Mark& mark) const {
        if (mark.newFolder && isRealFolder(m_folder))
            QDir().rmdir(m_folder);
        return files::removeFile(m_markPath);
    }

    RestoreOutcome abandon(const Mark& mark) {
        RestoreOutcome outcome;
        outcome.undone = true;
        if (exists(m_staging) && holdsToken(m_staging, mark.token)) {
            QString reason;
            const QString kept =
                discard(m_staging, m_name + QStringLiteral(" unfinished restore copy"), &reason);
            if (kept == m_staging) {
                // Left as it is, the mark stays with it: the next start
                // tries again rather than leave a copy nobody knows of.
                outcome.undone = false;
                outcome.failure =
                    QStringLiteral("%1: cannot be moved away: %2").arg(shown(m_staging), reason);
                return outcome;
            }
        }
        forget(mark);
        return outcome;
    }

private:
    QString m_programFolder;
    QString m_name;
    QString m_folder;
    QString m_staging;
    QString m_markPath;
};

UserFolderRestore::UserFolderRestore(QString programFolder, QString folderName)
    : m_programFolder(std::move(programFolder)), m_name(std::move(folderName)) {
}

QString UserFolderRestore::userFolder() const {
    return RestoreRun(m_programFolder, m_name).folder();
}

QString UserFolderRestore::stagingFolder() const {
    return RestoreRun(m_programFolder, m_name).staging();
}

QString UserFolderRestore::markFile() const {
    return RestoreRun(m_programFolder, m_name).markPath();
}

RestoreOutcome UserFolderRestore::run(const ProfileRow& row, bool newFolder,
                                      const std::function<QString(const QString&)>& fill) {
    RestoreRun run(m_programFolder, m_name);
    RestoreOutcome outcome;
    if (exists(run.markPath()) || exists(run.staging())) {
        outcome.failure = QStringLiteral("%1: left by another restore")
                              .arg(shown(exists(run.markPath()) ? run.markPath() : run.staging()));
        return outcome;
    }
    Mark mark;
    mark.token = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    mark.row = row;
    mark.newFolder = newFolder;
    // Nothing is done when it cannot start.
    outcome.undone = true;
    if (!run.record(mark, RestoreStep::Begun, &outcome.failure)) {
        run.forget(mark);
        return outcome;
    }
    if (files::makeFolder(run.staging()) != files::MakeFolderResult::Created ||
        !files::writeFile(run.staging() + QLatin1Char('/') + kRestoreTokenName,
                          mark.token + '\n')) {
        outcome.failure = QStringLiteral("%1: cannot be made").arg(shown(run.staging()));
        files::removeTree(run.staging());
        run.forget(mark);
        return outcome;
    }
    outcome.undone = false;
    if (stopsAt(RestoreStep::Begun))
        return outcome;
    // A copy that failed here is this restore's own, known to nobody else:
    // it goes at once. (One that a kill left is discarded to the trash.)
    auto undo = [&] { outcome.undone = files::removeTree(run.staging()) && run.forget(mark); };
    if (const QString failure = fill(run.staging()); !failure.isEmpty()) {
        outcome.failure = failure;
        undo();
        return outcome;
    }
    if (!run.record(mark, RestoreStep::Staged, &outcome.failure)) {
        undo();
        return outcome;
    }
    if (stopsAt(RestoreStep::Staged))
        return outcome;
    return run.finish(true);
}

QStringList unfinishedRestores(const QString& programFolder) {
    static const QRegularExpression mark(QStringLiteral("^(.+)\\.restore$"));
    QStringList names;
    for (const QString& file : files::listFiles(programFolder, QStringLiteral("*") + kMarkSuffix)
                                   .value_or(QStringList())) {
        const QRegularExpressionMatch match = mark.match(file);
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

bool restoreUnfinished(const QString& programFolder, const QString& folderName) {
    return exists(RestoreRun(programFolder, folderName).markPath());
}

RestoreOutcome recoverRestore(const QString& programFolder, const QString& folderName) {
    return RestoreRun(programFolder, folderName).finish(false);
}

QStringList recoverUnfinishedRestores(const QString& programFolder, const QString& program) {
    QStringList lines;
    for (const QString& name : unfinishedRestores(programFolder)) {
        RestoreRun run(programFolder, name);
        // A restore still at work holds the folder: it is not cut short.
        FolderHold hold(program);
        if (!hold.takeAlone(run.folder()))
            continue;
        const RestoreOutcome outcome = run.finish(false);
        if (!outcome.complete && !outcome.undone)
            lines << QStringLiteral("The restore of %1 is not finished: %2")
                         .arg(shown(run.folder()), outcome.failure);
        else if (!outcome.keptFolder.isEmpty())
            lines << keptText(outcome);
    }
    return lines;
}

QString keptText(const RestoreOutcome& outcome) {
    return QStringLiteral("The replaced folder could not go to the trash (%1); it is kept as %2.")
        .arg(outcome.keptReason, shown(outcome.keptFolder));
}

ScopedRestoreStop::ScopedRestoreStop(std::function<bool(RestoreStep)> stop)
    : m_previous(std::move(stopHook())) {
    stopHook() = std::move(stop);
}

ScopedRestoreStop::~ScopedRestoreStop() {
    stopHook() = std::move(m_previous);
}

} // namespace platform::instance
