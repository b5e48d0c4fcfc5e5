#pragma once
// A program folder with Profile.mdb and user folder "3" (the profile tests'
// fixture) and a simulated handheld on a pseudo-terminal behind the real
// port, receive path and waits, with its SySetupDatabase. The handheld's
// setup records are built and read back here byte by byte.

#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "tests/sync/link/RecordCommandsFixture.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QCoreApplication>
#include <string>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace ownertest {

using namespace std::chrono_literals;
using sim::Bytes;

inline const std::string kSetup = "SySetupDatabase";

inline Bytes bytesOf(const std::string& text, bool terminated = false) {
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

// A record as the handheld holds one the PC wrote: its header announces the
// body rounded up to 4 bytes, so a saved and restored copy reads the same.
inline sim::SimRecord setupRecord(std::uint32_t id, std::vector<Bytes> fields,
                                  std::uint32_t date = 0x12345678) {
    sim::SimRecord record;
    record.id = id;
    record.date = date;
    record.fields = std::move(fields);
    const std::size_t size = sim::encodeBody(record.fields).size();
    record.announcedBodyLength = static_cast<std::uint32_t>((size + 3) / 4 * 4);
    record.announcedFieldCount = static_cast<std::uint16_t>(record.fields.size());
    return record;
}

// The two-field text records: 1020 SyncID, 1021 station.
inline sim::SimRecord textRecord(std::uint32_t id, const std::string& text) {
    return setupRecord(id, {Bytes{static_cast<std::uint8_t>(id - 1000)}, bytesOf(text)});
}

inline sim::SimRecord ownerRecord(const std::string& first, const std::string& last,
                                  const std::string& tel, const std::string& company) {
    return setupRecord(1004, {Bytes{4}, bytesOf(first, true), bytesOf(last, true),
                              bytesOf(tel, true), bytesOf(company, true)});
}

class OwnerTest : public profiletest::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ASSERT_TRUE(m_settingsRoot.isValid());
        platform::settings::setRootFolder(m_settingsRoot.path());
        sim::SimDatabase setup;
        setup.name = kSetup;
        m_handheld.addDatabase(setup);
        m_handheld.setOwnerNames("Ann", "Lee");
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_TRUE(platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(recordtest::kTestPort),
            QString::fromStdString(m_handheld.devicePath())));
        m_port.m_nPort = recordtest::kTestPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
        g_pComPort = &m_port;
        ClearReceived();
        SetReceiveCallback(nullptr);
        SetConnectionLossHandler([] {});
        SetCommandFeedback(&m_feedback);
        startSession();
    }

    void TearDown() override {
        EXPECT_EQ(m_handheld.checksumErrors(), 0) << m_handheld.formatCommandLog();
        SetWaitClock(nullptr);
        SetCommandFeedback(nullptr);
        SetConnectionLossHandler(nullptr);
        m_port.Close();
        g_pComPort = nullptr;
        g_bSessionAlive = 0;
        g_bStopRequested = 0;
        g_nPdaState = kPdaStateNormal;
        g_nSessionDirection = 0;
        g_bResetAccepted = 0;
        g_strSyncId.clear();
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
        ProgramFolderTest::TearDown();
    }

    void startSession() {
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bUserStopped = 0;
        g_bPdaMemoryFull = 0;
        g_bShowConnectionLoss = 1;
    }

    // Where the handheld stays silent the waits run on a fast clock.
    void expectNoAnswer() {
        m_fastClock = std::make_unique<recordtest::FastClock>(50);
        SetWaitClock(m_fastClock.get());
    }

    // SySetupDatabase with no records.
    void resetSetup() {
        sim::SimDatabase setup = *m_handheld.database(kSetup);
        setup.records.clear();
        m_handheld.addDatabase(setup);
    }
    void putSetup(sim::SimRecord record) {
        sim::SimDatabase setup = *m_handheld.database(kSetup);
        setup.put(std::move(record));
        m_handheld.addDatabase(setup);
    }
    const sim::SimRecord* setupRecordOf(std::uint32_t id) {
        m_setupCopy = m_handheld.database(kSetup);
        return m_setupCopy ? m_setupCopy->find(id) : nullptr;
    }
    // Field 1 of a text record as the handheld holds it; "<none>" without the record.
    std::string setupText(std::uint32_t id) {
        const sim::SimRecord* record = setupRecordOf(id);
        if (!record)
            return "<none>";
        if (record->fields.size() < 2)
            return "<damaged>";
        return std::string(record->fields[1].begin(), record->fields[1].end());
    }
    // The command log once the handheld has logged its last answer: an entry
    // is written after its reply, so the PC may already hold a reply whose
    // entry is not there yet.
    std::vector<sim::CommandLogEntry> settledLog() {
        std::size_t count = m_handheld.commandLog().size();
        while (m_handheld.waitForCommands(count + 1, 200ms))
            count = m_handheld.commandLog().size();
        return m_handheld.commandLog();
    }
    int writesOf(std::uint32_t id) {
        int count = 0;
        char idText[16];
        std::snprintf(idText, sizeof idText, ", 0x%08X,", id);
        for (const sim::CommandLogEntry& entry : settledLog()) {
            if (entry.name == "WriteRecord" && entry.arguments.find(idText) != std::string::npos)
                ++count;
        }
        return count;
    }

    // A UserData column of the first row with this user name.
    QString userColumn(const QString& userName, const QString& column) {
        platform::db::Database profile =
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")));
        const platform::db::Recordset rows =
            profile.openRecordset(platform::db::RecordsetType::Snapshot,
                                  QStringLiteral("select ") + column +
                                      QStringLiteral(" from UserData where UserName = ?"),
                                  {userName});
        return rows.isEof() ? QStringLiteral("<no row>") : rows.value(0).toString();
    }
    void setUserColumn(const QString& userName, const QString& column, const QString& value) {
        profiletest::execOn(programFile(QStringLiteral("Profile.mdb")),
                            QStringLiteral("update UserData set ") + column +
                                QStringLiteral(" = ? where UserName = ?"),
                            {value, userName});
    }

    QTemporaryDir m_settingsRoot;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    std::unique_ptr<recordtest::FastClock> m_fastClock;
    recordtest::RecordingFeedback m_feedback;
    std::optional<sim::SimDatabase> m_setupCopy;
};

inline int runTests(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace ownertest
