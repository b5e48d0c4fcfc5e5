#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace platform::process;
using namespace std::chrono_literals;

namespace {

const QString kProbe = QStringLiteral(KAVRI_PROCESS_PROBE);

// The probe's record: its working folder, then its arguments.
QStringList readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    data.chop(1); // the last NUL
    QStringList fields;
    for (const QByteArray& field : data.split('\0'))
        fields << QString::fromUtf8(field);
    return fields;
}

// A detached program reports nothing back; wait for its file (generously, so a
// slow machine does not fail the test).
bool waitForFile(const QString& path) {
    for (int i = 0; i < 1000 && !QFile::exists(path); ++i)
        QThread::msleep(10);
    return QFile::exists(path);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Texts a shell would expand, split or run; each must arrive as it is.
const QStringList kAwkwardArguments{
    QStringLiteral("John Smith"),
    QStringLiteral("O'Brien \"Jr\""),
    QStringLiteral("$(touch pwned) `touch pwned`; rm -rf x && echo | cat"),
    QStringLiteral("*.* ?~ $HOME %USERNAME% > out < in"),
    QStringLiteral("Müller ✓"),
    QString(),
};

TEST_F(ProcessTest, ADetachedProgramGetsItsFolderAndArgumentsExactly) {
    const QString folder = path(QStringLiteral("work folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = path(QStringLiteral("record"));

    const StartResult started = startDetached(
        kProbe, QStringList{QStringLiteral("record"), record} + kAwkwardArguments, folder);
    ASSERT_TRUE(started) << started.error.toStdString();
    EXPECT_GT(started.pid, 0);
    ASSERT_TRUE(waitForFile(record));

    EXPECT_EQ(readRecord(record), QStringList{QDir(folder).canonicalPath()} + kAwkwardArguments);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

TEST_F(ProcessTest, ARunProgramGetsItsFolderAndArgumentsExactly) {
    const QString record = path(QStringLiteral("record"));
    const RunResult run =
        runAndWait(kProbe, QStringList{QStringLiteral("record"), record} + kAwkwardArguments,
                   m_dir.path(), 30s);
    ASSERT_EQ(run.status, RunStatus::Finished) << run.error.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readRecord(record),
              QStringList{QDir(m_dir.path()).canonicalPath()} + kAwkwardArguments);
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreReported) {
    QFile plain(path(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        const char* why;
        QString program;
        QString folder;
    } cases[] = {
        {"missing file", path(QStringLiteral("no-such-program")), QString()},
        {"missing on PATH", QStringLiteral("kavri-no-such-program-anywhere"), QString()},
        {"a folder", m_dir.path(), QString()},
        {"not executable", plain.fileName(), QString()},
        {"empty name", QString(), QString()},
        {"missing working folder", kProbe, path(QStringLiteral("no-such-folder"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const StartResult started =
            startDetached(c.program, {QStringLiteral("exit"), "0"}, c.folder);
        EXPECT_FALSE(started);
        EXPECT_FALSE(started.error.isEmpty());

        const RunResult run = runAndWait(c.program, {QStringLiteral("exit"), "0"}, c.folder, 10s);
        EXPECT_EQ(run.status, RunStatus::FailedToStart);
        EXPECT_FALSE(run.error.isEmpty());
    }
}

TEST_F(ProcessTest, RunAndWaitReturnsTheExitCode) {
    for (const int code : {0, 1, 7, 255}) {
        const RunResult run =
            runAndWait(kProbe, {QStringLiteral("exit"), QString::number(code)}, {}, 30s);
        EXPECT_EQ(run.status, RunStatus::Finished);
        EXPECT_EQ(run.exitCode, code);
    }
}

TEST_F(ProcessTest, RunAndWaitStopsAProgramThatOutlastsItsTimeout) {
    const RunResult run = runAndWait(kProbe, {QStringLiteral("sleep"), "60000"}, {}, 200ms);
    EXPECT_EQ(run.status, RunStatus::TimedOut);
    EXPECT_FALSE(run.error.isEmpty());
}

TEST_F(ProcessTest, OpeningAMissingDocumentFailsWithoutStartingAnything) {
    EXPECT_FALSE(openDocument(path(QStringLiteral("missing manual.pdf"))));
}

// Which programs the desktop has for a document's type, from desktop entries
// and mimeapps.list in XDG folders of the test's own; nothing is started.
TEST_F(ProcessTest, AViewerExistsOnlyWhereAnInstalledProgramOpensTheDocumentsType) {
    struct File {
        const char* where; // below the test folder
        const char* text;
    };
    const auto entry = [](const char* mime, const char* extra = "") {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n"
                              "MimeType=%1;\n%2")
            .arg(QString::fromLatin1(mime), QString::fromLatin1(extra));
    };
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QString>> files;
        bool pdf;
        bool text;
    } cases[] = {
        {"nothing installed", {}, false, false},
        {"a PDF viewer of the user's",
         {{"home/applications/viewer.desktop", entry("application/pdf")}},
         true,
         false},
        {"a system one in a vendor folder",
         {{"system/applications/kde/okular.desktop", entry("application/x-pdf")}},
         true,
         false},
        {"a text editor only",
         {{"system/applications/vim.desktop", entry("text/plain")}},
         false,
         true},
        {"a deleted entry",
         {{"home/applications/viewer.desktop", entry("application/pdf", "Hidden=true\n")}},
         false,
         false},
        {"an entry not shown in menus still opens files",
         {{"home/applications/viewer.desktop", entry("application/pdf", "NoDisplay=true\n")}},
         true,
         false},
        {"an association the user added",
         {{"home/applications/browser.desktop", entry("text/html")},
          {"config/mimeapps.list",
           QStringLiteral("[Added Associations]\napplication/pdf=browser.desktop;\n")}},
         true,
         false},
        {"an association to a program that is gone",
         {{"config/mimeapps.list",
           QStringLiteral("[Default Applications]\napplication/pdf=evince.desktop\n")}},
         false,
         false},
    };
    const QString pdf = path(QStringLiteral("manual.pdf"));
    const QString text = path(QStringLiteral("readme.txt"));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Read me.\n");
    }
    const char* const variables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                     "XDG_CONFIG_DIRS"};
    // The desktop's MIME database is found through the same folders; it is
    // kept, without the applications beside it.
    const QString mime =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                               QStandardPaths::LocateDirectory);
    ASSERT_FALSE(mime.isEmpty()) << "no MIME database (shared-mime-info)";
    std::vector<std::optional<QByteArray>> saved;
    for (const char* variable : variables)
        saved.push_back(qEnvironmentVariableIsSet(variable)
                            ? std::optional<QByteArray>(qgetenv(variable))
                            : std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir desktop;
        ASSERT_TRUE(desktop.isValid());
        for (const char* folder : {"home/applications", "system/applications", "config", "etc"})
            QDir(desktop.path()).mkpath(QString::fromLatin1(folder));
        for (const auto& [where, content] : c.files) {
            const QString file = desktop.filePath(QString::fromLatin1(where));
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content.toUtf8());
        }
        qputenv("XDG_DATA_HOME", desktop.filePath(QStringLiteral("home")).toUtf8());
        QDir(desktop.path()).mkpath(QStringLiteral("shared"));
        ASSERT_TRUE(QFile::link(mime, desktop.filePath(QStringLiteral("shared/mime"))));
        qputenv("XDG_DATA_DIRS", (desktop.filePath(QStringLiteral("system")) + QLatin1Char(':') +
                                  desktop.filePath(QStringLiteral("shared")))
                                     .toUtf8());
        qputenv("XDG_CONFIG_HOME", desktop.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", desktop.filePath(QStringLiteral("etc")).toUtf8());
        EXPECT_EQ(documentViewerExists(pdf), c.pdf);
        EXPECT_EQ(documentViewerExists(text), c.text);
        if (!c.pdf) {
            EXPECT_FALSE(openDocument(pdf)) << "handed to a desktop without a viewer";
        }
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(variables[i], *saved[i]);
        else
            qunsetenv(variables[i]);
    }
}

} // namespace
