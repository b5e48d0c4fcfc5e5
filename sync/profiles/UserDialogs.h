#pragma once
// The two dialogs of the owner matching. 180 is shown when no desktop user
// matches the handheld's owner: create a new user, or (after a handheld
// reset) select or duplicate an existing one. 182 asks for a user's names,
// telephone and company. Both keep their rules here and ask through the
// prompter; handheld commands run inside their OK handling, and the prompter
// serves the event loop meanwhile.

#include "UserCreation.h"
#include "platform/ui/Prompter.h"

#include <QString>
#include <utility>
#include <vector>

inline const QString kUserNameNotSetText = QStringLiteral("user name not set");
inline const QString kUserNotFoundText = QStringLiteral("PDA user not found");
inline const QString kNameInUseText = QStringLiteral("The username is in used by another user");
inline const QString kEnterUserNameText = QStringLiteral("Please enter user name!");
inline const QString kExistingUserLabel = QStringLiteral("Existing User:");
inline const QString kNewUserText = QStringLiteral("[New User]");

// 182: the four texts. Asked as four entries in a row (first name, last name,
// telephone, company); Cancel at any of them cancels the dialog.
class CUserInfoDlg {
public:
    static constexpr const char* kId = "dialog-182";
    static constexpr int kNameLength = 50;
    static constexpr int kTelLength = 50;
    static constexpr int kCompanyLength = 100;

    // kDialogOk with both names not empty (trailing blanks removed), or kDialogCancel.
    int DoModal(platform::ui::Prompter& prompter = platform::ui::prompter());

    QString m_strFirstName;
    QString m_strLastName;
    QString m_strTel;
    QString m_strCompany;
};

// 180: "PDA user not found".
class CUserNotFoundDlg {
public:
    static constexpr const char* kId = "dialog-180";
    enum Result { Cancelled = 0, Created = 1, Selected = 2, Duplicated = 3 };

    // Runs until a user was created, selected or duplicated (m_nResult 1, 2,
    // 3), or the user cancelled or the session was lost (0). Returns m_nResult.
    int DoModal(platform::ui::Prompter& prompter = platform::ui::prompter());

    // The users the dialog offers (by first, then last name), and whether it
    // offers selecting and duplicating them: only after a handheld reset, and
    // not when the owner's names are in use by another handheld's user.
    void LoadUserList(platform::ui::Prompter& prompter = platform::ui::prompter());
    // The dialog as it would be shown now.
    platform::ui::PromptRequest Request() const;

    // Set by the session before the dialog runs; the names and contact are
    // read back afterwards.
    QString m_strFirstName;
    QString m_strLastName;
    QString m_strTel;
    QString m_strCompany;
    int m_bNameInUse = 0;
    int m_nResult = Cancelled;
    // Cancelled without a person: nobody could see the dialog.
    bool m_bCancelledUnattended = false;

private:
    enum class Mode { Create, Select, Duplicate };
    struct Choice {
        Mode mode;
        int user; // index into m_users; -1 for Create
    };
    std::vector<Choice> Choices() const;
    // Each handles OK with its choice; true when the dialog closes.
    bool OnCreate(platform::ui::Prompter& prompter);
    bool OnSelect(int user, platform::ui::Prompter& prompter);
    bool OnDuplicate(int user, platform::ui::Prompter& prompter);
    void LoadUserContact(const QString& first, const QString& last);
    // The stored Path of the listed user; nullopt, told why, when it cannot be read.
    std::optional<QString> GetUserPath(int user, platform::ui::Prompter& prompter) const;
    UserInfo Info() const { return {m_strFirstName, m_strLastName, m_strTel, m_strCompany}; }

    std::vector<std::pair<QString, QString>> m_users;
    bool m_bOfferExisting = false;
    int m_nSelected = 0;
    bool m_bLoaded = false;
};
