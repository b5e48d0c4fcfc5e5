#include "viewers/common/Attachments.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "sync/records/UserFolders.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace viewer {

namespace files = platform::files;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

const QString kKeptMark = QStringLiteral("-kept");

// A name keptName gave: the user's, whatever else it looks like.
bool isKept(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot <= 0 ? name : name.left(dot)).endsWith(kKeptMark, Qt::CaseInsensitive);
}

// Eight hexadecimal digits and the extension of the records' files, in any
// letter case: a name a record's id gives.
bool isRecordFileName(const QString& name, const QString& extension) {
    static constexpr int kDigits = 8;
    if (name.size() != kDigits + extension.size() || !name.endsWith(extension, Qt::CaseInsensitive))
        return false;
    return std::all_of(name.cbegin(), name.cbegin() + kDigits, [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
}

// The file at `path` itself (a link as a link); nullopt when there is none.
std::optional<FileStamp> stampOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
                     static_cast<qint64>(st.st_size),
                     static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The parts of an aside name of the record file `name` before and after its
// number: "0000000c-replaced" and ".skt".
std::pair<QString, QString> asideParts(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return {(dot <= 0 ? name : name.left(dot)) + QStringLiteral("-replaced"),
            dot <= 0 ? QString() : name.mid(dot)};
}

} // namespace

QString attachmentName(qint32 id, const QString& extension) {
    return QStringLiteral("%1").arg(static_cast<quint32>(id), 8, 16, QLatin1Char('0')) + extension;
}

Attachments::Attachments(const AttachmentPolicy& policy, QString recordTable, QString userFolder)
    : m_policy(policy), m_recordTable(std::move(recordTable)), m_userFolder(std::move(userFolder)) {
}

QString Attachments::folder() const {
    if (!active() || m_userFolder.isEmpty())
        return {};
    // A folder that leads out of the user's own through a link (into
    // another user's folder) is none of this user's: no file of it is
    // named, copied, drawn into or cleared.
    const std::optional<QString> located = UserFolderFile(m_userFolder, m_policy.folder);
    if (!located || !leadsAway(*located).isEmpty())
        return {};
    return *located;
}

QString Attachments::leadsAway(const QString& located) const {
    // Walked from the program folder, each link on the way is read once,
    // from the link itself, and both the answer and where the folder is
    // said to lead come from that one reading: a link swapped in and out
    // meanwhile is never said to lead to the folder's own path.
    files::Placement where = files::placeOf(located);
    if (where.place == files::Place::Unconfined || where.place == files::Place::Elsewhere) {
        // Not walked from a program folder: the links are followed by path.
        where = {};
        where.loop = files::leadsRoundInALoop(located);
        if (where.loop) {
            where.place = files::Place::LeadsOutside;
        } else if (files::isFolder(located) && !files::isInside(m_userFolder, located)) {
            where.place = files::Place::LeadsOutside;
            where.leadsTo = QFileInfo(located).canonicalFilePath();
            where.aside = true;
        }
    }
    if (where.place != files::Place::LeadsOutside)
        return {};
    return QDir::toNativeSeparators(located) + QStringLiteral(": ") +
           files::linkRefusal(QStringLiteral("it"), where.leadsTo, where.aside, where.inPlace,
                              where.loop);
}

QString Attachments::leadsAway() const {
    if (!active() || m_userFolder.isEmpty())
        return {};
    const std::optional<QString> located = UserFolderFile(m_userFolder, m_policy.folder);
    return located ? leadsAway(*located) : QString();
}

std::optional<QString> Attachments::pathOf(const QString& name) const {
    return fileOf(name, Spelling::Found);
}

std::optional<QString> Attachments::asidePath(const QString& aside) const {
    return fileOf(aside, Spelling::AsSpelled);
}

std::optional<QString> Attachments::fileOf(const QString& name, Spelling spelling) const {
    // The folder as it is found, also where it leads away: whatever is done
    // to the file goes through the files layer, which refuses a link out of
    // the folder it stands in and says which file and where it leads.
    if (!active() || m_userFolder.isEmpty() || name.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<QString> located = UserFolderFile(m_userFolder, m_policy.folder);
    if (!located)
        return std::nullopt;
    const QString base = *located;
    // A plain name only: a record that names "..\Current.mdb" or "sub\x"
    // names nothing the viewer may copy over or remove.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    const std::optional<QString> path =
        spelling == Spelling::Found ? files::locate(base, name) : files::joinStored(base, name);
    if (!path || QFileInfo(*path).absolutePath() != QFileInfo(base).absoluteFilePath())
        return std::nullopt;
    return path;
}

qint32 Attachments::linkOf(platform::db::Database& db, qint32 id) const {
    if (!active() || !m_policy.voiceRows())
        return 0;
    const Recordset row =
        db.openRecordset(RecordsetType::Snapshot,
                         QStringLiteral("SELECT %1 FROM %2 WHERE RecordID = ?")
                             .arg(bracketed(m_policy.linkColumn), bracketed(m_recordTable)),
                         {id});
    return row.isEof() ? 0 : static_cast<qint32>(row.value(0).toLongLong());
}

QString Attachments::nameOf(platform::db::Database& db, qint32 id) const {
    if (!active())
        return {};
    if (!m_policy.voiceRows()) {
        const Recordset row =
            db.openRecordset(RecordsetType::Snapshot,
                             QStringLiteral("SELECT %1 FROM %2 WHERE RecordID = ?")
                                 .arg(bracketed(m_policy.fileColumn), bracketed(m_recordTable)),
                             {id});
        return row.isEof() ? QString() : row.value(0).toString();
    }
    const qint32 link = linkOf(db, id);
    if (link == 0)
        return {};
    const Recordset row =
        db.openRecordset(RecordsetType::Snapshot,
                         QStringLiteral("SELECT %1 FROM %2 WHERE RecordID = ?")
                             .arg(bracketed(m_policy.fileColumn), bracketed(m_policy.rowTable)),
                         {link});
    return row.isEof() ? QString() : row.value(0).toString();
}

bool Attachments::namedIn(platform::db::Database& db, const QString& name) const {
    if (!active() || name.isEmpty())
        return false;
    const QString sql =
        m_policy.voiceRows()
            ? QStringLiteral("SELECT RecordID FROM %1 WHERE %2 = ?")
                  .arg(bracketed(m_policy.rowTable), bracketed(m_policy.fileColumn))
            : QStringLiteral("SELECT RecordID FROM %1 WHERE RecordID >= 0 AND %2 = ?")
                  .arg(bracketed(m_recordTable), bracketed(m_policy.fileColumn));
    return !db.openRecordset(RecordsetType::Snapshot, sql, {name}).isEof();
}

bool Attachments::copyRow(platform::db::Database& from, platform::db::Database& to,
                          qint32 link) const {
    if (link == 0)
        return false;
    const Recordset row = from.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT * FROM %1 WHERE RecordID = ?").arg(bracketed(m_policy.rowTable)),
        {link});
    if (row.isEof())
        return false;
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < row.fieldCount(); ++i) {
        const QString name = row.fieldName(i);
        names.append(bracketed(name));
        marks.append(QStringLiteral("?"));
        values.append(name.compare(QLatin1String("ModifyDate"), Qt::CaseInsensitive) == 0
                          ? QVariant(QDateTime::currentDateTime())
                          : row.value(i));
    }
    deleteRow(to, link);
    to.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(bracketed(m_policy.rowTable), names.join(QStringLiteral(", ")),
                        marks.join(QStringLiteral(", "))),
               values);
    return true;
}

void Attachments::deleteRow(platform::db::Database& db, qint32 link) const {
    if (link == 0)
        return;
    db.execute(
        QStringLiteral("DELETE * FROM %1 WHERE RecordID = ?").arg(bracketed(m_policy.rowTable)),
        {link});
}

bool Attachments::linkShared(platform::db::Database& db, qint32 link, qint32 id) const {
    if (link == 0 || !m_policy.voiceRows())
        return false;
    const Recordset other =
        db.openRecordset(RecordsetType::Snapshot,
                         QStringLiteral("SELECT RecordID FROM %1 WHERE %2 = ? AND RecordID <> ?")
                             .arg(bracketed(m_recordTable), bracketed(m_policy.linkColumn)),
                         {link, id});
    return !other.isEof();
}

QStringList Attachments::namesOfAll(platform::db::Database& db) const {
    if (!active())
        return {};
    const QString records = QStringLiteral("SELECT %1 FROM %2 WHERE RecordID >= 0");
    const QString sql =
        m_policy.voiceRows()
            ? QStringLiteral("SELECT %1 FROM %2 WHERE RecordID IN (%3)")
                  .arg(bracketed(m_policy.fileColumn), bracketed(m_policy.rowTable),
                       records.arg(bracketed(m_policy.linkColumn), bracketed(m_recordTable)))
            : records.arg(bracketed(m_policy.fileColumn), bracketed(m_recordTable));
    QStringList names;
    for (Recordset rows = db.openRecordset(RecordsetType::Snapshot, sql); !rows.isEof();
         rows.moveNext())
        names.append(rows.value(0).toString());
    return names;
}

void Attachments::deleteAllRows(platform::db::Database& db) const {
    if (!active() || !m_policy.voiceRows())
        return;
    db.execute(QStringLiteral("DELETE * FROM %1 WHERE RecordID IN (SELECT %2 FROM %3 WHERE "
                              "RecordID >= 0)")
                   .arg(bracketed(m_policy.rowTable), bracketed(m_policy.linkColumn),
                        bracketed(m_recordTable)));
}

bool Attachments::keepCopy(const QString& name) const {
    const std::optional<QString> source = pathOf(name);
    const std::optional<QString> copy = pathOf(m_policy.copyFile);
    if (!copy || files::refusedForLink(*copy))
        return false;
    // A record without its file leaves no copy behind that a later Paste
    // could give to another record.
    if (!source || !files::isFile(*source) || !files::copyFile(*source, *copy)) {
        if (files::isFile(*copy))
            files::removeFile(*copy);
        return false;
    }
    return true;
}

bool Attachments::giveCopy(const QString& name) const {
    const std::optional<QString> copy = pathOf(m_policy.copyFile);
    const std::optional<QString> target = pathOf(name);
    if (!copy || !target || files::refusedForLink(*target) || !files::isFile(*copy))
        return false;
    return files::copyFile(*copy, *target);
}

std::optional<WorkingCopy> Attachments::workingCopy(const QString& name,
                                                    const std::optional<QString>& kept) const {
    const QString copy = QStringLiteral("~") + name;
    const std::optional<QString> own = pathOf(name);
    const std::optional<QString> target = pathOf(copy);
    if (!own || !target)
        return std::nullopt;
    const QString from = kept.value_or(*own);
    // The working copy is the edit's own: a link planted under its name is
    // replaced, never written through.
    if (!files::isFile(from) || !files::copyFile(from, *target))
        return std::nullopt;
    return WorkingCopy{copy, kept.value_or(QString())};
}

QString Attachments::keptName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + kKeptMark;
    return name.left(dot) + kKeptMark + name.mid(dot);
}

std::optional<QString> Attachments::keptFile(const QString& name) const {
    if (isKept(name))
        return std::nullopt;
    const std::optional<QString> kept = pathOf(keptName(name));
    if (!kept || !files::isFile(*kept))
        return std::nullopt;
    return kept;
}

QString Attachments::keep(const RecordFile& file, const QString& name, QString* before) const {
    const std::optional<QString> kept = pathOf(keptName(name));
    if (file.keepSource || !kept || !files::isFile(file.path))
        return file.path;
    if (files::resolve(file.path) == files::resolve(*kept))
        return *kept;
    // The kept file there before is an older try of the same record: the
    // newer one takes its name, the older one stays in the trash. The trash
    // writes a note of its own for each file, which a full disk refuses: a
    // rename beside it then keeps the older one, so that the newer one
    // still takes the name the next edit starts from.
    if ((QFileInfo(*kept).exists() || QFileInfo(*kept).isSymLink()) && !files::moveToTrash(*kept)) {
        const std::optional<QString> aside = asideName(keptName(name));
        const std::optional<QString> to = aside ? asidePath(*aside) : std::nullopt;
        if (!to || !files::moveToOwnName(*kept, *to))
            return file.path;
        if (before)
            *before = *to;
    }
    return files::moveFile(file.path, *kept) ? *kept : file.path;
}

void Attachments::releaseKept(const RecordFile& file) const {
    if (!file.supersedes.isEmpty() && files::isFile(file.supersedes))
        files::moveToTrash(file.supersedes);
}

std::optional<QString> Attachments::asideName(const QString& name) const {
    if (!pathOf(name))
        return std::nullopt;
    const auto [base, extension] = asideParts(name);
    for (int n = 1; n < 1000; ++n) {
        const QString aside =
            base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + extension;
        const std::optional<QString> path = asidePath(aside);
        if (path && !files::takenAsSpelled(*path))
            return aside;
    }
    return std::nullopt;
}

bool Attachments::isAsideName(const QString& aside, const QString& name) {
    const auto [base, extension] = asideParts(name);
    if (aside.size() < base.size() + extension.size() ||
        !aside.startsWith(base, Qt::CaseInsensitive) ||
        !aside.endsWith(extension, Qt::CaseInsensitive))
        return false;
    // Nothing between them, or "-" and the number.
    const QString number = aside.mid(base.size(), aside.size() - base.size() - extension.size());
    return number.isEmpty() ||
           (number.size() > 1 && number.front() == QLatin1Char('-') &&
            std::all_of(number.cbegin() + 1, number.cend(), [](QChar c) { return c.isDigit(); }));
}

std::vector<Leftover> Attachments::leftovers(const QSet<QString>& named,
                                             const QDateTime& writtenBefore) const {
    if (!m_policy.clearLeftovers || !active() || m_userFolder.isEmpty())
        return {};
    // A folder that leads out of the user's own holds nothing an
    // interrupted command of this user left: it is left alone, and said.
    if (const QString away = leadsAway(); !away.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Nothing is cleared in ") + away +
                                    QStringLiteral(". ") + texts::kRemoveTheLink;
        return {};
    }
    const QString base = folder();
    if (base.isEmpty() || !files::isFolder(base))
        return {};
    // One pass in the folder's own order: a user's folder holds a file for
    // each of thousands of records, which are looked at no closer than their
    // names while a row names them.
    std::error_code error;
    std::filesystem::directory_iterator entries(QFile::encodeName(base).toStdString(), error);
    if (error)
        return {};
    const qint64 before = writtenBefore.toMSecsSinceEpoch();
    std::vector<Leftover> found;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return {};
        const QString name = QFile::decodeName(entries->path().filename().c_str());
        // A name a record's id gives is a leftover only when no row names
        // it, whatever else it looks like.
        const bool recordFile = isRecordFileName(name, m_policy.extension);
        if (recordFile) {
            if (named.contains(name.toLower()))
                continue;
        } else if (isKept(name) || name.compare(m_policy.copyFile, Qt::CaseInsensitive) == 0) {
            continue;
        } else if (name.startsWith(QLatin1Char('~'))) {
            // An edit's working copy is named after the file it copies: a
            // record's, or one a row names. Other names are the user's.
            const QString of = name.mid(1);
            if (!isRecordFileName(of, m_policy.extension) && !named.contains(of.toLower()))
                continue;
        } else if (std::none_of(
                       m_policy.dialogFiles.cbegin(), m_policy.dialogFiles.cend(),
                       [&name](const QString& p) { return files::matchesWildcard(name, p); })) {
            continue;
        }
        const QString path = base + QLatin1Char('/') + name;
        const QFileInfo info(path);
        const std::optional<FileStamp> stamp = stampOf(path);
        if (!stamp || !info.isFile())
            continue;
        if (recordFile && info.lastModified().toMSecsSinceEpoch() >= before)
            continue;
        found.push_back({name, recordFile, *stamp});
    }
    return found;
}

bool Attachments::stillAsFound(const Leftover& found) const {
    const std::optional<QString> path = pathOf(found.name);
    return path && stampOf(*path) == found.stamp;
}

bool Attachments::place(const RecordFile& file, const QString& name, bool replace,
                        files::WriteFailure* failure) const {
    const std::optional<QString> target = pathOf(name);
    auto refuse = [&](int error) {
        if (failure)
            *failure = {target.value_or(folder() + QLatin1Char('/') + name), error};
        return false;
    };
    if (!target)
        return refuse(EINVAL);
    if (!files::isFile(file.path))
        return refuse(ENOENT);
    // Another record's file, or one left by something else, is never
    // written over by a new name.
    if (!replace &&
        (files::kindOf(*target) != files::Kind::Missing || QFileInfo(*target).isSymLink()))
        return refuse(EEXIST);
    std::optional<files::WriteFailure> told;
    bool copied = false;
    {
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told = f; });
        copied = files::copyFile(file.path, *target);
    }
    if (!copied) {
        if (!told)
            return refuse(EIO);
        if (failure)
            *failure = *told;
        return false;
    }
    return true;
}

void Attachments::settle(const RecordFile& file, const QString& name) const {
    const std::optional<QString> target = pathOf(name);
    if (!file.keepSource && target && files::resolve(file.path) != files::resolve(*target))
        files::removeFile(file.path);
}

void Attachments::unplace(const QString& name) const {
    if (const std::optional<QString> path = pathOf(name))
        files::removeFile(*path);
}

Attachments::Shown Attachments::readShown(const QString& name) const {
    if (name.trimmed().isEmpty())
        return {};
    const std::optional<QString> path = pathOf(name);
    if (!path)
        return {
            QString(), std::nullopt,
            QStringLiteral("not a file of the folder %1").arg(QDir::toNativeSeparators(folder()))};
    auto none = [&path](const QString& why) { return Shown{*path, std::nullopt, why}; };
    if (const QString why = files::unreadableReason(*path); !why.isEmpty())
        return none(why);
    const std::optional<qint64> size = files::fileSize(*path);
    if (size && *size > kMaxShownBytes)
        return none(QStringLiteral("too large to be shown"));
    std::optional<QByteArray> content = size ? files::readFile(*path) : std::nullopt;
    if (!content)
        return none(QStringLiteral("it cannot be read"));
    return {*path, std::move(content), QString()};
}

Attachments::Removal Attachments::remove(const QString& name) const {
    const std::optional<QString> path = pathOf(name);
    if (!path)
        return Removal::NoFile;
    if (m_policy.removal == FileRemoval::Keep)
        return Removal::Kept;
    if (!files::isFile(*path))
        return Removal::Missing;
    const bool gone = m_policy.removal == FileRemoval::Trash ? files::moveToTrash(*path)
                                                             : files::removeFile(*path);
    return gone ? Removal::Removed : Removal::Failed;
}

} // namespace viewer
