#pragma once
// The "User Details" dialog: the user's names, telephone, company and e-mail
// settings. Its rules are UserDetails.h.

#include "dock/rosterkeep/UserDetails.h"

#include <QDialog>
#include <array>

class QLineEdit;

namespace platform::ui {
class Prompter;
}

namespace rosterkeep {

class UserDetailsDlg : public QDialog {
    Q_OBJECT
public:
    // `stored` holds the password in its stored form; `takenNames` are the
    // user names the new name must not equal.
    UserDetailsDlg(const UserDetails& stored, QStringList takenNames,
                   platform::ui::Prompter& prompter, QWidget* parent = nullptr);

    // After OK: what was entered, the password in its stored form.
    const UserDetails& Details() const { return m_result; }

    QLineEdit* Edit(DetailsField field) const { return m_edits[static_cast<std::size_t>(field)]; }

    void accept() override;

private:
    UserDetails Typed() const;

    platform::ui::Prompter& m_prompter;
    QStringList m_takenNames;
    QString m_openedPassword; // stored form
    QString m_shownPassword;
    UserDetails m_result;
    std::array<QLineEdit*, 9> m_edits{};
};

} // namespace rosterkeep
