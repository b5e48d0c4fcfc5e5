// Adding, editing, deleting users and choosing the current one, in a
// temporary program folder.

#include "RosterkeepFixture.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "sync/records/EmailPassword.h"

namespace rosterkeeptest {
namespace {

using rosterkeep::CloseOutcome;
using rosterkeep::UserDetails;
using rosterkeep::UserManager;

class UserManagerTest : public RosterkeepTest {
protected:
    std::unique_ptr<UserManager> openManager(const QString& current = QString()) {
        auto manager =
            std::make_unique<UserManager>(programFolder(), current, QString(), m_prompter);
        EXPECT_TRUE(manager->Open());
        return manager;
    }
    static UserDetails details(const QString& first, const QString& last) {
        UserDetails d;
        d.first = first;
        d.last = last;
        return d;
    }
};

TEST_F(UserManagerTest, CreateTakesTheSmallestFreeNumberAndMakesTheWholeUser) {
    QDir(programFolder()).mkdir(QStringLiteral("1"));
    QDir(programFolder()).mkdir(QStringLiteral("3"));
    auto manager = openManager();
    UserDetails d = details(QStringLiteral("  Ann "), QStringLiteral(" Lee  "));
    d.tel = QStringLiteral(" 555 ");
    d.company = QStringLiteral("Lee & Co");
    d.emailUserName = QStringLiteral("ann");
    d.emailPassword = EncodeEmailPassword(QStringLiteral("secret"));
    d.pop3 = QStringLiteral("pop.example.org");
    d.smtp = QStringLiteral("smtp.example.org");
    d.emailAddress = QStringLiteral("ann@example.org");

    const std::optional<qint64> key = manager->CreateUserFolder(d);
    ASSERT_TRUE(key);
    for (const char* sub : {"Acc", "Email", "Memo", "SchVox", "Sketch", "TodoVox", "Vox"})
        EXPECT_TRUE(platform::files::isFolder(
            platform::files::resolve(program(QStringLiteral("2/") + QLatin1String(sub)))))
            << sub;
    for (const char* db : {"Current.mdb", "Archive.mdb", "Recycle.mdb", "AppDB.mdb"})
        EXPECT_NO_THROW(
            platform::db::openDatabase(program(QStringLiteral("2/") + QLatin1String(db))))
            << db;
    EXPECT_TRUE(QFile::exists(program(QStringLiteral("2/EMail/000003e8.txt"))));

    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, *key);
    EXPECT_EQ(rows[0].userName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(rows[0].path, QStringLiteral("2\\"));
    EXPECT_EQ(rows[0].details.first, QStringLiteral("Ann"));
    EXPECT_EQ(rows[0].details.last, QStringLiteral("Lee"));
    EXPECT_EQ(rows[0].details.tel, QStringLiteral("555"));
    EXPECT_EQ(rows[0].details.company, QStringLiteral("Lee & Co"));
    EXPECT_EQ(DecodeEmailPassword(rows[0].details.emailPassword), QStringLiteral("secret"));
    EXPECT_EQ(rows[0].details.emailAddress, QStringLiteral("ann@example.org"));
    // Pivane matches a new handheld to a user whose SyncID is empty text.
    platform::db::Database profile =
        platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
    EXPECT_FALSE(profile
                     .openRecordset(platform::db::RecordsetType::Snapshot,
                                    QStringLiteral("select SyncID from UserData"))
                     .isNull(0));
    EXPECT_EQ(manager->Users().size(), 1u);
    EXPECT_TRUE(m_prompter.asked().empty());
}

// A failed step leaves no half-made user: no row, no folder, the number free.
TEST_F(UserManagerTest, FailedCreateLeavesNothingBehind) {
    {
        // No templates anywhere.
        QTemporaryDir empty;
        const QByteArray old = qgetenv("KAVRI_DATA_DIR");
        qputenv("KAVRI_DATA_DIR", QFile::encodeName(empty.path()));
        auto manager = openManager();
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(manager->CreateUserFolder(details(QStringLiteral("Ann"), QString())));
        if (old.isNull())
            qunsetenv("KAVRI_DATA_DIR");
        else
            qputenv("KAVRI_DATA_DIR", old);
    }
    EXPECT_EQ(shown(), QStringList{rosterkeep::kCannotCopyText});
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1"))));

    // The profile refuses the row.
    {
        platform::db::Database profile =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("create trigger Refuse before insert on UserData begin "
                                       "select raise(abort, 'no'); end"));
    }
    auto manager = openManager();
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(manager->CreateUserFolder(details(QStringLiteral("Ann"), QString())));
    EXPECT_EQ(shown().back(), rosterkeep::kCannotAddText);
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1"))));
    EXPECT_TRUE(profileRows().empty());
}

TEST_F(UserManagerTest, EditRewritesTheRowAndKeepsItsFolder) {
    const qint64 key = addRow(QStringLiteral("Ann Lee"), QStringLiteral("4\\"));
    auto manager = openManager();
    UserDetails d = details(QStringLiteral("Anne"), QStringLiteral("O'Neil "));
    d.emailPassword = EncodeEmailPassword(QStringLiteral("pw"));
    ASSERT_TRUE(manager->UpdateUser(key, d));
    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userName, QStringLiteral("Anne O'Neil"));
    EXPECT_EQ(rows[0].path, QStringLiteral("4\\"));
    EXPECT_EQ(DecodeEmailPassword(rows[0].details.emailPassword), QStringLiteral("pw"));

    // The row went away meanwhile.
    addRow(QStringLiteral("Bob"), QStringLiteral("5\\"));
    {
        platform::db::Database profile =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("delete from UserData where rowid = ?"), {key});
    }
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(manager->UpdateUser(key, d));
    EXPECT_EQ(shown(), QStringList{rosterkeep::kCannotEditText});
    EXPECT_EQ(profileRows().size(), 1u);
}

// Rows that differ only in letter case are two users: deleting one by its key
// never touches the other, whatever order a list shows them in.
TEST_F(UserManagerTest, DeleteActsOnTheRowsKeyAndTrashesItsFolder) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("upper"));
    makeUserFolder(QStringLiteral("2"), QStringLiteral("lower"));
    const qint64 upper = addRow(QStringLiteral("Ann O'Lee"), QStringLiteral("1\\"));
    const qint64 lower = addRow(QStringLiteral("ann o'lee"), QStringLiteral("2\\"));
    auto manager = openManager();

    ASSERT_TRUE(manager->DeleteUser(lower));
    const std::vector<rosterkeep::UserRecord> rows = profileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, upper);
    EXPECT_TRUE(QFileInfo::exists(program(QStringLiteral("1/Current.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("2"))));
    EXPECT_EQ(markerIn(trashed(QStringLiteral("2/Current.mdb"))), QStringLiteral("lower"));
    EXPECT_TRUE(m_prompter.asked().empty());
}

// A Path that is not a folder number and its backslash names no folder that
// may be moved: the row goes, the files stay, the user is told.
TEST_F(UserManagerTest, DeleteWithABadPathMovesNothing) {
    for (const char* name : {"0", "3", "abc"})
        QDir(programFolder()).mkdir(QLatin1String(name));
    const QStringList before = QDir(programFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const char* path : {"", "\\", "0\\", "abc\\", "3", " 3\\", "3\\\\", "-3\\", "../3\\"}) {
        const qint64 key = addRow(QStringLiteral("Bad"), QString::fromLatin1(path));
        auto manager = openManager();
        m_prompter.answer(Button::Ok);
        EXPECT_TRUE(manager->DeleteUser(key)) << path;
        EXPECT_TRUE(profileRows().empty()) << path;
        EXPECT_EQ(shown().back(), rosterkeep::kBadUserPathText.arg(QStringLiteral("Bad"),
                                                                   QString::fromLatin1(path)))
            << path;
        EXPECT_EQ(QDir(programFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before)
            << path;
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("home/Trash"))));
}

TEST_F(UserManagerTest, AFolderTwoRowsNameStaysWithTheOther) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("shared"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Bob"), QStringLiteral("1\\"));
    auto manager = openManager();
    ASSERT_TRUE(manager->DeleteUser(ann));
    EXPECT_TRUE(QFileInfo::exists(program(QStringLiteral("1/Current.mdb"))));
}

TEST_F(UserManagerTest, CloseAndTheCurrentUserReset) {
    addRow(QStringLiteral("bob"), QStringLiteral("2\\"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    const qint64 carl = addRow(QStringLiteral("Carl"), QStringLiteral("3\\"));
    auto manager = openManager(QStringLiteral("carl"));
    // Name order without regard to case; the current user is found by the
    // one name rule (letter case does not count).
    ASSERT_EQ(manager->Users().size(), 3u);
    EXPECT_EQ(manager->Users()[1].userName, QStringLiteral("bob"));
    EXPECT_EQ(manager->InitialSelection(), 2);
    EXPECT_EQ(manager->UserFolder(), QStringLiteral("1\\"));

    EXPECT_EQ(manager->Close(carl), CloseOutcome::Chosen);
    EXPECT_EQ(manager->CurrentUser(), QStringLiteral("Carl"));
    EXPECT_EQ(manager->UserFolder(), QStringLiteral("3\\"));
    EXPECT_EQ(lastUser(), QStringLiteral("Carl"));

    manager->ResetCurrentUser();
    EXPECT_EQ(lastUser(), QStringLiteral("Ann"));
    EXPECT_EQ(manager->CurrentUser(), QStringLiteral("Ann"));

    // Gone meanwhile: the dialog stays, showing what is left.
    {
        platform::db::Database profile =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("delete from UserData where rowid = ?"), {ann});
    }
    EXPECT_EQ(manager->Close(ann), CloseOutcome::StayOpen);
    EXPECT_EQ(manager->Users().size(), 2u);

    // Emptied by another program, or an empty list: nobody to go on with.
    {
        platform::db::Database profile =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("delete from UserData"));
    }
    EXPECT_EQ(manager->Close(carl), CloseOutcome::NoUserLeft);
    EXPECT_EQ(manager->Close(std::nullopt), CloseOutcome::NoUserLeft);
    manager->ResetCurrentUser();
    EXPECT_EQ(lastUser(), QString(""));
    EXPECT_EQ(manager->CurrentUser(), QString());
    EXPECT_EQ(manager->UserFolder(), QString());
}

// Two user managers open at once, both asked for "Ann Lee": one user, one
// folder; the second is told. The same for a rename onto a name just taken.
TEST_F(UserManagerTest, TwoUserManagersCannotMakeOneUserTwice) {
    auto first = openManager();
    auto second = openManager();
    ASSERT_TRUE(first->CreateUserFolder(details(QStringLiteral("Ann"), QStringLiteral("Lee"))));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(second->CreateUserFolder(details(QStringLiteral("Ann"), QStringLiteral("Lee"))));
    EXPECT_EQ(shown().back(), rosterkeep::UserExistsText(QStringLiteral("Ann Lee")));
    ASSERT_EQ(profileRows().size(), 1u);
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1")});

    const std::optional<qint64> bob =
        second->CreateUserFolder(details(QStringLiteral("Bob"), QString()));
    ASSERT_TRUE(bob);
    ASSERT_TRUE(first->CreateUserFolder(details(QStringLiteral("Cy"), QString())));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(second->UpdateUser(*bob, details(QStringLiteral("Cy"), QString())));
    EXPECT_EQ(shown().back(), rosterkeep::UserExistsText(QStringLiteral("Cy")));
    // Names that differ only in letter case are one name: the handheld of
    // "cy" would otherwise be synchronised into Cy's folder.
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(second->UpdateUser(*bob, details(QStringLiteral("cy"), QString())));
    EXPECT_EQ(shown().back(), rosterkeep::UserExistsText(QStringLiteral("Cy")));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(first->CreateUserFolder(details(QStringLiteral("ANN"), QStringLiteral("lee"))));
    EXPECT_EQ(shown().back(), rosterkeep::UserExistsText(QStringLiteral("Ann Lee")));
}

// A delete killed between the row and the folder leaves a folder no row
// names; the next user manager sends it to the trash. Killed before the row
// went, the user stays whole.
TEST_F(UserManagerTest, TheNextStartFinishesADeleteAKillCutShort) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    makeUserFolder(QStringLiteral("2"), QStringLiteral("bob"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    {
        // Ann's row went, then the kill; Bob's delete never reached his row.
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        db.execute(QStringLiteral("delete from UserData where rowid = ?"), {ann});
        ASSERT_TRUE(platform::files::writeFile(program(QStringLiteral("1.delete")), "Ann\n"));
        ASSERT_TRUE(platform::files::writeFile(program(QStringLiteral("2.delete")), "Bob\n"));
    }
    openManager();
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1"))));
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1/Current.mdb"))), QStringLiteral("ann"));
    EXPECT_EQ(markerIn(program(QStringLiteral("2/Current.mdb"))), QStringLiteral("bob"));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("1.delete"))));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("2.delete"))));
    EXPECT_TRUE(shown().isEmpty());
}

// A user some program has open stays, with its folder, and the program is named.
TEST_F(UserManagerTest, AUserAProgramHasOpenIsNotDeleted) {
    makeUserFolder(QStringLiteral("1"), QStringLiteral("ann"));
    const qint64 ann = addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    auto manager = openManager();
    platform::instance::FolderHold pivane(QStringLiteral("Pivane"));
    platform::instance::FolderHold memo(QStringLiteral("Memo"));
    ASSERT_TRUE(pivane.share(program(QStringLiteral("1"))));
    ASSERT_TRUE(memo.share(program(QStringLiteral("1"))));
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(manager->DeleteUser(ann));
    const QString said = shown().back();
    EXPECT_TRUE(said.startsWith(QStringLiteral("ERROR: \"Ann\" was not deleted: ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Memo")) && said.contains(QStringLiteral("Pivane")))
        << said.toStdString();
    EXPECT_EQ(profileRows().size(), 1u);
    EXPECT_EQ(markerIn(program(QStringLiteral("1/Current.mdb"))), QStringLiteral("ann"));

    pivane.release();
    memo.release();
    EXPECT_TRUE(manager->DeleteUser(ann));
    EXPECT_TRUE(profileRows().empty());
    EXPECT_EQ(markerIn(trashed(QStringLiteral("1/Current.mdb"))), QStringLiteral("ann"));
}

// Close with no entry highlighted (a Ctrl+click takes the highlight away)
// while users exist: the current user goes on; nobody is told to quit.
TEST_F(UserManagerTest, CloseWithNothingHighlightedKeepsTheCurrentUser) {
    addRow(QStringLiteral("Ann"), QStringLiteral("1\\"));
    addRow(QStringLiteral("Bob"), QStringLiteral("2\\"));
    EXPECT_EQ(openManager(QStringLiteral("Bob"))->Close(std::nullopt), CloseOutcome::Chosen);
    EXPECT_EQ(lastUser(), QStringLiteral("Bob"));
    auto stranger = openManager(QStringLiteral("Zoe"));
    EXPECT_EQ(stranger->Close(std::nullopt), CloseOutcome::StayOpen);
    EXPECT_EQ(lastUser(), QStringLiteral("Bob"));
    // The current user is found by the one name rule, and keeps the
    // spelling of its row.
    EXPECT_EQ(openManager(QStringLiteral("ANN"))->Close(std::nullopt), CloseOutcome::Chosen);
    EXPECT_EQ(lastUser(), QStringLiteral("Ann"));
}

TEST_F(UserManagerTest, AProfileThatCannotBeOpenedIsTold) {
    QFile::remove(program(QStringLiteral("Profile.mdb")));
    UserManager manager(programFolder(), QString(), QString(), m_prompter);
    m_prompter.answer(Button::Ok);
    EXPECT_FALSE(manager.Open());
    ASSERT_EQ(shown().size(), 1);
    // The file and the reason follow the program's own text.
    EXPECT_EQ(shown().first(),
              rosterkeep::kCannotOpenProfileText + QLatin1Char('\n') +
                  QDir::toNativeSeparators(program(QStringLiteral("Profile.mdb"))) +
                  QStringLiteral(": no such file"));
}

} // namespace
} // namespace rosterkeeptest
