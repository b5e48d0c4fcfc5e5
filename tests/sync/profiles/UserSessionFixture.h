#pragma once
// The simulated handheld on the real link, and a program folder (made the
// current directory) with user "3", Ann Lee, whose databases are copies of the
// templates, opened as a session opens them. Conduit, reset and install tests
// build on it; each adds the handheld databases and windows it needs.

#include "platform/db/Workspace.h"
#include "platform/ui/Prompter.h"
#include "sync/host/SessionState.h"
#include "sync/profiles/UserDatabases.h"
#include "tests/sync/link/RecordCommandsFixture.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <initializer_list>

namespace profiletest {

class UserSessionTest : public recordtest::RecordCommandsTest {
protected:
    // Call from SetUp after RecordCommandsTest::SetUp. `subfolders` are made
    // in the user's folder besides the databases.
    void openUser(std::initializer_list<const char*> subfolders,
                  platform::ui::Prompter& prompter = platform::ui::prompter()) {
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        m_programFolder = QDir(m_dir.path()).canonicalPath();
        seedUserFolder(m_programFolder + QLatin1Char('/'), subfolders);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace,
                                    prompter),
                  UserDbResult::Opened);
        g_nSessionDirection = 0;
    }

    void TearDown() override {
        CloseSessionDatabases();
        g_strUserPath.clear();
        g_strProgramFolder.clear();
        g_strUserFolder.clear();
        g_nStation = 0;
        g_nSessionDirection = 0;
        if (!m_previousFolder.isEmpty())
            QDir::setCurrent(m_previousFolder);
        RecordCommandsTest::TearDown();
    }

    QString programFile(const QString& name) const {
        return m_programFolder + QLatin1Char('/') + name;
    }

    QTemporaryDir m_dir;
    QString m_previousFolder;
    QString m_programFolder;
    platform::db::Workspace m_workspace{QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")};
};

} // namespace profiletest
