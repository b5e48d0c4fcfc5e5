// The shared settings key as the launch bar leaves it at each start, and the
// logon entry that starts Pivane.

#include "dock/dockstrip/SharedKey.h"

#include "dock/dockstrip/LogonEntry.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace dockstrip;
namespace settings = platform::settings;

namespace {

// Runs the shared-key code on a settings store in a temporary folder and compares the whole key,
// and the logon entry's file, with what a start should leave. Set-up points both the store's root
// and XDG_CONFIG_HOME into that folder, so neither the settings nor the autostart entry of the
// real user is touched. The cases call fillMissing first, which adds what is absent and reports
// what it added, and then saveUserAndFolder, which overwrites the user and the folder. Quoting and
// refusal in the logon entry are tested without the fixture, as they need no files.
class SharedKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        settings::setRootFolder(m_dir.filePath(QStringLiteral("config/kavri")));
    }
    void TearDown() override {
        settings::setRootFolder(QString());
        // If the variable was unset before, qgetenv gave an empty array and this leaves it set but
        // empty, which the XDG rules treat as unset.
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    // Takes the whole key as a map, so one comparison finds missing, extra and changed values
    // alike.
    static std::map<QString, QString> keyValues() {
        std::map<QString, QString> values;
        for (const QString& name :
             settings::valueNames(settings::Hive::CurrentUser, settings::kSharedKey))
            values[name] =
                *settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, name);
        return values;
    }
    // Gives an empty array when the file can't be opened, so a missing entry fails the first check
    // on its text.
    static QByteArray entryText() {
        QFile file(LogonEntry::path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    // The space matters: the entry's Path line must carry it unquoted, while the program in the
    // Exec line is quoted.
    const QString m_folder = QStringLiteral("/srv/kavri programs");
    // Built from m_folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    const LogonEntry m_logon{QStringLiteral("/opt/kavri/bin/Pivane"), m_folder};
};

TEST_F(SharedKeyTest, FirstStartWritesTheSixDefaultsAndTheLogonEntry) {
    const SharedKey::Filled filled = SharedKey::fillMissing(m_folder, m_logon);
    EXPECT_TRUE(filled.keyCreated);
    EXPECT_TRUE(filled.logonEntryWritten);
    // The report lists the names in the order they were filled, and the comparison depends on that
    // order, unlike the map's below.
    EXPECT_EQ(filled.values, (QStringList{"AppPath", "ComSetting", "LastUser", "SerialPort",
                                          "Version", "SyncManager"}));
    const std::map<QString, QString> expected{{"AppPath", m_folder}, {"ComSetting", "57600"},
                                              {"LastUser", ""},      {"SerialPort", "COM1"},
                                              {"Version", "2.0"},    {"SyncManager", "0"}};
    EXPECT_EQ(keyValues(), expected);
    // What Pivane and the viewers read: the empty user is a value, not a gap.
    EXPECT_EQ(settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, "LastUser"),
              QString());

    const QByteArray entry = entryText();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/kavri/bin/Pivane\"\n"));
    EXPECT_TRUE(entry.contains("\nPath=/srv/kavri programs\n"));
    EXPECT_TRUE(LogonEntry::path().startsWith(m_dir.filePath("config/autostart/")));
}

TEST_F(SharedKeyTest, LaterStartsChangeOnlyTheUserAndTheFolder) {
    SharedKey::fillMissing(m_folder, m_logon);
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "SerialPort", "COM5");
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "SyncManager", "1");
    // The user took Pivane out of the logon programs; the bar leaves it so.
    ASSERT_TRUE(QFile::remove(LogonEntry::path()));
    // Taken after the changes by hand, so COM5 and the sync switch's 1 must survive the second
    // start too.
    std::map<QString, QString> before = keyValues();

    const QString moved = QStringLiteral("/home/ann/kavri");
    // A start from another folder. AppPath already has a value, so nothing is filled; the new
    // folder gets into the key with saveUserAndFolder below.
    const SharedKey::Filled filled =
        SharedKey::fillMissing(moved, LogonEntry(QStringLiteral("Pivane"), moved));
    EXPECT_FALSE(filled.keyCreated);
    EXPECT_TRUE(filled.values.isEmpty());
    EXPECT_FALSE(QFile::exists(LogonEntry::path()));
    ASSERT_TRUE(SharedKey::saveUserAndFolder(QStringLiteral("Ann O'Hara"), moved));

    before["LastUser"] = QStringLiteral("Ann O'Hara");
    before["AppPath"] = moved;
    EXPECT_EQ(keyValues(), before);
    EXPECT_EQ(SharedKey::readLastUser(), QStringLiteral("Ann O'Hara"));
}

TEST_F(SharedKeyTest, AKeyThatLostValuesGetsThemBackAndKeepsTheRest) {
    // Writing these two values already creates the key. The fill therefore adds the four others,
    // reports no new key and writes no logon entry, though there is none.
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "LastUser", "Bo");
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "ComSetting", "9600");
    const SharedKey::Filled filled = SharedKey::fillMissing(m_folder, m_logon);
    EXPECT_FALSE(filled.keyCreated);
    EXPECT_FALSE(filled.logonEntryWritten);
    EXPECT_EQ(filled.values, (QStringList{"AppPath", "SerialPort", "Version", "SyncManager"}));
    const std::map<QString, QString> values = keyValues();
    EXPECT_EQ(values.at("LastUser"), "Bo");
    EXPECT_EQ(values.at("ComSetting"), "9600");
    EXPECT_EQ(values.at("SerialPort"), "COM1");
}

TEST_F(SharedKeyTest, TheSyncSwitchIsOnForExactlyOne) {
    EXPECT_FALSE(SharedKey::syncManagerOn()); // no key at all
    // The text is compared as it stands: no trimming ("1 ", " 1"), no words ("true"), no match on
    // the first character ("11").
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"1", true},     {"0", false}, {"1 ", false}, {" 1", false},
                 {"true", false}, {"", false},  {"11", false}};
    for (const auto& c : cases) {
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, "SyncManager",
                             c.text);
        EXPECT_EQ(SharedKey::syncManagerOn(), c.on) << '"' << c.text << '"';
    }
    // The key exists by now but has no LastUser; that reads as an empty name.
    EXPECT_EQ(SharedKey::readLastUser(), QString());
}

TEST_F(SharedKeyTest, TheSavedUserAndFolderAreReportedWhenTheStoreCannotBeWritten) {
    // A file where the store's folder should be.
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // No folder can be made below a plain file, not even by root, so writing fails whatever
    // account runs the test.
    settings::setRootFolder(blocked + QStringLiteral("/kavri"));
    EXPECT_FALSE(SharedKey::saveUserAndFolder(QStringLiteral("Ann"), m_folder));
    const SharedKey::Filled filled = SharedKey::fillMissing(m_folder, m_logon);
    // The report holds what was really written, not what was tried, so it is empty here.
    EXPECT_TRUE(filled.values.isEmpty());
    EXPECT_FALSE(filled.keyCreated);
    EXPECT_FALSE(filled.logonEntryWritten);
}

TEST(LogonEntryTest, PathsThatAShellOrTheEntryWouldMisreadAreQuoted) {
    // Two layers of escaping add up. Inside the quotes a backslash goes before a quote, backtick,
    // dollar sign or backslash; then the entry's string rules double every backslash. So one
    // backslash in a path becomes two, then four, which the C++ literal spells with eight. A
    // percent sign is doubled because a single one starts a field code.
    const struct {
        QString argument;
        QString exec;
    } cases[] = {
        {"/opt/kavri/Pivane", "\"/opt/kavri/Pivane\""},
        {"/my progs/Pivane", "\"/my progs/Pivane\""},
        {"/a$HOME/`id`/P", "\"/a\\\\$HOME/\\\\`id\\\\`/P\""},
        {"/a\"b/P", "\"/a\\\\\"b/P\""},
        {"/100%/P", "\"/100%%/P\""},
        {"/back\\slash/P", "\"/back\\\\\\\\slash/P\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogonEntry::execArgument(c.argument), c.exec) << c.argument.toStdString();
}

TEST(LogonEntryTest, AFolderWithALineBreakGetsNoEntry) {
    // Written out as it is, the folder's second line would be read as an Exec key of its own, so
    // text() gives nothing. A carriage return and an empty program are refused likewise.
    EXPECT_FALSE(LogonEntry("Pivane", "/tmp/a\nExec=/bin/evil").text());
    EXPECT_FALSE(LogonEntry("/tmp/P\rivane", "/tmp").text());
    EXPECT_FALSE(LogonEntry("", "/tmp").text());
    // Readers skip blanks after the equals sign, so a leading space has to be written as \s to
    // remain part of the folder.
    const auto text = LogonEntry("Pivane", " /lead").text();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("\nPath=\\s/lead\n"));
}

} // namespace
