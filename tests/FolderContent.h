#pragma once
// For tests: every file below a folder with its bytes, in one list that two
// moments can be compared by. What a test says must not change (the files
// a planted link leads to) is taken before and after.

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace kavritest {

// "path=hex of the bytes" for each file below `folder`, hidden ones too,
// sorted; a file that cannot be read shows as "?".
inline QStringList folderContent(const QString& folder) {
    QStringList content;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        content << file.fileName() + QLatin1Char('=') +
                       QString::fromLatin1(file.open(QIODevice::ReadOnly) ? file.readAll().toHex()
                                                                          : "?");
    }
    content.sort();
    return content;
}

} // namespace kavritest
