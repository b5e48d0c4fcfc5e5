// Telling the launch bar and the open viewer over the bus, with stand-in
// windows of this test process holding their titles. Titles carry the process
// id and the test's name, since every test shares one session bus.

#include "sync/host/ProgramNotifier.h"

#include "data/InstalledData.h"
#include "platform/bus/BusWindow.h"
#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using platform::bus::BusWindow;
using platform::bus::WM_CLOSE;
using platform::bus::WM_SYNC_FINISHED;
using platform::bus::WM_SYNC_STARTING;

// GoogleTest finds a PrintTo by argument-dependent lookup, and QString lives in the global
// namespace, so this one has to stay outside the unnamed namespace below. Inside it, a failed
// comparison would not print the text as a quoted string.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Where program.def is taken from. An environment variable that is unset and one that is set but
// empty both lead to the installed folder.
QString templateFolder() {
    const QString fromTest = qEnvironmentVariable("KAVRI_TEST_DATA");
    return fromTest.isEmpty() ? kavri::installedDataFolder() : fromTest;
}

struct Delivery {
    QString title;
    quint32 message;
    bool operator==(const Delivery&) const = default;
};

// Stands in the same namespace as Delivery so that GoogleTest's lookup finds it; a failed list
// comparison then reads as "title <- number".
void PrintTo(const Delivery& d, std::ostream* out) {
    *out << d.title.toStdString() << " <- " << d.message;
}

class ProgramNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // For example "4711 NoWindowsOpenIsNoError" in a process numbered 4711.
        m_prefix = QStringLiteral("%1 %2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QString::fromLatin1(info->name()));
        m_titles.bar = QStringLiteral("Kavri Desktop - Dockstrip ") + m_prefix;
        m_titles.logViewer = QStringLiteral("Pi-Vane Logfile ") + m_prefix;
        // A copy, since the tests rewrite, spoil and delete the list; the template itself must
        // stay as it is for the others.
        ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"),
                                              m_folder.filePath(QStringLiteral("Program.mdb"))));
    }

    // A program word of this test's own.
    QString caption(const char* word) const {
        // The same text goes into the ProgramCaption column and into the window titles built by
        // viewerTitle and viewerArchiveTitle. A row and its window match only if both come from
        // here.
        return QString::fromLatin1(word) + QLatin1Char(' ') + m_prefix;
    }

    // The program list, in stored order: (word, path).
    void setPrograms(const std::vector<std::pair<const char*, const char*>>& programs) {
        platform::db::Database db =
            platform::db::openDatabase(m_folder.filePath(QStringLiteral("Program.mdb")));
        // The copied template brings its own rows, which go first. An empty `programs` therefore
        // leaves a table that can be read and holds nothing, which is not the same case as a
        // missing table.
        db.execute(QStringLiteral("delete * from ProgramInfo"));
        for (const auto& [word, path] : programs)
            db.execute(QStringLiteral("insert into ProgramInfo (ProgramName, ProgramPath, "
                                      "ProgramIcon, ProgramCaption) values (?, ?, ?, ?)"),
                       {caption(word), QString::fromLatin1(path), QString(), caption(word)});
    }

    // A stand-in window that records what reaches it; `refuses` makes it
    // refuse a session start, as Pivane's control window would note it.
    void open(const QString& title, bool refuses = false) {
        // The title is captured by value because the handler outlives this call and the caller's
        // string. The window stays open as long as m_windows holds it.
        m_windows.push_back(std::make_unique<BusWindow>(
            title, [this, title, refuses](quint32 message, qlonglong, qlonglong) -> qlonglong {
                // Noted before the refusal is looked at, so a window that refuses still shows up
                // in the expected deliveries with its start message.
                m_deliveries.push_back({title, message});
                if (refuses && message == WM_SYNC_STARTING)
                    m_refused = true;
                // The answer is 0 for a refusal too: the notifier learns of it only through the
                // callback given in sessionNotifier().
                return 0;
            }));
        // Without this check, a title that never got onto the bus would look like a message the
        // notifier failed to send.
        ASSERT_TRUE(m_windows.back()->isReachable()) << title.toStdString();
    }
    void openBarAndLogViewer() {
        open(m_titles.bar);
        open(m_titles.logViewer);
    }

    NotifyResult notify(quint32 message) {
        // A new notifier for each call, without a refusal callback, so nothing is carried from one
        // message to the next. Tests that need the start remembered at the end use
        // sessionNotifier().
        return CProgramNotifier(m_titles).Notify(message, m_workspace, m_folder.path());
    }
    // One session's notifier, which remembers who stepped aside.
    CProgramNotifier sessionNotifier() {
        // The callback reads m_refused at the time it is asked, so a refusal set during Notify, or
        // between two calls, is seen. Start and end must go through the same notifier object.
        return CProgramNotifier(m_titles, [this] { return m_refused; });
    }

    QTemporaryDir m_folder;
    QString m_prefix;
    NotifyTitles m_titles;
    platform::db::Workspace m_workspace{QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")};
    // Clearing this closes the windows, which is how a table of cases gets rid of those of the
    // case before.
    std::vector<std::unique_ptr<BusWindow>> m_windows;
    std::vector<Delivery> m_deliveries;
    // Stays set once a window has refused; a test with several sessions has to reset it.
    bool m_refused = false;
};

// The bar first, then the viewer, then the log viewer is closed, each before
// the next is told.
TEST_F(ProgramNotifierTest, ArchiveTitledViewerGetsTheMessage) {
    // Anniversaries comes first but has no window, so the search has to go past it to Memo.
    setPrograms(
        {{"Anniversaries", "/opt/kavri/bin/Anniversaries"}, {"Memo", "/opt/kavri/bin/Memo"}});
    openBarAndLogViewer();
    const QString memoArchive = platform::bus::viewerArchiveTitle(caption("Memo"));
    open(memoArchive);

    const NotifyResult result = notify(WM_SYNC_STARTING);
    const std::vector<Delivery> expected = {{m_titles.bar, WM_SYNC_STARTING},
                                            {memoArchive, WM_SYNC_STARTING},
                                            {m_titles.logViewer, WM_CLOSE}};
    EXPECT_EQ(m_deliveries, expected);
    EXPECT_TRUE(result.programListRead);
    // The path comes from the row of the viewer that was told, here the second one.
    EXPECT_EQ(result.viewerPath, QStringLiteral("/opt/kavri/bin/Memo"));
    EXPECT_TRUE(result.logViewerClosed);
}

// One viewer at most: the first row whose window is open, plain or archive.
TEST_F(ProgramNotifierTest, OnlyTheFirstOpenViewerInListOrderIsTold) {
    // Anniversaries is never opened below, so the first row never answers.
    setPrograms({{"Anniversaries", "a"}, {"Expense", "e"}, {"Memo", "m"}, {"Sketch", "s"}});
    struct Case {
        const char* what;
        std::vector<QString> open;
        QString told;
    };
    const QString expense = platform::bus::viewerTitle(caption("Expense"));
    const QString expenseArchive = platform::bus::viewerArchiveTitle(caption("Expense"));
    const QString memo = platform::bus::viewerTitle(caption("Memo"));
    const QString sketchArchive = platform::bus::viewerArchiveTitle(caption("Sketch"));
    // In the first case the windows open as Sketch, Memo, Expense, while the rows run
    // Anniversaries, Expense, Memo, Sketch: Expense is the first row with a window and is told,
    // though it was opened last.
    const std::vector<Case> cases = {
        {"list order, not opening order", {sketchArchive, memo, expense}, expense},
        {"an archive view earlier in the list wins", {memo, expenseArchive}, expenseArchive},
        {"the plain title before the archive title of the same program",
         {expenseArchive, expense},
         expense},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows left from the case before could be found ahead of the one expected now.
        m_windows.clear();
        m_deliveries.clear();
        for (const QString& title : c.open)
            open(title);
        const NotifyResult result = notify(WM_SYNC_FINISHED);
        // No bar is open in this test, so the viewer's message is the only one, and sentTo names
        // just the window that was reached.
        EXPECT_EQ(m_deliveries, std::vector<Delivery>({{c.told, WM_SYNC_FINISHED}}));
        EXPECT_EQ(result.sentTo, QStringList{c.told});
    }
}

// No program list, no messages: the bar is not told either, and the log viewer
// stays open.
TEST_F(ProgramNotifierTest, UnreadableProgramListSendsNothing) {
    // Bar, log viewer and a viewer are all open, so silence can only come from the list.
    openBarAndLogViewer();
    open(platform::bus::viewerTitle(caption("Memo")));
    const QString database = m_folder.filePath(QStringLiteral("Program.mdb"));
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The order matters: the first case deletes the file, the second writes a new one in its
    // place, and the third expects that one to be there to delete. The last leaves a real database
    // that merely lacks the table.
    const std::vector<Case> cases = {
        {"Program.mdb missing", [&] { ASSERT_TRUE(platform::files::removeFile(database)); }},
        {"not a database", [&] { ASSERT_TRUE(platform::files::writeFile(database, "MSISAM")); }},
        {"no ProgramInfo table",
         [&] {
             ASSERT_TRUE(platform::files::removeFile(database));
             platform::db::createDatabase(database).execute(QStringLiteral("create table X (a)"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const NotifyResult result = notify(WM_SYNC_STARTING);
        EXPECT_FALSE(result.programListRead);
        // m_deliveries is not cleared between the cases, so a message sent in one also fails those
        // after it.
        EXPECT_TRUE(m_deliveries.empty());
    }
}

TEST_F(ProgramNotifierTest, EmptyProgramListTellsTheBarOnlyAndKeepsTheLogViewer) {
    setPrograms({});
    openBarAndLogViewer();
    const NotifyResult result = notify(WM_SYNC_STARTING);
    // The list was read, though it has no rows, so the bar is told; with an unreadable list it is
    // not.
    EXPECT_EQ(m_deliveries, std::vector<Delivery>({{m_titles.bar, WM_SYNC_STARTING}}));
    EXPECT_FALSE(result.logViewerClosed);
}

TEST_F(ProgramNotifierTest, NoWindowsOpenIsNoError) {
    setPrograms({{"Memo", "m"}});
    const NotifyResult result = notify(WM_SYNC_FINISHED);
    EXPECT_TRUE(result.programListRead);
    EXPECT_TRUE(result.sentTo.isEmpty());
    // Memo's row has a path, "m", but viewerPath stays empty because no window of it was told.
    EXPECT_TRUE(result.viewerPath.isEmpty());
}

// One session from its start to its end: a refusal stops the telling, and
// every program that stepped aside, and only those after a refusal, hears of
// the end, even when the program list can no longer be read.
TEST_F(ProgramNotifierTest, TheEndReachesEveryoneWhoSteppedAside) {
    setPrograms({{"Memo", "m"}, {"Sketch", "s"}});
    const QString memo = platform::bus::viewerTitle(caption("Memo"));
    struct Case {
        const char* what;
        bool barRefuses;
        bool memoRefuses;
        // Sets the refusal between start and end, with no window having refused the start; both
        // programs have stepped aside by then and both must hear of the end.
        bool refusedLater;
        bool listGone;
        std::vector<Delivery> expected;
    };
    // When the viewer refuses, three deliveries are expected: the start to the bar, the start to
    // Memo, which is recorded although refused, and the end to the bar alone.
    const std::vector<Case> cases = {
        {"an ordinary session",
         false,
         false,
         false,
         false,
         {{m_titles.bar, WM_SYNC_STARTING},
          {memo, WM_SYNC_STARTING},
          {m_titles.bar, WM_SYNC_FINISHED},
          {memo, WM_SYNC_FINISHED}}},
        {"the bar refuses: the viewer is not told, nobody hears of the end",
         true,
         false,
         false,
         false,
         {{m_titles.bar, WM_SYNC_STARTING}}},
        {"the viewer refuses: the bar, which stepped aside, hears of the end",
         false,
         true,
         false,
         false,
         {{m_titles.bar, WM_SYNC_STARTING},
          {memo, WM_SYNC_STARTING},
          {m_titles.bar, WM_SYNC_FINISHED}}},
        {"a refusal during the session",
         false,
         false,
         true,
         false,
         {{m_titles.bar, WM_SYNC_STARTING},
          {memo, WM_SYNC_STARTING},
          {m_titles.bar, WM_SYNC_FINISHED},
          {memo, WM_SYNC_FINISHED}}},
        {"Program.mdb gone before the end",
         false,
         false,
         false,
         true,
         {{m_titles.bar, WM_SYNC_STARTING},
          {memo, WM_SYNC_STARTING},
          {m_titles.bar, WM_SYNC_FINISHED},
          {memo, WM_SYNC_FINISHED}}},
    };
    const QString database = m_folder.filePath(QStringLiteral("Program.mdb"));
    const QString kept = m_folder.filePath(QStringLiteral("kept.mdb"));
    // A case may delete the list, so an untouched copy is kept and put back before each case,
    // whatever their order.
    ASSERT_TRUE(platform::files::copyFile(database, kept));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_windows.clear();
        m_deliveries.clear();
        // A refusal left from the case before would stop the telling at once in this one.
        m_refused = false;
        ASSERT_TRUE(platform::files::copyFile(kept, database));
        open(m_titles.bar, c.barRefuses);
        open(memo, c.memoRefuses);
        CProgramNotifier notifier = sessionNotifier();
        notifier.Notify(WM_SYNC_STARTING, m_workspace, m_folder.path());
        if (c.refusedLater)
            m_refused = true;
        if (c.listGone) {
            // Deleted only after the start was told, so the end can go by nothing but what the
            // notifier remembered.
            ASSERT_TRUE(platform::files::removeFile(database));
        }
        notifier.Notify(WM_SYNC_FINISHED, m_workspace, m_folder.path());
        EXPECT_EQ(m_deliveries, c.expected);
    }
}

// The installed list names the six viewers, in the order the launch bar sorts
// them, with the caption where the readers look for it (the fourth column).
TEST(ProgramListTemplate, HoldsTheSixViewers) {
    platform::db::Database db =
        platform::db::openDatabase(templateFolder() + QStringLiteral("/program.def"));
    platform::db::Recordset rows(db);
    rows.open(platform::db::RecordsetType::Snapshot, QStringLiteral("Select * from ProgramInfo"));
    // Checked with ASSERT, since the lines below read columns 0 to 3 by position.
    ASSERT_EQ(rows.fieldCount(), 4);
    const QStringList columns{rows.fieldName(0), rows.fieldName(1), rows.fieldName(2),
                              rows.fieldName(3)};
    EXPECT_EQ(columns,
              QStringList({QStringLiteral("ProgramName"), QStringLiteral("ProgramPath"),
                           QStringLiteral("ProgramIcon"), QStringLiteral("ProgramCaption")}));
    QStringList captions;
    QStringList names;
    for (; !rows.isEof(); rows.moveNext()) {
        captions << rows.value(3).toString();
        names << rows.value(0).toString();
    }
    // The captions are not in alphabetical order: "To Do List" stands before "Expense". The order
    // is that of ProgramName, which is why the sorting below is checked on the names.
    EXPECT_EQ(captions, QStringList({QStringLiteral("Anniversaries"), QStringLiteral("To Do List"),
                                     QStringLiteral("Expense"), QStringLiteral("Memo"),
                                     QStringLiteral("Sketch"), QStringLiteral("Talknote")}));
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, sorted) << "stored order is the launch bar's order";

    // The template is only read up to here; the row is added to a copy, so the installed list is
    // not changed.
    db.close();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("Program.mdb"));
    ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"), copy));
    platform::db::Database editable = platform::db::openDatabase(copy);
    // ProgramCaption is left out on purpose, to see what the table puts there by itself.
    editable.execute(QStringLiteral("insert into ProgramInfo (ProgramName, ProgramPath, "
                                    "ProgramIcon) values ('Extra', '/x', '/x.ico')"));
    platform::db::Recordset added(editable);
    added.open(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("select ProgramCaption from ProgramInfo where ProgramName = 'Extra'"));
    // A null and an empty QString compare equal, while a QVariant holding no value differs from
    // one holding a string, so this tells an empty caption from a missing one.
    EXPECT_EQ(added.value(0), QVariant(QString())) << "a row added without caption has an "
                                                      "empty one, not Null";
}

} // namespace

// The Qt application object is made before the first test and lives until the last has ended. Qt
// and then GoogleTest each take their own options out of argc and argv.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
