#pragma once
// Where a user's files are: the user's folder lies inside the program folder,
// named by the Path the profile stores for the user ("3\\"). Everything takes
// the folders as parameters, so the session and the viewers resolve alike.

#include <QString>
#include <optional>

namespace platform::files {
class WriteBatch;
}

// The normalised form of a stored Path: no blanks at its start or before its
// final backslash, exactly one backslash at its end.
QString NormaliseUserPath(const QString& stored);

// The user's folder (absolute, ending in '/') for a normalised Path, with the
// spelling found on disk: a folder below `programFolder`; nullopt for a Path
// that names the program folder itself, leaves it or does not exist.
std::optional<QString> UserFolderIn(const QString& programFolder, const QString& userPath);

// A file in `userFolder`, named as stored ("Vox\\1020.sup"), with the spelling
// found on disk; nullopt when no user folder is known (empty) or the name
// would leave it.
std::optional<QString> UserFolderFile(const QString& userFolder, const QString& stored);

// Writes `bytes` whole (temporary file, then rename) as `name` in `folder`
// (absolute, ending in '/'), making the folder first when it is missing: the
// files beside a user's rows. False when the folder is unknown (empty) or
// the file could not be written (a name that would leave the folder too); an
// old file is then unchanged. A file there in another spelling keeps it.
bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes);
// The same into `batch`: the file is in place once the batch is committed.
bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes,
                       platform::files::WriteBatch& batch);

// The folder number a stored Path names when it is exactly a positive decimal
// number followed by one backslash, the form users are made with ("3\" gives
// 3). nullopt for anything else ("", "\", "0\", "abc\", "3", " 3\"): a row
// whose Path does not pass this names no folder that may be copied, moved or
// deleted.
std::optional<int> UserFolderNumber(const QString& stored);
