/*
 * Checks the texts typed for a user and converts the password between its stored and shown forms.
 * CheckDetails stops at the first rule broken: a missing name, then a taken one, then a text too
 * long. PasswordToShow and StoredPasswordToSave belong together, since the text shown is what the
 * typed one is later compared with.
 */
#include "dock/rosterkeep/UserDetails.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "platform/instance/UserNames.h"
#include "sync/records/EmailPassword.h"

namespace rosterkeep {

UserDetails UserDetails::trimmed() const {
    // The values follow the order in which the struct declares its fields. The password passes
    // unchanged, as blanks in it may be significant.
    return {first.trimmed(),   last.trimmed(),          tel.trimmed(),
            company.trimmed(), emailUserName.trimmed(), emailPassword,
            pop3.trimmed(),    smtp.trimmed(),          emailAddress.trimmed()};
}

QString UserNameOf(const QString& first, const QString& last) {
    return (first.trimmed() + QLatin1Char(' ') + last.trimmed()).trimmed();
}

int LimitOf(DetailsField field) {
    return field == DetailsField::Company ? kCompanyLimit : kTextLimit;
}

std::optional<QString> CheckDetails(const UserDetails& typed, const QStringList& takenNames,
                                    DetailsField* tooLong) {
    // Blanks alone would make a user whose name is empty.
    if (typed.first.trimmed().isEmpty() && typed.last.trimmed().isEmpty())
        return kEnterNameText;
    const QString name = UserNameOf(typed.first, typed.last);
    for (const QString& taken : takenNames) {
        if (platform::instance::sameUserName(taken, name))
            return UserExistsText(taken);
    }
    // Lengths are taken as typed, before any trimming: a first name of 50 letters and one trailing
    // blank counts 51 and is refused.
    const struct {
        DetailsField field;
        const QString& text;
    } fields[] = {{DetailsField::First, typed.first},
                  {DetailsField::Last, typed.last},
                  {DetailsField::Tel, typed.tel},
                  {DetailsField::Company, typed.company},
                  {DetailsField::EmailUserName, typed.emailUserName},
                  {DetailsField::EmailPassword, typed.emailPassword},
                  {DetailsField::Pop3, typed.pop3},
                  {DetailsField::Smtp, typed.smtp},
                  {DetailsField::EmailAddress, typed.emailAddress}};
    for (const auto& f : fields) {
        if (f.text.size() > LimitOf(f.field)) {
            if (tooLong)
                *tooLong = f.field;
            return kTooLongText.arg(LimitOf(f.field));
        }
    }
    return std::nullopt;
}

QString StoredPasswordToSave(const QString& openedStored, const QString& shownPassword,
                             const QString& typedPassword) {
    // Clearing a shown password counts as retyping: "abc" shown and nothing typed differ, so the
    // empty text is encoded and replaces the old form.
    if (typedPassword == shownPassword && !openedStored.isEmpty())
        return openedStored;
    return EncodeEmailPassword(typedPassword);
}

QString PasswordToShow(const QString& stored) {
    return DecodeEmailPassword(stored).value_or(QString());
}

} // namespace rosterkeep
