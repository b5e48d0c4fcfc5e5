/*
 * Tests the settings store through its public functions, on real files in a temporary folder. The
 * store's root folder is one setting for the whole process, so the fixture points it at a new
 * folder before a test and takes that back afterwards. Most tests write with the store and read
 * back. Some put a hive file in place by hand first, to see how the store copes with foreign or
 * damaged text. Two more run writers side by side, and the final one does without the fixture
 * because it tests how the root folder itself is chosen.
 */
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace settings = platform::settings;
using settings::Hive;

namespace {

// The text of UTF-8 bytes, a leading U+FEFF kept: QString::fromUtf8 drops it.
QString utf8Text(const char* bytes) {
    // Without this flag the decoder would also take a leading mark for an encoding signature and
    // drop it, and the tests that use such texts would pass without testing anything.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // The length is found by looking for the terminating zero, so a text with a zero byte inside
    // would be cut short here.
    return decoder(bytes);
}

// GoogleTest builds a new fixture object for each test, so a test starts with an empty store and
// cannot see values another one left.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so without a temporary folder no fixture
        // test goes on to write into the user's own settings.
        ASSERT_TRUE(m_dir.isValid());
        settings::setRootFolder(m_dir.path());
    }
    // An empty name ends the redirection. TearDown runs before m_dir is destroyed, so the store
    // has let go of the folder by the time it is deleted.
    void TearDown() override { settings::setRootFolder(QString()); }

    // Builds the path and nothing more; the file need not exist.
    QString file(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // Replaces the whole file behind the store's back, since WriteOnly truncates what was there.
    // The bytes reach the disk when f is closed on return. A failed ASSERT leaves this helper but
    // not the test that called it.
    void putFile(const char* name, const QByteArray& text) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(text.size(), f.write(text));
    }

    // Deletes the folder with everything in it when the fixture object goes.
    QTemporaryDir m_dir;
};

// A missing value is an empty optional, while a value stored as empty text is an optional that
// holds an empty string. Callers can therefore tell "never set" from "set to nothing".
TEST_F(SettingsStore, TellsMissingFromEmptyFromPresent) {
    const QString& key = settings::kSharedKey;
    EXPECT_FALSE(settings::keyExists(Hive::CurrentUser, key));
    EXPECT_FALSE(settings::readValue(Hive::CurrentUser, key, QStringLiteral("LastUser")));

    ASSERT_TRUE(
        settings::writeValue(Hive::CurrentUser, key, QStringLiteral("LastUser"), QString()));
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, key, QStringLiteral("AppPath"),
                                     QStringLiteral("/home/ann/.local/share/kavri")));

    EXPECT_TRUE(settings::keyExists(Hive::CurrentUser, key));
    // QString compares null and empty as equal, so either may come back; what counts is that the
    // optional holds something.
    EXPECT_EQ(std::optional<QString>(QString()),
              settings::readValue(Hive::CurrentUser, key, QStringLiteral("LastUser")));
    EXPECT_EQ(std::optional<QString>(QStringLiteral("/home/ann/.local/share/kavri")),
              settings::readValue(Hive::CurrentUser, key, QStringLiteral("AppPath")));
    EXPECT_FALSE(settings::readValue(Hive::CurrentUser, key, QStringLiteral("SerialPort")));
    EXPECT_FALSE(settings::readValue(Hive::LocalMachine, key, QStringLiteral("AppPath")))
        << "hives are separate";

    // The name is given in another case than it was written in. The second call returns false
    // because the value is already gone, so the result tells whether anything was removed.
    EXPECT_TRUE(settings::removeValue(Hive::CurrentUser, key, QStringLiteral("lastuser")));
    EXPECT_FALSE(settings::removeValue(Hive::CurrentUser, key, QStringLiteral("LastUser")));
    EXPECT_FALSE(settings::readValue(Hive::CurrentUser, key, QStringLiteral("LastUser")));
    EXPECT_EQ(QStringList{"AppPath"}, settings::valueNames(Hive::CurrentUser, key));
}

// The size is the number of characters plus one, not the number of UTF-8 bytes: "Zoë" gives 3 + 1
// = 4 although its UTF-8 form has four bytes before the zero, and "€uro" gives 4 + 1 = 5 where
// UTF-8 would need seven.
TEST_F(SettingsStore, StoredSizeCountsTheTerminatingZero) {
    const struct {
        const char* value;
        int size;
    } table[] = {{"", 1}, {"COM", 4}, {"COM3", 5}, {"57600", 6}, {"Zoë", 4}, {"€uro", 5}};
    for (const auto& row : table) {
        const QString value = QString::fromUtf8(row.value);
        // The rows overwrite one and the same value, so a size kept from the row before would show
        // up as a mismatch.
        ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("SerialPort"), value));
        EXPECT_EQ(std::optional<int>(row.size),
                  settings::storedSize(Hive::CurrentUser, settings::kSharedKey,
                                       QStringLiteral("SerialPort")))
            << row.value;
    }
    // A missing value has no size at all, which keeps it apart from an empty one, whose size is 1.
    EXPECT_FALSE(settings::storedSize(Hive::CurrentUser, settings::kSharedKey,
                                      QStringLiteral("ComSetting")));
}

TEST_F(SettingsStore, KeysAndNamesMatchWithoutRegardToCase) {
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kSharedKey,
                                     QStringLiteral("LastUser"), QStringLiteral("Ann Lee")));
    // The same key as kSharedKey but for the case of its letters; the test depends on the two
    // staying in step.
    const QString other =
        QStringLiteral("software\\vb and vba program settings\\QENTU PDA\\kavrix");

    EXPECT_EQ(std::optional<QString>(QStringLiteral("Ann Lee")),
              settings::readValue(Hive::CurrentUser, other, QStringLiteral("LASTUSER")));
    // Writing under the other spelling must replace the value. Had it added a second one, the read
    // through kSharedKey below could still find "Ann Lee".
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, other, QStringLiteral("lastuser"),
                                     QStringLiteral("Bo Ng")));
    EXPECT_EQ(
        std::optional<QString>(QStringLiteral("Bo Ng")),
        settings::readValue(Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser")));
    // One value under its first spelling, in one key.
    EXPECT_EQ(QStringList{"LastUser"},
              settings::valueNames(Hive::CurrentUser, settings::kSharedKey));
    EXPECT_FALSE(
        settings::readValue(Hive::CurrentUser, settings::kOlderKey, QStringLiteral("LastUser")))
        << "the older key is a sibling, not the same key";
}

// A key can exist with no values in it, and creating it brings its parents into being too. Asking
// for a key ignores case and a trailing backslash.
TEST_F(SettingsStore, KeysExistWithoutValues) {
    const QString key = QStringLiteral("SOFTWARE\\QENTU\\AutoStartOnConnect");
    EXPECT_FALSE(settings::keyExists(Hive::LocalMachine, key));
    ASSERT_TRUE(settings::createKey(Hive::LocalMachine, key));

    EXPECT_TRUE(settings::keyExists(Hive::LocalMachine, key));
    EXPECT_TRUE(settings::keyExists(Hive::LocalMachine,
                                    QStringLiteral("software\\qentu\\autostartonconnect\\")));
    EXPECT_TRUE(settings::keyExists(Hive::LocalMachine, settings::kMachineKey)) << "parents exist";
    EXPECT_TRUE(settings::keyExists(Hive::LocalMachine, QStringLiteral("Software")));
    EXPECT_FALSE(settings::keyExists(Hive::LocalMachine,
                                     QStringLiteral("SOFTWARE\\QENTU\\AutoStartOnDisconnect")));
    EXPECT_FALSE(settings::keyExists(Hive::LocalMachine, QStringLiteral("SOFTWARE\\QENT")))
        << "a name prefix is not a parent key";
    EXPECT_FALSE(settings::keyExists(Hive::CurrentUser, key));
    EXPECT_EQ(QStringList{}, settings::valueNames(Hive::LocalMachine, key));
    EXPECT_FALSE(settings::readValue(Hive::LocalMachine, key, QStringLiteral("Execute")));

    // The blank at the end belongs to the value and has to survive storing.
    ASSERT_TRUE(settings::writeValue(Hive::LocalMachine, key, QStringLiteral("Execute"),
                                     QStringLiteral("/usr/bin/notify ")));
    // Creating a key again succeeds and leaves its values alone, as the read after it shows.
    ASSERT_TRUE(settings::createKey(Hive::LocalMachine, key)) << "creating an existing key";
    EXPECT_EQ(std::optional<QString>(QStringLiteral("/usr/bin/notify ")),
              settings::readValue(Hive::LocalMachine, key, QStringLiteral("execute")));
}

TEST_F(SettingsStore, AnyTextRoundTripsExactly) {
    // Texts that an ini-style file could mistake for its own syntax: separators, comment signs,
    // section headers, line ends, outer blanks. "%41%" catches a reader that decodes percent signs
    // the writer did not escape, as it would come back as "A%".
    const char* texts[] = {
        "a=b=c",
        ";not a comment",
        "#nor this",
        "[Not A Section]",
        "\"quoted\" and 'single'",
        "line 1\nline 2",
        "cr lf\r\n",
        " blanks at both ends ",
        "\ttab",
        "100%",
        "%41%",
        "C:\\Kavri\\3\\",
        "Zoë, naïve, €, 日本",
        "\x01\x7f",
        "trailing backslash\\",
        "=",
        // U+FEFF: the byte order mark, leading and inside a text.
        "\xEF\xBB\xBFleading mark",
        "\xEF\xBB\xBF",
        "inner\xEF\xBB\xBFmark",
    };
    const QString key = QStringLiteral("Software\\Test");
    // Each text serves as name and as value, so both sides of the line are put to the test. All
    // are written before the first is read, so an entry that spoils another one is noticed.
    for (const char* text : texts) {
        ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, key, utf8Text(text), utf8Text(text)))
            << text;
    }
    for (const char* text : texts) {
        EXPECT_EQ(std::optional<QString>(utf8Text(text)),
                  settings::readValue(Hive::CurrentUser, key, utf8Text(text)))
            << text;
    }
    // With 19 texts there must be 19 names: fewer would mean that two fell together, more that one
    // was split, for instance at its line break.
    EXPECT_EQ(static_cast<qsizetype>(std::size(texts)),
              settings::valueNames(Hive::CurrentUser, key).size());

    // A key whose own name holds brackets, a backslash, an equals sign and a semicolon, with a
    // value whose name is empty.
    const QString odd = QStringLiteral("[odd]\\ key = with ;");
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, odd, QString(), QStringLiteral("default")));
    EXPECT_EQ(std::optional<QString>(QStringLiteral("default")),
              settings::readValue(Hive::CurrentUser, odd, QString()));

    const QString marked = utf8Text("\xEF\xBB\xBFSoftware\\Marked");
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, marked, QStringLiteral("v"),
                                     QStringLiteral("in a key that starts with a mark")));
    EXPECT_EQ(std::optional<QString>(QStringLiteral("in a key that starts with a mark")),
              settings::readValue(Hive::CurrentUser, marked, QStringLiteral("v")));
    // The mark is part of the key's name, so the same name without it is a different key and must
    // not exist.
    EXPECT_FALSE(settings::keyExists(Hive::CurrentUser, QStringLiteral("Software\\Marked")));
}

// A file that an editor saved with its byte order mark twice over: both are
// the file's, and the first section is read and written back with the rest.
TEST_F(SettingsStore, AFileStartingWithTwoMarksKeepsItsFirstSection) {
    putFile("HKEY_CURRENT_USER.ini", "\xEF\xBB\xBF\xEF\xBB\xBF[software\\kavri\\serialdevices]\r\n"
                                     "com1=/dev/ttyUSB0\r\n"
                                     "\r\n"
                                     "[software\\test]\r\n"
                                     "name=value\r\n");
    EXPECT_EQ(
        std::optional<QString>(QStringLiteral("/dev/ttyUSB0")),
        settings::readValue(Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM1")));

    // A write to another section makes the store put the file out again; the reads that follow
    // check what was carried over.
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, QStringLiteral("Software\\Test"),
                                     QStringLiteral("other"), QStringLiteral("2")));
    EXPECT_EQ(
        std::optional<QString>(QStringLiteral("/dev/ttyUSB0")),
        settings::readValue(Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM1")));
    EXPECT_EQ(std::optional<QString>(QStringLiteral("value")),
              settings::readValue(Hive::CurrentUser, QStringLiteral("Software\\Test"),
                                  QStringLiteral("name")));
    // The name keeps the spelling it has in the file, although it was asked for as "COM1".
    EXPECT_EQ((QStringList{"com1"}),
              settings::valueNames(Hive::CurrentUser, settings::kPortMapKey));
}

TEST_F(SettingsStore, ReadsWhatAnotherProgramWroteAndKeepsItsComments) {
    // Lets the store write and read its own version first. A store that went on trusting a copy in
    // memory would still answer /dev/ttyS0 after the file is replaced below.
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")));
    ASSERT_EQ(
        std::optional<QString>(QStringLiteral("/dev/ttyS0")),
        settings::readValue(Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM1")));

    // As a Windows editor saves it: byte order mark, CR LF, blanks around "=".
    putFile("HKEY_CURRENT_USER.ini", "\xEF\xBB\xBF[software\\kavri\\serialdevices]\r\n"
                                     "; cradle on the USB adapter\r\n"
                                     "  com1 =  /dev/ttyUSB0  \r\n"
                                     "a line without an equals sign\r\n");
    // The blanks around name and value are not part of them: the line with "  com1 =  /dev/ttyUSB0
    // " gives exactly /dev/ttyUSB0.
    EXPECT_EQ(
        std::optional<QString>(QStringLiteral("/dev/ttyUSB0")),
        settings::readValue(Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM1")));

    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM2"), QStringLiteral("/dev/pts/7")));
    // Looks at the raw bytes, because comments and stray lines do not come back as values.
    QFile f(file("HKEY_CURRENT_USER.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("; cradle on the USB adapter")) << text.constData();
    EXPECT_TRUE(text.contains("a line without an equals sign")) << text.constData();
    EXPECT_EQ(
        std::optional<QString>(QStringLiteral("/dev/ttyUSB0")),
        settings::readValue(Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM1")));
}

TEST_F(SettingsStore, WinIniSectionsKeepTheDockPosition) {
    const QString section = QStringLiteral("Kavri Desktop Dockstrip");
    EXPECT_FALSE(settings::readProfileString(section, QStringLiteral("State")));
    for (const char* key : {"AutoHide", "AlwaysOnTop", "State", "Position Left"})
        ASSERT_TRUE(
            settings::writeProfileString(section, QString::fromUtf8(key), QStringLiteral("-2")));

    EXPECT_EQ(std::optional<QString>(QStringLiteral("-2")),
              settings::readProfileString(QStringLiteral("kavri desktop dockstrip"),
                                          QStringLiteral("position left")));
    EXPECT_FALSE(settings::readProfileString(section, QStringLiteral("Position Top")));
    // Profile sections live apart from the hives, in win.ini, so the same section name finds
    // nothing in a hive.
    EXPECT_FALSE(settings::readValue(Hive::CurrentUser, section, QStringLiteral("State")));
    EXPECT_TRUE(QFile::exists(file("win.ini")));
}

TEST_F(SettingsStore, WritesLeaveOnlyTheStoreBehind) {
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kSharedKey,
                                     QStringLiteral("Version"), QStringLiteral("2.0")));
    ASSERT_TRUE(settings::writeValue(Hive::LocalMachine, settings::kMachineKey,
                                     QStringLiteral("Version"), QStringLiteral("2.0")));
    // Hidden entries are listed too, so a temporary or lock file left beside the hives would fail
    // the comparison.
    EXPECT_EQ((QStringList{"HKEY_CURRENT_USER.ini", "HKEY_LOCAL_MACHINE.ini"}),
              QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));
}

TEST_F(SettingsStore, AStoreThatCannotBeWrittenSaysSo) {
    // A folder where the hive file should be: nothing can be read or replaced.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("HKEY_CURRENT_USER.ini")));
    // The failure has to come back as false, as a caller could otherwise believe the value was
    // stored.
    EXPECT_FALSE(settings::writeValue(Hive::CurrentUser, settings::kSharedKey,
                                      QStringLiteral("LastUser"), QStringLiteral("x")));
    EXPECT_FALSE(settings::createKey(Hive::CurrentUser, settings::kSharedKey));
    EXPECT_FALSE(
        settings::readValue(Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser")));

    // A file where the root folder should be.
    putFile("plain", "not a folder");
    // Nothing can be created below a plain file, so the write must fail here as well. TearDown
    // ends this redirection like the first.
    settings::setRootFolder(file("plain"));
    EXPECT_FALSE(settings::writeProfileString(QStringLiteral("S"), QStringLiteral("k"),
                                              QStringLiteral("v")));
}

// A value that is missing from a damaged or unreadable file says why; one
// that a whole file lacks, or that was read, says nothing more.
TEST_F(SettingsStore, ADamagedFileIsToldFromAMissingValue) {
    const QString key = settings::kSharedKey;
    // A byte order mark, CR LF, a tab before the name, blanks around "=", empty lines and both
    // kinds of comment are all allowed, so none of them may count as damage.
    const QByteArray whole = "\xEF\xBB\xBF; written by hand\r\n[" + key.toUtf8() +
                             "]\r\n\tAppPath = /home/ann/kavri\r\n\r\n# the end\r\n";
    // The random bytes need their length of 12 spelled out, as the zero byte among them would
    // otherwise end the text after three. In the stray line case AppPath stands before the bad
    // line and is still read, though the file as a whole has a fault.
    const struct {
        const char* what;
        QByteArray text;   // null: no file; "dir": a folder in its place
        const char* fault; // what the fault says after the file's path; null: none
        bool appPathRead;
    } cases[] = {
        {"no file yet", QByteArray(), nullptr, false},
        {"a whole file", whole, nullptr, true},
        {"a whole file without the section", "[Other]\nA=1\n", nullptr, false},
        {"random bytes", QByteArray("\x9f\x01\xff\x00garbage\x13", 12),
         " is damaged: line 1 holds bytes that are not text.", false},
        {"a cut multi-byte character", "[" + key.toUtf8() + "]\nVersion=2.\xC3",
         " is damaged: line 2 holds bytes that are not text.", false},
        {"a stray line", "[" + key.toUtf8() + "]\nAppPath=/x\nthis is not a setting\n",
         " is damaged: line 3 is neither a [key] line, a name=value line nor a comment.", true},
        {"a header cut short", "[Software\\VB and VBA Program Set",
         " is damaged: line 1 is neither a [key] line, a name=value line nor a comment.", false},
        {"a folder in its place", "dir", " cannot be read: it is a folder, not a file.", false},
    };
    const QString path = file("HKEY_CURRENT_USER.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before left. One call takes away a file, the other an empty
        // folder; the results are ignored because at most one of them has something to remove.
        QFile::remove(path);
        QDir(m_dir.path()).rmdir(QStringLiteral("HKEY_CURRENT_USER.ini"));
        // A null text puts nothing in place, which is how the "no file yet" case gets its missing
        // file.
        if (c.text == "dir")
            ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("HKEY_CURRENT_USER.ini")));
        else if (!c.text.isNull())
            putFile("HKEY_CURRENT_USER.ini", c.text);

        // The whole message is compared, path included. A null fault gives an empty string, which
        // stands for a file with nothing wrong.
        const QString expected = c.fault ? QStringLiteral("The settings file ") +
                                               QDir::toNativeSeparators(path) +
                                               QString::fromUtf8(c.fault)
                                         : QString();
        EXPECT_EQ(settings::hiveFault(Hive::CurrentUser), expected);
        // Damage in one hive must not be reported for the other.
        EXPECT_TRUE(settings::hiveFault(Hive::LocalMachine).isEmpty());

        const settings::ValueRead appPath =
            settings::readValueChecked(Hive::CurrentUser, key, QStringLiteral("AppPath"));
        EXPECT_EQ(appPath.value.has_value(), c.appPathRead);
        // Read, it needs no excuse; missing, the file's fault is the reason.
        EXPECT_EQ(appPath.fault, c.appPathRead ? QString() : expected);
        // None of the texts holds LastUser, so this read always misses and has to carry the file's
        // fault, even where AppPath was found.
        const settings::ValueRead user =
            settings::readValueChecked(Hive::CurrentUser, key, QStringLiteral("LastUser"));
        EXPECT_FALSE(user.value);
        EXPECT_EQ(user.fault, expected);
    }
}

// Each writer adds its own values; a lost update would drop some of them.
void writeMany(const QString& who, int count) {
    // The results are not checked here, since the function also runs in a forked child, whose test
    // failures would not reach the parent. A failed write shows up in expectAll as a missing
    // value.
    for (int i = 0; i < count; ++i) {
        settings::writeValue(Hive::CurrentUser, settings::kSharedKey, who + QString::number(i),
                             QString::number(i));
    }
}

// Checks the names and numbers writeMany stored. The prefix keeps the writers' names apart, so
// "child7" and "parent7" must both hold 7.
void expectAll(const QString& who, int count) {
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(
            std::optional<QString>(QString::number(i)),
            settings::readValue(Hive::CurrentUser, settings::kSharedKey, who + QString::number(i)))
            << who.toStdString() << i;
    }
}

TEST_F(SettingsStore, TwoProcessesWritingTheSameStoreLoseNothing) {
    constexpr int kCount = 60;
    // The child inherits the root folder, so both processes write the same hive file at the same
    // time.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        writeMany(QStringLiteral("child"), kCount);
        // Leaves without running destructors. The child's copy of m_dir would otherwise delete the
        // folder the parent is still using, and the child would go on with the remaining tests.
        _exit(0);
    }
    writeMany(QStringLiteral("parent"), kCount);
    int status = 0;
    // The reads must wait until the child has finished. The status check then tells a crashed
    // child from lost updates.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectAll(QStringLiteral("child"), kCount);
    expectAll(QStringLiteral("parent"), kCount);
}

// Not covered by the test with two processes: a lock that belongs to a whole process, such as a
// POSIX record lock, would not keep two of its threads apart.
TEST_F(SettingsStore, TwoThreadsWritingTheSameStoreLoseNothing) {
    constexpr int kCount = 60;
    std::thread other(writeMany, QStringLiteral("other"), kCount);
    writeMany(QStringLiteral("main"), kCount);
    // Both writers must be done before the values are read, and a thread object still joinable
    // when destroyed would end the program.
    other.join();
    expectAll(QStringLiteral("other"), kCount);
    expectAll(QStringLiteral("main"), kCount);
}

TEST(SettingsStoreRoot, FollowsXdgConfigHomeUnlessRedirected) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Kept beside the value so that the end of the test can tell a variable that was unset from
    // one that was set but empty.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    settings::setRootFolder(QString());
    EXPECT_EQ(dir.path() + QStringLiteral("/kavri"), settings::rootFolder());
    // The kavri folder does not exist yet, so the write has to create it.
    ASSERT_TRUE(settings::writeValue(Hive::CurrentUser, settings::kSharedKey,
                                     QStringLiteral("AppPath"), QStringLiteral("here")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/kavri/HKEY_CURRENT_USER.ini")));

    // A relative path is passed over in favour of .config in the home folder. The new answer comes
    // without another setRootFolder call, so the variable is looked up again. From here to the
    // redirection nothing is written, which leaves the real home folder alone.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(QDir::homePath() + QStringLiteral("/.config/kavri"), settings::rootFolder());
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(QDir::homePath() + QStringLiteral("/.config/kavri"), settings::rootFolder());

    const QString redirected = dir.filePath(QStringLiteral("elsewhere"));
    settings::setRootFolder(redirected);
    EXPECT_EQ(redirected, settings::rootFolder());
    // This folder was not created, and reading from it simply finds no value.
    EXPECT_FALSE(
        settings::readValue(Hive::CurrentUser, settings::kSharedKey, QStringLiteral("AppPath")));
    settings::setRootFolder(QString());

    // The environment belongs to the whole process, so it is put back for the tests that run after
    // this one.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
