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
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {

namespace {

const QByteArray kMarkHeader = "kavri restore 2";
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

RestoreOutcome stopped(RestoreOutcome outcome) {
    outcome.stopped = true;
    return outcome;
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

// Why a write failed, as the files layer says it ("disk full", ...).
QString writeError(const QString& path, int error) {
    return files::WriteFailure{path, error}.reason();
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

bool isRealFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What stands at one of a restore's places, as far as the folder itself
// tells without the mark.
enum class Found {
    Missing,
    Copy, // a real folder holding a restore's token: a copy of a backup
    Own,  // a real folder without one
    Other,
};

Found foundAt(const QString& path) {
    if (!exists(path))
        return Found::Missing;
    if (!isRealFolder(path))
        return Found::Other;
    return isRealFile(path + QLatin1Char('/') + kRestoreTokenName) ? Found::Copy : Found::Own;
}

// One line of what a person is shown about a restore's place.
QString foundLine(const QString& path, Found found) {
    switch (found) {
    case Found::Missing:
        return QStringLiteral("%1 is not there.").arg(shown(path));
    case Found::Copy:
        return QStringLiteral("%1 is a copy of the backup, made by the restore (it holds %2).")
            .arg(shown(path), kRestoreTokenName);
    case Found::Own:
        return QStringLiteral("%1 is a user folder (it holds no %2).")
            .arg(shown(path), kRestoreTokenName);
    case Found::Other:
        return QStringLiteral("%1 is not a folder.").arg(shown(path));
    }
    return QString();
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
    if (!begun || mark.token.isEmpty() || mark.row.userName.isEmpty() || mark.row.columns.isEmpty())
        return std::nullopt;
    return mark;
}

// The folder name a row's Path holds ("3\\" names 3).
QString folderOfPath(QString stored) {
    if (stored.endsWith(QLatin1Char('\\')) || stored.endsWith(QLatin1Char('/')))
        stored.chop(1);
    return stored;
}

// Why `row` is not one a restore into the folder `folderName` writes, or
// empty. A mark is outside input: the row it holds is this folder's (its
// Path names it) and its user's, and its column names, which go into the
// statement that writes it, are plain names, each once.
QString foreignRow(const ProfileRow& row, const QString& folderName) {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    QStringList seen;
    std::optional<QVariant> userName;
    std::optional<QVariant> path;
    for (const auto& [name, value] : row.columns) {
        if (!plainName.match(name).hasMatch())
            return QStringLiteral("the column \"%1\" is no column of a user's row").arg(name);
        if (seen.contains(name, Qt::CaseInsensitive))
            return QStringLiteral("the column %1 is named twice").arg(name);
        seen << name;
        if (name.compare(QStringLiteral("UserName"), Qt::CaseInsensitive) == 0)
            userName = value;
        else if (name.compare(QStringLiteral("Path"), Qt::CaseInsensitive) == 0)
            path = value;
    }
    if (!userName || userName->isNull() || userName->toString() != row.userName)
        return QStringLiteral("the row's UserName is not \"%1\", the user it is for")
            .arg(row.userName);
    if (!path || path->isNull() || folderOfPath(path->toString()) != folderName)
        return QStringLiteral("the row's Path \"%1\" does not name the folder %2")
            .arg(path ? path->toString() : QString(), folderName);
    return QString();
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

// Time to the second, as the names of kept folders have it.
QDateTime toTheSecond(const QDateTime& time) {
    return time.addMSecs(-time.time().msec());
}

// The name in the trash of the newest entry moved there from `path` since
// `since`; empty when there is none. The trash keeps the freedesktop.org
// layout: beside each entry, an info file, written as the entry is moved in,
// with the path it came from. A name the trash held already was given a
// number before its last suffix ("1.2.restoring").
QString trashedName(const QString& path, const QDateTime& since) {
    const QString info = files::trashFolder() + QStringLiteral("/info/");
    const QFileInfo from(path);
    const QString stem =
        from.completeBaseName().isEmpty() ? from.fileName() : from.completeBaseName();
    const QString suffix = QStringLiteral(".trashinfo");
    QString newest;
    QDateTime newestWhen;
    for (const QString& entry :
         QDir(info).entryList({stem + QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden)) {
        QFile file(info + entry);
        const QDateTime when = QFileInfo(file).lastModified();
        if (when < since || (!newest.isEmpty() && when < newestWhen) ||
            !file.open(QIODevice::ReadOnly))
            continue;
        QString source;
        for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
            if (line.startsWith("Path="))
                source = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        }
        const QString name = entry.chopped(suffix.size());
        if (source == from.absoluteFilePath() &&
            exists(files::trashFolder() + QStringLiteral("/files/") + name)) {
            newest = name;
            newestWhen = when;
        }
    }
    return newest;
}

} // namespace

class RestoreRun {
public:
    RestoreRun(const QString& programFolder, const QString& name)
        : m_programFolder(programFolder), m_name(name), m_folder(child(programFolder, name)),
          m_staging(child(programFolder, name + kRestoreCopySuffix)),
          m_markPath(child(programFolder, name + kRestoreMarkSuffix)),
          m_replacedPath(child(programFolder, name + kReplacedSuffix)) {}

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

    // A step counts as recorded once its write has succeeded: until then
    // `mark` says what the mark on the disk says.
    bool record(Mark& mark, RestoreStep step, QString* failure) {
        const RestoreStep before = mark.step;
        mark.step = step;
        if (files::writeFile(m_markPath, markText(mark)))
            return true;
        const int error = errno;
        mark.step = before;
        if (failure)
            *failure = QStringLiteral("%1: cannot be written: %2")
                           .arg(shown(m_markPath), writeError(m_markPath, error));
        return false;
    }

    bool holdsToken(const QString& folder, const QByteArray& token) const {
        if (!isRealFolder(folder))
            return false;
        const std::optional<QByteArray> text =
            files::readFile(folder + QLatin1Char('/') + kRestoreTokenName);
        return text && text->trimmed() == token;
    }

    // Why the mark cannot be one this restore wrote, or empty. Each name in
    // it is held to what the restore itself writes: the row is this
    // folder's, and the folder it replaced lies in one of the restore's own
    // two places beside the user's folder. From the exchange until that
    // folder is gone, the user's folder is the restore's copy and holds the
    // mark's token, which no mark written by hand (or copied from another
    // restore) matches. The steps before stand on the token in the copy,
    // where they look for it themselves.
    QString untrusted(const Mark& mark) const {
        if (const QString why = foreignRow(mark.row, m_name); !why.isEmpty())
            return why;
        const QString copyName = QFileInfo(m_staging).fileName();
        const QString asideName = QFileInfo(m_replacedPath).fileName();
        if (!mark.replaced.isEmpty() && mark.replaced != copyName && mark.replaced != asideName)
            return QStringLiteral("it names \"%1\" as the folder the restore replaced, which is "
                                  "neither %2 nor %3")
                .arg(mark.replaced, copyName, asideName);
        // A restore cut short between the last two steps has only its mark
        // left to clear, and may have taken the token away already.
        const bool replacedGone =
            mark.replaced.isEmpty() || !exists(child(m_programFolder, mark.replaced));
        const bool needsToken = mark.step == RestoreStep::Exchanged ||
                                (mark.step == RestoreStep::RowWritten && !replacedGone);
        if (needsToken && exists(m_folder) && !holdsToken(m_folder, mark.token))
            return QStringLiteral("its token is not the one in %1, so that folder is not the "
                                  "copy the mark speaks of")
                .arg(shown(m_folder + QLatin1Char('/') + kRestoreTokenName));
        return QString();
    }

    enum class Exchange {
        NotDone,    // the user's folder is as it was
        Halfway,    // moved aside, the copy not in: the next start moves it in
        Unrecorded, // exchanged, but the mark still says staged
        Recorded,
    };

    // Exchanges the copy with the user's folder and records it.
    Exchange exchange(Mark& mark, QString* failure) {
        auto recorded = [&](const QString& replacedPath) {
            mark.replaced = exists(replacedPath) ? QFileInfo(replacedPath).fileName() : QString();
            return record(mark, RestoreStep::Exchanged, failure) ? Exchange::Recorded
                                                                 : Exchange::Unrecorded;
        };
        if (holdsToken(m_folder, mark.token)) {
            // Exchanged before a kill or a failed write kept it from being recorded.
            return recorded(exists(m_staging) ? m_staging : m_replacedPath);
        }
        if (!holdsToken(m_staging, mark.token)) {
            if (failure)
                *failure = QStringLiteral("%1: the restored copy is missing").arg(shown(m_staging));
            return Exchange::NotDone;
        }
        const QByteArray from = QFile::encodeName(m_staging);
        const QByteArray to = QFile::encodeName(m_folder);
        if (!exists(m_folder)) {
            // A file system without exchange, cut short between its two
            // renames (or a new user's folder gone meanwhile): the copy
            // moves in, the replaced folder stays where the first put it.
            if (::rename(from.constData(), to.constData()) != 0)
                return renameFailed(failure, Exchange::Halfway);
            return recorded(m_replacedPath);
        }
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
            return recorded(m_staging);
        if (errno != EINVAL && errno != ENOSYS)
            return renameFailed(failure, Exchange::NotDone);
        // Two renames; a kill between them is what the branch above ends.
        if (!renameNoReplace(m_folder, m_replacedPath))
            return renameFailed(failure, Exchange::NotDone);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            const bool back =
                ::rename(QFile::encodeName(m_replacedPath).constData(), to.constData()) == 0;
            errno = error;
            return renameFailed(failure, back ? Exchange::NotDone : Exchange::Halfway);
        }
        return recorded(m_replacedPath);
    }

    Exchange renameFailed(QString* failure, Exchange result) const {
        if (failure)
            *failure = QStringLiteral("%1: cannot be replaced: %2")
                           .arg(shown(m_folder), systemError(errno));
        return result;
    }

    // Puts the user's folder back where the copy went in: an exchange that
    // was never recorded, and that nobody saw (the folder is held alone).
    // False, with the copy in place, when it cannot.
    bool swapBack(const Mark& mark) const {
        const QByteArray folder = QFile::encodeName(m_folder);
        const QByteArray staging = QFile::encodeName(m_staging);
        if (mark.replaced == QFileInfo(m_staging).fileName())
            return ::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, folder.constData(),
                               RENAME_EXCHANGE) == 0;
        // Moved in by a rename: a kill between the two below leaves the copy
        // beside a missing folder, which the next start moves in again.
        if (!renameNoReplace(m_folder, m_staging))
            return false;
        if (mark.replaced.isEmpty() || renameNoReplace(m_replacedPath, m_folder))
            return true;
        ::rename(staging.constData(), folder.constData());
        return false;
    }

    // Where the folder the copy replaced is now; empty when there is none.
    QString replacedNow(const Mark& mark) const {
        if (!mark.replaced.isEmpty())
            return child(m_programFolder, mark.replaced);
        if (holdsToken(m_folder, mark.token) && exists(m_staging))
            return m_staging;
        return exists(m_replacedPath) ? m_replacedPath : QString();
    }

    QString profilePath() const { return child(m_programFolder, QStringLiteral("Profile.mdb")); }

    // Replaces the user's rows by the restored one, in `work`'s transaction.
    bool writeRow(db::Database& profile, const Mark& mark, QString* failure) const {
        try {
            db::Recordset rows = profile.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select rowid, UserName, Path from UserData"));
            QVariantList doomed;
            QStringList names;
            QStringList folders;
            for (; !rows.isEof(); rows.moveNext()) {
                if (sameUserName(rows.value(1).toString(), mark.row.userName)) {
                    doomed << rows.value(0);
                    names << rows.value(1).toString();
                    folders << folderOfPath(rows.value(2).toString());
                }
            }
            // Two users of one name are two users: neither gives way to the
            // row restored, and the restore waits until one is renamed.
            if (doomed.size() > 1) {
                if (failure)
                    *failure = sameNameUsersText(names, profilePath());
                return false;
            }
            // So is a user of the name in another folder (made while a
            // restore into a new folder was cut short): its row is not the
            // restore's to replace.
            if (!folders.isEmpty() && folders.first().compare(m_name, Qt::CaseInsensitive) != 0) {
                if (failure)
                    *failure = QStringLiteral("%1 holds the user \"%2\" in the folder %3, and the "
                                              "user restored into %4 has that name: one name is "
                                              "one user. Rename that user in the User Manager "
                                              "first.")
                                   .arg(shown(profilePath()), names.first(),
                                        shown(child(m_programFolder, folders.first())),
                                        shown(m_folder));
                return false;
            }
            for (const QVariant& key : std::as_const(doomed))
                profile.execute(QStringLiteral("delete from UserData where rowid = ?"), {key});
            QStringList columns;
            QStringList marks;
            QVariantList values;
            for (const auto& [name, value] : mark.row.columns) {
                columns << QLatin1Char('[') + name + QLatin1Char(']');
                marks << QStringLiteral("?");
                values << value;
            }
            profile.execute(
                QStringLiteral("insert into UserData (%1) values (%2)")
                    .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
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
    // failure before the exchange is recorded undoes the restore: the user
    // stays as before. The row is written in a transaction that is open
    // across the exchange and committed after it, so a row the profile
    // refuses is known before the folder changes, and a kill in between
    // leaves the mark to write it again.
    RestoreOutcome finish(bool undoable) {
        RestoreOutcome outcome;
        std::optional<Mark> mark = read(&outcome.failure);
        if (!mark)
            return unreadableMark(outcome.failure);
        if (const QString why = untrusted(*mark); !why.isEmpty())
            return refused(QStringLiteral("%1: damaged: %2. It is not a mark this restore "
                                          "wrote, so nothing of it is gone on with")
                               .arg(shown(m_markPath), why));
        if (mark->step < RestoreStep::Staged)
            return abandon(*mark, QString());
        outcome.markOnly = mark->step == RestoreStep::Finished;
        if (mark->step == RestoreStep::Staged && !holdsToken(m_folder, mark->token) &&
            !holdsToken(m_staging, mark->token)) {
            // The copy was taken back or removed before it went in (a copy
            // that went in keeps its token until the exchange is recorded).
            if (!exists(m_folder) && exists(m_replacedPath) &&
                !renameNoReplace(m_replacedPath, m_folder)) {
                outcome.failure =
                    QStringLiteral("%1 cannot be put back as %2: %3")
                        .arg(shown(m_replacedPath), shown(m_folder), systemError(errno));
                return outcome;
            }
            return abandon(*mark, QStringLiteral("%1: the restored copy is gone or incomplete")
                                      .arg(shown(m_staging)));
        }
        if (mark->step >= RestoreStep::Exchanged && !exists(m_folder)) {
            // Going on would write the row of a folder that is not there and
            // send the folder it replaced, the user's files, to the trash.
            outcome.replacedAt = replacedNow(*mark);
            // The replaced folder, once put back, must be known as this
            // restore's, as the copy was by its token: the row is still to
            // be written on the mark's word.
            if (mark->step == RestoreStep::Exchanged && isRealFolder(outcome.replacedAt) &&
                !holdsToken(outcome.replacedAt, mark->token))
                files::writeFile(outcome.replacedAt + QLatin1Char('/') + kRestoreTokenName,
                                 mark->token + '\n');
            outcome.failure =
                QStringLiteral("%1: the restored folder is missing. Put a folder there (the "
                               "replaced one, for the files as they were) and open the user "
                               "again.")
                    .arg(shown(m_folder));
            return outcome;
        }
        auto undo = [&] {
            if (undoable)
                takeBack(*mark, outcome);
            if (!outcome.undone && !outcome.stopped)
                outcome.replacedAt = replacedNow(*mark);
            return outcome;
        };
        auto unfinished = [&] {
            outcome.replacedAt = replacedNow(*mark);
            return outcome;
        };
        if (mark->step < RestoreStep::RowWritten) {
            try {
                db::Database profile;
                profile.open(profilePath());
                db::Transaction work(profile);
                if (!writeRow(profile, *mark, &outcome.failure))
                    return mark->step < RestoreStep::Exchanged ? undo() : unfinished();
                if (mark->step < RestoreStep::Exchanged) {
                    switch (exchange(*mark, &outcome.failure)) {
                    case Exchange::NotDone:
                        return undo();
                    case Exchange::Halfway:
                        return unfinished();
                    case Exchange::Unrecorded:
                        // Unseen and unrecorded: it goes back, and with it
                        // the restore. The mark says staged all along, so
                        // a kill before the copy is taken back goes forward.
                        if (!undoable || !swapBack(*mark))
                            return unfinished();
                        mark->replaced.clear();
                        if (stopsAt(RestoreStep::SwappedBack))
                            return stopped(outcome);
                        return undo();
                    case Exchange::Recorded:
                        break;
                    }
                    if (stopsAt(RestoreStep::Exchanged))
                        return stopped(outcome);
                }
                work.commit();
            } catch (const db::DbError& e) {
                rowFailed(e, &outcome.failure);
                return mark->step < RestoreStep::Exchanged ? undo() : unfinished();
            }
            // Not recorded, the row is written once more by whoever goes on:
            // the same row.
            record(*mark, RestoreStep::RowWritten, nullptr);
            if (stopsAt(RestoreStep::RowWritten))
                return stopped(outcome);
        }
        // A finished restore's replaced folder is gone already: whatever
        // lies at its place now is nobody's to move.
        if (!mark->replaced.isEmpty() && mark->step < RestoreStep::Finished) {
            const QString replaced = child(m_programFolder, mark->replaced);
            if (exists(replaced)) {
                // The file system's clock, which dates the trash's entries,
                // may lag this one a little.
                const QDateTime now = QDateTime::currentDateTime().addSecs(-1);
                // A new user's placeholder is empty: nothing to keep.
                if (!(isRealFolder(replaced) && QDir().rmdir(replaced))) {
                    outcome.keptFolder =
                        discard(replaced, m_name + QStringLiteral(" replaced by a restore"),
                                &outcome.keptReason);
                    if (outcome.keptFolder.isEmpty()) {
                        outcome.trashedAs = replaced;
                        outcome.trashName = trashedName(replaced, now);
                    }
                }
            } else {
                wentBefore(replaced, outcome);
            }
        }
        if (stopsAt(RestoreStep::Finished))
            return stopped(outcome);
        files::removeFile(m_folder + QLatin1Char('/') + kRestoreTokenName);
        // A mark that stays says the rest is done, so whoever finds it
        // writes nothing again.
        if (!files::removeFile(m_markPath))
            record(*mark, RestoreStep::Finished, nullptr);
        outcome.complete = true;
        return outcome;
    }

    // Where the replaced folder went when a restore cut short had moved it
    // away before its end: the trash, or beside the user's folder under the
    // name that says what it is, after the mark's last step was recorded.
    // Neither: it was a new user's empty placeholder, or moved by hand.
    void wentBefore(const QString& replaced, RestoreOutcome& outcome) const {
        const QDateTime since = QFileInfo(m_markPath).lastModified();
        if (const QString name = trashedName(replaced, since); !name.isEmpty()) {
            outcome.trashedAs = replaced;
            outcome.trashName = name;
            return;
        }
        const QString what = m_name + QStringLiteral(" replaced by a restore ");
        QStringList kept =
            QDir(m_programFolder)
                .entryList({what + QLatin1Char('*')},
                           QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
        kept.removeIf([&](const QString& name) {
            const QDateTime when =
                QDateTime::fromString(name.mid(what.size()), QStringLiteral("yyyy-MM-dd hh.mm.ss"));
            return !when.isValid() || when < toTheSecond(since);
        });
        if (!kept.isEmpty())
            outcome.keptFolder = child(m_programFolder, kept.last());
    }

    // Takes back a restore whose exchange was not recorded. A complete copy
    // loses its token first: a kill while it is removed leaves a mark whose
    // copy is gone, which the next start undoes, never part of a copy taken
    // for the whole. When the token stays, so do the mark and the copy, for
    // the next start to go on with.
    void takeBack(const Mark& mark, RestoreOutcome& outcome) {
        const QString token = m_staging + QLatin1Char('/') + kRestoreTokenName;
        if (mark.step >= RestoreStep::Staged && isRealFolder(m_staging) && exists(token) &&
            !files::removeFile(token)) {
            outcome.failure +=
                QStringLiteral("\n%1: cannot be removed: %2").arg(shown(token), systemError(errno));
            return;
        }
        if (stopsAt(RestoreStep::Withdrawn)) {
            outcome.stopped = true;
            return;
        }
        // This restore's own copy of the backup, known to nobody else.
        files::removeTree(m_staging);
        forget(mark);
        outcome.undone = true;
    }

    // The restore is undone: a new user's empty folder goes again, then the
    // mark. A mark that cannot be removed names a copy that is gone, which
    // the next start undoes again.
    bool forget(const Mark& mark) const {
        if (mark.newFolder && isRealFolder(m_folder))
            QDir().rmdir(m_folder);
        return files::removeFile(m_markPath);
    }

    // Undoes a restore whose copy never went in: the copy, whatever it
    // holds, is this restore's (none begins beside a folder of that name),
    // and goes to the trash; then the mark.
    RestoreOutcome abandon(const Mark& mark, const QString& why) {
        RestoreOutcome outcome;
        outcome.undone = true;
        outcome.failure = why;
        if (exists(m_staging) && !(isRealFolder(m_staging) && QDir().rmdir(m_staging))) {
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

    // A mark that cannot be read no longer tells how far the restore went;
    // the folders may. The user's folder a real one without the token,
    // nothing moved aside, and beside it at most a copy that still carries
    // the token: no exchange happened, or the restore was over but for its
    // mark (the user's folder loses its token only once the rest is done).
    // Either way the folder is the user's as it stands and its row goes with
    // it: the copy and the mark go to the trash. Anything else is left as it
    // is and named, place by place, with what the user can do.
    RestoreOutcome unreadableMark(const QString& why) {
        RestoreOutcome outcome;
        const Found user = foundAt(m_folder);
        const Found copy = foundAt(m_staging);
        const Found aside = foundAt(m_replacedPath);
        if (!isRealFile(m_markPath) || user != Found::Own || aside != Found::Missing ||
            (copy != Found::Missing && copy != Found::Copy))
            return refused(why + QStringLiteral(". It no longer tells how far the restore went, "
                                                "so the restore is neither finished nor undone"));
        // The copy first: a kill in between leaves the mark beside nothing,
        // which the next start clears.
        const std::pair<QString, QString> discarded[] = {
            {m_staging, QStringLiteral(" unfinished restore copy")},
            {m_markPath, QStringLiteral(" damaged restore mark")}};
        for (const auto& [path, what] : discarded) {
            if (!exists(path))
                continue;
            QString reason;
            const QString kept = discard(path, m_name + what, &reason);
            if (kept == path) {
                outcome.failure =
                    QStringLiteral("%1: cannot be moved away: %2").arg(shown(path), reason);
                return outcome;
            }
            outcome.discarded.append({path, kept});
            if (path == m_staging)
                outcome.copyDiscarded = true;
        }
        outcome.undone = true;
        outcome.damagedMark = why;
        return outcome;
    }

    // A mark the restore cannot go on from, left as it is with everything
    // else: `why`, what stands at each of the restore's places, and what
    // the user can do.
    RestoreOutcome refused(const QString& why) const {
        QStringList lines{why + QLatin1Char('.'), foundLine(m_folder, foundAt(m_folder))};
        for (const QString& path : {m_staging, m_replacedPath}) {
            if (const Found found = foundAt(path); found != Found::Missing)
                lines << foundLine(path, found);
        }
        lines << QStringLiteral(
                     "Keep as %1 the folder whose files you want (to undo the restore, the "
                     "user folder with your files as they were; a copy you keep loses its %2), "
                     "move the other folders named here out of %3, then move %4 to the trash "
                     "and open the user again. The user manager can restore the backup anew.")
                     .arg(shown(m_folder), kRestoreTokenName, shown(m_programFolder),
                          shown(m_markPath));
        RestoreOutcome outcome;
        outcome.failure = lines.join(QLatin1Char('\n'));
        return outcome;
    }

    // A copy whose mark is gone is in the way of a new restore: one a
    // restore made (it carries a token) goes to the trash; anything else
    // there is not ours to touch.
    bool clearStrayCopy(QString* failure) const {
        if (!exists(m_staging))
            return true;
        if (!isRealFolder(m_staging) ||
            files::kindOf(m_staging + QLatin1Char('/') + kRestoreTokenName) != files::Kind::File) {
            if (failure)
                *failure =
                    QStringLiteral("%1 is in the way, and it is not a copy a restore made: it may "
                                   "hold files of yours. Move it out of %2, then restore again.")
                        .arg(shown(m_staging), shown(m_programFolder));
            return false;
        }
        QString reason;
        if (discard(m_staging, m_name + QStringLiteral(" unfinished restore copy"), &reason) ==
            m_staging) {
            if (failure)
                *failure = QStringLiteral("%1, the copy an earlier restore left, cannot be moved "
                                          "away: %2")
                               .arg(shown(m_staging), reason);
            return false;
        }
        return true;
    }

private:
    QString m_programFolder;
    QString m_name;
    QString m_folder;
    QString m_staging;
    QString m_markPath;
    QString m_replacedPath;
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
    // Nothing is done when it cannot start.
    outcome.undone = true;
    if (exists(run.markPath())) {
        outcome.undone = false;
        outcome.failure = QStringLiteral("%1: an earlier restore of this folder is not finished")
                              .arg(shown(run.markPath()));
        return outcome;
    }
    // Its own recovery would refuse such a mark.
    if (const QString why = foreignRow(row, m_name); !why.isEmpty()) {
        outcome.failure = QStringLiteral("%1: not restored: %2").arg(shown(run.folder()), why);
        return outcome;
    }
    if (!run.clearStrayCopy(&outcome.failure))
        return outcome;
    Mark mark;
    mark.token = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    mark.row = row;
    mark.newFolder = newFolder;
    if (!run.record(mark, RestoreStep::Begun, &outcome.failure)) {
        run.forget(mark);
        return outcome;
    }
    const QString token = run.staging() + QLatin1Char('/') + kRestoreTokenName;
    if (::mkdir(QFile::encodeName(run.staging()).constData(), 0777) != 0) {
        outcome.failure =
            QStringLiteral("%1: cannot be made: %2").arg(shown(run.staging()), systemError(errno));
        run.forget(mark);
        return outcome;
    }
    if (!files::writeFile(token, mark.token + '\n')) {
        outcome.failure =
            QStringLiteral("%1: cannot be written: %2").arg(shown(token), writeError(token, errno));
        files::removeTree(run.staging());
        run.forget(mark);
        return outcome;
    }
    outcome.undone = false;
    if (stopsAt(RestoreStep::Begun))
        return stopped(outcome);
    // Until the copy is recorded complete, the mark says begun: whatever
    // happens, the restore is undone.
    QString failure = fill(run.staging());
    if (failure.isEmpty())
        run.record(mark, RestoreStep::Staged, &failure);
    if (!failure.isEmpty()) {
        outcome.failure = failure;
        run.takeBack(mark, outcome);
        return outcome;
    }
    if (stopsAt(RestoreStep::Staged))
        return stopped(outcome);
    return run.finish(true);
}

bool folderNameMarked(const QString& programFolder, const QString& folderName) {
    for (const QString& suffix : {kRestoreMarkSuffix, kRestoreCopySuffix, kDeleteMarkSuffix}) {
        if (exists(child(programFolder, folderName + suffix)))
            return true;
    }
    return false;
}

QStringList unfinishedRestores(const QString& programFolder) {
    // Users' folders are numbered: a mark beside anything else ("..",
    // "Profile.mdb") is no restore's.
    static const QRegularExpression mark(QStringLiteral("^([0-9]+)\\.restore$"));
    QStringList names;
    for (const QString& file :
         files::listFiles(programFolder, QStringLiteral("*") + kRestoreMarkSuffix)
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

std::vector<RecoveredRestore> recoverUnfinishedRestores(const QString& programFolder,
                                                        const QString& program) {
    std::vector<RecoveredRestore> recovered;
    for (const QString& name : unfinishedRestores(programFolder)) {
        RestoreRun run(programFolder, name);
        // A restore still at work holds the folder: it is not cut short.
        FolderHold hold(program);
        if (!hold.takeAlone(run.folder()))
            continue;
        recovered.push_back({run.folder(), run.finish(false)});
    }
    return recovered;
}

QString replacedText(const RestoreOutcome& outcome) {
    if (!outcome.keptFolder.isEmpty())
        return outcome.keptReason.isEmpty()
                   ? QStringLiteral("The replaced folder could not go to the trash; it is kept "
                                    "as %1.")
                         .arg(shown(outcome.keptFolder))
                   : QStringLiteral(
                         "The replaced folder could not go to the trash (%1); it is kept as %2.")
                         .arg(outcome.keptReason, shown(outcome.keptFolder));
    if (!outcome.trashedAs.isEmpty()) {
        const QFileInfo trashed(outcome.trashedAs);
        return QStringLiteral("The replaced folder, with the files as they were before the "
                              "restore, is in the trash as \"%1\" (from %2).")
            .arg(outcome.trashName.isEmpty() ? trashed.fileName() : outcome.trashName,
                 shown(trashed.path()));
    }
    return QString();
}

QString recoveryText(const QString& folder, const RestoreOutcome& outcome) {
    if (outcome.markOnly && outcome.complete)
        return QString();
    if (!outcome.damagedMark.isEmpty()) {
        QString text =
            QStringLiteral("A restore of %1 was cut short and left a mark that cannot be read "
                           "(%2). %3")
                .arg(shown(folder), outcome.damagedMark,
                     outcome.copyDiscarded
                         ? QStringLiteral("Its copy of the backup had not gone in: the folder is "
                                          "as it was.")
                         : QStringLiteral("Nothing of it is left half done: the folder is kept "
                                          "as it stands."));
        for (const auto& [path, kept] : outcome.discarded)
            text += kept.isEmpty()
                        ? QStringLiteral("\n%1 is in the trash.").arg(shown(path))
                        : QStringLiteral("\n%1 could not go to the trash; it is kept as %2.")
                              .arg(shown(path), shown(kept));
        return text;
    }
    if (outcome.complete) {
        const QString replaced = replacedText(outcome);
        return QStringLiteral("A restore of %1 that was cut short has been finished.%2")
            .arg(shown(folder), replaced.isEmpty() ? QString() : QLatin1Char(' ') + replaced);
    }
    if (outcome.undone)
        return QStringLiteral("A restore of %1 that was cut short has been undone: the folder is "
                              "as it was.%2")
            .arg(shown(folder),
                 outcome.failure.isEmpty() ? QString() : QLatin1Char('\n') + outcome.failure);
    QString text =
        QStringLiteral("The restore of %1 is not finished: %2").arg(shown(folder), outcome.failure);
    if (!outcome.replacedAt.isEmpty())
        text += QStringLiteral("\nUntil it is, the folder it replaced is %1.")
                    .arg(shown(outcome.replacedAt));
    return text;
}

ScopedRestoreStop::ScopedRestoreStop(std::function<bool(RestoreStep)> stop)
    : m_previous(std::move(stopHook())) {
    stopHook() = std::move(stop);
}

ScopedRestoreStop::~ScopedRestoreStop() {
    stopHook() = std::move(m_previous);
}

} // namespace platform::instance
