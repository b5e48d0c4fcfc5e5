// A viewer that opens a user whose restore a kill cut short goes on with it
// through the gate, and tells its user what came of it: the records are the
// backed-up ones now, and the folder they replaced is in the trash. One that
// cannot open the user for such a reason says that reason alone.

#include "../ViewerFixture.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/instance/UserFolderRestore.h"
#include "tests/CutShortRestore.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"

#include <functional>
#include <memory>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

class UserRestoreNoticeTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    QTemporaryDir m_home;
    QByteArray m_oldDataHome;
};

TEST_F(UserRestoreNoticeTest, AViewerThatFinishesACutShortRestoreSaysWhereTheOldFolderWent) {
    QTemporaryDir backup;
    for (const char* name : {"AppDB.mdb", "Current.mdb", "Archive.mdb"}) {
        const QString file = QString::fromLatin1(name);
        ASSERT_TRUE(platform::files::copyFile(root() + QStringLiteral("/1/") + file,
                                              backup.filePath(file)));
    }
    addAnniversary(7, QStringLiteral("Written after the backup"), QDate(2001, 3, 4));
    {
        // Killed once the copy of the backup was complete.
        platform::instance::ScopedRestoreStop kill([](platform::instance::RestoreStep step) {
            return step == platform::instance::RestoreStep::Staged;
        });
        platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
        ASSERT_TRUE(hold.takeAlone(file("1")));
        const platform::instance::ProfileRow row{
            QStringLiteral("Ann Lee"),
            {{QStringLiteral("UserName"), QStringLiteral("Ann Lee")},
             {QStringLiteral("Path"), QStringLiteral("1\\")}}};
        const platform::instance::RestoreOutcome outcome =
            platform::instance::UserFolderRestore(root(), QStringLiteral("1"))
                .run(row, false, [&backup](const QString& staging) {
                    for (const char* name : {"AppDB.mdb", "Current.mdb", "Archive.mdb"}) {
                        const QString file = QString::fromLatin1(name);
                        if (!platform::files::copyFile(backup.filePath(file),
                                                       staging + QLatin1Char('/') + file))
                            return file;
                    }
                    return QString();
                });
        ASSERT_TRUE(outcome.stopped);
    }

    // As the program has it: the viewer's prompter is the one installed.
    const ui::ScopedPrompter installed(m_prompter);
    m_prompter.answer(ui::Button::Ok);
    viewer::RecordDoc& doc = openDoc();
    ASSERT_TRUE(doc.isOpen());
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].caption, platform::instance::kRecoveryCaption);
    EXPECT_EQ(m_prompter.asked()[0].text,
              QStringLiteral("A restore of %1 that was cut short has been finished. The replaced "
                             "folder, with the files as they were before the restore, is in the "
                             "trash as \"1.restoring\" (from %2).")
                  .arg(QDir::toNativeSeparators(QFileInfo(file("1")).absoluteFilePath()),
                       QDir::toNativeSeparators(QFileInfo(root()).absoluteFilePath())));
    EXPECT_EQ(
        scalarOn(file("1/Current.mdb"), QStringLiteral("select count(*) from Anniversary")).toInt(),
        0);
    EXPECT_EQ(scalarOn(m_home.filePath(QStringLiteral("Trash/files/1.restoring/Current.mdb")),
                       QStringLiteral("select Content from Anniversary"))
                  .toString(),
              QStringLiteral("Written after the backup"));
}

// A start refused for a reason of its own (a restore under way, a restore
// mark that cannot be gone on with, a name the profile holds twice) says
// that reason in one box, and nothing after it: no database was looked for.
TEST_F(UserRestoreNoticeTest, AStartRefusedForOneCauseSaysItInOneBox) {
    namespace instance = platform::instance;
    const QString folder = QDir::toNativeSeparators(QFileInfo(file("1")).absoluteFilePath());
    const struct {
        const char* name;
        // Makes the cause; what it gives back is held while the viewers start.
        std::function<std::shared_ptr<void>(UserRestoreNoticeTest&)> make;
        QString begins; // the one box, or its start
        QString holds;  // and what it holds besides
    } cases[] = {
        {"RestoreUnderWay",
         [](UserRestoreNoticeTest& t) -> std::shared_ptr<void> {
             kavritest::cutShortRestore(t.root(), QStringLiteral("1"), QStringLiteral("Ann Lee"));
             auto restoring = std::make_shared<instance::FolderHold>(QStringLiteral("Rosterkeep"));
             EXPECT_TRUE(restoring->takeAlone(t.file("1")));
             return restoring;
         },
         QStringLiteral("A restore of the user's folder %1 is under way: ").arg(folder),
         QStringLiteral("Rosterkeep")},
        {"RefusedRestoreMark",
         [](UserRestoreNoticeTest& t) -> std::shared_ptr<void> {
             kavritest::cutShortRestore(t.root(), QStringLiteral("1"), QStringLiteral("Ann Lee"),
                                        instance::RestoreStep::Exchanged);
             EXPECT_TRUE(platform::files::writeFile(t.file("1.restore"), "half a line\n"));
             return nullptr;
         },
         QStringLiteral("The restore of %1 is not finished: %2: damaged, not the mark of a restore")
             .arg(folder,
                  QDir::toNativeSeparators(QFileInfo(file("1.restore")).absoluteFilePath())),
         QStringLiteral("open the user again")},
        {"UserNamedTwice",
         [](UserRestoreNoticeTest& t) -> std::shared_ptr<void> {
             execOn(
                 t.file("Profile.mdb"),
                 QStringLiteral("insert into UserData (UserName, Path) values ('ann lee', '2\\')"));
             return nullptr;
         },
         QString(), QStringLiteral("\"Ann Lee\", \"ann lee\"")},
    };
    MemoProgram memo;
    sketch::SketchProgram sketch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        const std::shared_ptr<void> held = c.make(*this);
        ASSERT_FALSE(HasFatalFailure());
        for (viewer::RecordProgram* program : {static_cast<viewer::RecordProgram*>(&memo),
                                               static_cast<viewer::RecordProgram*>(&sketch)}) {
            SCOPED_TRACE(program->descriptor().word.toStdString());
            ui::ScriptedPrompter prompter(failOnSurprise());
            const ui::ScopedPrompter installed(prompter);
            prompter.answer(ui::Button::Ok);
            viewer::RecordDoc doc(*program, prompter);
            EXPECT_FALSE(doc.open(root(), QStringLiteral("Ann Lee")));
            EXPECT_FALSE(doc.isOpen());
            ASSERT_EQ(prompter.asked().size(), 1u);
            EXPECT_EQ(prompter.asked()[0].caption, viewer::texts::kError);
            const QString& told = prompter.asked()[0].text;
            EXPECT_TRUE(told.startsWith(c.begins)) << told.toStdString();
            EXPECT_TRUE(told.contains(c.holds)) << told.toStdString();
        }
    }
}

} // namespace
