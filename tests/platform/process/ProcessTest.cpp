/*
 * Tests starting programs, waiting for them and handing documents to the desktop, using real child
 * processes instead of mocks. One child is the probe program, which writes down the folder and
 * arguments it got. The other is a shell script named xdg-open that a test writes into its own
 * folder and makes the sole program on PATH. Document tests call onlyOpenerOnPath() first, since
 * it creates the folder writeOpener() writes to, and then openersEnded() before they look at what
 * was reported. The temporary folder and the saved PATH belong to the fixture, so each test starts
 * afresh.
 */
#include "platform/process/Process.h"

#include "tests/ScopedDesktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace platform::process;
using namespace std::chrono_literals;
using kavritest::ScopedDesktop;

namespace {

// The macro has to expand to a string literal, since QStringLiteral builds the string at compile
// time.
const QString kProbe = QStringLiteral(KAVRI_PROCESS_PROBE);

// The probe's record: its working folder, then its arguments.
QStringList readRecord(const QString& path) {
    // A file that cannot be opened gives an empty list. That cannot pass for a good record, which
    // has at least the working folder in it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // Each field ends with a NUL, so splitting the raw data would add an empty field at the end.
    // Just one byte goes: when the last argument is empty the data ends in two NULs, and the one
    // that stays still yields that empty argument.
    data.chop(1); // the last NUL
    QStringList fields;
    for (const QByteArray& field : data.split('\0'))
        fields << QString::fromUtf8(field);
    return fields;
}

// A detached program reports nothing back; wait for its file (generously, so a
// slow machine does not fail the test).
bool waitForFile(const QString& path) {
    // 1000 turns of 10 ms make about ten seconds at most. Existence is enough to wait for, because
    // the probe renames its finished record into place.
    for (int i = 0; i < 1000 && !QFile::exists(path); ++i)
        QThread::msleep(10);
    // Looks once more, because the loop can run out of turns right after a sleep in which the file
    // appeared.
    return QFile::exists(path);
}

// Gives each test a temporary folder and, for the tests that open documents, a replaced PATH that
// is put back afterwards. GoogleTest builds a new fixture object per test, so files and openers do
// not carry over from one test to the next.
class ProcessTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests need not check the
    // folder themselves.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override {
        // Set only if onlyOpenerOnPath() ran. TearDown also runs after a failed ASSERT, so a test
        // that stops early does not leave its PATH to the next one.
        if (m_oldPath)
            qputenv("PATH", *m_oldPath);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Opening documents: a GUI application, and a PATH that holds nothing but
    // the folder where writeOpener() puts the desktop's opener.
    QString onlyOpenerOnPath() {
        // QGuiApplication takes argc by reference and needs argc and argv for as long as it lives.
        // It outlives this call, so they are static.
        static int argc = 1;
        static char name[] = "ProcessTest";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process; a later test in the same process finds
        // this one and uses it again.
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
        QDir().mkpath(bin());
        // Saved before the change, and meant to be called once per test: a second call would save
        // the replaced PATH as the old one.
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", bin().toLocal8Bit());
        return bin();
    }
    QString bin() const { return path(QStringLiteral("bin")); }
    // The desktop's opener, as the test makes it: it records what it was
    // given, waits for `go` when told to, then ends with `status`.
    void writeOpener(int status, bool waits = false) const {
        // Truncating lets a test write a new opener over the last one, with another exit status.
        QFile file(bin() + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The two-argument arg() fills %1 and %2 in one pass, and the second call then fills %3;
        // the %s for printf is no place marker and stays. With status 3 and no waiting, the script
        // writes its argument to `given`, prints the message to stderr and exits with 3. The
        // message is printed for status 0 too, so output on stderr alone must not count as a
        // failure.
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1/given'\n%2"
                           "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                           "exit %3\n")
                .arg(bin(), waits ? QStringLiteral("while [ ! -e '%1/go' ]; do sleep 0.05; done\n")
                                        .arg(bin())
                                  : QString())
                .arg(status)
                .toUtf8());
        // Closing flushes the script, so it is whole before anything can run it.
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    // Runs the event loop between checks, so that what is delivered through it can arrive while
    // the test waits. It gives up after 60 seconds, and the last query then makes the result
    // false.
    static bool openersEnded() {
        const QDeadlineTimer deadline(60000);
        while (openersRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return !openersRunning();
    }

    // Removed with all it holds when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Empty means PATH was not touched, which differs from a saved PATH that was itself empty.
    std::optional<QByteArray> m_oldPath;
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

// The call returns while the program may still be running, so the test checks the start first and
// then waits for the record. The folder's name has a space in it to show that the path is not
// split either.
TEST_F(ProcessTest, ADetachedProgramGetsItsFolderAndArgumentsExactly) {
    const QString folder = path(QStringLiteral("work folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = path(QStringLiteral("record"));

    const StartResult started = startDetached(
        kProbe, QStringList{QStringLiteral("record"), record} + kAwkwardArguments, folder);
    ASSERT_TRUE(started) << started.error.toStdString();
    EXPECT_GT(started.pid, 0);
    ASSERT_TRUE(waitForFile(record));

    // The probe reports what getcwd gives, a path with symbolic links resolved, so the expected
    // folder must be resolved too. A temporary folder may lie behind a link.
    EXPECT_EQ(readRecord(record), QStringList{QDir(folder).canonicalPath()} + kAwkwardArguments);
    // A shell that ran the `touch pwned` in the arguments would leave this file in its working
    // folder; the test's own folder is checked as well.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

// The same check for the call that waits. The program has ended when runAndWait returns, so its
// record is read at once; the 30 seconds are a limit, not a delay.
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
    // Each row has one reason not to start. The last uses the working probe, so that only the
    // folder can be at fault; the other rows leave the folder empty.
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
        // Even a detached start has to report the failure in its return value. The arguments would
        // make the probe end at once with 0, should it start after all.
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
    // 255 is the highest code a POSIX exit status can carry. A code other than 0 is still a
    // finished run, not a failed one.
    for (const int code : {0, 1, 7, 255}) {
        const RunResult run =
            runAndWait(kProbe, {QStringLiteral("exit"), QString::number(code)}, {}, 30s);
        EXPECT_EQ(run.status, RunStatus::Finished);
        EXPECT_EQ(run.exitCode, code);
    }
}

TEST_F(ProcessTest, RunAndWaitStopsAProgramThatOutlastsItsTimeout) {
    // The probe would sleep for a minute, 300 times the limit, so even on a slow machine it cannot
    // end in time by itself.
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
    const auto entry = [](const char* mime, const char* extra = "") {
        return ScopedDesktop::entry(mime, extra);
    };
    // `files` pairs a path under the test's home, config or system folder with the file's content;
    // `pdf` and `text` are the answers expected for the two documents. Hidden=true in a desktop
    // entry means it counts as deleted, while NoDisplay=true only keeps it out of menus. The
    // browser row shows that a program declared for text/html serves PDF files once the user adds
    // the association, yet does not serve plain text.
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
        // The name and the first bytes both say PDF, so the type is the same whichever of them
        // decides it.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Read me.\n");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each turn, so that one row's entries cannot answer for the next.
        const ScopedDesktop desktop(c.files);
        ASSERT_TRUE(desktop.hasMime()) << "no MIME database (shared-mime-info)";
        EXPECT_EQ(documentViewerExists(pdf), c.pdf);
        EXPECT_EQ(documentViewerExists(text), c.text);
        // Opening is tried only where no viewer is expected; in the other rows it could start a
        // real program.
        if (!c.pdf) {
            EXPECT_FALSE(openDocument(pdf)) << "handed to a desktop without a viewer";
        }
    }
}

// What stands in the way of opening a document is said: no program for its
// type, no opener, or an opener that started and then could not open it
// (told once it ends, unless the window that asked is gone).
TEST_F(ProcessTest, AnOpenerThatCannotOpenTheDocumentIsHeardOf) {
    const QString text = path(QStringLiteral("readme.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Read me.\n");
    }
    // Has to come before the first opener is written, because it creates the folder the script
    // goes into.
    const QString bin = onlyOpenerOnPath();
    const auto opener = [this](int status, bool waits = false) { writeOpener(status, waits); };
    const auto ended = [] { return openersEnded(); };

    {
        // The opener here would succeed, so both refusals must come from checks made before it is
        // used. The block ends this empty desktop before the next one is set up.
        const ScopedDesktop nothing;
        opener(0);
        // The missing file is named first, although no program for its type is installed either.
        EXPECT_EQ(openDocumentChecked(path(QStringLiteral("gone.txt")), nullptr, {}).reason,
                  QStringLiteral("no such file"));
        EXPECT_EQ(openDocumentChecked(text, nullptr, {}).reason,
                  QStringLiteral("no program that shows files of its type (plain text "
                                 "document, text/plain) is installed on this desktop"));
        // The opener records its argument before anything else, so no `given` file means it was
        // not run.
        EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/given")));
    }
    const ScopedDesktop desktop(
        {{"system/applications/vim.desktop", ScopedDesktop::entry("text/plain")}});
    QStringList heard;
    // Collects the reasons that arrive after the call has returned. It holds `heard` by reference,
    // so the list must outlive the openers.
    const auto hear = [&heard](const OpenProblem& problem) { heard << problem.reason; };

    opener(0);
    // An empty result says only that nothing was wrong up to the start. With status 0 nothing may
    // follow later, though the script wrote to stderr.
    EXPECT_TRUE(openDocumentChecked(text, nullptr, hear).isEmpty());
    ASSERT_TRUE(ended());
    EXPECT_TRUE(heard.isEmpty());
    QFile given(bin + QStringLiteral("/given"));
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(given.readAll()), text);

    opener(3);
    // The start succeeds again, so the returned problem is empty; status 3 becomes known when the
    // script ends and reaches `hear`. The list must hold exactly one reason, with the script's
    // message quoted in it.
    EXPECT_TRUE(openDocumentChecked(text, nullptr, hear).isEmpty());
    ASSERT_TRUE(ended());
    EXPECT_EQ(
        heard,
        QStringList{
            QStringLiteral("the desktop's opener %1/xdg-open could not open it: no program is set "
                           "up for the file's type, or one it needs is missing (\"xdg-open: no "
                           "method available for opening '%2'\")")
                .arg(bin, text)});

    // The window that asked is gone by the time the opener gives up.
    heard.clear();
    // This opener loops until the `go` file exists, which ensures the window is destroyed while it
    // still runs.
    opener(4, true);
    {
        QObject window;
        EXPECT_TRUE(openDocumentChecked(text, &window, hear).isEmpty());
    }
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. The script then ends with 4, a failure that would be heard if the window were
    // still there.
    QFile(bin + QStringLiteral("/go")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(heard.isEmpty());

    // No opener at all.
    QFile::remove(bin + QStringLiteral("/xdg-open"));
    // A missing opener is known before anything starts, so it comes back from the call itself and
    // not through `hear`.
    EXPECT_EQ(openDocumentChecked(text, nullptr, hear).reason,
              QStringLiteral("the desktop has no opener to hand it to its program: xdg-open is "
                             "not installed"));
}

// What is missing for a document to open is told apart, so the user hears
// what to install: the opener, a program for the document's type, or both.
// An opener that ends finding nothing set up for the type counts as the
// latter; a program that started and failed is nothing an installation mends.
TEST_F(ProcessTest, WhatIsMissingToOpenADocumentIsToldWithWhatToInstall) {
    const QString pdf = path(QStringLiteral("manual.pdf"));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }
    onlyOpenerOnPath();
    // No exit status can be negative, so -1 cannot be mistaken for one.
    constexpr int kNoOpener = -1;
    const QString opener = QStringLiteral("xdg-utils (the desktop's opener, xdg-open)");
    // The first two fields set the scene and the rest are expected. In the row with status 3 a
    // viewer is installed, yet noViewer is expected, because the opener's verdict counts. Status 4
    // is a problem as well, but neither flag is set and there is nothing to install.
    const struct {
        const char* name;
        bool viewer;
        int openerStatus; // kNoOpener: none on the PATH
        bool noViewer;
        bool noOpener;
        QString install;
    } cases[] = {
        {"both there", true, 0, false, false, {}},
        {"no opener", true, kNoOpener, false, true, "Install " + opener},
        {"no program for PDF files", false, 0, true, false, "Install a PDF viewer"},
        {"neither", false, kNoOpener, true, true, "Install " + opener + " and a PDF viewer"},
        {"the opener finds nothing set up for PDF files", true, 3, true, false,
         "Install a PDF viewer"},
        {"the program the opener started fails", true, 4, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedDesktop desktop(c.viewer ? std::vector<std::pair<const char*, QString>>{{
                                                   "system/applications/viewer.desktop",
                                                   ScopedDesktop::entry("application/pdf"),
                                               }}
                                             : std::vector<std::pair<const char*, QString>>{});
        // An opener from an earlier row may still be in the folder, so a row without one has to
        // delete it.
        if (c.openerStatus == kNoOpener)
            QFile::remove(bin() + QStringLiteral("/xdg-open"));
        else
            writeOpener(c.openerStatus);
        // A problem can come back at once, in `now`, or from the callback, in `later`, but not by
        // both ways.
        std::optional<OpenProblem> later;
        const OpenProblem now =
            openDocumentChecked(pdf, nullptr, [&later](const OpenProblem& p) { later = p; });
        // Must come before `later` is read, and before it goes out of scope, since the callback
        // writes to it by reference.
        ASSERT_TRUE(openersEnded());
        ASSERT_FALSE(!now.isEmpty() && later) << "told twice";
        const OpenProblem told = later.value_or(now);
        EXPECT_EQ(told.isEmpty(), c.viewer && c.openerStatus == 0) << told.reason.toStdString();
        EXPECT_EQ(told.noViewer, c.noViewer) << told.reason.toStdString();
        EXPECT_EQ(told.noOpener, c.noOpener) << told.reason.toStdString();
        // The reason names xdg-open where the opener is missing or ended with a failure. With
        // status 0 and no viewer, the program for the type is the only thing to name.
        EXPECT_EQ(told.reason.contains(QStringLiteral("xdg-open")), c.openerStatus != 0)
            << told.reason.toStdString();
        EXPECT_EQ(whatToInstall(told, QStringLiteral("a PDF viewer")), c.install);
    }
}

} // namespace
