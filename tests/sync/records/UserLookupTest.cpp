// One name is one user: every look-up ignores letter case in any script, and
// a profile holding two names that differ only in case is refused, naming
// both, rather than the first opened for the other.

#include "sync/records/UserLookup.h"

#include "platform/db/DatabaseCopy.h"
#include "tests/TemplateData.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Looks users up by name in a scratch profile database and checks the result kind, the folder path
// and the names reported. The fixture copies the profile template into a temporary folder and
// opens the copy, and each test adds its own users before asking. The database member is declared
// after the folder, so it is destroyed first and the folder is removed last.
class UserLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The copy must exist before it is opened, and it keeps the template itself unchanged by
        // the rows added here.
        platform::db::copyDatabaseFile(kavritest::templateFile("profile.def"), profilePath());
        m_profile = platform::db::openDatabase(profilePath());
    }
    QString profilePath() const { return m_dir.filePath(QStringLiteral("Profile.mdb")); }
    // The texts are UTF-8, which the accented names need.
    void add(const char* userName, const char* first, const char* last, const char* path) {
        m_profile.execute(QStringLiteral("insert into UserData (UserName, Name1st, Name2nd, Path) "
                                         "values (?, ?, ?, ?)"),
                          {QString::fromUtf8(userName), QString::fromUtf8(first),
                           QString::fromUtf8(last), QString::fromUtf8(path)});
    }

    QTemporaryDir m_dir;
    platform::db::Database m_profile;
};

TEST_F(UserLookupTest, ANameIsFoundWhateverItsLetterCase) {
    add("Ann Lee", "Ann", "Lee", "1\\");
    add("Émile Zola", "Émile", "Zola", "2\\");
    // The whole name has to match: Ann alone does not find Ann Lee, and a miss leaves the path
    // empty.
    const struct {
        const char* asked;
        UserMatch::Result result;
        const char* path;
    } cases[] = {
        {"Ann Lee", UserMatch::Result::Found, "1\\"},
        {"ann lee", UserMatch::Result::Found, "1\\"},
        {"ÉMILE ZOLA", UserMatch::Result::Found, "2\\"}, // beyond ASCII too
        {"Ann", UserMatch::Result::NotFound, ""},
        {" Ann Lee ", UserMatch::Result::Found, "1\\"}, // blanks around it do not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const UserMatch match = FindUser(m_profile, QString::fromUtf8(c.asked));
        EXPECT_EQ(match.result, c.result);
        EXPECT_EQ(match.path, QString::fromUtf8(c.path));
    }
    // First and last name are passed apart, each in a different case from the stored one.
    EXPECT_EQ(FindUserByNames(m_profile, QStringLiteral("émile"), QStringLiteral("ZOLA")).path,
              QStringLiteral("2\\"));
}

TEST_F(UserLookupTest, TwoNamesThatDifferOnlyInCaseAreRefusedNamingBoth) {
    add("Ann Lee", "Ann", "Lee", "1\\");
    // A bystander between the two clashing rows: his name must not show up in the list of matches.
    add("Bob", "Bob", "", "2\\");
    add("ann lee", "ann", "lee", "3\\");
    // Both look-ups must give the same refusal, even though the second asks with the exact
    // spelling of the first row.
    for (const UserMatch& match :
         {FindUser(m_profile, QStringLiteral("ANN LEE")),
          FindUserByNames(m_profile, QStringLiteral("Ann"), QStringLiteral("Lee"))}) {
        EXPECT_EQ(match.result, UserMatch::Result::Ambiguous);
        // The names come back as stored, in the order of insertion, not as they were asked for.
        EXPECT_EQ(match.names, (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("ann lee")}));
        EXPECT_FALSE(match.found());
    }
    const QString text =
        AmbiguousUserText({QStringLiteral("Ann Lee"), QStringLiteral("ann lee")}, profilePath());
    EXPECT_TRUE(text.contains(QStringLiteral("\"Ann Lee\", \"ann lee\""))) << text.toStdString();
    // The message opens with the profile's path in the platform's own separators.
    EXPECT_TRUE(text.startsWith(QDir::toNativeSeparators(profilePath())));
}

} // namespace
