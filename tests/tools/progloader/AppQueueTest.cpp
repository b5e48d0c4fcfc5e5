// Progloader: its settings and user list, the carried package, and queuing
// it in a user's Acc folder, with the failures reported.

#include "tools/progloader/AppQueue.h"

#include "platform/ui/ScriptedPrompter.h"
#include "sync/profiles/AppInstall.h"
#include "tests/tools/ProgramFolderFixture.h"
#include "tools/progloader/ui/ProgloaderDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace settings = platform::settings;
using namespace progloader;

namespace {

// Gives each test four users: two ordinary ones, "bob" without an Acc folder, and "../up", whose
// name would climb out of a folder if it were used as a path. The failure cases below rely on
// these differences.
class AppQueueTest : public toolstest::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        addUser(QStringLiteral("Ann Lee"), QStringLiteral("1"), QStringLiteral("Acc"));
        addUser(QStringLiteral("O'Brien"), QStringLiteral("2"), QStringLiteral("Acc"));
        addUser(QStringLiteral("bob"), QStringLiteral("3"));
        addUser(QStringLiteral("../up"), QStringLiteral("4"), QStringLiteral("Acc"));
        setOld("AppPath", programs());
        // Lower case on purpose: the listed user is "Ann Lee", so finding the entry shows that the
        // match ignores case.
        setOld("LastUser", QStringLiteral("ann lee"));
    }

    void setOld(const char* name, const QString& value) {
        setValue(settings::kOlderKey, name, value);
    }
    // A file that can't be read comes back as empty bytes, so comparing with non-empty content
    // also proves that the file exists.
    QByteArray read(const QString& relative) const {
        return platform::files::readFile(programs() + QLatin1Char('/') + relative)
            .value_or(QByteArray());
    }
};

TEST_F(AppQueueTest, ReadsTheOlderKeyAndListsTheUsersSorted) {
    const auto setup = readAppQueueSetup();
    ASSERT_TRUE(setup);
    // The order ignores case: "bob" comes before "O'Brien", although a plain character comparison
    // would put the capital O first.
    EXPECT_EQ(setup->users, QStringList({"../up", "Ann Lee", "bob", "O'Brien"}));
    EXPECT_EQ(lastUserEntry(setup->users, setup->lastUser), 1);
    EXPECT_EQ(lastUserEntry(setup->users, QStringLiteral("Carol")), -1);
    // Nothing has been queued yet, so the folder must be there without a copy having been asked
    // for.
    EXPECT_TRUE(QFileInfo(programs() + QStringLiteral("/Extras")).isDir());
}

TEST_F(AppQueueTest, WithoutTheOlderKeyOrItsValuesThereIsNoSetup) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Taken once, before the loop calls SetUp again, so programs() has to stay the same between
    // those calls.
    const QString profile = programs() + QStringLiteral("/Profile.mdb");
    for (const Case& c : std::vector<Case>{
             {"only the shared key",
              [&] {
                  // Both values are complete under the shared key, so a setup returned here would
                  // mean that it stands in for the older one.
                  settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                       QStringLiteral("AppPath"), programs());
                  settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                       QStringLiteral("LastUser"), QStringLiteral("Ann Lee"));
                  settings::removeValue(settings::Hive::CurrentUser, settings::kOlderKey,
                                        QStringLiteral("AppPath"));
                  settings::removeValue(settings::Hive::CurrentUser, settings::kOlderKey,
                                        QStringLiteral("LastUser"));
              }},
             {"no LastUser",
              [&] {
                  settings::removeValue(settings::Hive::CurrentUser, settings::kOlderKey,
                                        QStringLiteral("LastUser"));
              }},
             {"no profile database", [&] { QFile::remove(profile); }}}) {
        SCOPED_TRACE(c.name);
        // Writes both older-key values again after the previous case removed them. Otherwise "no
        // LastUser" would also lack AppPath and could pass for the wrong reason.
        SetUp();
        c.change();
        EXPECT_FALSE(readAppQueueSetup());
    }
}

TEST_F(AppQueueTest, TheCarriedPackageIsAnApplicationPivaneInstalls) {
    const auto package = carriedPackage();
    ASSERT_TRUE(package);
    // The exact byte count has to change together with the carried package.
    EXPECT_EQ(package->size(), 43248);
    const auto parsed = ParseAppPackage(*package);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, QStringLiteral("Tessmaze"));
}

TEST_F(AppQueueTest, QueuesInTheUsersAccAndCopiesToExtras) {
    const auto setup = readAppQueueSetup();
    ASSERT_TRUE(setup);
    EXPECT_EQ(queueApplication(*setup, QStringLiteral("O'Brien"), true, "first"), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("2/Acc/Tessmaze.app")), "first");
    EXPECT_EQ(read(QStringLiteral("Extras/O'Brien/Tessmaze.app")), "first");
    // Again: replaced without asking.
    EXPECT_EQ(queueApplication(*setup, QStringLiteral("O'Brien"), false, "second"), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("2/Acc/Tessmaze.app")), "second");
    // The second call passed false for the Extras copy, so the earlier copy keeps its content: it
    // is neither updated nor removed.
    EXPECT_EQ(read(QStringLiteral("Extras/O'Brien/Tessmaze.app")), "first");
}

TEST_F(AppQueueTest, FailuresAreReportedAndWriteNothingOutside) {
    const auto setup = readAppQueueSetup();
    ASSERT_TRUE(setup);
    struct Case {
        const char* user;
        bool extras;
        const char* says;
    };
    // Each user fails for a different reason. "../up" is listed and has an Acc folder, so it gets
    // as far as the name check, and it asks for the Extras copy because that is where the user
    // name becomes a folder name.
    for (const Case c : {Case{"", false, "Please select the user"},
                         Case{"Carol", false, "not in the profile database"},
                         Case{"bob", false, "Acc folder is missing"},
                         Case{"../up", true, "cannot be a folder name"}}) {
        SCOPED_TRACE(c.user);
        const auto problem = queueApplication(*setup, QString::fromLatin1(c.user), c.extras, "x");
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(QLatin1String(c.says))) << problem->toStdString();
    }
    // Extras/../up resolves to "up" directly in the program folder, which is where an unchecked
    // name would have put the copy.
    EXPECT_FALSE(QFile::exists(programs() + QStringLiteral("/up")));
}

TEST_F(AppQueueTest, InstallWithNoUserChosenIsRefusedAndTheDialogStays) {
    const auto setup = readAppQueueSetup();
    ASSERT_TRUE(setup);
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    platform::ui::ScopedPrompter installed(prompter);
    // Queued before the click, because click() runs the handler at once and the box needs its
    // answer during that call.
    prompter.answer(platform::ui::Button::Ok);

    CProgloaderDlg dialog(*setup, "pkg");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tessmaze Auto Install"));
    EXPECT_EQ(dialog.userBox()->currentText(), QStringLiteral("Ann Lee"));
    EXPECT_FALSE(dialog.extrasBox()->isChecked());
    dialog.show();
    // Index -1 clears the preselected user, which makes the dialog pass no name.
    dialog.userBox()->setCurrentIndex(-1);
    dialog.installButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].caption, kErrorCaption);

    // Entry 1 of the sorted list is "Ann Lee", whose folder is 1. The same dialog goes on to
    // succeed after the refusal, and only then closes.
    dialog.userBox()->setCurrentIndex(1);
    dialog.extrasBox()->setChecked(true);
    dialog.installButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(read(QStringLiteral("1/Acc/Tessmaze.app")), "pkg");
    EXPECT_EQ(read(QStringLiteral("Extras/Ann Lee/Tessmaze.app")), "pkg");
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before a test creates a widget, and outlive the whole run. It also takes Qt's own
    // options out of argv before GoogleTest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
