/*
 * Edits one user's details in line edits indexed by DetailsField, and gives a result only once
 * CheckDetails has no objection. The password has two forms: the constructor keeps the stored one
 * and the shown one made from it, and accept passes both with the typed text to
 * StoredPasswordToSave. Details is filled by a successful accept, so after a cancel it holds
 * nothing that was entered.
 */
#include "dock/rosterkeep/ui/UserDetailsDlg.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "platform/ui/Prompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rosterkeep {

UserDetailsDlg::UserDetailsDlg(const UserDetails& stored, QStringList takenNames,
                               platform::ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_takenNames(std::move(takenNames)),
      m_openedPassword(stored.emailPassword),
      m_shownPassword(PasswordToShow(stored.emailPassword)) {
    setWindowTitle(kUserDetailsCaption);
    const struct {
        DetailsField field;
        const char* label;
        QString value;
    } fields[] = {
        {DetailsField::First, "First Name:", stored.first},
        {DetailsField::Last, "Last Name:", stored.last},
        {DetailsField::Tel, "Telephone:", stored.tel},
        {DetailsField::Company, "Company:", stored.company},
        {DetailsField::EmailUserName, "User Name:", stored.emailUserName},
        {DetailsField::EmailPassword, "Password:", m_shownPassword},
        {DetailsField::Pop3, "POP3:", stored.pop3},
        {DetailsField::Smtp, "SMTP:", stored.smtp},
        {DetailsField::EmailAddress, "Address:", stored.emailAddress},
    };
    auto* userBox = new QGroupBox(tr("User Information"));
    auto* mailBox = new QGroupBox(tr("Email Settings"));
    auto* userForm = new QFormLayout(userBox);
    auto* mailForm = new QFormLayout(mailBox);
    // The field's number does two jobs here: it is the index into m_edits, so it must stay below
    // 9, and it picks the box, where fields up to Company go to the user's form and later ones to
    // the mail form.
    for (const auto& f : fields) {
        auto* edit = new QLineEdit(f.value);
        // A longer value from the database is shown whole, so saving cannot
        // cut it; the length check on Save tells.
        edit->setMaxLength(std::max<int>(LimitOf(f.field), static_cast<int>(f.value.size())));
        if (f.field == DetailsField::EmailPassword)
            edit->setEchoMode(QLineEdit::Password);
        m_edits[static_cast<std::size_t>(f.field)] = edit;
        (f.field <= DetailsField::Company ? userForm : mailForm)
            ->addRow(QString::fromLatin1(f.label), edit);
    }
    auto* buttons = new QDialogButtonBox;
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    QPushButton* save = buttons->addButton(tr("Save && Close"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserDetailsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UserDetailsDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(userBox);
    layout->addWidget(mailBox);
    layout->addWidget(buttons);
    Edit(DetailsField::First)->setFocus();
}

UserDetails UserDetailsDlg::Typed() const {
    // The values are matched by position, so this order must follow the order of UserDetails'
    // members.
    return {Edit(DetailsField::First)->text(),         Edit(DetailsField::Last)->text(),
            Edit(DetailsField::Tel)->text(),           Edit(DetailsField::Company)->text(),
            Edit(DetailsField::EmailUserName)->text(), Edit(DetailsField::EmailPassword)->text(),
            Edit(DetailsField::Pop3)->text(),          Edit(DetailsField::Smtp)->text(),
            Edit(DetailsField::EmailAddress)->text()};
}

void UserDetailsDlg::accept() {
    UserDetails typed = Typed();
    DetailsField tooLong = DetailsField::First;
    // Returning without QDialog::accept keeps the dialog open with the typed text in place, so the
    // user can correct it and save again.
    if (const std::optional<QString> refusal = CheckDetails(typed, m_takenNames, &tooLong)) {
        platform::ui::messageBox(m_prompter, kErrorCaption, *refusal, platform::ui::ButtonSet::Ok,
                                 platform::ui::Icon::Warning);
        // The kind of refusal is told by its text. The field in tooLong counts only when the text
        // is the length message with that field's limit; after other refusals the focus is not
        // moved, as tooLong may still be the First it began with.
        if (*refusal == kTooLongText.arg(LimitOf(tooLong)))
            Edit(tooLong)->setFocus();
        return;
    }
    // Up to here this member holds the text of the edit; Details promises the stored form, so it
    // is converted before it is kept.
    typed.emailPassword =
        StoredPasswordToSave(m_openedPassword, m_shownPassword, typed.emailPassword);
    m_result = typed;
    QDialog::accept();
}

} // namespace rosterkeep
