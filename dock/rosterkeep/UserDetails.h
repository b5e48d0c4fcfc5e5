#pragma once
// What the "User Details" dialog edits, and its rules: the user name made
// from the two names, the refusal of a user without a name or with another
// user's name, and the length of each text.

#include <QString>
#include <QStringList>
#include <optional>

namespace rosterkeep {

// The nine texts of a user, the password in its stored (scrambled) form.
struct UserDetails {
    QString first;
    QString last;
    QString tel;
    QString company;
    QString emailUserName;
    QString emailPassword; // stored form (EncodeEmailPassword)
    QString pop3;
    QString smtp;
    QString emailAddress;

    // Every text without white space at either end.
    UserDetails trimmed() const;
};

// The user name: the trimmed first name, a blank, the trimmed last name, all
// trimmed again, so a user with one name has no blank.
QString UserNameOf(const QString& first, const QString& last);

// The most characters each text takes.
inline constexpr int kCompanyLimit = 100;
inline constexpr int kTextLimit = 50;

// The texts by their place in the dialog, in tab order, with their limits.
enum class DetailsField {
    First,
    Last,
    Tel,
    Company,
    EmailUserName,
    EmailPassword, // the password as typed
    Pop3,
    Smtp,
    EmailAddress,
};
int LimitOf(DetailsField field);

// Why Save && Close refuses these texts (the password as typed, not
// scrambled), nullopt when it accepts them: no name (blanks only count as
// none), a user name that is in `takenNames` (exactly, letter case counts), a
// text longer than its limit. `tooLong` receives the field that is too long.
std::optional<QString> CheckDetails(const UserDetails& typed, const QStringList& takenNames,
                                    DetailsField* tooLong = nullptr);

// The stored password form to save: the one the dialog opened with when the
// password was not retyped (also a stored form that cannot be read back,
// which is kept rather than lost), else the scrambled form of what was typed.
QString StoredPasswordToSave(const QString& openedStored, const QString& shownPassword,
                             const QString& typedPassword);

// What the password edit shows for a stored form: the password, or an empty
// text when the stored form cannot be read.
QString PasswordToShow(const QString& stored);

} // namespace rosterkeep
