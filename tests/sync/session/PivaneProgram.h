#pragma once
// "Pivane /S" as a program of its own against the simulated handheld, as a
// timer starts it: no session bus, a runtime folder of its own, the program
// folder of SessionFixture.h named by AppPath and the port mapped to the
// handheld. Every conduit is switched off; a test switches on its own.

#include "SessionFixture.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace sessiontest {

class PivaneProgramTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        // Pivane runs as a program of its own and opens the port itself.
        m_port.Close();
        g_pComPort = nullptr;
        ASSERT_TRUE(m_config.isValid() && m_runtime.isValid());
        platform::settings::setRootFolder(m_config.filePath(QStringLiteral("kavri")));
        putShared(QStringLiteral("SerialPort"), QStringLiteral("COM%1").arg(kTestPort));
        putShared(QStringLiteral("ComSetting"), QStringLiteral("57600"));
        putShared(QStringLiteral("AppPath"), m_programDir.path());
        ASSERT_TRUE(platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(kTestPort),
            QString::fromStdString(m_handheld.devicePath())));
        setAllOptions(0);
    }

    static void putShared(const QString& name, const QString& value) {
        ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                                   platform::settings::kSharedKey, name, value));
    }
    QString userFolder() const { return QDir::cleanPath(userFile(QString())); }

    // "Pivane /S" started without a session bus.
    void startPivane(QProcess& pivane) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Its trash too.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pivane.setProcessEnvironment(env);
        pivane.setWorkingDirectory(m_programDir.path());
        pivane.start(QStringLiteral(PIVANE_PROGRAM), {QStringLiteral("/S")});
    }

    // "Pivane /S" to its end; its exit status (99: it did not end).
    int runPivane() {
        QProcess pivane;
        startPivane(pivane);
        if (!pivane.waitForStarted(10000))
            return 99;
        if (!pivane.waitForFinished(180000)) {
            pivane.kill();
            pivane.waitForFinished(10000);
            return 99;
        }
        m_stderr = QString::fromLocal8Bit(pivane.readAllStandardError());
        // What the handheld still had to say has arrived by now.
        m_handheld.waitForCommands(m_handheld.commandLog().size(), 100ms);
        return pivane.exitStatus() == QProcess::NormalExit ? pivane.exitCode() : 99;
    }

    // The newest session's text of a sync.log.
    static QString newestLog(const QString& folder) {
        QFile file(folder + QStringLiteral("/sync.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).section(QStringLiteral("\r\n\r\n\r\n"), 0, 0);
    }

    // The user paired with a handheld under `syncId`; the handheld holds
    // every database a restore writes to (empty but for the mailbox's folder
    // counters), and every conduit runs both ways.
    void pairWithAHandheldOfEveryDatabase(const QString& syncId) {
        setAllOptions(3);
        for (const char* name :
             {"Phonebook Database", "Anniversaries Database", "Email Database",
              "Email Message Database", "Memo Database", "Sketch Database", "VoxMemoDatabase",
              "To Do List Database", "To Do Sound Database", "ExpenseTypeDB", "ExpenseDatabase",
              "Scheduler Appointment Database", "Scheduler Repeat Database",
              "Scheduler Exception Database", "Scheduler Voice Database"}) {
            sim::SimDatabase db;
            db.name = name;
            m_handheld.addDatabase(db);
        }
        ASSERT_TRUE(m_handheld.addRecord(
            "Email Message Database",
            mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
        platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set SyncID = ?"), {syncId});
        sim::SimRecord record;
        record.id = 1020;
        const QByteArray id = syncId.toLatin1();
        record.fields = {sim::Bytes{20}, sim::Bytes(id.begin(), id.end())};
        ASSERT_TRUE(m_handheld.addRecord("SySetupDatabase", record));
    }

public:
    // The handheld as a reset leaves it: its databases empty but for the
    // mailbox's folder counters, no SyncID, no station, and "reset or last
    // session failed".
    void resetHandheld() {
        const std::vector<std::string> names = m_handheld.databaseNames();
        m_handheld.clearDatabases();
        for (const std::string& name : names) {
            sim::SimDatabase db;
            db.name = name;
            m_handheld.addDatabase(db);
        }
        addSetupDatabase(m_handheld);
        ASSERT_TRUE(m_handheld.addRecord(
            "Email Message Database",
            mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
        m_handheld.setState(sim::PdaState::Reset);
    }

    // A session in this process with the program's own steps, answered by
    // m_prompter; with `cut` the handheld falls silent the moment the
    // station check is over.
    void runSessionHere(bool cut) {
        SessionSteps steps;
        WireSessionSteps(steps);
        if (cut) {
            const auto decide = steps.matchOwner;
            steps.matchOwner = [this, decide](SessionHost& dlg, QString& first, QString& last,
                                              UserDbResult opened) {
                const OwnerStepResult result = decide(dlg, first, last, opened);
                m_handheld.fallSilentAfter(0);
                return result;
            };
        }
        const SessionStepsOverride installed(std::move(steps));
        g_pComPort = &m_port;
        ASSERT_EQ(m_port.Open(), 1);
        fastWaits();
        ASSERT_TRUE(runSession());
        m_port.Close();
        g_pComPort = nullptr;
        SetWaitClock(nullptr);
        m_handheld.clearFaults();
    }
    void runSessionSilencedAfterTheStationCheck() { runSessionHere(true); }

protected:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_dataHome;
    QString m_stderr;
};

} // namespace sessiontest
