#pragma once
// The program list the bar shows as buttons: table ProgramInfo of
// Program.mdb, in the order of the programs' names.

#include <QString>
#include <vector>

namespace dockstrip {

struct ProgramEntry {
    QString path;    // the program to start
    QString icon;    // the file whose icon the button shows
    QString caption; // the button's tip and the word of the program's window title
};

class ProgramList {
public:
    static const QString kQuery;

    // The rows of the program database at `path`; throws platform::db::DbError
    // when it or its table cannot be read.
    static std::vector<ProgramEntry> read(const QString& path);
};

} // namespace dockstrip
