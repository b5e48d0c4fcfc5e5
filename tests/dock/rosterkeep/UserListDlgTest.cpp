// The dialogs offscreen: what the lists show and select, and what Close and
// Delete end with.

#include "dock/rosterkeep/ui/UserListDlg.h"

#include "RosterkeepFixture.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "dock/rosterkeep/ui/RestoreUserDlg.h"
#include "dock/rosterkeep/ui/UserDetailsDlg.h"
#include "platform/instance/UserFolderGate.h"
#include "sync/records/EmailPassword.h"
#include "tests/FolderContent.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace rosterkeeptest {
namespace {

using rosterkeep::DetailsField;

// Except in the last test, the dialogs are built but never run modally: click() and accept() call
// their handlers before they return, so each result can be checked on the next line. That also
// means an answer has to be queued in m_prompter before the click that will ask for it.
class UserListDlgTest : public RosterkeepTest {
protected:
    // Reads the entries from top to bottom, so comparing the result checks their order as well as
    // their wording.
    static QStringList texts(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

TEST_F(UserListDlgTest, TheListSelectsAndDeleteMovesToANeighbour) {
    // The rows go in out of name order, so the list can match only if it is sorted.
    addRow(QStringLiteral("bob"), QStringLiteral("2\\"));
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Carl"), QStringLiteral("3\\"));
    rosterkeep::UserManager manager(programFolder(), QStringLiteral("Carl"), QString(), m_prompter);
    ASSERT_TRUE(manager.Open());
    rosterkeep::UserListDlg dialog(manager, m_prompter);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("User Manager"));
    EXPECT_EQ(texts(dialog.List()),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("bob"), QStringLiteral("Carl")}));
    // Carl was passed to the manager as the current user. Sorting without regard to case gives Ann
    // 0, bob 1, Carl 2; a sort by character code would put Carl before bob, at row 1.
    EXPECT_EQ(dialog.List()->currentRow(), 2);

    // No: nothing happens. Yes: the last entry goes, the one before is selected.
    m_prompter.answer(Button::No).answer(Button::Yes);
    dialog.Button(QStringLiteral("delete"))->click();
    EXPECT_EQ(dialog.List()->count(), 3);
    dialog.Button(QStringLiteral("delete"))->click();
    EXPECT_EQ(texts(dialog.List()), (QStringList{QStringLiteral("Ann"), QStringLiteral("bob")}));
    // Two entries are left, so the old row 2 no longer exists and the selection falls back to row
    // 1, bob.
    EXPECT_EQ(dialog.List()->currentRow(), 1);
    // Index 1 is the second question, the one answered with Yes.
    EXPECT_EQ(m_prompter.asked()[1].caption, rosterkeep::kDeleteCaption);
    EXPECT_EQ(m_prompter.asked()[1].text, rosterkeep::kDeleteQuestionText);
    // Deleting the current user makes the first remaining user the last user at once, although the
    // list highlights bob. The highlighted user is recorded only by Close, so the two differ here.
    EXPECT_EQ(lastUser(), QStringLiteral("Ann")) << "the first user until Close";

    dialog.Button(QStringLiteral("close"))->click();
    // The dialog ends with a RosterkeepResult value cast to int, not with QDialog's Accepted or
    // Rejected.
    EXPECT_EQ(dialog.result(), static_cast<int>(RosterkeepResult::Chosen));
    EXPECT_EQ(lastUser(), QStringLiteral("bob"));
    EXPECT_EQ(manager.UserFolder(), QStringLiteral("2\\"));
}

TEST_F(UserListDlgTest, TheDetailsDialogRefusesAndScramblesThePassword) {
    rosterkeep::UserDetails stored;
    stored.first = QStringLiteral("Ann");
    stored.emailPassword = EncodeEmailPassword(QStringLiteral("old"));
    rosterkeep::UserDetailsDlg dialog(stored, {QStringLiteral("Bob")}, m_prompter);
    // The details hold the encoded password; the edit shows it decoded, masked by the Password
    // echo mode.
    EXPECT_EQ(dialog.Edit(DetailsField::EmailPassword)->text(), QStringLiteral("old"));
    EXPECT_EQ(dialog.Edit(DetailsField::EmailPassword)->echoMode(), QLineEdit::Password);
    // The same limits that CheckDetails applies, 100 for the company and 50 for the telephone
    // number, so the edit stops the typing before the check would refuse it.
    EXPECT_EQ(dialog.Edit(DetailsField::Company)->maxLength(), 100);
    EXPECT_EQ(dialog.Edit(DetailsField::Tel)->maxLength(), 50);

    m_prompter.answer(Button::Ok).answer(Button::Ok);
    dialog.Edit(DetailsField::First)->setText(QStringLiteral("  "));
    dialog.accept();
    // The blank is trimmed before the name is compared: "Bob " with no last name becomes "Bob",
    // which is in the list of taken names.
    dialog.Edit(DetailsField::First)->setText(QStringLiteral("Bob "));
    dialog.accept();
    EXPECT_EQ(shown(), (QStringList{rosterkeep::kEnterNameText,
                                    rosterkeep::UserExistsText(QStringLiteral("Bob"))}));
    // A QDialog that has not been accepted reports Rejected, so this shows that neither refused
    // accept() finished the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.Edit(DetailsField::First)->setText(QStringLiteral("Bobby"));
    dialog.Edit(DetailsField::EmailPassword)->setText(QStringLiteral("new"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Details().first, QStringLiteral("Bobby"));
    // Compared after decoding, because Details() returns the password in its stored form.
    EXPECT_EQ(DecodeEmailPassword(dialog.Details().emailPassword), QStringLiteral("new"));
}

TEST_F(UserListDlgTest, TheRestoreDialogListsRestoresAndDeletesBackups) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    platform::db::Database profile =
        platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
    {
        // Built while there is no backup, and gone at the end of the block, before the dialog that
        // has one to list is made.
        rosterkeep::RestoreUserDlg empty(programFolder(), profile, m_prompter);
        EXPECT_EQ(empty.List()->count(), 0) << "no backups yet";
    }
    m_prompter.answer(Button::Ok);
    ASSERT_TRUE(rosterkeep::UserBackups(programFolder(), m_prompter).BackupUser(profile, ann));
    // With the rows gone, the single row found after the restore can only have come from the
    // backup.
    profile.execute(QStringLiteral("delete from UserData"));

    rosterkeep::RestoreUserDlg dialog(programFolder(), profile, m_prompter);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Restore"));
    ASSERT_EQ(texts(dialog.List()), QStringList{QStringLiteral("Ann")});
    // The first entry is selected from the start, so Restore has a target without a click in the
    // list.
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    m_prompter.answer(Button::Ok);
    dialog.Button(QStringLiteral("restore"))->click();
    EXPECT_EQ(shown().back(), rosterkeep::kRestoreDoneText);
    ASSERT_EQ(profileRows().size(), 1u);

    // The question comes first, also with nothing selected.
    dialog.List()->clearSelection();
    m_prompter.answer(Button::Yes);
    dialog.Button(QStringLiteral("delete"))->click();
    EXPECT_EQ(shown().back(), rosterkeep::kDeleteQuestionText);
    // Yes was answered, but with nothing selected there is no backup to delete, so the entry
    // stays.
    EXPECT_EQ(dialog.List()->count(), 1);
    // Sets the entry as current and highlights it again, which gives the next Delete its target.
    dialog.List()->setCurrentRow(0);
    m_prompter.answer(Button::Yes);
    dialog.Button(QStringLiteral("delete"))->click();
    EXPECT_EQ(dialog.List()->count(), 0);
}

// A Ctrl+click takes the highlight and leaves the entry current: Delete and
// Backup then do nothing, and Close goes on with the current user rather
// than telling the bar that no user is left.
TEST_F(UserListDlgTest, WithNothingHighlightedCommandsWaitAndCloseKeepsTheCurrentUser) {
    // Bob gets a real folder, so a missing Backup folder below shows that the command did not run,
    // not that there was nothing to copy.
    makeUserFolder(QStringLiteral("2"), QStringLiteral("bob"));
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    rosterkeep::UserManager manager(programFolder(), QStringLiteral("Bob"), QString(), m_prompter);
    ASSERT_TRUE(manager.Open());
    rosterkeep::UserListDlg dialog(manager, m_prompter);
    ASSERT_EQ(dialog.List()->currentRow(), 1);
    dialog.List()->currentItem()->setSelected(false);
    ASSERT_EQ(dialog.List()->currentRow(), 1) << "still current, no longer highlighted";

    dialog.Button(QStringLiteral("delete"))->click();
    dialog.Button(QStringLiteral("backup"))->click();
    // No answer was queued because no question may come. This differs from the restore dialog,
    // whose Delete asks even with nothing selected.
    EXPECT_TRUE(m_prompter.asked().empty());
    EXPECT_EQ(profileRows().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Backup"))));

    dialog.Button(QStringLiteral("close"))->click();
    EXPECT_EQ(dialog.result(), static_cast<int>(RosterkeepResult::Chosen));
    EXPECT_EQ(manager.CurrentUser(), QStringLiteral("Bob"));
    EXPECT_EQ(manager.UserFolder(), QStringLiteral("2\\"));
}

// A user whose folder is a link to another user's folder: the list says so
// in the words every program refuses it with, naming the folder and where it
// leads, and Backup is refused with them; the other user's files stay as
// they were.
TEST_F(UserListDlgTest, AUserWhoseFolderIsALinkIsListedWithWhyNoProgramOpensIt) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    // QFile::link takes the target first and the link second: folder 2 becomes a link to "1", a
    // relative target that is resolved from the program folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("1"), program(QStringLiteral("2"))));
    const QStringList before = kavritest::folderContent(program(QStringLiteral("1")));
    platform::instance::UserFolderGate viewer(QStringLiteral("Memo"));
    ASSERT_FALSE(viewer.enter(programFolder(), program(QStringLiteral("2"))));
    // The wording is pinned here, so the later comparisons with viewer.refusal() cannot pass on an
    // empty or unrelated text.
    ASSERT_TRUE(viewer.refusal().startsWith(QDir::toNativeSeparators(program(QStringLiteral("2"))) +
                                            QStringLiteral(" leads to ") +
                                            QDir::toNativeSeparators(program(QStringLiteral("1")))))
        << viewer.refusal().toStdString();

    rosterkeep::UserManager manager(programFolder(), QStringLiteral("Ann"), QString(), m_prompter);
    ASSERT_TRUE(manager.Open());
    rosterkeep::UserListDlg dialog(manager, m_prompter);
    EXPECT_EQ(texts(dialog.List()),
              (QStringList{QStringLiteral("Ann"),
                           QStringLiteral("Bob \u2014 folder 2 leads to 1 through a link; no "
                                          "program opens it")}));
    // The entry uses the short folder names; the tool tip carries the full refusal with its native
    // paths.
    EXPECT_EQ(dialog.List()->item(1)->toolTip(), viewer.refusal());
    // The manager opened with Ann as the current user, so Bob has to be picked for the backup to
    // be his.
    dialog.List()->setCurrentRow(1);
    m_prompter.answer(Button::Ok);
    dialog.Button(QStringLiteral("backup"))->click();
    EXPECT_EQ(shown(),
              QStringList{rosterkeep::kCannotBackupText + QLatin1Char('\n') + viewer.refusal()});
    EXPECT_EQ(kavritest::folderContent(program(QStringLiteral("1"))), before);
    // QDir::isEmpty() also holds for a folder that does not exist, so this passes whether Backup
    // was never made or was left empty.
    EXPECT_TRUE(QDir(program(QStringLiteral("Backup"))).isEmpty());
}

// A user whose folder's links lead round in a loop leads nowhere: the list,
// and the Backup refused, say the loop as every refusal of such links does.
TEST_F(UserListDlgTest, AUserWhoseFolderIsALoopIsListedAsOne) {
    const QString loop = QStringLiteral("its links lead round in a loop");
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    // Makes link 1 point to 9, which does not exist yet; the next line makes 9 point back to 1 and
    // closes the loop.
    ASSERT_TRUE(QFile::link(program(QStringLiteral("9")), program(QStringLiteral("1"))));
    ASSERT_TRUE(QFile::link(program(QStringLiteral("1")), program(QStringLiteral("9"))));
    rosterkeep::UserManager manager(programFolder(), QStringLiteral("Ann"), QString(), m_prompter);
    ASSERT_TRUE(manager.Open());
    rosterkeep::UserListDlg dialog(manager, m_prompter);
    EXPECT_EQ(texts(dialog.List()), QStringList{QStringLiteral("Ann \u2014 folder 1: ") + loop +
                                                QStringLiteral("; no program opens it")});
    EXPECT_TRUE(dialog.List()->item(0)->toolTip().contains(loop));
    dialog.List()->setCurrentRow(0);
    // Two answers, because the loop is told in two messages: first the failed copy with the path
    // and the reason, then the plain backup refusal. The link to another user's folder above gives
    // a single message.
    m_prompter.answer(Button::Ok).answer(Button::Ok);
    dialog.Button(QStringLiteral("backup"))->click();
    EXPECT_EQ(shown(), (QStringList{rosterkeep::kCannotCopyText + QLatin1Char('\n') +
                                        QDir::toNativeSeparators(program(QStringLiteral("1"))) +
                                        QStringLiteral(": ") + loop,
                                    rosterkeep::kCannotBackupText}));
}

// Closing with no user: a result of its own, not a message to the bar.
TEST_F(UserListDlgTest, ShowRosterkeepOnAnEmptyProfileReportsNoUserLeft) {
    // ShowRosterkeep takes no prompter, so the test's own is installed for as long as this object
    // lives.
    platform::ui::ScopedPrompter installed(m_prompter);
    QString user = QStringLiteral("Somebody");
    QString folder = programFolder();
    // A value no row has, so that a path cleared by the call can be told from one left alone.
    QString userPath = QStringLiteral("7\\");
    // ShowRosterkeep does not return until its dialog closes. The timer has to be set beforehand:
    // it fires inside the dialog's event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<rosterkeep::UserListDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->List()->count(), 0);
        dialog->Button(QStringLiteral("close"))->click();
    });
    EXPECT_EQ(ShowRosterkeep(&user, &folder, &userPath),
              static_cast<int>(RosterkeepResult::NoUserLeft));
    // With no user left only the path is emptied; the user name and the program folder keep what
    // the caller passed in.
    EXPECT_EQ(user, QStringLiteral("Somebody"));
    EXPECT_EQ(userPath, QString());
    EXPECT_EQ(folder, programFolder());

    // Escape: cancelled, the texts untouched.
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    // QDialog turns the closing of its window into reject(), the same call that Escape makes.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // The first call emptied the path, so it is filled again to show that cancelling leaves it
    // alone.
    userPath = QStringLiteral("7\\");
    EXPECT_EQ(ShowRosterkeep(&user, &folder, &userPath),
              static_cast<int>(RosterkeepResult::Cancelled));
    EXPECT_EQ(userPath, QStringLiteral("7\\"));
}

} // namespace
} // namespace rosterkeeptest

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept. The default has to be set before QApplication is
    // constructed, since that is when Qt loads its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the first widget. It takes Qt's own options out of argc and argv, and
    // GoogleTest then parses what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
