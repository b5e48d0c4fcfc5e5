#pragma once
// The files an outgoing message carries (its body, its attachments) are read
// from where its row names them, a place anybody who can write the user's
// folder may have put a link in. What travels must come from inside the
// program folder, and the file checked must be the file read: a check by
// path and a read by path a moment later could meet two different files.

#include <QByteArray>
#include <QString>
#include <optional>

// The reason given for a file that would come from outside.
inline const QString kOutsideProgramFolder = QStringLiteral("it lies outside the program folder");

struct OutgoingFile {
    std::optional<QByteArray> bytes;
    // Why there are none, in words for a message: "no such file", "it lies
    // outside the program folder", ...
    QString why;
};

// Reads the regular file at `path` whole, confirmed through the descriptor
// it is read from to lie inside `programFolder` (every link followed). A
// folder, a named pipe or a device is refused, never waited on.
OutgoingFile ReadOutgoingFile(const QString& programFolder, const QString& path);
