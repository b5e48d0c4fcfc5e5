// The program list as the bar reads it, and what its buttons show of it.

#include "dock/dockstrip/ProgramList.h"

#include "dock/dockstrip/ui/BarButtons.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace dockstrip;

namespace {

// Checks the program list on its way from the database to the bar's buttons. Set-up gives each
// case its own writable copy of a template database in a temporary folder; the template is found
// through the environment variable KAVRI_TEST_DATA. The two reader cases change that copy, close
// it and read it again by its path. The button case leaves the database alone: it hands made-up
// entries to one set of buttons, lays them out twice and looks at which show, with what picture
// and tip.
class ProgramListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QString templ = qEnvironmentVariable("KAVRI_TEST_DATA") + "/program.def";
        ASSERT_TRUE(QFile::copy(templ, path())) << templ.toStdString();
        // QFile::copy carries the source's permissions over, so a read-only template would give a
        // read-only copy, and the INSERT and DROP below would fail.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    QString path() const { return m_dir.filePath(QStringLiteral("Program.mdb")); }

    QTemporaryDir m_dir;
};

TEST_F(ProgramListTest, TheRowsComeInTheOrderOfTheirNamesWithPathIconAndCaption) {
    platform::db::Database db = platform::db::openDatabase(path());
    // Added last but expected first, so the order can't come from insertion. The template's six
    // rows and this one make the seven checked below.
    db.execute("INSERT INTO ProgramInfo VALUES (?, ?, ?, ?)",
               {"aardvark", "/opt/a/Aardvark", "/opt/a/aardvark.png", "Aardvark's"});
    db.close();
    const std::vector<ProgramEntry> programs = ProgramList::read(path());
    ASSERT_EQ(programs.size(), 7u);
    EXPECT_EQ(programs[0].path, "/opt/a/Aardvark");
    EXPECT_EQ(programs[0].icon, "/opt/a/aardvark.png");
    EXPECT_EQ(programs[0].caption, "Aardvark's");
    EXPECT_EQ(programs[1].caption, "Anniversaries");
    EXPECT_EQ(programs[6].caption, "Talknote");
}

TEST_F(ProgramListTest, AMissingDatabaseOrTableIsAnError) {
    EXPECT_THROW(ProgramList::read(m_dir.filePath("none.mdb")), platform::db::DbError);
    platform::db::Database db = platform::db::openDatabase(path());
    db.execute("DROP TABLE ProgramInfo");
    db.close();
    EXPECT_THROW(ProgramList::read(path()), platform::db::DbError);
}

TEST_F(ProgramListTest, TheButtonsShowTheirProgramsIconAndTipAndHideTheRest) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    // The application object keeps references to argc and argv, so both are declared before it and
    // outlive it.
    QApplication app(argc, argv);
    // A picture file beside the program folder's list, and a name that is
    // neither a picture nor a theme's icon.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_dir.filePath("memo.png")));
    QFile binary(m_dir.filePath("Memo"));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the E of
    // ELF would become part of the escape.
    binary.write("\x7f"
                 "ELF not a picture");
    binary.close();

    QWidget bar;
    bar.resize(126, 37);
    BarButtons buttons(bar, {m_dir.path()});
    std::vector<ProgramEntry> programs;
    for (int i = 0; i < 9; ++i)
        programs.push_back({QStringLiteral("P%1").arg(i), QStringLiteral("Memo"),
                            QStringLiteral("Program %1").arg(i)});
    // A bare name, to be found in the folder given to the buttons; the next entry names the same
    // picture by its full path.
    programs[1].icon = QStringLiteral("memo.png");
    programs[2].icon = m_dir.filePath("memo.png");

    ButtonLayout::Result r = buttons.layout(Edge::Top, programs, QStringLiteral("Ann"), 1);
    ASSERT_EQ(r.shownCount, 9);
    // Without a picture the button shows a badge of its caption's letters,
    // which fits where the whole caption would be cut.
    EXPECT_FALSE(buttons.programButton(0)->icon().isNull());
    EXPECT_EQ(BarButtons::badgeLetters(QStringLiteral("Program 0")), QStringLiteral("P0"));
    EXPECT_EQ(BarButtons::badgeLetters(QStringLiteral("Anniversaries")), QStringLiteral("An"));
    EXPECT_EQ(BarButtons::badgeLetters(QString()), QStringLiteral("?"));
    // The centre pixel must be the picture's red: a non-null icon alone proves nothing, since
    // button 0 has one without a picture.
    EXPECT_EQ(buttons.programButton(1)->icon().pixmap(32).toImage().pixelColor(16, 16),
              QColor(Qt::red));
    EXPECT_FALSE(buttons.programButton(2)->icon().isNull());
    EXPECT_EQ(buttons.programButton(0)->toolTip(), "Program 0");
    EXPECT_EQ(buttons.programButton(8)->toolTip(), "Program 8");
    EXPECT_FALSE(buttons.programButton(8)->isHidden());
    EXPECT_TRUE(buttons.programButton(9)->isHidden());
    EXPECT_FALSE(buttons.aboutButton()->isHidden());
    EXPECT_TRUE(buttons.cycleLeftButton()->isHidden());
    EXPECT_EQ(buttons.userLabel()->text(), "Ann");

    // Floating, fewer fit; after the list shrank every button beyond it goes.
    programs.resize(3);
    // The same buttons are laid out again, so 3 to 8, which showed a moment ago, must now be
    // hidden.
    r = buttons.layout(Edge::Floating, programs, QStringLiteral("Ann"), 1);
    EXPECT_EQ(r.shownCount, 3);
    EXPECT_TRUE(buttons.programButton(3)->isHidden());
    EXPECT_TRUE(buttons.programButton(8)->isHidden());
    EXPECT_TRUE(buttons.aboutButton()->isHidden());
    EXPECT_EQ(buttons.cycleRightButton()->toolTip(), "Cycle Applications Right");
    EXPECT_EQ(buttons.aboutButton()->toolTip(), "About Dockstrip");
}

} // namespace
