// A viewer that opens a user whose restore a kill cut short goes on with it
// through the gate, and tells its user what came of it: the records are the
// backed-up ones now, and the folder they replaced is in the trash.

#include "../ViewerFixture.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/instance/UserFolderRestore.h"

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

} // namespace
