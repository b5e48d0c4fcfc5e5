#pragma once
// A program folder with one user ("Ann Lee") that real viewer programs are
// started on, each on a session bus of the test's own: the settings name the
// folder and the user as the launch bar leaves them.

#include "../ViewerFixture.h"
#include "PrivateBus.h"
#include "platform/settings/Settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <utility>

namespace viewertest {

class RealViewerTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        namespace settings = platform::settings;
        ASSERT_TRUE(m_config.isValid());
        settings::setRootFolder(m_config.filePath(QStringLiteral("kavri")));
        for (const auto& [name, value] :
             {std::pair{"AppPath", root()}, std::pair{"LastUser", QStringLiteral("Ann Lee")}})
            ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                             QString::fromLatin1(name), value));
    }
    void TearDown() override { platform::settings::setRootFolder(QString()); }

    // Readies `program` to start in the program folder with the test's
    // settings, on `bus`, offscreen, its output merged.
    void prepare(QProcess& program, const PrivateBus& bus) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_config.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("KAVRI_DATA_DIR"), templateFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(root());
        program.setProcessChannelMode(QProcess::MergedChannels);
    }

    // Ends a program the test started: its input closed, asked to end, and
    // killed when it does not.
    static void stopProgram(QProcess& program) {
        program.closeWriteChannel();
        program.terminate();
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    // Starts `session` as a session of the user no bus tells of (a timer's
    // Pivane, with no session bus or runtime folder): the folder holder
    // program `holder` holding the user's session lock. Whether it holds.
    bool holdSessionLock(QProcess& session, const QString& holder) const {
        QProcessEnvironment alone = QProcessEnvironment::systemEnvironment();
        alone.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        alone.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        session.setProcessEnvironment(alone);
        session.start(holder, {QStringLiteral("session"), root() + QStringLiteral("/1"),
                               QStringLiteral("Pivane")});
        return session.waitForStarted(30000) && session.waitForReadyRead(30000) &&
               session.readLine().trimmed() == "held";
    }

    QTemporaryDir m_config;
};

} // namespace viewertest
