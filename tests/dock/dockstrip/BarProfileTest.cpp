// The launch bar's start-up user and the profile fall-backs: every
// combination of the recorded user, the profile and its copy profile.bak, with
// the user that becomes current, whether the user manager must decide, and
// what the two files hold afterwards.

#include "dock/dockstrip/BarProfile.h"

#include "tests/dock/DockFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace dockstrip;
using docktest::execOn;
using docktest::rowsOn;

namespace {

// The four states a test file can be in. Empty is a working database copied from the template with
// no users added, not a file of zero bytes, so contents() gives "" for it and "-" for Missing.
// Traces print these as numbers, 0 for Missing to 3 for Damaged.
enum class File { Missing, Empty, Users, Damaged };
const QByteArray kDamaged = QByteArrayLiteral("this is no database, only a damaged file\n");

// The users of a database file as "Ann,Bob"; "-" when there is no file,
// "DAMAGED" when it still holds the damaged bytes.
std::string contents(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return "-";
    // The raw bytes are compared before the file is queried as a database, and as a whole, so a
    // damaged file counts as untouched only if no byte of it changed.
    if (file.open(QIODevice::ReadOnly) && file.readAll() == kDamaged)
        return "DAMAGED";
    QStringList names;
    for (const QVariantList& row :
         rowsOn(path, QStringLiteral("select UserName from UserData order by rowid")))
        names << row.at(0).toString();
    return names.join(QLatin1Char(',')).toStdString();
}

// Puts one file into the wanted state; `users` matters only for File::Users and must then not be
// empty. A failed ASSERT_TRUE leaves only this function, so the calling test records the failure
// and runs on.
void make(const QString& path, File kind, const QStringList& users) {
    if (kind == File::Missing)
        return;
    if (kind == File::Damaged) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kDamaged);
        return;
    }
    // QFile::copy does not overwrite, so `path` must not exist yet.
    ASSERT_TRUE(QFile::copy(kavritest::templateFile("profile.def"), path));
    // The copy takes over the template's permissions; a read-only template would otherwise make
    // the inserts below fail.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (kind == File::Users) {
        // Folders are numbered so that the two files of the matrix never share one: Ann 1\, Bob
        // 2\, Cid 3\, Dee 4\.
        int folder = users.first() == QLatin1String("Cid") ? 3 : 1;
        for (const QString& user : users)
            execOn(path, QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
                   {user, QStringLiteral("%1\\").arg(folder++)});
    }
}

// One row of the matrix. An empty lastUser means none is recorded, and the last two fields are in
// the form contents() returns. For example, no recorded user, a profile with users and an empty
// backup gives Ann, and the backup then reads "Ann,Bob".
struct Case {
    const char* lastUser;
    File profile;
    File backup;
    BarProfile::Settled::Outcome outcome;
    const char* user; // current user when Found
    const char* profileAfter;
    const char* backupAfter;
};

using Outcome = BarProfile::Settled::Outcome;
constexpr Outcome Found = Outcome::Found;
constexpr Outcome Manager = Outcome::NeedUserManager;
constexpr Outcome Cannot = Outcome::CannotOpen;

// Profile users are Ann and Bob; profile.bak's users are Cid and Dee.
const Case kCases[] = {
    // no user recorded
    {"", File::Missing, File::Missing, Manager, "", "", "-"},
    {"", File::Missing, File::Empty, Manager, "", "", ""},
    {"", File::Missing, File::Users, Found, "Cid", "Cid,Dee", "Cid,Dee"},
    {"", File::Empty, File::Missing, Manager, "", "", "-"},
    {"", File::Empty, File::Empty, Manager, "", "", ""},
    {"", File::Empty, File::Users, Found, "Cid", "Cid,Dee", "Cid,Dee"},
    {"", File::Users, File::Missing, Manager, "", "Ann,Bob", "-"},
    {"", File::Users, File::Empty, Found, "Ann", "Ann,Bob", "Ann,Bob"},
    {"", File::Users, File::Users, Found, "Ann", "Ann,Bob", "Ann,Bob"},
    {"", File::Damaged, File::Missing, Cannot, "", "DAMAGED", "-"},
    {"", File::Damaged, File::Empty, Cannot, "", "DAMAGED", ""},
    {"", File::Damaged, File::Users, Cannot, "", "DAMAGED", "Cid,Dee"},
    // "Bob" recorded
    {"Bob", File::Missing, File::Missing, Manager, "", "", "-"},
    {"Bob", File::Missing, File::Empty, Manager, "", "", ""},
    {"Bob", File::Missing, File::Users, Manager, "", "Cid,Dee", "Cid,Dee"},
    {"Bob", File::Empty, File::Missing, Manager, "", "", "-"},
    {"Bob", File::Empty, File::Empty, Manager, "", "", ""},
    {"Bob", File::Empty, File::Users, Manager, "", "", "Cid,Dee"},
    {"Bob", File::Users, File::Missing, Found, "Bob", "Ann,Bob", "Ann,Bob"},
    {"Bob", File::Users, File::Empty, Found, "Bob", "Ann,Bob", "Ann,Bob"},
    {"Bob", File::Users, File::Users, Found, "Bob", "Ann,Bob", "Ann,Bob"},
    {"Bob", File::Damaged, File::Missing, Cannot, "", "DAMAGED", "-"},
    {"Bob", File::Damaged, File::Empty, Cannot, "", "DAMAGED", ""},
    {"Bob", File::Damaged, File::Users, Cannot, "", "DAMAGED", "Cid,Dee"},
};

} // namespace

// Each case gets a fresh folder. refreshBackup() is not called when the user manager must decide,
// so those rows show what settle() alone leaves: with Bob recorded, a missing profile is filled
// from the backup as "Cid,Dee", while an empty one stays empty.
TEST(BarProfileTest, StartUpFallBackMatrix) {
    int index = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "case " << index++ << ": last user \"" << c.lastUser << "\" profile "
                     << int(c.profile) << " backup " << int(c.backup));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        BarProfile profile(dir.path());
        make(dir.filePath(QStringLiteral("profile.mdb")), c.profile, {"Ann", "Bob"});
        make(dir.filePath(QStringLiteral("profile.bak")), c.backup, {"Cid", "Dee"});

        // The start-up: the user, then (once a user is settled) the copy.
        const BarProfile::Settled settled = profile.settle(QString::fromUtf8(c.lastUser));
        EXPECT_EQ(settled.outcome, c.outcome) << settled.problem.toStdString();
        // The branches follow the expected outcome, so a wrong result still goes through the
        // checks meant for its row.
        if (c.outcome == Found) {
            EXPECT_EQ(settled.user.toStdString(), c.user);
            EXPECT_FALSE(settled.userPath.isEmpty());
            EXPECT_TRUE(profile.refreshBackup());
        }
        if (c.outcome == Cannot) {
            EXPECT_FALSE(settled.problem.isEmpty());
            // An unusable profile is never copied over its backup.
            EXPECT_FALSE(profile.refreshBackup());
        }
        EXPECT_EQ(contents(dir.filePath(QStringLiteral("profile.mdb"))), c.profileAfter);
        EXPECT_EQ(contents(dir.filePath(QStringLiteral("profile.bak"))), c.backupAfter);
    }
}

// No row and two rows both lead to the user manager. The apostrophe in "Ann O'Lee" would end a
// quoted SQL text early, so that user is found only if the name is bound.
TEST(BarProfileTest, LookupNeedsExactlyOneRowAndBindsTheName) {
    QTemporaryDir dir;
    make(dir.filePath(QStringLiteral("profile.mdb")), File::Users, {"Ann O'Lee", "Twin", "Twin"});
    BarProfile profile(dir.path());
    const struct {
        const char* user;
        Outcome outcome;
        const char* path;
    } cases[] = {
        {"Ann O'Lee", Found, "1\\"}, {"ann o'lee", Found, "1\\"}, // the table compares without
                                                                  // regard to case
        {"Twin", Manager, ""},       {"Nobody", Manager, ""},     {"' or ''='", Manager, ""},
    };
    for (const auto& c : cases) {
        const BarProfile::Settled settled = profile.lookup(QString::fromUtf8(c.user));
        EXPECT_EQ(settled.outcome, c.outcome) << c.user;
        EXPECT_EQ(settled.userPath.toStdString(), c.path) << c.user;
    }
}

// The backup holds users on purpose: a missing or empty profile would be filled from it and give
// Cid, which must not happen to one that is merely locked.
TEST(BarProfileTest, AProfileLockedByAWriterIsNeitherReplacedNorCopied) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.mdb"));
    make(path, File::Users, {"Ann", "Bob"});
    make(dir.filePath(QStringLiteral("profile.bak")), File::Users, {"Cid", "Dee"});
    // Another program holds the profile in an exclusive lock for the moment.
    platform::db::Database writer = platform::db::openDatabase(path);
    // In this mode SQLite keeps its lock after the transaction ends, until the connection closes.
    writer.execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    writer.beginTrans();
    // This write takes the exclusive lock at the latest. Eve is never committed, so she must not
    // show up in either file.
    writer.execute(QStringLiteral("insert into UserData (UserName, Path) values ('Eve', '5\\')"));

    BarProfile profile(dir.path());
    const BarProfile::Settled settled = profile.settle(QString());
    EXPECT_EQ(settled.outcome, Cannot);
    EXPECT_FALSE(profile.refreshBackup());
    // Both steps must come before contents() reads the profile: the rollback drops Eve and closing
    // releases the lock.
    writer.rollback();
    writer.close();
    EXPECT_EQ(contents(path), "Ann,Bob");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("profile.bak"))), "Cid,Dee");
}
