#pragma once
// A program folder in a temporary directory, made the current directory, with
// Profile.mdb and one user's folder "3" whose four databases are copies of the
// generated templates. The record tables the tests need are made by the tests
// themselves: the templates carry them only once their conduits exist.

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/host/SessionState.h"
#include "sync/profiles/UserDatabases.h"
#include "tests/TemplateData.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

namespace profiletest {

using kavritest::execOn;
using kavritest::templateFile;
using kavritest::templateFolder;

// A program folder at `root` (ending in '/') holding the profile with user
// "Ann Lee" in folder 3, that user's four databases from the templates and
// the given subfolders. Failures are reported to the running test.
inline void seedUserFolder(const QString& root, std::initializer_list<const char*> subfolders) {
    ASSERT_TRUE(platform::files::copyFile(templateFile("profile.def"),
                                          root + QStringLiteral("Profile.mdb")))
        << "templates in " << templateFolder().toStdString();
    for (const char* sub : subfolders)
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("3/") + QLatin1String(sub)));
    const struct {
        const char* from;
        const char* to;
    } copies[] = {{"AppDB.def", "3/AppDB.mdb"},
                  {"db.def", "3/Current.mdb"},
                  {"db.emp", "3/Archive.mdb"},
                  {"db.emp", "3/Recycle.mdb"}};
    for (const auto& copy : copies)
        ASSERT_TRUE(platform::files::copyFile(templateFile(copy.from),
                                              root + QString::fromLatin1(copy.to)));
    execOn(root + QStringLiteral("Profile.mdb"),
           QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                          "values ('Ann Lee', '3\\', 'Ann', 'Lee')"));
}

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousFolder = QDir::currentPath();
        freshProgramFolder();
    }

    void TearDown() override {
        closeSession();
        QDir::setCurrent(m_previousFolder);
    }

    // Closes what a session leaves open and forgets its user.
    void closeSession() {
        CloseSessionDatabases();
        g_strUserPath.clear();
        g_strProgramFolder.clear();
        g_strUserFolder.clear();
        g_nStation = 0;
    }

    // A new, empty program folder with Profile.mdb and user folder "3", made
    // the current directory.
    void freshProgramFolder() {
        closeSession();
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        ASSERT_TRUE(QDir::setCurrent(m_dir->path()));
        ASSERT_TRUE(
            platform::files::copyFile(templateFile("profile.def"), programFile("Profile.mdb")))
            << "templates in " << templateFolder().toStdString();
        makeUserFolder(QStringLiteral("3"));
    }

    QString programFolder() const { return QDir(m_dir->path()).canonicalPath(); }
    QString programFile(const QString& name) const {
        return programFolder() + QLatin1Char('/') + name;
    }
    QString userFile(const QString& name, const QString& folder = QStringLiteral("3")) const {
        return programFolder() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    }

    // A user folder with the four databases and the voice folders.
    void makeUserFolder(const QString& folder) {
        ASSERT_TRUE(QDir(programFolder()).mkpath(folder));
        for (const char* sub : {"SchVox", "ToDoVox", "Vox"})
            ASSERT_TRUE(
                QDir(programFolder() + QLatin1Char('/') + folder).mkpath(QLatin1String(sub)));
        const struct {
            const char* from;
            const char* to;
        } copies[] = {{"AppDB.def", "AppDB.mdb"},
                      {"db.def", "Current.mdb"},
                      {"db.emp", "Archive.mdb"},
                      {"db.emp", "Recycle.mdb"}};
        for (const auto& copy : copies)
            ASSERT_TRUE(platform::files::copyFile(templateFile(copy.from),
                                                  userFile(QString::fromLatin1(copy.to), folder)));
    }

    void addUser(const QString& first, const QString& last, const QString& path) {
        execOn(programFile(QStringLiteral("Profile.mdb")),
               QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                              "values (?, ?, ?, ?)"),
               {first + QLatin1Char(' ') + last, path, first, last});
    }

    // Opens user "3" the way a session does.
    void openUser() {
        addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
        reopenUser();
    }
    // Opens user "3" once more after closeSession(): the profile holds it
    // already, and a name held twice is refused.
    void reopenUser() {
        ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
                  UserDbResult::Opened);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousFolder;
    // Every message must be expected by the test that causes it.
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    platform::ui::ScopedPrompter m_scopedPrompter{m_prompter};
    platform::db::Workspace m_workspace{QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")};
};

} // namespace profiletest
