// What "Pivane /S" tells whoever started it: its exit status and a line in
// sync.log whenever the session did not run, did not finish or finished with
// a step that did not go through, for each way a new user's first sync can go
// wrong, and zero for a session that ran to its end.

#include "SessionFixture.h"
#include "platform/instance/InstanceLock.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionOutcome.h"
#include "sync/records/FailedSteps.h"
#include "sync/session/ui/PortDialogs.h"
#include "sync/session/ui/SyncApp.h"
#include "tests/FullDiskVfs.h"

#include <QTimer>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

namespace sessiontest {
namespace {

using platform::ui::Button;

class PivaneExitStatusTest : public SessionTest {
public:
    void SetUp() override {
        SessionTest::SetUp();
        // Pivane opens the port itself.
        m_port.Close();
        g_pComPort = nullptr;
        setAllOptions(0);
        putShared(QStringLiteral("SerialPort"), QStringLiteral("COM%1").arg(kTestPort));
        putShared(QStringLiteral("ComSetting"), QStringLiteral("57600"));
        fastWaits();
    }
    void TearDown() override {
        g_bOneShot = 0;
        g_bPortOpen = 0;
        SessionTest::TearDown();
    }
    static void putShared(const QString& name, const QString& value) {
        ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                                   platform::settings::kSharedKey, name, value));
    }
    void mapPort(const QString& device) {
        ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                                   platform::settings::kPortMapKey,
                                                   QStringLiteral("COM%1").arg(kTestPort), device));
    }
    void damage(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }
    // "Pivane /S" in this process, as main() runs it; 99 when it did not end.
    int runPivane() {
        CSyncApp app;
        app.SetSessionFactory(MakeSessionFactory());
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        return app.Run({QStringLiteral("Pivane"), QStringLiteral("/S")});
    }
    // The newest session's text in the user's sync.log, else the program
    // folder's.
    QString newestLog() const {
        for (const QString& folder :
             {m_programDir.path() + QStringLiteral("/3"), m_programDir.path()}) {
            QFile file(folder + QStringLiteral("/sync.log"));
            if (file.open(QIODevice::ReadOnly))
                return QString::fromUtf8(file.readAll())
                    .section(QStringLiteral("\r\n\r\n\r\n"), 0, 0);
        }
        return {};
    }
};

struct ExitCase {
    const char* name;
    std::function<void(PivaneExitStatusTest&)> arrange;
    SessionStatus status;
    const char* logged; // in the newest session's log text
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class PivaneExitStatusTable : public PivaneExitStatusTest,
                              public ::testing::WithParamInterface<ExitCase> {};

TEST_P(PivaneExitStatusTable, StatusAndLogLine) {
    const ExitCase& c = GetParam();
    c.arrange(*this);
    EXPECT_EQ(runPivane(), static_cast<int>(c.status)) << commandLog();
    const QString log = newestLog();
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("Session not finished: ")),
              c.status != SessionStatus::Completed && c.status != SessionStatus::Failures)
        << log.toStdString();
    EXPECT_EQ(m_prompter.unanswered(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PivaneExitStatusTable,
    ::testing::Values(ExitCase{"WholeSession", [](PivaneExitStatusTest&) {},
                               SessionStatus::Completed, "Pi-Vane  "},
                      ExitCase{"NoSuchPort",
                               [](PivaneExitStatusTest& t) {
                                   t.mapPort(t.m_settingsRoot.filePath(QStringLiteral("ttyUSB9")));
                                   t.m_prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId),
                                                       Button::Cancel);
                               },
                               SessionStatus::PortNotOpened, "no such device"},
                      ExitCase{"NotASerialLine",
                               [](PivaneExitStatusTest& t) {
                                   t.mapPort(QStringLiteral("/dev/null"));
                                   t.m_prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId),
                                                       Button::Cancel);
                               },
                               SessionStatus::PortNotOpened, "not a serial line"},
                      ExitCase{"SilentHandheld",
                               [](PivaneExitStatusTest& t) {
                                   t.m_handheld.injectFault(sim::Command::BeginSession,
                                                            sim::Fault::silence());
                                   t.m_prompter.expect(QStringLiteral("dialog-184"), Button::Abort);
                               },
                               SessionStatus::NoAnswer, "the handheld did not answer"},
                      ExitCase{"DamagedCurrent",
                               [](PivaneExitStatusTest& t) {
                                   t.damage(t.userFile(QStringLiteral("Current.mdb")));
                                   t.m_prompter.answer(Button::Ok);
                               },
                               SessionStatus::DatabaseNotOpened, "Current.mdb"},
                      ExitCase{"DamagedAppDb",
                               [](PivaneExitStatusTest& t) {
                                   t.damage(t.userFile(QStringLiteral("AppDB.mdb")));
                                   t.m_prompter.answer(Button::Ok);
                               },
                               SessionStatus::DatabaseNotOpened, "AppDB.mdb"},
                      ExitCase{"AStepThatFailed",
                               [](PivaneExitStatusTest& t) {
                                   SessionSteps steps = ActiveSessionSteps();
                                   steps.promoteNewPcMarks = [] {
                                       ReportFailedStep(
                                           QStringLiteral("New PC marks not promoted"),
                                           QStringLiteral("AppDB.mdb"),
                                           QStringLiteral("in use by another program"));
                                   };
                                   t.m_steps = std::make_unique<SessionStepsOverride>(steps);
                               },
                               SessionStatus::Failures,
                               "New PC marks not promoted: AppDB.mdb: in use by another "
                               "program\r\nSession finished with failures: a step did not go "
                               "through (said above)"},
                      ExitCase{"DamagedProfile",
                               [](PivaneExitStatusTest& t) {
                                   t.damage(t.programFile(QStringLiteral("Profile.mdb")));
                                   t.m_prompter.answer(Button::Ok);
                               },
                               SessionStatus::DatabaseNotOpened, "Profile.mdb"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The disk under the user's folder is full. Only what failed is said, once:
// the log that could not be written as the log (not as a session that failed
// for it, nor as records' files), and a decision that could not be kept as
// the step that ended the session.
struct FullDiskCase {
    const char* name;
    // The session decides how the sides meet, and the user's databases
    // cannot grow to keep it either.
    bool decisionNotKept;
    SessionStatus status;
    const char* reason; // begins the outcome's reason; %1 the log file
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << c.name;
}

class FullDisk : public PivaneExitStatusTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, EachFailureIsSaidAsWhatItIs) {
    const FullDiskCase& c = GetParam();
    const QString log = QDir::toNativeSeparators(userFile(QStringLiteral("sync.log")));
    const QString folder = QDir::cleanPath(userFile(QString()));
    std::vector<platform::db::Database> held;
    std::optional<kavritest::FullDiskVfs> full;
    if (c.decisionNotKept) {
        // The handheld lost its station: the station check decides to give
        // it this PC's back, with the desktop overriding it.
        platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set StationNo = '11'"));
        // Open and read before the disk filled: their shared memory stands,
        // which a full disk would not let the session make.
        for (const char* name : {"AppDB.mdb", "Current.mdb", "Archive.mdb", "Recycle.mdb"}) {
            held.push_back(platform::db::openDatabase(userFile(QString::fromLatin1(name))));
            held.back().openRecordset(platform::db::RecordsetType::Snapshot,
                                      QStringLiteral("select count(*) from sqlite_master"));
        }
        full.emplace(folder);
        ASSERT_TRUE(full->installed());
    }
    platform::files::ScopedWriteFault noRoom([](const QString& path) {
        return path.endsWith(QStringLiteral("sync.log"), Qt::CaseInsensitive) ? ENOSPC : 0;
    });
    m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);

    ::testing::internal::CaptureStderr();
    const int status = runPivane();
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
    full.reset();

    EXPECT_EQ(status, static_cast<int>(c.status)) << said.toStdString();
    const QString reason = QString::fromLatin1(c.reason).replace(QStringLiteral("%1"), log);
    EXPECT_TRUE(g_sessionOutcome.reason.startsWith(reason))
        << g_sessionOutcome.reason.toStdString();
    // Said once, as what it is: the outcome where it is all there is.
    EXPECT_EQ(said.count(log + QStringLiteral(": disk full")), 1) << said.toStdString();
    EXPECT_EQ(said.count(c.status == SessionStatus::LogNotWritten
                             ? QStringLiteral("Pivane: Session finished, its log not written: ") +
                                   log + QStringLiteral(": disk full")
                             : QStringLiteral("Pivane: the session log was not written: ") + log +
                                   QStringLiteral(": disk full")),
              1)
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("disk full in"))) << said.toStdString();
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    const QString box = m_prompter.asked()[0].text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Disk full: the session log was not written: ") +
                               log + QStringLiteral(": disk full")))
        << box.toStdString();
    // The log that would have said why the session did not finish is gone.
    EXPECT_EQ(box.contains(QStringLiteral("Session not finished: ") + reason),
              c.status == SessionStatus::Unfinished)
        << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("Records whose files"))) << box.toStdString();
    EXPECT_FALSE(QFileInfo::exists(userFile(QStringLiteral("sync.log"))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(FullDiskCase{"OnlyTheLog", false, SessionStatus::LogNotWritten,
                                   "%1: disk full"},
                      FullDiskCase{"TheDecisionAndTheLog", true, SessionStatus::Unfinished,
                                   "ended before the synchronisation was complete, after: "
                                   "Session decision not kept: AppDB.mdb: "}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) {
        return std::string(info.param.name);
    });

// Nobody is there to answer a question whose default answer ends the
// session: the outcome says which question waits and that Pivane run with
// its window answers it, once on standard error and once in the log.
struct WaitingCase {
    const char* name;
    std::function<void(PivaneExitStatusTest&)> arrange;
    const char* question; // as the outcome says it
};

void PrintTo(const WaitingCase& c, std::ostream* out) {
    *out << c.name;
}

class NobodyToAnswer : public PivaneExitStatusTest,
                       public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(NobodyToAnswer, TheQuestionThatWaitsIsTheOutcome) {
    GetParam().arrange(*this);
    platform::ui::UnattendedPrompter nobody;
    const platform::ui::ScopedPrompter unattended(nobody);

    ::testing::internal::CaptureStderr();
    const int status = runPivane();
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(status, static_cast<int>(SessionStatus::Unfinished)) << said.toStdString();
    const QString line = QStringLiteral("Session not finished: the question \"") +
                         QString::fromLatin1(GetParam().question) +
                         QStringLiteral("\" waits for an answer; run Pivane with its window shown "
                                        "to answer it");
    EXPECT_EQ(said.count(QStringLiteral("Session not finished")), 1) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("Pivane: ") + line), 1) << said.toStdString();
    const QString log = newestLog();
    EXPECT_EQ(log.count(QStringLiteral("Session not finished")), 1) << log.toStdString();
    EXPECT_EQ(log.count(line), 1) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, NobodyToAnswer,
    ::testing::Values(
        WaitingCase{"AnOwnerNoUserHas",
                    [](PivaneExitStatusTest& t) { t.m_handheld.setOwnerNames("Dana", "Fox"); },
                    "PDA user not found [Dana Fox]"},
        WaitingCase{"AThirdPc",
                    [](PivaneExitStatusTest& t) {
                        platform::db::openDatabase(t.programFile(QStringLiteral("Profile.mdb")))
                            .execute(QStringLiteral("update UserData set StationNo = '11'"));
                        sim::SimRecord station;
                        station.id = 1021;
                        station.fields = {sim::Bytes{21}, sim::Bytes{'2', '2'}};
                        ASSERT_TRUE(t.m_handheld.addRecord("SySetupDatabase", station));
                    },
                    "The Kavri had already synchronized with two PCs. Press OK to set this PC to "
                    "the required station. But the previous related station will no longer "
                    "synchronize with the Kavri. Press Cancel to stop this action."},
        WaitingCase{"ABackupThatFailed",
                    [](PivaneExitStatusTest& t) {
                        // A folder where the backup of Current.mdb goes.
                        ASSERT_TRUE(QDir().mkpath(t.userFile(QStringLiteral("current.bak"))));
                    },
                    "Error during backup Desktop data! Data cannot retore after this sync "
                    "session. Continue?"}),
    [](const ::testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

// The session runs to its end but its log cannot be written: a status of its
// own, not 0, with the file and why, for nothing else will say it.
struct LogCase {
    const char* name;
    bool folderInTheWay; // a folder named sync.log
    int error;           // the error of the log's write, 0 for none
    const char* why;
};

void PrintTo(const LogCase& c, std::ostream* out) {
    *out << c.name;
}

class UnwritableLog : public PivaneExitStatusTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(UnwritableLog, HasAStatusOfItsOwnAndSaysTheFileAndWhy) {
    const LogCase& c = GetParam();
    const QString log = QDir::toNativeSeparators(userFile(QStringLiteral("sync.log")));
    if (c.folderInTheWay) {
        ASSERT_TRUE(QDir().mkpath(log));
    }
    platform::files::ScopedWriteFault fault([&c](const QString& path) {
        return path.endsWith(QStringLiteral("sync.log"), Qt::CaseInsensitive) ? c.error : 0;
    });

    ::testing::internal::CaptureStderr();
    const int status = runPivane();
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(status, static_cast<int>(SessionStatus::LogNotWritten)) << commandLog();
    EXPECT_EQ(said.count(log + QStringLiteral(": ") + QString::fromLatin1(c.why)), 1)
        << said.toStdString();
    EXPECT_EQ(g_sessionOutcome.reason, log + QStringLiteral(": ") + QString::fromLatin1(c.why));
    EXPECT_EQ(SessionOutcomeLine(g_sessionOutcome),
              QStringLiteral("Session finished, its log not written: ") + log +
                  QStringLiteral(": ") + QString::fromLatin1(c.why));
    EXPECT_FALSE(QFileInfo(log).isFile());
    EXPECT_EQ(m_prompter.unanswered(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableLog,
    ::testing::Values(LogCase{"AFolderInTheWay", true, 0, "a folder, not a file"},
                      LogCase{"ReadOnlyFileSystem", false, EROFS, "read-only file system"},
                      LogCase{"InputOutputError", false, EIO, "input/output error"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// A full disk where the instance lock is made: no other Pivane is known to
// run, so it is not said; what keeps Pivane from starting is, with its own
// status.
TEST_F(PivaneExitStatusTest, ALockFileThatCannotBeMadeIsNoOtherPivane) {
    const QString lockFile = platform::instance::InstanceLock(kPivaneInstanceName).lockFilePath();
    platform::files::ScopedWriteFault full(
        [&lockFile](const QString& path) { return path == lockFile ? ENOSPC : 0; });
    m_prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);

    EXPECT_EQ(runPivane(), kLockUnavailableExitCode);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].text,
              QStringLiteral("Pivane cannot start: its lock file ") +
                  QDir::toNativeSeparators(lockFile) +
                  QStringLiteral(" cannot be made: no space left on device"));
    EXPECT_EQ(countCommand("BeginSession"), 0);
}

// A database failed and the log that would name it is not written: the
// status says the log, the reason names both.
TEST_F(PivaneExitStatusTest, AFailureTheLogWouldHaveNamedStaysInTheReason) {
    SessionSteps steps = ActiveSessionSteps();
    steps.promoteNewPcMarks = [] {
        ReportFailedStep(QStringLiteral("New PC marks not promoted"), QStringLiteral("AppDB.mdb"),
                         QStringLiteral("in use by another program"));
    };
    m_steps = std::make_unique<SessionStepsOverride>(steps);
    platform::files::ScopedWriteFault fault([](const QString& path) {
        return path.endsWith(QStringLiteral("sync.log"), Qt::CaseInsensitive) ? EIO : 0;
    });

    EXPECT_EQ(runPivane(), static_cast<int>(SessionStatus::LogNotWritten));
    EXPECT_EQ(g_sessionOutcome.reason,
              QDir::toNativeSeparators(userFile(QStringLiteral("sync.log"))) +
                  QStringLiteral(": input/output error; a step did not go through (said above)"));
}

// The user's Sketch folder is gone: the handheld's sketch cannot be stored.
// The log says which file was not written and why, and names the record;
// Sketch does not say OK, the session runs to its end with the status of a
// session with failures, and the sketch stays on the handheld.
TEST_F(PivaneExitStatusTest, ARecordWhoseFileCannotBeWrittenIsToldWithWhy) {
    onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 2 where DatabaseName = "
                           "'Sketch'"));
    m_handheld.addDatabase(handheldSketches());
    ASSERT_FALSE(QFileInfo::exists(userFile(QStringLiteral("Sketch"))));

    EXPECT_EQ(runPivane(), static_cast<int>(SessionStatus::Failures)) << commandLog();
    const QStringList lines = newestLog().split(QStringLiteral("\r\n"));
    const auto fileLine = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("File not written: ")) &&
               line.endsWith(QStringLiteral("00000005.skt: no such file or directory"));
    });
    EXPECT_NE(fileLine, lines.end()) << newestLog().toStdString();
    const qsizetype recordLine = lines.indexOf(
        QStringLiteral("Sketch record 5 not stored on the PC; kept for the next session"));
    EXPECT_GT(recordLine, fileLine - lines.begin()) << newestLog().toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("Sketch OK"))) << newestLog().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Sketch Fail"))) << newestLog().toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Session finished with failures: Sketch failed"))
        << newestLog().toStdString();
    const std::optional<sim::SimDatabase> onHandheld = m_handheld.database("Sketch Database");
    ASSERT_TRUE(onHandheld);
    EXPECT_EQ(onHandheld->records.size(), 1u);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
