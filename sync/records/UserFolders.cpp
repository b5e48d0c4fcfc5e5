/*
 * Resolves the folder path stored for a user to a place on disk and writes files there.
 * NormaliseUserPath brings the stored text to the form UserFolderIn expects, and the folder found
 * by UserFolderIn is the base for UserFolderFile and WriteFileInFolder. Both writers share
 * fileInFolder and differ only in writing at once or into a batch. UserFolderNumber judges the
 * stored text alone, without touching the disk.
 */
#include "sync/records/UserFolders.h"

#include "platform/files/Files.h"

#include <QDir>

namespace {

QString trimmedRight(QString text) {
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// Where `name` goes in `folder`, the folder made first when it is missing;
// nullopt when the folder is unknown or cannot be made, or the name would
// leave it.
std::optional<QString> fileInFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return std::nullopt;
    if (!platform::files::isFolder(folder) &&
        platform::files::makeFolder(folder) == platform::files::MakeFolderResult::Failed)
        return std::nullopt;
    return platform::files::joinStored(folder, name);
}

} // namespace

QString NormaliseUserPath(const QString& stored) {
    QString path = stored;
    qsizetype lead = 0;
    while (lead < path.size() && path[lead] == u' ')
        ++lead;
    path.remove(0, lead);
    // " 3 \" has lost its leading blank by now; here it loses the backslash and then the blank
    // before it, and the line below the block puts one backslash back, giving "3\". An empty path
    // becomes "\".
    if (path.endsWith(u'\\')) {
        path.chop(1);
        path = trimmedRight(path);
    }
    path += u'\\';
    return path;
}

std::optional<QString> UserFolderIn(const QString& programFolder, const QString& userPath) {
    const std::optional<QString> folder = platform::files::locate(programFolder, userPath);
    // Both paths are cleaned before comparing, so a trailing slash or a "." part cannot make the
    // program folder look like a different folder and pass as a user's.
    if (!folder || QDir::cleanPath(*folder) == QDir::cleanPath(programFolder))
        return std::nullopt;
    return QDir::cleanPath(*folder) + QLatin1Char('/');
}

std::optional<QString> UserFolderFile(const QString& userFolder, const QString& stored) {
    if (userFolder.isEmpty())
        return std::nullopt;
    return platform::files::locate(userFolder, stored);
}

bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes) {
    // A file there in another spelling is written under that spelling.
    const std::optional<QString> path = fileInFolder(folder, name);
    return path && platform::files::writeFile(*path, bytes);
}

bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes,
                       platform::files::WriteBatch& batch) {
    const std::optional<QString> path = fileInFolder(folder, name);
    return path && batch.write(*path, bytes);
}

std::optional<int> UserFolderNumber(const QString& stored) {
    // The length test refuses "" and "\". Refusing a leading zero leaves each number one spelling,
    // so "03\" is not taken for 3.
    if (stored.size() < 2 || !stored.endsWith(u'\\') || stored.front() == u'0')
        return std::nullopt;
    const QStringView digits = QStringView(stored).chopped(1);
    for (const QChar c : digits) {
        // Checked by hand because toInt alone would also accept a sign or surrounding blanks, as
        // in "+3".
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    // Digits alone can still be too large for an int: "99999999999\" fails here.
    if (!ok || number <= 0)
        return std::nullopt;
    return number;
}
