#pragma once
// The users of bench_viewer_list: for each of the six viewers a program folder
// with one user whose table holds a given number of records, and, where the
// viewer's records name files (Memo's and Sketch's pictures, Talknote's
// samples), one small valid file per record, last written days ago, as a
// real user's are. Making 100,000 records and files takes a while, so a user
// is made once and kept (KAVRI_BENCH_USERS, else the build's bench folder),
// under a version that changes when what is made changes; its databases are
// made again when the templates change, and are put back as made before each
// benchmark (the programs write to them: the current record, a new record).

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace platform::db {
class Database;
}
namespace viewer {
class RecordProgram;
}

namespace bench {

// The files a viewer's records name: one per record, "<id in eight hex
// digits><extension>" in the user's folder `folder`.
struct RecordFiles {
    QString folder;
    QString extension;
};

// New then OK in the program: what goes into the dialog (its first text box,
// or its first date box as yyyy-MM-dd) and what the new record's row then
// shows. Empty `shows`: the bench does not drive the program's New.
struct NewRecordInput {
    QString text;
    QString date;
    QString shows;
};

// Edit then OK in the program, the record's file replaced: the buttons
// pressed in turn, each in the dialog on show then, the last one the OK that
// is timed, and the text put into that dialog's text box, which the record's
// row then shows (the bench adds the run's number). Empty `presses`: the
// bench does not drive the program's Edit.
struct EditInput {
    QStringList presses;
    QString text;
};

struct Viewer {
    const char* name;
    // The program itself, as built beside this bench.
    const char* binary;
    QString appDbRow;
    std::function<std::unique_ptr<viewer::RecordProgram>()> program;
    // Fills the user's Current.mdb with `rows` records of the viewer's table.
    std::function<void(platform::db::Database&, int rows)> fill;
    RecordFiles files;
    NewRecordInput newRecord;
    EditInput edit{};
};

const std::vector<Viewer>& viewers();

// The user's name in every folder.
QString benchUserName();

// A program folder with one user of `rows` records of one viewer.
class UserFolder {
public:
    UserFolder(const Viewer& viewer, int rows);

    // Empty when the folder is ready; else what went wrong making it.
    const QString& error() const { return m_error; }
    QString root() const { return m_root; }
    QString path(const char* name) const;

    // The databases as they were made (a program's writes undone).
    void restore();
    // The stored current record of the viewer (AppDB's CurrRecord); a fresh
    // user's is kFreshCurrentRecord.
    void setCurrentRecord(qint32 id);
    static constexpr qint32 kFreshCurrentRecord = 0x7FFFFFFF;
    // The records' files in the user's folder (true) or set aside outside it
    // (false: a document opened by the bench itself then finds none).
    void placeFiles(bool inPlace);

private:
    void makeDatabases(const QString& key);
    void makeFiles();

    const Viewer& m_viewer;
    int m_rows;
    QString m_root;
    QString m_error;
};

// The folder of `viewer` with `rows` records, made or found once per process.
UserFolder& userFolder(const Viewer& viewer, int rows);

} // namespace bench
