// Making users: numbered folders, the databases from the templates or from
// another user, the UserData row and the owner record on the handheld.

#include "sync/profiles/UserCreation.h"

#include "OwnerFixture.h"
#include "platform/files/Files.h"
#include "sync/host/SessionPrompts.h"
#include "sync/profiles/UserDialogs.h"

#include <QFile>
#include <QTemporaryDir>

namespace ownertest {
namespace {

using platform::ui::Button;

// The prompter matches its expected answers to dialogs by these ids.
const QString kErrorBox = QString::fromLatin1(CErrorBoxDlg::kId);
const QString kInfo = QString::fromLatin1(CUserInfoDlg::kId);

// Tests queue answers in m_prompter before the call that asks for them, and afterwards read the
// texts back by position.
class UserCreationTest : public OwnerTest {
protected:
    // The folder must already exist, since QFile creates only the file. A failed assertion in here
    // leaves this helper but does not stop the calling test.
    void touch(const QString& path, const QByteArray& content = "x") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Opens the database anew on each call, so it counts what is stored at that moment. A count
    // query yields one row even for an empty table, so value(0) needs no end check.
    int userRows() {
        platform::db::Database profile =
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")));
        const platform::db::Recordset rows = profile.openRecordset(
            platform::db::RecordsetType::Snapshot, QStringLiteral("select count(*) from UserData"));
        return rows.value(0).toInt();
    }
    // The index counts every prompt asked since the start of the test, not just error boxes. Past
    // the end it gives an empty string, so a missing box shows up as a failed comparison rather
    // than a bad read.
    QString errorText(std::size_t index) {
        return index < m_prompter.asked().size() ? m_prompter.asked()[index].text : QString();
    }
    // Record tables of the user's Current.mdb, so a copy can be told from a template.
    void markDatabase(const QString& folder) {
        profiletest::execOn(userFile(QStringLiteral("Current.mdb"), folder),
                            QStringLiteral("create table Marker (Note text)"));
        profiletest::execOn(userFile(QStringLiteral("Current.mdb"), folder),
                            QStringLiteral("insert into Marker values ('from Ann')"));
    }
};

TEST_F(UserCreationTest, NumberedFolderSkipsNamesTakenByFoldersAndFiles) {
    QDir program(programFolder());
    ASSERT_TRUE(program.mkdir(QStringLiteral("1")));
    ASSERT_TRUE(program.mkdir(QStringLiteral("2")));
    touch(programFile(QStringLiteral("4"))); // "3" is the fixture's user
    QString name;
    // 1 reports success and 0 failure. Folders 1 and 2, the fixture's 3 and the plain file 4 are
    // all taken, so the first free number is 5.
    ASSERT_EQ(MakeNumberedFolder(programFolder(), name), 1);
    EXPECT_EQ(name, QStringLiteral("5"));
    EXPECT_TRUE(QFileInfo(programFile(QStringLiteral("5"))).isDir());
    // A missing parent is a failure and is not created along the way.
    EXPECT_EQ(MakeNumberedFolder(programFile(QStringLiteral("missing")), name), 0);
    EXPECT_EQ(MakeFolder(programFile(QStringLiteral("5"))), 0) << "already there";
}

// A number that a restore or a deletion under way still names is not free:
// that change would be finished on the new user's folder.
TEST_F(UserCreationTest, NumberedFolderSkipsNumbersAChangeUnderWayNames) {
    // "3" is the fixture's user.
    touch(programFile(QStringLiteral("1.restore")));
    // A folder this time, while the other two markers are files: either kind must reserve its
    // number.
    ASSERT_TRUE(QDir(programFolder()).mkdir(QStringLiteral("2.restoring")));
    touch(programFile(QStringLiteral("4.Delete")));
    QString name;
    ASSERT_EQ(MakeNumberedFolder(programFolder(), name), 1);
    EXPECT_EQ(name, QStringLiteral("5"));
    // The numbers passed over must not have been created while searching.
    for (const char* free : {"1", "2", "4"})
        EXPECT_FALSE(QFileInfo::exists(programFile(QString::fromLatin1(free)))) << free;
}

// The folder tree, the four databases, the first mail body, the row, and the
// owner record on the handheld, byte for byte.
TEST_F(UserCreationTest, CreateUserProfileBuildsTheWholeUser) {
    // The é in the company tells the two stores apart: the UserData row must return it as text,
    // while the handheld record must hold it as the single byte 0xE9.
    const UserInfo bob{QStringLiteral("Bob"), QStringLiteral("Ray"), QStringLiteral("555 12"),
                       QStringLiteral("Café Ray")};
    ASSERT_EQ(CreateUserProfile(bob, m_prompter), CreateResult::Created)
        << m_handheld.formatCommandLog();

    // The fixture's user occupies only 3, so the first new folder is 1.
    const QString folder = QStringLiteral("1");
    for (const char* sub : kUserSubfolders)
        EXPECT_TRUE(QFileInfo(userFile(QString::fromLatin1(sub), folder)).isDir()) << sub;
    // Opening throws when a database is missing or unusable, so each of the four is tested by
    // opening it rather than by its file name alone.
    for (const QString* db : {&kCurrentFile, &kArchiveFile, &kRecycleFile, &kAppDbFile}) {
        EXPECT_NO_THROW(platform::db::openDatabase(userFile(*db, folder))) << db->toStdString();
    }
    platform::db::Database appDb = platform::db::openDatabase(userFile(kAppDbFile, folder));
    EXPECT_EQ(appDb
                  .openRecordset(platform::db::RecordsetType::Snapshot,
                                 QStringLiteral("select count(*) from ApplicationDB"))
                  .value(0)
                  .toInt(),
              17);
    EXPECT_TRUE(QFile::exists(userFile(QStringLiteral("EMail/000003e8.txt"), folder)));

    const QString name = QStringLiteral("Bob Ray");
    // The path is stored relative to the program folder and with a closing backslash, the form
    // DuplicateUserProfile takes as its source.
    EXPECT_EQ(userColumn(name, QStringLiteral("Path")), QStringLiteral("1\\"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Name1st")), QStringLiteral("Bob"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Name2nd")), QStringLiteral("Ray"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Tel")), QStringLiteral("555 12"));
    EXPECT_EQ(userColumn(name, QStringLiteral("Company")), QStringLiteral("Café Ray"));
    // Creating a user assigns no SyncID.
    EXPECT_EQ(userColumn(name, QStringLiteral("SyncID")), QString());

    const sim::SimRecord* owner = setupRecordOf(1004);
    ASSERT_NE(owner, nullptr);
    // Spelled out byte by byte to pin the 0xE9 and the closing zero that each text field carries.
    const Bytes company = {'C', 'a', 'f', 0xE9, ' ', 'R', 'a', 'y', 0};
    EXPECT_EQ(owner->fields,
              (std::vector<Bytes>{Bytes{4}, bytesOf("Bob", true), bytesOf("Ray", true),
                                  bytesOf("555 12", true), company}));
    // 1 + 4 + 4 + 7 + 9 field bytes and five one-byte lengths: 30, announced as 32.
    EXPECT_EQ(owner->announcedBodyLength, 32u);
    EXPECT_EQ(owner->announcedFieldCount, 5u);
    EXPECT_EQ(owner->category, 0);
    EXPECT_EQ(owner->flags, 0);
    // Each field is preceded by a byte worth twice its length plus one, with the closing zero
    // counted: 1 byte gives 0x03, "Bob" with its zero is 4 and gives 0x09, the phone number 7 and
    // 0x0F, the company 9 and 0x13. The body itself stays at 30 bytes; only the announced length
    // is rounded up.
    EXPECT_EQ(owner->body(), (Bytes{0x03, 0x04, 0x09, 'B', 'o',  'b', 0,   0x09, 'R', 'a',
                                    'y',  0,    0x0F, '5', '5',  '5', ' ', '1',  '2', 0,
                                    0x13, 'C',  'a',  'f', 0xE9, ' ', 'R', 'a',  'y', 0}));
}

// Names that differ only in letter case are one name: a second user of it is
// refused, naming the user who has it, whether the user name or the first and
// last name meet it.
TEST_F(UserCreationTest, UserNamesAreUniqueWithoutRegardToCase) {
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    const struct {
        const char* first;
        const char* last;
    } names[] = {{"ann", "lee"}, {"ANN", "lee"}, {"ann", "LEE"}};
    // Position of the next error box among all prompts. Each round shows two, one for creating and
    // one for duplicating, so the loop uses 0 to 5 and the later checks 6 and 7.
    std::size_t asked = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name.first);
        m_prompter.expect(kErrorBox, Button::Ok).expect(kErrorBox, Button::Ok);
        EXPECT_EQ(CreateUserProfile(
                      {QString::fromLatin1(name.first), QString::fromLatin1(name.last), {}, {}},
                      m_prompter),
                  CreateResult::Failed);
        EXPECT_FALSE(DuplicateUserProfile(QStringLiteral("3\\"), QString::fromLatin1(name.first),
                                          QString::fromLatin1(name.last), m_prompter));
        EXPECT_EQ(errorText(asked++), kUserExistsText + QStringLiteral("\nAnn Lee"));
        EXPECT_EQ(errorText(asked++), kUserExistsText + QStringLiteral("\nAnn Lee"));
    }
    // A row whose user name is not its first and last name still holds both.
    profiletest::execOn(programFile(QStringLiteral("Profile.mdb")),
                        QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                       "values ('Cy Doe', '4\\', 'Bob', 'Ray')"));
    m_prompter.expect(kErrorBox, Button::Ok).expect(kErrorBox, Button::Ok);
    // "BOB ray" meets the row only through Name1st and Name2nd, and "cy doe" only through
    // UserName. Both messages must give the row's UserName, Cy Doe.
    EXPECT_EQ(CreateUserProfile({QStringLiteral("BOB"), QStringLiteral("ray"), {}, {}}, m_prompter),
              CreateResult::Failed);
    EXPECT_EQ(CreateUserProfile({QStringLiteral("cy"), QStringLiteral("doe"), {}, {}}, m_prompter),
              CreateResult::Failed);
    EXPECT_EQ(errorText(asked++), kUserExistsText + QStringLiteral("\nCy Doe"));
    EXPECT_EQ(errorText(asked++), kUserExistsText + QStringLiteral("\nCy Doe"));

    // Ann's row and the one inserted by hand. Together with the missing folder and owner record,
    // this shows that a refusal comes before anything is created on the PC or the handheld.
    EXPECT_EQ(userRows(), 2);
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("1"))));
    EXPECT_EQ(setupRecordOf(1004), nullptr);
}

TEST_F(UserCreationTest, DuplicateCopiesDatabasesAndAttachments) {
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    markDatabase(QStringLiteral("3"));
    // The source needs its attachment folders; without them the duplicate fails, as
    // FailedDuplicateLeavesNothingBehind shows.
    for (const char* sub : {"EMail", "Sketch", "Memo"})
        ASSERT_TRUE(QDir(userFile(QString(), QStringLiteral("3"))).mkpath(QLatin1String(sub)));
    touch(userFile(QStringLiteral("EMail/000003e9.txt")), "mail");
    touch(userFile(QStringLiteral("SchVox/00000010.alp")), "voice");
    touch(userFile(QStringLiteral("SchVox/notes.txt")), "not an attachment");
    touch(userFile(QStringLiteral("Sketch/0000ABCD.SKT")), "sketch");

    // The blanks around the number are deliberate: the source path must be trimmed before it is
    // used as a folder name.
    ASSERT_TRUE(DuplicateUserProfile(QStringLiteral(" 3 \\"), QStringLiteral("Bob"),
                                     QStringLiteral("Ray")));

    const QString copy = QStringLiteral("1");
    platform::db::Database current = platform::db::openDatabase(userFile(kCurrentFile, copy));
    // The Marker table was added to Ann's database only, so this query fails if the copy was made
    // from the template.
    EXPECT_EQ(current
                  .openRecordset(platform::db::RecordsetType::Snapshot,
                                 QStringLiteral("select Note from Marker"))
                  .value(0)
                  .toString(),
              QStringLiteral("from Ann"));
    EXPECT_TRUE(QFile::exists(userFile(QStringLiteral("EMail/000003e9.txt"), copy)));
    EXPECT_TRUE(QFile::exists(userFile(QStringLiteral("SchVox/00000010.alp"), copy)));
    EXPECT_TRUE(QFile::exists(userFile(QStringLiteral("Sketch/0000ABCD.SKT"), copy)));
    // Files are picked one by one: notes.txt stays behind although the .alp file beside it was
    // copied.
    EXPECT_FALSE(QFile::exists(userFile(QStringLiteral("SchVox/notes.txt"), copy)));
    EXPECT_EQ(userColumn(QStringLiteral("Bob Ray"), QStringLiteral("Path")), QStringLiteral("1\\"));
    // CreateUserProfile writes an owner record; duplicating a user must not touch the handheld.
    EXPECT_EQ(settledLog().size(), 0u) << "nothing goes to the handheld";
}

// A source without its attachment folders fails after the databases were
// copied, and leaves no half-made user behind.
TEST_F(UserCreationTest, FailedDuplicateLeavesNothingBehind) {
    // Same source as in the copying test, but without the EMail, Sketch and Memo folders.
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    m_prompter.expect(kErrorBox, Button::Ok);
    EXPECT_FALSE(DuplicateUserProfile(QStringLiteral("3\\"), QStringLiteral("Bob"),
                                      QStringLiteral("Ray"), m_prompter));
    EXPECT_EQ(errorText(0), kCannotCreateDatabaseText);
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("1"))));
    // Only Ann's row remains; the folder and databases made for Bob are gone as well.
    EXPECT_EQ(userRows(), 1);
}

TEST_F(UserCreationTest, DuplicateRefusesASourceOutsideTheProgramFolder) {
    // The first two name no folder at all, the third climbs out of the program folder and the last
    // is absolute. The third ends in the number of an existing user, so looking only at the last
    // part of the path would wrongly accept it.
    for (const char* path : {"", "\\", "..\\3\\", "C:\\Users\\"}) {
        SCOPED_TRACE(path);
        m_prompter.expect(kErrorBox, Button::Ok);
        EXPECT_FALSE(DuplicateUserProfile(QString::fromLatin1(path), QStringLiteral("Bob"),
                                          QStringLiteral("Ray"), m_prompter));
        EXPECT_EQ(m_prompter.asked().back().text, kCannotReadUserText);
    }
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("1"))));
}

// A user database of the source that leads out of the program folder is
// not copied from, and the message names it and where it leads.
TEST_F(UserCreationTest, DuplicateRefusesASourceDatabaseLinkedOutside) {
    addUser(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("3\\"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("AppDB.mdb"));
    // The real file moves out and a link takes its place, so the database can still be reached
    // under its usual name and only its true location gives a reason to refuse.
    ASSERT_TRUE(QFile::rename(userFile(kAppDbFile), target));
    ASSERT_TRUE(QFile::link(target, userFile(kAppDbFile)));
    // As Pivane and the user manager run: confined to their program folder.
    const platform::files::ScopedProgramFolder confined(QDir::currentPath());
    m_prompter.expect(kErrorBox, Button::Ok);
    EXPECT_FALSE(DuplicateUserProfile(QStringLiteral("3\\"), QStringLiteral("Bob"),
                                      QStringLiteral("Ray"), m_prompter));
    // Both paths go into one arg call, which fills %1 and %2 in a single pass, so a percent sign
    // in the first path is not taken for a placeholder.
    EXPECT_EQ(errorText(0),
              kCannotCreateDatabaseText + QLatin1Char('\n') + userFile(kAppDbFile) +
                  QStringLiteral(": it leads to %1 through a link, outside the program folder "
                                 "%2; it is not opened")
                      .arg(target, QDir::currentPath()));
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("1"))));
    EXPECT_EQ(userRows(), 1);
}

// The user's names must not both be empty; the dialog asks again.
TEST_F(UserCreationTest, UserInfoDialogInsistsOnAName) {
    // Each round asks for first name, last name, phone and company in that order. The first round
    // has only blanks for both names, so the error box follows as the fifth prompt and a second
    // round of four begins.
    m_prompter.expect(kInfo, {Button::Ok, -1, QStringLiteral("  ")})
        .expect(kInfo, {Button::Ok, -1, QString()})
        .expect(kInfo, {Button::Ok, -1, QStringLiteral("1")})
        .expect(kInfo, {Button::Ok, -1, QStringLiteral("Co")})
        .expect(kErrorBox, Button::Ok)
        .expect(kInfo, {Button::Ok, -1, QStringLiteral("Bob  ")})
        .expect(kInfo, {Button::Ok, -1, QString()})
        .expect(kInfo, {Button::Ok, -1, QStringLiteral("2")})
        .expect(kInfo, {Button::Ok, -1, QString(120, QLatin1Char('c'))});
    CUserInfoDlg dialog;
    ASSERT_EQ(dialog.DoModal(m_prompter), kDialogOk);
    // Prompts 0 to 3 are the first round, 4 is the error box and 5 to 8 the second round, which
    // makes 7 the second question for the phone number.
    EXPECT_EQ(m_prompter.asked()[4].text, kEnterUserNameText);
    EXPECT_EQ(dialog.m_strFirstName, QStringLiteral("Bob"));
    // One name is enough: the empty last name is accepted because the first name, trimmed to
    // "Bob", is not empty.
    EXPECT_EQ(dialog.m_strLastName, QString());
    EXPECT_EQ(dialog.m_strTel, QStringLiteral("2"));
    // The 120 characters entered are cut to the limit instead of being refused.
    EXPECT_EQ(dialog.m_strCompany.size(), CUserInfoDlg::kCompanyLength);
    EXPECT_EQ(m_prompter.asked()[7].initialText, QStringLiteral("1"))
        << "asked again with what was entered";
}

} // namespace
} // namespace ownertest

int main(int argc, char** argv) {
    return ownertest::runTests(argc, argv);
}
