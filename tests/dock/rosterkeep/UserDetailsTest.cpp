// The rules of the "User Details" dialog.

#include "dock/rosterkeep/UserDetails.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "sync/records/EmailPassword.h"

#include <gtest/gtest.h>

namespace {

using namespace rosterkeep;

TEST(UserDetailsTest, TheUserNameRuleAndTheRefusals) {
    const QStringList taken{QStringLiteral("Ann Lee"), QStringLiteral("Bob"), QStringLiteral("éva"),
                            QStringLiteral(" Dora Kim  ")};
    const struct {
        const char* first;
        const char* last;
        const char* userName;
        std::optional<QString> refusal;
    } cases[] = {
        {"Ann", "Lee", "Ann Lee", UserExistsText(QStringLiteral("Ann Lee"))},
        {"  Ann ", "\tLee ", "Ann Lee",
         UserExistsText(QStringLiteral("Ann Lee"))}, // trimmed before the test
        {"ann", "LEE", "ann LEE",
         UserExistsText(QStringLiteral("Ann Lee"))},               // one name, whatever its case
        {"Éva", "", "Éva", UserExistsText(QStringLiteral("éva"))}, // in any script
        {"Bob", "", "Bob", UserExistsText(QStringLiteral("Bob"))}, // one name, no blank
        {"", "Bob", "Bob", UserExistsText(QStringLiteral("Bob"))},
        {"Carl", "", "Carl", std::nullopt},
        // A name stored with blanks around it (by hand, or by an older
        // program) is that name.
        {"dora", "kim", "dora kim", UserExistsText(QStringLiteral(" Dora Kim  "))},
        {"", "", "", kEnterNameText},
        {"   ", " \t", "", kEnterNameText}, // blanks alone are no name
    };
    for (const auto& c : cases) {
        UserDetails d;
        d.first = QString::fromUtf8(c.first);
        d.last = QString::fromUtf8(c.last);
        EXPECT_EQ(UserNameOf(d.first, d.last), QString::fromUtf8(c.userName)) << c.first << c.last;
        EXPECT_EQ(CheckDetails(d, taken), c.refusal) << c.first << "|" << c.last;
    }
}

TEST(UserDetailsTest, LengthLimits) {
    UserDetails d;
    d.first = QStringLiteral("Ann");
    d.tel = QString(50, u'1');
    d.company = QString(100, u'c');
    EXPECT_EQ(CheckDetails(d, {}), std::nullopt);
    d.company += u'c';
    DetailsField field = DetailsField::First;
    EXPECT_EQ(CheckDetails(d, {}, &field), kTooLongText.arg(100));
    EXPECT_EQ(field, DetailsField::Company);
    d.company.chop(1);
    d.tel += u'1';
    EXPECT_EQ(CheckDetails(d, {}, &field), kTooLongText.arg(50));
    EXPECT_EQ(field, DetailsField::Tel);
}

// A stored form that cannot be read back is kept unless a new password is typed.
TEST(UserDetailsTest, ThePasswordToSave) {
    const QString stored = EncodeEmailPassword(QStringLiteral("pw"));
    EXPECT_EQ(PasswordToShow(stored), QStringLiteral("pw"));
    EXPECT_EQ(StoredPasswordToSave(stored, QStringLiteral("pw"), QStringLiteral("pw")), stored);
    EXPECT_EQ(DecodeEmailPassword(
                  StoredPasswordToSave(stored, QStringLiteral("pw"), QStringLiteral("new"))),
              QStringLiteral("new"));

    const QString damaged = QStringLiteral("not a stored form");
    EXPECT_EQ(PasswordToShow(damaged), QString());
    EXPECT_EQ(StoredPasswordToSave(damaged, QString(), QString()), damaged);
    EXPECT_EQ(DecodeEmailPassword(StoredPasswordToSave(damaged, QString(), QStringLiteral("x"))),
              QStringLiteral("x"));
    EXPECT_EQ(StoredPasswordToSave(QString(), QString(), QString()), EncodeEmailPassword({}));
}

} // namespace
