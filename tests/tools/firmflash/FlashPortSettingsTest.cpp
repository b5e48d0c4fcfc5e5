// Where the flash program takes its port and rate from, and what the port
// dialog makes of its lists.

#include "tools/firmflash/FlashPortSettings.h"

#include "platform/settings/Settings.h"
#include "tools/firmflash/ComPortChoice.h"
#include "tools/firmflash/FlashPort.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace settings = platform::settings;
using namespace firmflash;

namespace {

// Checks two ways a port gets its configuration. The table-driven test writes one case's values
// into an empty settings store, calls readFlashPortSettings and compares the rate and port it
// finds, then passes a found rate through usableBaudRate. The second test needs no store: it hands
// list positions to applyComPortChoice and looks at what became of the CFlashPort. Both compare
// against literal expectations, so a changed default or list order shows here.
struct SettingsCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // Values of the older key (nullptr: the key does not exist) and the shared one.
    std::optional<QString> oldComSetting;
    std::optional<QString> oldSerialPort;
    // Kept apart from the values because the key's existence alone decides: in
    // OlderKeyWithoutComSettingIsMissing the rate is missing although the shared key has 57600.
    bool oldKeyExists;
    std::optional<QString> comSetting;
    std::optional<QString> serialPort;
    // The number before any check: "9600 baud" gives 9600, "fast" and empty text give 0, and
    // 115200 stays 115200. No value at all gives nullopt, which is not the same as 0.
    std::optional<int> rate; // as read
    // The digits after "COM", so "COM12" gives 12 and "COMx" gives 0. A missing value or a bare
    // "COM" gives the default, 2.
    int port;
    // 0 and 115200 both turn into 57600, while 28800 is kept. Cases without a rate put 0 here,
    // which is not compared.
    int usableRate; // after OpenPort's check
};

class FlashPortSettingsTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Each case gets a fixture, and so a folder, of its own; an older key created by one case
        // would otherwise hide the shared key from the next.
        settings::setRootFolder(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the root is reset while its folder still exists.
    void TearDown() override { settings::setRootFolder(QString()); }
    QTemporaryDir m_dir;
};

TEST_P(FlashPortSettingsTest, ReadsTheOlderKeyWhenItExistsElseTheSharedOne) {
    const SettingsCase& c = GetParam();
    const auto user = settings::Hive::CurrentUser;
    // A nullopt writes nothing and leaves the value missing. EmptyText passes a QString(), which
    // is a value and does get written.
    auto put = [&](const QString& key, const char* name, const std::optional<QString>& value) {
        if (value) {
            ASSERT_TRUE(settings::writeValue(user, key, QString::fromLatin1(name), *value));
        }
    };
    if (c.oldKeyExists) {
        ASSERT_TRUE(settings::createKey(user, settings::kOlderKey));
    }
    put(settings::kOlderKey, "ComSetting", c.oldComSetting);
    put(settings::kOlderKey, "SerialPort", c.oldSerialPort);
    // Written even when the older key exists, to prove it is ignored: with 9600 alone in the older
    // key, the shared COM4 must not fill the gap, and the port is 2.
    put(settings::kSharedKey, "ComSetting", c.comSetting);
    put(settings::kSharedKey, "SerialPort", c.serialPort);

    const FlashPortSettings found = readFlashPortSettings();
    EXPECT_EQ(found.baudRate, c.rate);
    EXPECT_EQ(found.port, c.port);
    // Guards the dereference; with no rate there is nothing to check for use.
    if (found.baudRate) {
        EXPECT_EQ(usableBaudRate(*found.baudRate), c.usableRate);
    }
}

const QString k57600 = QStringLiteral("57600");

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashPortSettingsTest,
    ::testing::Values(
        SettingsCase{"SharedKey",
                     {},
                     {},
                     false,
                     QStringLiteral("19200"),
                     QStringLiteral("COM3"),
                     19200,
                     3,
                     19200},
        SettingsCase{"OlderKeyAloneEvenWhenSharedHasMore",
                     QStringLiteral("9600"),
                     {},
                     true,
                     QStringLiteral("38400"),
                     QStringLiteral("COM4"),
                     9600,
                     2,
                     9600},
        SettingsCase{"OlderKeyWithoutComSettingIsMissing",
                     {},
                     QStringLiteral("COM1"),
                     true,
                     k57600,
                     QStringLiteral("COM4"),
                     std::nullopt,
                     1,
                     0},
        SettingsCase{
            "NoComSettingAnywhere", {}, {}, false, {}, QStringLiteral("COM1"), std::nullopt, 1, 0},
        SettingsCase{"SerialPortMissing", {}, {}, false, k57600, {}, 57600, 2, 57600},
        SettingsCase{"SerialPortThreeCharacters",
                     {},
                     {},
                     false,
                     k57600,
                     QStringLiteral("COM"),
                     57600,
                     2,
                     57600},
        SettingsCase{
            "SerialPortNoDigits", {}, {}, false, k57600, QStringLiteral("COMx"), 57600, 0, 57600},
        SettingsCase{"SerialPortTwoDigits",
                     {},
                     {},
                     false,
                     k57600,
                     QStringLiteral("COM12"),
                     57600,
                     12,
                     57600},
        SettingsCase{
            "Rate28800Accepted", {}, {}, false, QStringLiteral("28800"), {}, 28800, 2, 28800},
        SettingsCase{"Rate38400", {}, {}, false, QStringLiteral("38400"), {}, 38400, 2, 38400},
        SettingsCase{
            "OddRateBecomes57600", {}, {}, false, QStringLiteral("115200"), {}, 115200, 2, 57600},
        SettingsCase{
            "LeadingDigitsOnly", {}, {}, false, QStringLiteral("9600 baud"), {}, 9600, 2, 9600},
        SettingsCase{
            "NoDigitsGiveZeroThen57600", {}, {}, false, QStringLiteral("fast"), {}, 0, 2, 57600},
        SettingsCase{"EmptyText", {}, {}, false, QString(), {}, 0, 2, 57600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComPortChoiceTest, OkNeedsBothListsAndGivesEightNoneOne) {
    struct Case {
        int port;
        int speed;
        const char* problem; // nullptr: accepted
        int portNumber;
        int rate;
    };
    // Position -1 means nothing is selected. A refused choice must leave the port as it was, hence
    // 7 and 1 in the first two cases; an accepted position p gives port p + 1.
    for (const Case c : {Case{-1, 3, "Please select the appropriate COM port.", 7, 1},
                         Case{0, -1, "Please select the appropriate COM port speed.", 7, 1},
                         Case{0, 0, nullptr, 1, 9600}, Case{1, 1, nullptr, 2, 19200},
                         Case{2, 2, nullptr, 3, 38400}, Case{3, 3, nullptr, 4, 57600}}) {
        SCOPED_TRACE(testing::Message() << c.port << "/" << c.speed);
        CFlashPort port;
        // None of these starting values is a result of an accepted choice, so a field the call
        // fails to set cannot pass by chance.
        port.m_nPort = 7;
        port.m_nBaudRate = 1;
        port.m_nByteSizeIndex = 0;
        port.m_nParityIndex = 2;
        port.m_nStopBitsIndex = 2;
        const auto problem = applyComPortChoice(port, c.port, c.speed);
        // An accepted choice returns no problem, which compares here as empty text.
        EXPECT_EQ(problem.value_or(QString()),
                  c.problem ? QString::fromLatin1(c.problem) : QString());
        EXPECT_EQ(port.m_nPort, c.portNumber);
        EXPECT_EQ(port.m_nBaudRate, c.rate);
        if (!c.problem) {
            EXPECT_EQ(port.m_nByteSizeIndex, 1);
            EXPECT_EQ(port.m_nParityIndex, 0);
            EXPECT_EQ(port.m_nStopBitsIndex, 0);
        }
    }
    // The order is part of the contract, since a choice arrives as a position: speed 2 has to be
    // 38400 in both the list and the port.
    EXPECT_EQ(comPortEntries(), QStringList({"COM 1", "COM 2", "COM 3", "COM 4"}));
    EXPECT_EQ(comSpeedEntries(), QStringList({"9600", "19200", "38400", "57600"}));
}

} // namespace
