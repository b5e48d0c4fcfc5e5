/*
 * Checks how a tray object turns the stored serial port and rate into an open line, and what it
 * asks the user when that fails. The store-based tests point the settings at a fresh temporary
 * folder, write raw strings there, then call ReadComSettings or OpenComPort on a new CTrayDlg.
 * Dialog answers are queued in a scripted prompter before the call, and whatever that prompter
 * complains about becomes a test failure. The open flag and the receive callback are process
 * globals, so the base fixture resets them around its tests.
 */
#include "platform/serial/SerialDevice.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sim/SimHandheld.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/ui/PortDialogs.h"
#include "sync/session/ui/TrayDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace settings = platform::settings;
using platform::ui::Button;
using platform::ui::ScriptedPrompter;

namespace {

// Value names under the shared key: the rate is stored as decimal text, the port as "COM" and a
// number.
const QString kComSetting = QStringLiteral("ComSetting");
const QString kSerialPort = QStringLiteral("SerialPort");

// No value means the name is removed, so a table row can state "missing"; an empty string is still
// written and is a case of its own. ASSERT_TRUE returns from this helper only, so the calling test
// carries on after a failed write.
void putShared(const QString& name, const std::optional<QString>& value) {
    if (value)
        ASSERT_TRUE(
            settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, name, *value));
    else
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey, name);
}

// OK with the list entry `index` selected.
platform::ui::PromptAnswer pick(int index) {
    // The index counts the entries as listed, not COM numbers: where COM3 is left out of the list,
    // index 2 is COM4.
    platform::ui::PromptAnswer answer;
    answer.button = Button::Ok;
    answer.choice = index;
    return answer;
}

std::optional<QString> shared(const QString& name) {
    return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, name);
}

// gtest builds a new fixture object for each test, so each one starts with an empty store in a
// folder of its own.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_store.isValid());
        // Has to come before the first settings call, so that a test sees only the values it wrote
        // itself.
        settings::setRootFolder(m_store.path());
        g_bPortOpen = 0;
    }
    void TearDown() override {
        settings::setRootFolder(QString());
        // Opening a port installs a receive callback, which would otherwise stay set for the next
        // test.
        SetReceiveCallback(nullptr);
        g_bPortOpen = 0;
        // The port dialogs' Exit and Cancel post a quit; it must not reach later tests.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }
    QTemporaryDir m_store;
};

// One row: the two strings as stored and what must become of them. The rate is expected twice
// because reading keeps an odd number as it stands and UsableBaudRate replaces it afterwards:
// "12345" is read as 12345 but used as 57600.
struct ComSettingsCase {
    const char* name;
    std::optional<QString> comSetting;
    std::optional<QString> serialPort;
    // The expected return of ReadComSettings: 1 when no usable port is stored, else 0. A missing
    // rate alone does not count.
    int missing;
    // Stays at 2 in the rows where the port counts as missing.
    int port;
    int baudRate;       // as read
    int usableBaudRate; // as the port is opened
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct;
// without it a failure would print the row as raw bytes.
void PrintTo(const ComSettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadComSettingsTest : public SettingsStoreTest,
                            public ::testing::WithParamInterface<ComSettingsCase> {};

// Takes a row through both stages: ReadComSettings fills the port and the rate, then
// UsableBaudRate is applied to the rate just read. For "fast" the first gives 0 and the second
// 57600.
TEST_P(ReadComSettingsTest, ReadsPortAndRateAndReportsWhatIsMissing) {
    const ComSettingsCase& c = GetParam();
    putShared(kComSetting, c.comSetting);
    putShared(kSerialPort, c.serialPort);
    CTrayDlg tray;
    EXPECT_EQ(tray.ReadComSettings(), c.missing);
    EXPECT_EQ(tray.m_nPort, c.port);
    EXPECT_EQ(tray.m_nBaudRate, c.baudRate);
    EXPECT_EQ(CTrayDlg::UsableBaudRate(tray.m_nBaudRate), c.usableBaudRate);
}

// No value stored, as opposed to the empty string of the PortEmpty row; both end as a missing
// port.
const std::optional<QString> kNone;

// A rate that is absent, unknown or not a number ends as 57600 and raises no complaint. A port
// that is absent, too short, without a number or zero is reported as missing. The lambda at the
// end puts the row's name into the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadComSettingsTest,
    ::testing::Values(
        ComSettingsCase{"BothMissing", kNone, kNone, 1, 2, 57600, 57600},
        // No rate recorded is the usual rate, not a question to the user.
        ComSettingsCase{"RateMissing", kNone, QStringLiteral("COM3"), 0, 3, 57600, 57600},
        ComSettingsCase{"PortMissing", QStringLiteral("19200"), kNone, 1, 2, 19200, 19200},
        ComSettingsCase{"PortTooShort", QStringLiteral("38400"), QStringLiteral("COM"), 1, 2, 38400,
                        38400},
        ComSettingsCase{"PortEmpty", QStringLiteral("38400"), QStringLiteral(""), 1, 2, 38400,
                        38400},
        ComSettingsCase{"UnknownRate", QStringLiteral("12345"), QStringLiteral("COM1"), 0, 1, 12345,
                        57600},
        ComSettingsCase{"RateNotANumber", QStringLiteral("fast"), QStringLiteral("COM4"), 0, 4, 0,
                        57600},
        ComSettingsCase{"Com3", QStringLiteral("9600"), QStringLiteral("COM3"), 0, 3, 9600, 9600},
        ComSettingsCase{"TwoDigitPort", QStringLiteral("28800"), QStringLiteral("COM12"), 0, 12,
                        28800, 28800},
        // Port 0 would "open" by only closing the line: counted as missing.
        ComSettingsCase{"NoPortNumber", QStringLiteral("57600"), QStringLiteral("COMX"), 1, 2,
                        57600, 57600},
        ComSettingsCase{"PortZero", QStringLiteral("57600"), QStringLiteral("COM0"), 1, 2, 57600,
                        57600}),
    [](const ::testing::TestParamInfo<ComSettingsCase>& info) { return info.param.name; });

// Checks the gap the failed port leaves, in both directions. Entries before the gap stand for
// index + 1, those after it for index + 2: with COM3 failed, index 1 is COM2 and index 2 is COM4.
TEST(ComPortRetryDlg, ListsThePortsWithoutTheFailedOneAndMapsTheChoiceBack) {
    struct Case {
        int failed;
        QStringList listed;
        std::vector<int> portForIndex;
    };
    // The failed port at the start, inside and at the end of the range: leaving out 1 shifts each
    // entry, leaving out 4 shifts none.
    const Case cases[] = {
        {1, {"COM2", "COM3", "COM4"}, {2, 3, 4}},
        {3, {"COM1", "COM2", "COM4"}, {1, 2, 4}},
        {4, {"COM1", "COM2", "COM3"}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        CComPortRetryDlg dialog;
        dialog.m_nFailedPort = c.failed;
        EXPECT_EQ(dialog.Ports(), c.listed) << "failed COM" << c.failed;
        for (int i = 0; i < static_cast<int>(c.portForIndex.size()); ++i)
            EXPECT_EQ(CComPortRetryDlg::PortForIndex(i, c.failed), c.portForIndex[i])
                << "failed COM" << c.failed << ", entry " << i;
    }
}

TEST(ComPortRetryDlg, CancelLeavesTheResultAtZero) {
    ScriptedPrompter prompter([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId), Button::Cancel);
    CComPortRetryDlg dialog;
    dialog.m_nFailedPort = 2;
    // Set to something other than zero first, so that the zero checked below can only come from
    // DoModal.
    dialog.m_nResult = 3;
    EXPECT_EQ(dialog.DoModal(prompter), kDialogCancel);
    EXPECT_EQ(dialog.m_nResult, 0);
}

// The port opening against the simulated handheld: "COMn" names point at its
// pseudo-terminal or at a device that is not there.
class OpenComPortTest : public SettingsStoreTest {
protected:
    // The base goes first because the port map is written into the store it redirects. All four
    // ports then lead to names that do not exist, so opening fails unless a test maps a port to a
    // device itself.
    void SetUp() override {
        SettingsStoreTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        for (int port = 1; port <= 4; ++port)
            mapPort(port, m_store.filePath(QStringLiteral("no-such-tty%1").arg(port)));
        // OpenComPort takes no prompter, so the scope makes this one answer the dialogs it raises.
        m_scope = std::make_unique<platform::ui::ScopedPrompter>(m_prompter);
    }
    void TearDown() override {
        m_scope.reset();
        SettingsStoreTest::TearDown();
    }
    // Mapping a port again replaces its device, which is how a test overrides the missing one
    // given in SetUp.
    void mapPort(int port, const QString& device) {
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM%1").arg(port), device));
    }
    void mapToHandheld(int port) { mapPort(port, QString::fromStdString(m_handheld.devicePath())); }

    sim::SimHandheld m_handheld;
    ScriptedPrompter m_prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    // Declared after m_prompter and so destroyed before it, even if TearDown has not released it.
    std::unique_ptr<platform::ui::ScopedPrompter> m_scope;
};

// An opened port shows in the return value, the global flag, the port object and the callback, and
// these must agree. Complete settings that work must not raise a dialog.
TEST_F(OpenComPortTest, OpensTheStoredPortWithoutAQuestion) {
    putShared(kComSetting, QStringLiteral("19200"));
    putShared(kSerialPort, QStringLiteral("COM3"));
    mapToHandheld(3);
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 1);
    EXPECT_EQ(g_bPortOpen, 1);
    EXPECT_TRUE(tray.Port().IsOpen());
    EXPECT_EQ(tray.Port().m_nBaudRate, 19200);
    EXPECT_EQ(g_pfnReceiveCallback, &IdleReceiveCallback);
    EXPECT_TRUE(m_prompter.asked().empty());
}

// 115200 is a proper number but is treated like the 12345 row of the table; a rate that cannot be
// used is no reason to ask.
TEST_F(OpenComPortTest, AnUnknownRateOpensAt57600WithoutAQuestion) {
    putShared(kComSetting, QStringLiteral("115200"));
    putShared(kSerialPort, QStringLiteral("COM1"));
    mapToHandheld(1);
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 1);
    EXPECT_EQ(tray.Port().m_nBaudRate, 57600);
    EXPECT_TRUE(m_prompter.asked().empty());
}

// Three attempts: the stored COM3 fails, entry 0 of the first list is COM1 and fails too, and
// entry 2 of the second list is COM4, which leads to the handheld. COM3 is offered again the
// second time because only the port that failed last is left out.
TEST_F(OpenComPortTest, AFailedPortOffersTheOthersAndOpensTheOneChosen) {
    putShared(kComSetting, QStringLiteral("57600"));
    putShared(kSerialPort, QStringLiteral("COM3"));
    mapToHandheld(4);
    // COM1 fails too: the second question lists the ports without COM1.
    m_prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId), pick(0))
        .expect(QString::fromLatin1(CComPortRetryDlg::kId), pick(2));
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 1);
    EXPECT_EQ(tray.m_nPort, 4);
    EXPECT_EQ(tray.Port().OpenPort(), 4);
    EXPECT_EQ(shared(kSerialPort), QStringLiteral("COM4"));

    // Ends the test on a wrong count, since the indexing below would run past the end of the list.
    ASSERT_EQ(m_prompter.asked().size(), 2u);
    EXPECT_TRUE(m_prompter.asked()[0].text.startsWith(QStringLiteral("Cannot open COM3")));
    EXPECT_EQ(m_prompter.asked()[0].choices, QStringList({"COM1", "COM2", "COM4"}));
    EXPECT_TRUE(m_prompter.asked()[1].text.startsWith(QStringLiteral("Cannot open COM1")));
    EXPECT_EQ(m_prompter.asked()[1].choices, QStringList({"COM2", "COM3", "COM4"}));
}

// Cancel ends the retries with a return of 0, and the stored COM2 has to stay as it was.
TEST_F(OpenComPortTest, CancelInTheRetryQuestionLeavesThePortClosed) {
    putShared(kComSetting, QStringLiteral("57600"));
    putShared(kSerialPort, QStringLiteral("COM2"));
    m_prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId), Button::Cancel);
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 0);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_FALSE(tray.Port().IsOpen());
    EXPECT_EQ(shared(kSerialPort), QStringLiteral("COM2")) << "a port that failed was stored";
}

// With nothing stored, the settings dialog comes up instead of the retry one. No port has failed
// yet, so all four are listed and entry 2 is COM3.
TEST_F(OpenComPortTest, MissingSettingsAskForAPortAndStoreTheOneThatOpened) {
    mapToHandheld(3);
    m_prompter.expect(QString::fromLatin1(CRegistryComPortDlg::kId), pick(2));
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 1);
    EXPECT_EQ(tray.Port().OpenPort(), 3);
    EXPECT_EQ(shared(kSerialPort), QStringLiteral("COM3"));
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].choices, QStringList({"COM1", "COM2", "COM3", "COM4"}));
}

// COM2 leads to a working device and is also the number ReadComSettings leaves when the port is
// missing, so carrying on after Exit would open it and be caught here.
TEST_F(OpenComPortTest, ExitInTheSettingsQuestionOpensNothing) {
    mapToHandheld(2);
    m_prompter.expect(QString::fromLatin1(CRegistryComPortDlg::kId), Button::Cancel);
    CTrayDlg tray;
    EXPECT_EQ(tray.OpenComPort(), 0);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_FALSE(tray.Port().IsOpen());
    EXPECT_FALSE(shared(kSerialPort).has_value());
}

// A port that will not open says under the message which device it is and
// why, in words a new user can act on, and says it on the error output too.
TEST_F(OpenComPortTest, AFailedPortNamesTheDeviceAndTheReason) {
    const QString plainFile = m_store.filePath(QStringLiteral("plain-file"));
    {
        // The block closes the file before it is used as a device.
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* what;
        QString device;
        QString reason;
    } cases[] = {
        {"missing device", m_store.filePath(QStringLiteral("ttyUSB7")),
         QStringLiteral("no such device")},
        {"/dev/null", QStringLiteral("/dev/null"), QStringLiteral("not a serial line")},
        {"a plain file", plainFile, QStringLiteral("not a serial line")},
    };
    putShared(kComSetting, QStringLiteral("57600"));
    putShared(kSerialPort, QStringLiteral("COM3"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mapPort(3, c.device);
        m_prompter.expect(QString::fromLatin1(CComPortRetryDlg::kId), Button::Cancel);
        CTrayDlg tray;
        // The prompter is shared by all rounds and its list of questions grows, so each round
        // counts from here.
        const std::size_t before = m_prompter.asked().size();
        EXPECT_EQ(tray.OpenComPort(), 0);
        ASSERT_EQ(m_prompter.asked().size(), before + 1);
        // The message comes first, then device and reason, as in "/dev/null: not a serial line";
        // more lines may follow.
        const QStringList lines = m_prompter.asked().back().text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("Cannot open COM3"));
        EXPECT_EQ(lines[1], c.device + QStringLiteral(": ") + c.reason);
    }
}

// Settings that cannot be used say under the question which file it is and
// what is wrong with it, so a user knows what to mend.
TEST_F(SettingsStoreTest, UnusableSettingsNameTheFileAndWhatIsWrong) {
    const QString file = settings::hivePath(settings::Hive::CurrentUser);
    const QString under = QStringLiteral(" under ") + settings::kSharedKey;
    // The reason is appended to the file's path to give the full expected text. The COM0 row
    // stores no rate either, yet only SerialPort is named, as a missing rate is not a fault.
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString reason;
    } cases[] = {
        {"no settings file", [] {}, QStringLiteral(": no such file")},
        {"no port value", [] { putShared(kComSetting, QStringLiteral("57600")); },
         QStringLiteral(": no usable value \"SerialPort\"") + under},
        {"a port that names none and no rate",
         [] { putShared(kSerialPort, QStringLiteral("COM0")); },
         QStringLiteral(": no usable value \"SerialPort\"") + under},
        {"a folder where the file should be", [file] { ASSERT_TRUE(QDir().mkpath(file)); },
         QStringLiteral(": cannot be read")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A row may leave a file or a folder at this path. The first call removes only a file and
        // the second only a folder, so both run, and neither result is checked because there may
        // be nothing to remove.
        QFile::remove(file);
        QDir(file).removeRecursively();
        c.arrange();
        CTrayDlg tray;
        ASSERT_EQ(tray.ReadComSettings(), 1);
        EXPECT_EQ(tray.ComSettingsReason(), file + c.reason);

        // A new prompter for each row, so that its list holds this row's question alone.
        ScriptedPrompter prompter([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
        prompter.expect(QString::fromLatin1(CRegistryComPortDlg::kId), Button::Cancel);
        const platform::ui::ScopedPrompter scope(prompter);
        EXPECT_EQ(tray.OpenComPort(), 0);
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_TRUE(prompter.asked()[0].text.endsWith(QLatin1Char('\n') + file + c.reason))
            << prompter.asked()[0].text.toStdString();
        // TearDown runs only after the last row, so the quit posted by Cancel is taken out in each
        // round.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }
}

// Only the beginning is compared, so the text may go on after it. Several errno values share one
// wording: ENOENT, ENODEV and ENXIO all read "no such device".
TEST(SerialOpenReason, PlainWordsForEachFailure) {
    const struct {
        int err;
        const char* starts;
    } cases[] = {
        {ENOENT, "no such device"},
        {ENODEV, "no such device"},
        {ENXIO, "no such device"},
        {EACCES, "permission denied: add yourself to the group dialout"},
        {EPERM, "permission denied: add yourself to the group dialout"},
        {EBUSY, "in use by another program"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(platform::serial::plainOpenReason(c.err).startsWith(QLatin1String(c.starts)))
            << c.err << ": " << platform::serial::plainOpenReason(c.err).toStdString();
}

} // namespace

// InitGoogleTest runs first to take its own flags out of the arguments before Qt sees them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Lets the tests run without a display unless the caller chose a platform. It must be set
    // before the QApplication is built, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
