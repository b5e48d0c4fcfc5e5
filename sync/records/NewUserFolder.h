#pragma once
// Making a new user's folder in the program folder: the smallest free folder
// number, the subfolders, the files copied from the templates. Pivane makes
// users when a new handheld arrives, the user manager when a person adds one;
// both make them alike through this.

#include <QString>
#include <optional>

// The subfolders of a user's folder, in the order they are made.
inline const char* const kUserSubfolders[] = {"EMail",   "Vox",    "Sketch", "Memo",
                                              "TodoVox", "SchVox", "Acc"};

// A file a new user's folder gets from the templates: the template's name and
// where the copy goes in the user's folder. Databases are copied through the
// database layer (one consistent state, never a byte copy of an open file).
struct UserTemplateFile {
    const char* source;
    const char* target;
    bool database;
};
inline constexpr UserTemplateFile kUserTemplateFiles[] = {
    {"db.def", "Current.mdb", true},
    {"db.emp", "Archive.mdb", true},
    {"db.emp", "Recycle.mdb", true},
    {"AppDB.def", "AppDB.mdb", true},
    {"000003e8.txt", "EMail/000003e8.txt", false},
};

// Creates one folder (its parent must exist). 1 created, 0 not.
int MakeFolder(const QString& path);

// Creates the first of the folders "1", "2", ... in `parent` that is not
// taken by a folder or a file, nor named by the mark of a restore or a
// deletion under way, and gives its name. 1 done; 0 when a folder
// could not be made for any other reason.
int MakeNumberedFolder(const QString& parent, QString& name);

// A template file: the program folder's own copy when it has one, else the
// one installed with the programs; nullopt when neither exists.
std::optional<QString> TemplateFile(const QString& programFolder, const QString& name);

// Copies one template file into `userFolder` (absolute). False, with the
// reason on the error output, when the template is missing or the copy
// failed; an older file of that name is then unchanged.
bool CopyUserTemplate(const QString& programFolder, const UserTemplateFile& file,
                      const QString& userFolder);

// A user folder being made: removed again, with what was put into it, unless
// the user was completed (Keep), so a failed attempt leaves no half-made user
// behind and its number free.
class NewUserFolder {
public:
    explicit NewUserFolder(QString programFolder);
    ~NewUserFolder();
    NewUserFolder(const NewUserFolder&) = delete;
    NewUserFolder& operator=(const NewUserFolder&) = delete;

    enum class Made {
        Complete,
        NoFolder,          // no numbered folder could be made; nothing was
        MissingSubfolders, // the folder exists, one or more subfolders do not
    };
    // The numbered folder and its subfolders, in their order; a subfolder that
    // fails does not stop the others.
    Made Make();

    // The absolute path of a name in the folder, with the spelling on disk.
    QString File(const QString& name) const;
    QString Path() const { return m_path; }
    // The folder as UserData stores it: "3\".
    QString StoredPath() const { return m_name + QLatin1Char('\\'); }
    void Keep() { m_kept = true; }

private:
    QString m_programFolder;
    QString m_name;
    QString m_path;
    bool m_kept = false;
};
