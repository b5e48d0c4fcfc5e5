// The installation queue over a real Acc folder: the list always shows the
// files the next session installs, one per name.

#include "dock/handfitter/InstallQueueDlg.h"

#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "tests/dock/DockFixture.h"
#include "tests/dock/ReadOnlyPath.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using namespace docktest;
using platform::ui::Button;

// Drives the queue dialog over a program folder on disk, in which user folder 1 keeps its queue in
// Acc. A chooser and a prompter with answers laid ready play the user, so a case sets the answers
// first and then calls the command that asks for them. Afterwards it compares the dialog's list,
// the files really in the folder and the text of the last box. Further cases make writing or
// deleting fail, put links in the way, or let another program hold the user's folder, and check
// that list and folder still agree.
class InstallQueueTest : public DockTest {
protected:
    void SetUp() override {
        DockTest::SetUp();
        ASSERT_TRUE(m_source.isValid());
    }
    // A file to choose, outside the program folder.
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = m_source.filePath(name);
        // EXPECT, since ASSERT returns without a value and can't stand in a function that gives
        // one back.
        EXPECT_TRUE(platform::files::writeFile(path, bytes));
        return path;
    }
    // Puts a file into the queue past the dialog, as another program would. A dialog that is
    // already open doesn't learn of it from here, so the cases queue first and then call
    // OnInitDialog.
    void queue(const QString& name, const QByteArray& bytes = "queued") {
        ASSERT_TRUE(platform::files::writeFile(file(QStringLiteral("1/Acc/") + name), bytes));
    }
    // Sorted by character code, capitals first: Chess.app comes before a.app. Hidden files and
    // dangling links are left out.
    QStringList accFiles() const { return QDir(file("1/Acc")).entryList(QDir::Files, QDir::Name); }
    void add(const QString& path) {
        // The answer must be ready before OnAdd, which asks the chooser while it runs.
        m_chooser.answer(path);
        m_dlg.OnAdd();
    }

    // The last box: the program's text first, then what was not copied,
    // where to, and why.
    void expectCannotCopy(const QString& source, const QString& target, const QString& reason) {
        // Stops here when no box was shown, because back() on an empty list is undefined.
        ASSERT_FALSE(m_prompter.asked().empty());
        EXPECT_EQ(m_prompter.asked().back().text.toStdString(),
                  (CInstallQueueDlg::kCannotCopy +
                   QStringLiteral("\n\n%1 was not copied to %2: %3.").arg(source, target, reason))
                      .toStdString());
    }

    QTemporaryDir m_source;
    // Built before SetUp runs, when the queue is still empty; the list is filled by OnInitDialog.
    // The base class is constructed first, so root() and the two helpers can be used here. The
    // user's folder is given in its stored form, with a backslash at the end.
    CInstallQueueDlg m_dlg{root(), QStringLiteral("1\\"), m_prompter, m_chooser};
};

TEST_F(InstallQueueTest, ListsTheWaitingApplicationsAndDatabasesOnly) {
    // Of these seven, two are listed: the extension counts in either letter case, and it is the
    // last one that counts, so d.app.err is out.
    for (const char* name : {"b.app", "A.KVB", "c.apo", "d.app.err", "e.kvo", "f.kvx", "g.txt"})
        queue(QString::fromLatin1(name));
    // A folder whose name fits must not be taken for a package.
    ASSERT_TRUE(QDir(file("1/Acc")).mkdir(QStringLiteral("folder.app")));
    m_dlg.OnInitDialog();
    EXPECT_EQ(m_dlg.Entries(), (QStringList{QStringLiteral("A.KVB"), QStringLiteral("b.app")}));
    EXPECT_EQ(m_dlg.Selected(), 0);
}

TEST_F(InstallQueueTest, AddCopiesTheFileInAndListsIt) {
    queue(QStringLiteral("m.app"));
    m_dlg.OnInitDialog();
    add(source(QStringLiteral("Chess.app"), "chess"));
    ASSERT_EQ(m_chooser.asked().size(), 1u);
    EXPECT_EQ(m_chooser.asked()[0].filter, CInstallQueueDlg::kFilter);
    EXPECT_EQ(m_chooser.asked()[0].initialFile, QStringLiteral("*.app"));
    EXPECT_EQ(m_dlg.Entries(), (QStringList{QStringLiteral("Chess.app"), QStringLiteral("m.app")}));
    // Chess.app sorts before m.app, so index 0 is now the new file.
    EXPECT_EQ(m_dlg.Selected(), 0);
    EXPECT_EQ(platform::files::readFile(file("1/Acc/Chess.app")), QByteArray("chess"));
}

// The twin in another letter case replaces the queued copy under the name
// the list shows, once the user says so; one file, one entry. Twins left by
// another program go too.
TEST_F(InstallQueueTest, AnOtherCaseTwinReplacesTheQueuedFileWhenTheUserSaysSo) {
    // Two files whose names differ in case alone, which a case-sensitive file system allows.
    queue(QStringLiteral("Tools.kvb"), "old tools");
    queue(QStringLiteral("TOOLS.KVB"), "older tools");
    m_dlg.OnInitDialog();
    add(source(QStringLiteral("Chess.app"), "first"));
    EXPECT_TRUE(m_prompter.asked().empty()) << "a new name is not asked about";
    m_prompter.answer(Button::No);
    add(source(QStringLiteral("CHESS.APP"), "second"));
    // The question names the file as the user chose it, although the queued one is spelled
    // Chess.app and keeps that spelling after a Yes.
    EXPECT_EQ(m_prompter.asked().back().text,
              CInstallQueueDlg::kReplaceQuestion.arg(QStringLiteral("CHESS.APP")));
    EXPECT_EQ(m_prompter.asked().back().caption, CInstallQueueDlg::kCaption);
    EXPECT_EQ(platform::files::readFile(file("1/Acc/Chess.app")), QByteArray("first"))
        << "No keeps the queued file";
    m_prompter.answer(Button::Yes);
    add(source(QStringLiteral("CHESS.APP"), "second"));
    m_prompter.answer(Button::Yes);
    add(source(QStringLiteral("tools.Kvb"), "new tools"));

    // One file per name, under the spelling the list shows.
    const QStringList files = accFiles();
    // The size is asserted because the lines below index both names.
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_EQ(files[0], QStringLiteral("Chess.app"));
    // Either of the two old spellings may be the one that stayed, so the case is ignored here; the
    // next check ties the list to the spelling on disk.
    EXPECT_EQ(files[1].toLower(), QStringLiteral("tools.kvb"));
    EXPECT_EQ(m_dlg.Entries(), files);
    EXPECT_EQ(platform::files::readFile(file("1/Acc/Chess.app")), QByteArray("second"));
    EXPECT_EQ(platform::files::readFile(file(QStringLiteral("1/Acc/") + files[1])),
              QByteArray("new tools"));
}

// A link left in the queue where a package goes is replaced by the package;
// what it points to, outside the program folder, is never written. A queue
// folder that is itself a link to another place is not written at all.
TEST_F(InstallQueueTest, ALinkInTheQueueIsReplacedNeverWrittenThrough) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("Chess.app"));
    ASSERT_TRUE(platform::files::writeFile(precious, "precious"));
    ASSERT_TRUE(QFile::link(precious, file("1/Acc/Chess.app")));
    // This link points to a file that doesn't exist. It isn't listed, yet a plain write to its
    // name would follow it and create none.app outside.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("none.app")), file("1/Acc/Maze.app")));
    m_dlg.OnInitDialog();
    ASSERT_EQ(m_dlg.Entries(), QStringList{QStringLiteral("Chess.app")});
    // One Yes, for the listed Chess.app. Maze.app is not in the list, and no answer is laid ready
    // for it.
    m_prompter.answer(Button::Yes);
    add(source(QStringLiteral("Chess.app"), "chess"));
    add(source(QStringLiteral("Maze.app"), "maze"));
    for (const char* name : {"Chess.app", "Maze.app"})
        EXPECT_FALSE(QFileInfo(file(QStringLiteral("1/Acc/") + QLatin1String(name))).isSymLink())
            << name;
    EXPECT_EQ(platform::files::readFile(file("1/Acc/Chess.app")), QByteArray("chess"));
    EXPECT_EQ(platform::files::readFile(precious), QByteArray("precious"));
    // A none.app here would show that the copy went through the dangling link.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("Chess.app")});

    // The second half: the real folder has to go first, so that a link can take its name.
    ASSERT_TRUE(QDir(file("1/Acc")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), file("1/Acc")));
    CInstallQueueDlg dlg(root(), QStringLiteral("1\\"), m_prompter, m_chooser);
    dlg.OnInitDialog();
    m_prompter.answer(Button::Ok);
    m_chooser.answer(source(QStringLiteral("Other.app"), "other"));
    dlg.OnAdd();
    // The target named is the folder, not a file in it, because the queue as a whole is refused
    // before a place for the file is chosen.
    expectCannotCopy(m_source.filePath(QStringLiteral("Other.app")), file("1/Acc"),
                     QStringLiteral("that folder leads outside the program folder ") + root());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("Chess.app")});
}

// A replacement that fails while written (a full disk, a write error) leaves
// the queued file as it was, a link as a link, and no part of the new file.
TEST_F(InstallQueueTest, AReplacementThatFailsKeepsTheQueuedFile) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("Maze.app"));
    ASSERT_TRUE(platform::files::writeFile(precious, "precious"));
    queue(QStringLiteral("Chess.app"), "first");
    ASSERT_TRUE(QFile::link(precious, file("1/Acc/Maze.app")));
    m_dlg.OnInitDialog();
    const QStringList listed = m_dlg.Entries();
    // Counts hidden and system entries too, so a leftover temporary file or a dangling link shows
    // up, which accFiles would miss.
    const auto everything = [this] {
        return QDir(file("1/Acc"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList present = everything();

    for (const int error : {ENOSPC, EIO}) {
        // The function is asked with the path about to be written; an error number makes that
        // write fail and 0 lets it go on. Limiting it to the queue lets source() still write its
        // files while the fault is in force.
        platform::files::ScopedWriteFault fault([error](const QString& path) {
            return path.contains(QStringLiteral("/1/Acc/")) ? error : 0;
        });
        // The three ways to meet a queued file: the same name, a twin in another letter case, and
        // a link.
        for (const char* name : {"Chess.app", "CHESS.APP", "Maze.app"}) {
            SCOPED_TRACE(::testing::Message() << name << " " << error);
            // Two boxes come up, in this order: the question whether to replace, then the report
            // of the failure.
            m_prompter.answer(Button::Yes).answer(Button::Ok);
            add(source(QString::fromLatin1(name), "second"));
            // For CHESS.APP the target reads Chess.app, since the copy goes to the queued
            // spelling.
            expectCannotCopy(
                m_source.filePath(QString::fromLatin1(name)),
                file(QString::fromLatin1(std::strcmp(name, "Maze.app") == 0 ? "1/Acc/Maze.app"
                                                                            : "1/Acc/Chess.app")),
                error == ENOSPC ? QStringLiteral("disk full")
                                : QStringLiteral("input/output error"));
            EXPECT_EQ(everything(), present);
            EXPECT_EQ(m_dlg.Entries(), listed);
            EXPECT_EQ(platform::files::readFile(file("1/Acc/Chess.app")), QByteArray("first"));
            // The link must still be a link: removing it before the new file is complete would
            // lose it when the write fails.
            EXPECT_TRUE(QFileInfo(file("1/Acc/Maze.app")).isSymLink());
            EXPECT_EQ(platform::files::readFile(precious), QByteArray("precious"));
        }
    }
}

TEST_F(InstallQueueTest, AFileTheSessionWouldNotInstallIsRefused) {
    m_dlg.OnInitDialog();
    m_prompter.answer(Button::Ok);
    add(source(QStringLiteral("notes.txt"), "text"));
    EXPECT_EQ(m_prompter.asked().back().text, CInstallQueueDlg::kNotInstallable);
    EXPECT_TRUE(m_dlg.Entries().isEmpty());
    // The folder is checked as well as the list, because a copied notes.txt would not be listed
    // anyway.
    EXPECT_TRUE(accFiles().isEmpty());
}

// A copy that fails is reported and not listed; the files there stay.
TEST_F(InstallQueueTest, AFailedCopyIsReportedAndNotListed) {
    queue(QStringLiteral("keep.app"), "keep");
    m_dlg.OnInitDialog();
    // A folder in the way of the name: no copy can land.
    ASSERT_TRUE(QDir(file("1/Acc")).mkdir(QStringLiteral("Busy.app")));
    m_prompter.answer(Button::Ok);
    add(source(QStringLiteral("Busy.app"), "busy"));
    expectCannotCopy(m_source.filePath(QStringLiteral("Busy.app")), file("1/Acc/Busy.app"),
                     QStringLiteral("a folder of that name is in the way"));

    {
        // Read-only until the end of this block. Where that can't be done, ok() is false and the
        // rest is skipped, as the copy would then succeed.
        const ReadOnlyPath readOnly(file("1/Acc"));
        if (!readOnly.ok())
            GTEST_SKIP() << "cannot make a folder read-only here";
        m_prompter.answer(Button::Ok);
        add(source(QStringLiteral("Chess.app"), "chess"));
        // Just the start is compared; the reason after the colon is left open here.
        EXPECT_TRUE(m_prompter.asked().back().text.startsWith(
            CInstallQueueDlg::kCannotCopy + QStringLiteral("\n\n") +
            m_source.filePath(QStringLiteral("Chess.app")) + QStringLiteral(" was not copied to ") +
            file("1/Acc/Chess.app") + QStringLiteral(": ")))
            << m_prompter.asked().back().text.toStdString();
    }
    EXPECT_EQ(m_dlg.Entries(), QStringList{QStringLiteral("keep.app")});
    EXPECT_EQ(accFiles(), QStringList{QStringLiteral("keep.app")});
}

TEST_F(InstallQueueTest, AFailedDeleteIsReportedAndTheEntryKept) {
    queue(QStringLiteral("a.app"));
    queue(QStringLiteral("b.app"));
    queue(QStringLiteral("c.kvb"));
    m_dlg.OnInitDialog();
    {
        // Deleting needs write permission on the folder, not on the file, so for an ordinary user
        // the folder is made read-only. Root isn't stopped by that, so for root the one file b.app
        // is protected instead.
        const ReadOnlyPath readOnly(geteuid() == 0 ? file("1/Acc/b.app") : file("1/Acc"));
        if (!readOnly.ok())
            GTEST_SKIP() << "cannot make a file undeletable here";
        m_dlg.Select(1);
        m_prompter.answer(Button::Ok);
        m_dlg.OnRemove();
        EXPECT_EQ(m_prompter.asked().back().text, CInstallQueueDlg::kCannotRemove);
        // The entry stays and remains selected, as its file is still there.
        EXPECT_EQ(m_dlg.Entries().size(), 3);
        EXPECT_EQ(m_dlg.Selected(), 1);

        m_prompter.answer(Button::Ok);
        m_dlg.OnRemoveAll();
        EXPECT_EQ(m_prompter.asked().back().text, CInstallQueueDlg::kCannotRemove);
        // As root, a.app and c.kvb go and b.app stays: a failure in the middle doesn't keep Remove
        // All from the files after it. Otherwise nothing can be deleted and all three stay.
        const QStringList expected =
            geteuid() == 0 ? QStringList{QStringLiteral("b.app")}
                           : QStringList{QStringLiteral("a.app"), QStringLiteral("b.app"),
                                         QStringLiteral("c.kvb")};
        EXPECT_EQ(m_dlg.Entries(), expected);
        EXPECT_EQ(accFiles(), expected);
    }
}

TEST_F(InstallQueueTest, RemoveSelectsTheNextEntryOrTheNewLast) {
    for (const char* name : {"a.app", "b.app", "c.app"})
        queue(QString::fromLatin1(name));
    m_dlg.OnInitDialog();
    m_dlg.Select(1);
    m_dlg.OnRemove();
    EXPECT_EQ(m_dlg.Entries(), (QStringList{QStringLiteral("a.app"), QStringLiteral("c.app")}));
    // The index stays at 1, which after b.app has gone means c.app.
    EXPECT_EQ(m_dlg.Selected(), 1);
    m_dlg.OnRemove();
    EXPECT_EQ(m_dlg.Selected(), 0) << "the new last entry";
    // A file that went meanwhile is no longer queued: its entry goes quietly.
    ASSERT_TRUE(QFile::remove(file("1/Acc/a.app")));
    // No answer is laid ready: a file already gone counts as removed and is not reported as a
    // failure.
    m_dlg.OnRemove();
    EXPECT_TRUE(m_dlg.Entries().isEmpty());
    EXPECT_EQ(m_dlg.Selected(), -1);
    // With the list empty and the selection at -1, both commands have nothing to do.
    m_dlg.OnRemove();
    m_dlg.OnRemoveAll();
    EXPECT_TRUE(accFiles().isEmpty());
}

TEST_F(InstallQueueTest, RemoveAllDeletesEveryListedFileAndNothingElse) {
    for (const char* name : {"a.app", "b.kvb", "c.apo"})
        queue(QString::fromLatin1(name));
    m_dlg.OnInitDialog();
    m_dlg.OnRemoveAll();
    EXPECT_TRUE(m_dlg.Entries().isEmpty());
    // c.apo was never listed, so it stays: Remove All works from the list, not from all the folder
    // holds.
    EXPECT_EQ(accFiles(), QStringList{QStringLiteral("c.apo")});
}

// A stored user folder that would leave the program folder names no queue:
// nothing is listed there and nothing copied there.
TEST_F(InstallQueueTest, AUserPathOutsideTheProgramFolderGivesNoQueue) {
    const QString outside = m_source.filePath(QStringLiteral("Acc"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(platform::files::writeFile(outside + QStringLiteral("/x.app"), "x"));
    // The first two name no folder inside the program folder. The third has a proper form but no
    // such folder exists, so it gets a reason of its own.
    for (const QString& stored :
         {QStringLiteral("..\\"), QStringLiteral("\\"), QStringLiteral("9\\")}) {
        SCOPED_TRACE(stored.toStdString());
        CInstallQueueDlg dlg(root(), stored, m_prompter, m_chooser);
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.Entries().isEmpty());
        // Without a valid user folder there is no queue path at all, which is why the box below
        // names the target as plain Acc.
        EXPECT_FALSE(dlg.QueueFolder());
        m_prompter.answer(Button::Ok);
        m_chooser.answer(source(QStringLiteral("y.app"), "y"));
        dlg.OnAdd();
        const QString reason =
            stored == QStringLiteral("9\\")
                ? QStringLiteral("the user's folder %1/9/ does not exist").arg(root())
                : QStringLiteral("the user's folder \"%1\" is no folder inside the program "
                                 "folder %2")
                      .arg(stored, root());
        expectCannotCopy(m_source.filePath(QStringLiteral("y.app")), QStringLiteral("Acc"), reason);
    }
    // A user folder without its queue folder.
    ASSERT_TRUE(QDir(file("1/Acc")).removeRecursively());
    // OnInitDialog is not called here, so OnAdd has to find out by itself that the queue folder is
    // missing.
    CInstallQueueDlg dlg(root(), QStringLiteral("1\\"), m_prompter, m_chooser);
    m_prompter.answer(Button::Ok);
    m_chooser.answer(source(QStringLiteral("z.app"), "z"));
    dlg.OnAdd();
    expectCannotCopy(m_source.filePath(QStringLiteral("z.app")), QStringLiteral("Acc"),
                     QStringLiteral("the user's folder %1 has no folder Acc for the files to "
                                    "install")
                         .arg(file("1") + QLatin1Char('/')));
}

// The queue passes the user's folder's gate: a restore under way keeps it
// shut with the gate's message; while it is open, and as it copies, its hold
// keeps a restore out.
TEST_F(InstallQueueTest, ARestoreAndAnOpenQueueKeepEachOtherOut) {
    queue(QStringLiteral("a.app"));
    {
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        // Takes the user's folder for one holder alone, as a restore does, and keeps it to the end
        // of this block.
        ASSERT_TRUE(restore.takeAlone(file("1")));
        m_prompter.answer(Button::Ok);
        // Opening fails as a whole: the dialog reports who holds the folder and lists nothing.
        EXPECT_FALSE(m_dlg.OnInitDialog());
        EXPECT_EQ(m_prompter.asked().back().text,
                  CInstallQueueDlg::kCannotOpen + QStringLiteral("\n\n") + file("1") +
                      QStringLiteral(": Rosterkeep has this user's files in use."));
        EXPECT_TRUE(m_dlg.Entries().isEmpty());
    }
    // Outlives the block below, since it is filled during the copy and checked after the dialog
    // has closed.
    QStringList heldBy;
    {
        CInstallQueueDlg dlg(root(), QStringLiteral("1\\"), m_prompter, m_chooser);
        ASSERT_TRUE(dlg.OnInitDialog());
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        EXPECT_FALSE(restore.takeAlone(file("1")));
        // The refused attempt can tell who is in the way; the dialog goes by the name Handfitter.
        EXPECT_EQ(restore.holders(), QStringList{QStringLiteral("Handfitter")});
        // The fault hook serves as a probe here. It returns 0, so the copy succeeds, but while a
        // file in the queue is being written it tries to take the folder as a restore would and
        // notes who prevents it. Each attempt ends with the call.
        platform::files::ScopedWriteFault duringTheCopy([&](const QString& path) {
            platform::instance::FolderHold attempt(QStringLiteral("Rosterkeep"));
            if (path.contains(QStringLiteral("/1/Acc/")) && !attempt.takeAlone(file("1")))
                heldBy = attempt.holders();
            return 0;
        });
        m_chooser.answer(source(QStringLiteral("Chess.app"), "chess"));
        dlg.OnAdd();
        EXPECT_EQ(accFiles(), (QStringList{QStringLiteral("Chess.app"), QStringLiteral("a.app")}));
    }
    EXPECT_EQ(heldBy, QStringList{QStringLiteral("Handfitter")});
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    // Succeeds only if no hold is left, so it also shows that m_dlg, whose opening was refused
    // above, kept none.
    EXPECT_TRUE(restore.takeAlone(file("1"))) << "let go when the dialog closes";
}

// A session of the user installs from the queue: no command changes it
// meanwhile, each says why, and the list stays what the folder holds.
TEST_F(InstallQueueTest, NoCommandChangesTheQueueDuringASessionOfTheUser) {
    queue(QStringLiteral("a.app"));
    queue(QStringLiteral("b.kvb"));
    // Opened before the session starts, so the refusal has to come from each command and not from
    // the opening.
    ASSERT_TRUE(m_dlg.OnInitDialog());
    const QStringList listed = m_dlg.Entries();
    const QString chess = source(QStringLiteral("Chess.app"), "chess");
    const struct {
        const char* command;
        std::function<void()> run;
        QString text;
    } cases[] = {
        {"Add", [&] { add(chess); }, CInstallQueueDlg::kCannotCopy},
        {"Remove", [&] { m_dlg.OnRemove(); }, CInstallQueueDlg::kCannotRemove},
        {"Remove All", [&] { m_dlg.OnRemoveAll(); }, CInstallQueueDlg::kCannotRemove},
    };
    // Held through a pointer so that it can be let go in the middle of the test, by the reset
    // below.
    auto session = std::make_unique<platform::instance::FolderLock>(
        platform::instance::kSessionLock, QStringLiteral("Pivane"));
    ASSERT_TRUE(session->tryTake(file("1")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_prompter.answer(Button::Ok);
        c.run();
        // Add gives the same short text as the others, without source and target: it is refused
        // before it comes to a copy.
        EXPECT_EQ(m_prompter.asked().back().text,
                  c.text + QStringLiteral("\n\n") + file("1") +
                      QStringLiteral(": Pivane has a session of this user under way."));
        EXPECT_EQ(m_dlg.Entries(), listed);
        EXPECT_EQ(accFiles(), listed);
    }
    session.reset();
    // The same file now goes in, so the session's lock was all that kept it out.
    add(chess);
    EXPECT_EQ(accFiles(), (QStringList{QStringLiteral("Chess.app"), QStringLiteral("a.app"),
                                       QStringLiteral("b.kvb")}));
}

} // namespace
