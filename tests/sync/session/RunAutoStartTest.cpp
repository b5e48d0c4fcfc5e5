/*
 * Checks which program a connect or a disconnect starts and how the user's name joins its command
 * line. The tests register a command in a settings store inside a temporary folder, then call
 * AutoStartCommand to see the words it splits into, or RunAutoStart to run it. The program run is
 * mostly a probe that writes its arguments to the file named first on its command line, which the
 * tests read back. They can do so at once because RunAutoStart waits for the program, up to a time
 * limit.
 */
#include "platform/settings/Settings.h"
#include "sync/session/ui/SyncApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace settings = platform::settings;
using namespace std::chrono_literals;

namespace {

// One key for each event: type 1 uses the connect key and type 2 the disconnect key.
const QString kConnectKey = settings::kMachineKey + QStringLiteral("\\AutoStartOnConnect");
const QString kDisconnectKey = settings::kMachineKey + QStringLiteral("\\AutoStartOnDisconnect");

class RunAutoStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A subfolder, so that the probe's output and the marker file lie beside the store and not
        // in it.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("store")));
        settings::setRootFolder(m_dir.filePath(QStringLiteral("store")));
    }
    void TearDown() override { settings::setRootFolder(QString()); }

    // The command is stored as given, trailing blanks included, because they decide where the name
    // goes. Registering again replaces the earlier command.
    void registerProgram(const QString& key, const QString& execute) {
        ASSERT_TRUE(settings::writeValue(settings::Hive::LocalMachine, key,
                                         QStringLiteral("Execute"), execute));
    }
    // The arguments the probe received after its output file, one per line.
    QStringList received(const QString& file) {
        QFile out(file);
        // A program that did not run gives this text instead of an empty list, so a failed
        // comparison says what happened.
        if (!out.open(QIODevice::ReadOnly))
            return {QStringLiteral("<the program did not run>")};
        QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
        lines.removeLast(); // after the last newline
        return lines;
    }
    // Keeps a path with blanks one word when the command is split. Nothing is escaped, so the path
    // must not hold a double quote itself.
    QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

    QTemporaryDir m_dir;
};

// Split as a command line is; the name is a word of its own after a trailing
// blank and glued to the last word without one.
TEST_F(RunAutoStartTest, TheNameIsItsOwnWordAfterABlankAndEndsTheLastWordOtherwise) {
    struct Case {
        QString execute;
        QString user;
        QStringList words;
    };
    // A tab counts as a blank, and blanks inside the name never split it. Without a trailing blank
    // even the program's own path is extended, to "backupJohn". An empty name adds no word, and a
    // command that is empty or all blanks gives no words, so the name alone never becomes the
    // program.
    const Case cases[] = {
        {"/opt/tools/backup ", "John Smith", {"/opt/tools/backup", "John Smith"}},
        {"/opt/tools/backup --user= ", "John", {"/opt/tools/backup", "--user=", "John"}},
        {"/opt/tools/backup --user=\t", "John", {"/opt/tools/backup", "--user=", "John"}},
        {"/opt/tools/backup --user=", "John", {"/opt/tools/backup", "--user=John"}},
        {"/opt/tools/backup --user=", "John Smith", {"/opt/tools/backup", "--user=John Smith"}},
        {"/opt/tools/backup", "John", {"/opt/tools/backupJohn"}},
        {"\"/opt/my tools/backup\" -q ", "a;b", {"/opt/my tools/backup", "-q", "a;b"}},
        {"\"/opt/my tools/backup\" -q", "a;b", {"/opt/my tools/backup", "-qa;b"}},
        {"/opt/tools/backup", "", {"/opt/tools/backup"}},
        {"", "John", {}},
        {"   ", "John", {}},
    };
    for (const Case& c : cases) {
        registerProgram(kConnectKey, c.execute);
        EXPECT_EQ(AutoStartCommand(1, c.user), c.words) << c.execute.toStdString();
    }
}

// Both keys are registered with different output files, so running the wrong program would show as
// the wrong file. The blank at the end of each command makes "Ann Lee" one argument of its own.
TEST_F(RunAutoStartTest, EachTypeRunsItsOwnProgramAndOtherTypesNothing) {
    registerProgram(kConnectKey, quoted(PIVANE_ARGS_PROBE) + QLatin1Char(' ') +
                                     quoted(m_dir.filePath(QStringLiteral("connect"))) +
                                     QLatin1Char(' '));
    registerProgram(kDisconnectKey, quoted(PIVANE_ARGS_PROBE) + QLatin1Char(' ') +
                                        quoted(m_dir.filePath(QStringLiteral("disconnect"))) +
                                        QLatin1Char(' '));
    RunAutoStart(1, QStringLiteral("Ann Lee"));
    EXPECT_EQ(received(m_dir.filePath(QStringLiteral("connect"))), QStringList{"Ann Lee"});
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("disconnect"))));

    RunAutoStart(2, QStringLiteral("Ann Lee"));
    EXPECT_EQ(received(m_dir.filePath(QStringLiteral("disconnect"))), QStringList{"Ann Lee"});

    // Left over from the type 1 run; once it is gone, its return would show that type 0 or 3 had
    // run the connect program.
    QFile::remove(m_dir.filePath(QStringLiteral("connect")));
    RunAutoStart(0, QStringLiteral("Ann Lee"));
    RunAutoStart(3, QStringLiteral("Ann Lee"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("connect"))));
}

// The owner's name comes from the handheld: whatever it holds arrives as one
// argument, and nothing in it runs.
TEST_F(RunAutoStartTest, AnOwnerNameWithShellCharactersIsPassedExactlyAndRunsNothing) {
    const QString marker = m_dir.filePath(QStringLiteral("marker"));
    // The first name tries to close a double quote, the second a single one, and the third uses
    // substitution, a pipe, a redirection and a wildcard, each aimed at creating the marker file.
    // The last one shows that outer blanks are kept.
    const QString names[] = {
        QStringLiteral("John\"; touch %1; echo \"").arg(marker),
        QStringLiteral("Smith' && touch %1 && echo '").arg(marker),
        QStringLiteral("$(touch %1) `touch %1` | > %1 *").arg(marker),
        QStringLiteral("  leading and trailing  "),
    };
    // A program in a folder with a blank, the name as a word of its own and
    // glued to the last word.
    const QString folder = m_dir.filePath(QStringLiteral("my tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString probe = QDir(folder).filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PIVANE_ARGS_PROBE), probe));
    const QString out = m_dir.filePath(QStringLiteral("args"));
    for (const QString& tail : {QStringLiteral(" "), QStringLiteral(" --user=")}) {
        registerProgram(kConnectKey, quoted(probe) + QLatin1Char(' ') + quoted(out) + tail);
        for (const QString& name : names) {
            // A leftover file would show the previous name's arguments instead of the fact that
            // nothing ran.
            QFile::remove(out);
            RunAutoStart(1, name);
            // For the tail " " the trimmed part is empty and the bare name is expected; for "
            // --user=" the name follows the equals sign directly, even when it begins with blanks.
            EXPECT_EQ(received(out), QStringList{tail.trimmed() + name});
            EXPECT_FALSE(QFile::exists(marker)) << name.toStdString();
        }
    }
}

TEST_F(RunAutoStartTest, AProgramThatDoesNotEndIsStoppedAndAMissingOneIsIgnored) {
    registerProgram(kConnectKey, QStringLiteral("/bin/sh -c \"exec sleep 600\""));
    RunAutoStart(1, QStringLiteral("John"), 300ms); // returns: the wait is bounded

    // There is no result to check from here on: returning normally is the whole expectation, first
    // for a path that does not exist, then for an empty command, which splits into no words.
    registerProgram(kConnectKey, m_dir.filePath(QStringLiteral("not-there")));
    RunAutoStart(1, QStringLiteral("John"));
    registerProgram(kConnectKey, QString());
    RunAutoStart(1, QStringLiteral("John"));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // These tests show no window, so the core application object is enough.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
