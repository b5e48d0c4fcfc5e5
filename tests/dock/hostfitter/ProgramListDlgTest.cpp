// The program list editor over a real Program.mdb: every command acts on the
// row its entry stands for, whatever order the list and the database sort in.

#include "dock/hostfitter/ProgramListDlg.h"

#include "tests/dock/DockFixture.h"

#include <QProcess>

namespace {

using namespace docktest;
using platform::ui::Button;

class ProgramListTest : public DockTest {
protected:
    void SetUp() override {
        DockTest::SetUp();
        execOn(file("Program.mdb"), QStringLiteral("DELETE FROM ProgramInfo"));
    }
    void addRow(const QString& name, const QString& path, const QString& caption = QString()) {
        execOn(file("Program.mdb"),
               QStringLiteral("INSERT INTO ProgramInfo (ProgramName, ProgramPath, ProgramIcon, "
                              "ProgramCaption) VALUES (?, ?, ?, ?)"),
               {name, path, path + QStringLiteral(".ico"), caption});
    }
    // name -> path of every row, in stored order.
    std::vector<std::pair<QString, QString>> table() const {
        std::vector<std::pair<QString, QString>> rows;
        for (const QVariantList& row : rowsOn(
                 file("Program.mdb"),
                 QStringLiteral("SELECT ProgramName, ProgramPath FROM ProgramInfo ORDER BY rowid")))
            rows.emplace_back(row.at(0).toString(), row.at(1).toString());
        return rows;
    }
    QStringList entryNames() const {
        QStringList names;
        for (const CProgramListDlg::Entry& entry : m_dlg.Entries())
            names << entry.name;
        return names;
    }
    void open() { ASSERT_TRUE(m_dlg.OnInitDialog()); }

    CProgramListDlg m_dlg{root(), m_prompter, m_chooser};
};

// Jet's order (ASCII letters folded only) puts "Äx" before "äa"; the list,
// folding every letter, shows "äa" first. Edit and Delete of the first entry
// must reach "äa".
TEST_F(ProgramListTest, EditAndDeleteReachTheEntrysRowWhereTheSortOrdersDiffer) {
    addRow(QStringLiteral("Äx"), QStringLiteral("/opt/ax"));
    addRow(QStringLiteral("äa"), QStringLiteral("/opt/aa"));
    const auto dbOrder =
        rowsOn(file("Program.mdb"),
               QStringLiteral("SELECT ProgramName FROM ProgramInfo ORDER BY ProgramName"));
    ASSERT_EQ(dbOrder.front().at(0).toString(), QStringLiteral("Äx"))
        << "the fixture no longer differs";
    open();
    ASSERT_EQ(entryNames(), (QStringList{QStringLiteral("äa"), QStringLiteral("Äx")}));
    EXPECT_EQ(m_dlg.Selected(), 0);

    m_prompter.enter(QStringLiteral("Renamed")).answer(Button::Cancel);
    m_chooser.answer(QStringLiteral("/new/prog")).answer(QStringLiteral("/new/prog.ico"));
    m_dlg.OnEdit();
    // The dialogs started at the edited row's own files.
    ASSERT_EQ(m_chooser.asked().size(), 2u);
    EXPECT_EQ(m_chooser.asked()[0].initialFile, QStringLiteral("/opt/aa"));
    EXPECT_EQ(m_chooser.asked()[1].initialFile, QStringLiteral("/opt/aa.ico"));
    EXPECT_EQ(m_prompter.asked().front().initialText, QStringLiteral("äa"));
    EXPECT_EQ(table(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Äx"), QStringLiteral("/opt/ax")},
                           {QStringLiteral("Renamed"), QStringLiteral("/new/prog")}}));
    EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Äx")}));
    EXPECT_EQ(m_dlg.Selected(), 0);

    m_dlg.Select(1);
    m_prompter.expect(QString(), Button::Yes);
    m_dlg.OnDelete();
    EXPECT_EQ(table(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Renamed"), QStringLiteral("/new/prog")}}));
    EXPECT_EQ(entryNames(), QStringList{QStringLiteral("Renamed")});
    EXPECT_EQ(m_dlg.Selected(), 0) << "the entry before the deleted last one";
}

// Delete goes by the exact name: every row of it, never a name that differs
// only in letter case (the database would call them equal).
TEST_F(ProgramListTest, DeleteRemovesEveryRowOfExactlyThatName) {
    addRow(QStringLiteral("memo"), QStringLiteral("/a"));
    addRow(QStringLiteral("Memo"), QStringLiteral("/b"));
    addRow(QStringLiteral("memo"), QStringLiteral("/c"));
    addRow(QStringLiteral("O'Brien"), QStringLiteral("/d"));
    open();
    ASSERT_EQ(m_dlg.Entries().size(), 4u);
    const auto at = [&](const QString& name) {
        for (std::size_t i = 0; i < m_dlg.Entries().size(); ++i)
            if (m_dlg.Entries()[i].name == name)
                return int(i);
        return -1;
    };

    m_dlg.Select(at(QStringLiteral("memo")));
    m_prompter.answer(Button::No);
    m_dlg.OnDelete();
    EXPECT_EQ(table().size(), 4u) << "No deletes nothing";

    m_prompter.answer(Button::Yes);
    m_dlg.OnDelete();
    EXPECT_EQ(table(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Memo"), QStringLiteral("/b")},
                           {QStringLiteral("O'Brien"), QStringLiteral("/d")}}));
    EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("Memo"), QStringLiteral("O'Brien")}));

    m_dlg.Select(at(QStringLiteral("O'Brien")));
    m_prompter.answer(Button::Yes);
    m_dlg.OnDelete();
    EXPECT_EQ(table(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Memo"), QStringLiteral("/b")}}));
    EXPECT_EQ(m_dlg.Selected(), 0);
}

// A program of this system: no extension, nothing appended to it, chosen
// among the files that may be run; its window's caption is asked, so the bar
// can find the program again.
TEST_F(ProgramListTest, AddWritesNameProgramIconAndTheCaptionAsked) {
    addRow(QStringLiteral("Zeta"), QStringLiteral("/z"), QStringLiteral("Zeta"));
    open();
    m_prompter.expect(QString::fromLatin1(CProgramListDlg::kNameDialogId),
                      {Button::Ok, -1, QStringLiteral("Alpha's")});
    m_chooser.answer(QStringLiteral("/bin/alpha")).answer(QStringLiteral("/share/alpha.png"));
    m_prompter.expect(QString::fromLatin1(CProgramListDlg::kCaptionDialogId),
                      {Button::Ok, -1, QStringLiteral(" Alpha ")});
    m_dlg.OnAdd();
    ASSERT_EQ(m_chooser.asked().size(), 2u);
    const platform::ui::OpenFileRequest& program = m_chooser.asked()[0];
    EXPECT_EQ(program.filter, CProgramListDlg::kProgramFilter);
    EXPECT_TRUE(program.firstFilterRunnable);
    // Qt takes a filter's patterns from its parentheses: the first must be "*".
    EXPECT_TRUE(platform::ui::nameFilters(program.filter).first().endsWith(QStringLiteral("(*)")));
    EXPECT_TRUE(program.defaultExtension.isEmpty()) << "nothing is added to a typed name";
    EXPECT_TRUE(program.initialFile.isEmpty());
    const platform::ui::OpenFileRequest& icon = m_chooser.asked()[1];
    for (const char* pattern : {"*.ico", "*.png", "*.xpm"})
        EXPECT_TRUE(icon.filter.contains(QLatin1String(pattern))) << icon.filter.toStdString();
    EXPECT_EQ(m_prompter.asked().back().initialText, QString());

    const auto rows =
        rowsOn(file("Program.mdb"),
               QStringLiteral("SELECT ProgramName, ProgramPath, ProgramIcon, "
                              "ProgramCaption FROM ProgramInfo WHERE ProgramPath = ?"),
               {QStringLiteral("/bin/alpha")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QVariantList{QStringLiteral("Alpha's"), QStringLiteral("/bin/alpha"),
                                     QStringLiteral("/share/alpha.png"), QStringLiteral("Alpha")}));
    EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("Alpha's"), QStringLiteral("Zeta")}));
    EXPECT_EQ(m_dlg.Selected(), 0);
}

TEST_F(ProgramListTest, CancelledNameAddsAnEmptyNameCancelledProgramAddsNothing) {
    open();
    m_prompter.answer(Button::Cancel);
    m_chooser.answer(std::nullopt);
    m_dlg.OnAdd();
    EXPECT_TRUE(table().empty());

    // No icon is an answer: the bar draws the button itself. A cancelled
    // caption leaves it empty: the bar looks for no window.
    m_prompter.answer(Button::Cancel).answer(Button::Cancel);
    m_chooser.answer(QStringLiteral("/bin/x")).answer(std::nullopt);
    m_dlg.OnAdd();
    EXPECT_EQ(table(),
              (std::vector<std::pair<QString, QString>>{{QString(), QStringLiteral("/bin/x")}}));
    EXPECT_EQ(rowsOn(file("Program.mdb"),
                     QStringLiteral("SELECT ProgramIcon, ProgramCaption FROM ProgramInfo"))
                  .at(0),
              (QVariantList{QString(), QString()}));
}

// Edit starts at what the row has: the program the bar would start for a
// bare name of the installed list, the icon, the caption; a cancelled icon
// or caption keeps the row's.
TEST_F(ProgramListTest, EditStartsWhereTheBarFindsTheProgramAndKeepsWhatIsCancelled) {
    addRow(QStringLiteral("Memo"), QStringLiteral("Memo"), QStringLiteral("Memo"));
    ASSERT_TRUE(platform::files::writeFile(file("Memo"), "#!/bin/sh\n"));
    ASSERT_TRUE(QFile::setPermissions(file("Memo"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    open();
    m_prompter.answer(Button::Cancel).answer(Button::Cancel);
    m_chooser.answer(QStringLiteral("/opt/memo")).answer(std::nullopt);
    m_dlg.OnEdit();
    ASSERT_EQ(m_chooser.asked().size(), 2u);
    EXPECT_EQ(m_chooser.asked()[0].initialFile, QFileInfo(file("Memo")).absoluteFilePath());
    EXPECT_EQ(m_chooser.asked()[1].initialFile, QStringLiteral("Memo.ico"));
    EXPECT_EQ(m_prompter.asked().back().initialText, QStringLiteral("Memo"));
    EXPECT_EQ(rowsOn(file("Program.mdb"), QStringLiteral("SELECT ProgramName, ProgramPath, "
                                                         "ProgramIcon, ProgramCaption FROM "
                                                         "ProgramInfo"))
                  .at(0),
              (QVariantList{QStringLiteral("Memo"), QStringLiteral("/opt/memo"),
                            QStringLiteral("Memo.ico"), QStringLiteral("Memo")}));
}

// Edit gone through with OK: each field keeps the row's own text unless the
// user changed it. The installed list names its programs and icons bare, as
// the bar looks them up; the file dialogs answer with absolute paths, even
// for the very file they opened with, which must not replace the bare name.
TEST_F(ProgramListTest, EditKeepsTheStoredTextOfEveryFieldTheUserLeftAsItWas) {
    ASSERT_TRUE(platform::files::writeFile(file("Chorebook"), "#!/bin/sh\n"));
    ASSERT_TRUE(QFile::setPermissions(file("Chorebook"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    using Program = CProgramListDlg::Program;
    const QString kept; // null: OK on what the question shows
    const Program installed{"Chorebook", "Chorebook", "Chorebook.png", "To Do List"};
    const struct {
        const char* name;
        Program stored, given, written;
    } cases[] = {
        {"nothing changed", installed, {kept, kept, kept, kept}, installed},
        {"only the caption",
         installed,
         {kept, kept, kept, "Chores"},
         {"Chorebook", "Chorebook", "Chorebook.png", "Chores"}},
        {"only the name",
         installed,
         {"Chores", kept, kept, kept},
         {"Chores", "Chorebook", "Chorebook.png", "To Do List"}},
        {"only the program",
         installed,
         {kept, "/opt/chores/Chorebook", kept, kept},
         {"Chorebook", "/opt/chores/Chorebook", "Chorebook.png", "To Do List"}},
        {"only the icon",
         installed,
         {kept, kept, "/opt/chores/tick.png", kept},
         {"Chorebook", "Chorebook", "/opt/chores/tick.png", "To Do List"}},
        // Its chooser starts at the stored name itself.
        {"a program the bar does not find",
         {"Chorebook", "Lost", "Chorebook.png", "To Do List"},
         {kept, kept, kept, kept},
         {"Chorebook", "Lost", "Chorebook.png", "To Do List"}},
        {"a stored caption with blanks at its ends",
         {"Chorebook", "Chorebook", "Chorebook.png", " To Do List "},
         {kept, kept, kept, kept},
         {"Chorebook", "Chorebook", "Chorebook.png", " To Do List "}},
        {"a typed caption with blanks at its ends",
         installed,
         {kept, kept, kept, " Chores "},
         {"Chorebook", "Chorebook", "Chorebook.png", "Chores"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execOn(file("Program.mdb"), QStringLiteral("DELETE FROM ProgramInfo"));
        execOn(file("Program.mdb"),
               QStringLiteral("INSERT INTO ProgramInfo (ProgramName, ProgramPath, ProgramIcon, "
                              "ProgramCaption) VALUES (?, ?, ?, ?)"),
               {c.stored.name, c.stored.path, c.stored.icon, c.stored.caption});
        open();
        for (const QString& chosen : {c.given.path, c.given.icon}) {
            if (chosen.isNull())
                m_chooser.acceptShown();
            else
                m_chooser.answer(chosen);
        }
        m_prompter.answer({Button::Ok, -1, c.given.name}).answer({Button::Ok, -1, c.given.caption});
        m_dlg.OnEdit();
        const auto rows = rowsOn(file("Program.mdb"),
                                 QStringLiteral("SELECT ProgramName, ProgramPath, ProgramIcon, "
                                                "ProgramCaption FROM ProgramInfo"));
        ASSERT_EQ(rows.size(), 1u);
        QStringList written;
        for (const QVariant& field : rows.front())
            written << field.toString();
        EXPECT_EQ(written.join(QLatin1Char('|')).toStdString(),
                  QStringList({c.written.name, c.written.path, c.written.icon, c.written.caption})
                      .join(QLatin1Char('|'))
                      .toStdString());
    }
}

// A database that refuses a second row of a name: the add and the edit are
// reported and the list stays as it was.
TEST_F(ProgramListTest, RefusedWritesAreReportedAndChangeNothing) {
    execOn(file("Program.mdb"),
           QStringLiteral("CREATE UNIQUE INDEX ProgramInfo_Name ON ProgramInfo (ProgramName)"));
    addRow(QStringLiteral("Memo"), QStringLiteral("/m"));
    addRow(QStringLiteral("Sketch"), QStringLiteral("/s"));
    open();

    m_prompter.enter(QStringLiteral("memo")).enter(QString());
    m_chooser.answer(QStringLiteral("/x")).answer(QStringLiteral("/x.ico"));
    m_prompter.answer(Button::Ok);
    m_dlg.OnAdd();
    EXPECT_EQ(m_prompter.asked().back().text, CProgramListDlg::kCannotAdd);

    m_dlg.Select(1);
    m_prompter.enter(QStringLiteral("MEMO")).answer(Button::Cancel);
    m_chooser.answer(QStringLiteral("/y")).answer(QStringLiteral("/y.ico"));
    m_prompter.answer(Button::Ok);
    m_dlg.OnEdit();
    EXPECT_EQ(m_prompter.asked().back().text, CProgramListDlg::kCannotEdit);

    EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("Memo"), QStringLiteral("Sketch")}));
    EXPECT_EQ(table(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Memo"), QStringLiteral("/m")},
                           {QStringLiteral("Sketch"), QStringLiteral("/s")}}));
}

TEST_F(ProgramListTest, AMissingProgramDatabaseIsReportedAndClosesTheDialog) {
    ASSERT_TRUE(QFile::remove(file("Program.mdb")));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(m_dlg.OnInitDialog());
    EXPECT_EQ(m_prompter.asked().back().text,
              CProgramListDlg::kCannotOpen + QLatin1Char('\n') +
                  QDir::toNativeSeparators(QDir(root()).filePath(QStringLiteral("program.mdb"))) +
                  QStringLiteral(": no such file"));
    EXPECT_FALSE(QFile::exists(file("Program.mdb"))) << "nothing is created";

    // hostfitter-open says the same and fails.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KAVRI_HOSTFITTER_OPEN), {root()});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.contains(CProgramListDlg::kCannotOpen) &&
                said.contains(QStringLiteral("no such file")))
        << said.toStdString();
}

TEST_F(ProgramListTest, OpensOnTheInstalledListFirstEntrySelected) {
    ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/program.def"),
                                          file("Program.mdb")));
    open();
    EXPECT_EQ(entryNames().first(), QStringLiteral("Anniversaries"));
    EXPECT_EQ(m_dlg.CountPrograms(), int(m_dlg.Entries().size()));
    EXPECT_EQ(m_dlg.Selected(), 0);
}

} // namespace
