/*
 * Settles which desktop user belongs to the handheld's owner by putting questions through the
 * prompter. CUserNotFoundDlg loads the stored users, then loops: it builds a request from its
 * current fields, maps the answered index back to a choice and runs the matching handler, which
 * either sets m_nResult and closes or sends the loop round again. CUserInfoDlg serves those
 * handlers when a name has to be typed in. The name and contact fields are input and output at
 * once, so what one round changes is seen by the next. The list, the contact and the path are read
 * through the shared g_pProfileDb.
 */
#include "UserDialogs.h"

#include "UserDatabases.h"
#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/records/FailedSteps.h"

using platform::ui::Button;
using platform::ui::PromptAnswer;
using platform::ui::PromptKind;
using platform::ui::PromptRequest;

namespace {

// Only the end is trimmed; leading blanks stay part of the name, so " Ann  " becomes " Ann". An
// empty text is returned as it is, since back() must not be called on one.
QString TrimmedRight(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// One entry of dialog 182; nullopt when it was cancelled.
std::optional<QString> AskEntry(platform::ui::Prompter& prompter, const QString& label,
                                const QString& initial, int maxLength) {
    PromptRequest request;
    request.id = QString::fromLatin1(CUserInfoDlg::kId);
    request.kind = PromptKind::TextEntry;
    request.caption = QStringLiteral("User Information");
    request.text = QStringLiteral("Please enter user information:\n") + label;
    // A stored text longer than the limit is shown already cut: with a limit of 50, a name of 60
    // characters starts with its first 50.
    request.initialText = initial.left(maxLength);
    request.buttons = {{Button::Ok, {}}, {Button::Cancel, {}}};
    request.defaultButton = Button::Ok;
    request.escapeButton = Button::Cancel;
    const PromptAnswer answer = prompter.ask(request);
    if (answer.button != Button::Ok)
        return std::nullopt;
    // The request carries no length limit, so the typed text has to be cut here as well.
    return answer.text.left(maxLength);
}

} // namespace

// Asks in rounds of four entries. The answers stay in locals until the round is complete, so
// Cancel at any entry leaves the fields as the last complete round, or the caller, set them.
int CUserInfoDlg::DoModal(platform::ui::Prompter& prompter) {
    for (;;) {
        const std::optional<QString> first =
            AskEntry(prompter, QStringLiteral("First Name:"), m_strFirstName, kNameLength);
        if (!first)
            return kDialogCancel;
        const std::optional<QString> last =
            AskEntry(prompter, QStringLiteral("Last Name:"), m_strLastName, kNameLength);
        if (!last)
            return kDialogCancel;
        const std::optional<QString> tel =
            AskEntry(prompter, QStringLiteral("Contact Tel:"), m_strTel, kTelLength);
        if (!tel)
            return kDialogCancel;
        const std::optional<QString> company =
            AskEntry(prompter, QStringLiteral("Company Name:"), m_strCompany, kCompanyLength);
        if (!company)
            return kDialogCancel;
        // The fields are stored before the check below, so a refused round starts again with the
        // telephone and company just typed. Only the names are trimmed.
        m_strFirstName = TrimmedRight(*first);
        m_strLastName = TrimmedRight(*last);
        m_strTel = *tel;
        m_strCompany = *company;
        // One name is enough. A name of blanks alone has been trimmed to nothing by now and counts
        // as missing.
        if (!m_strFirstName.isEmpty() || !m_strLastName.isEmpty())
            return kDialogOk;
        ShowErrorBox(kEnterUserNameText, prompter);
    }
}

// Starts from an empty list that is not offered, and turns the offer on only at the very end, so
// each early return leaves a dialog that can do nothing but create.
void CUserNotFoundDlg::LoadUserList(platform::ui::Prompter& prompter) {
    // Set before anything can fail: DoModal does not load again after a failed attempt, nor after
    // a caller has loaded the list itself.
    m_bLoaded = true;
    m_users.clear();
    m_bOfferExisting = false;
    const platform::db::Workspace workspace(QStringLiteral("PDAWorkspace1"),
                                            QStringLiteral("Admin"));
    if (OpenProfileDatabase(workspace, true, prompter) != UserDbResult::Opened)
        return;
    try {
        platform::db::Recordset rows = g_pProfileDb->openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select Name1st, Name2nd from UserData order by Name1st, Name2nd"));
        // With the name in use the list stays empty and the offer off. The query has run by then,
        // so a read error is reported in this case too.
        if (m_bNameInUse)
            return;
        for (; !rows.isEof(); rows.moveNext())
            m_users.emplace_back(rows.value(0).toString(), rows.value(1).toString());
    } catch (const platform::db::DbError& e) {
        // Without the list there is nothing to select or duplicate.
        ReportFailedStep(QStringLiteral("Users not listed"), e);
        m_users.clear();
        return;
    }
    // Both are needed: outside the reset state the users are known here but Choices() leaves them
    // out.
    m_bOfferExisting = !m_users.empty() && g_nPdaState == kPdaStateReset;
}

// The position in this list is the index the prompter answers with, so Request() and DoModal()
// both rely on this order. With two users offered it is Create (0), Select 0 and 1 (1, 2),
// Duplicate 0 and 1 (3, 4); answer 4 thus duplicates the second user.
std::vector<CUserNotFoundDlg::Choice> CUserNotFoundDlg::Choices() const {
    std::vector<Choice> choices{{Mode::Create, -1}};
    if (!m_bOfferExisting)
        return choices;
    for (int i = 0; i < static_cast<int>(m_users.size()); ++i)
        choices.push_back({Mode::Select, i});
    for (int i = 0; i < static_cast<int>(m_users.size()); ++i)
        choices.push_back({Mode::Duplicate, i});
    return choices;
}

PromptRequest CUserNotFoundDlg::Request() const {
    // With just one name set, joining the two gives that name without a stray blank; the blank
    // goes in only when both are there.
    QString owner;
    if (m_strFirstName.isEmpty() && m_strLastName.isEmpty())
        owner = kUserNameNotSetText;
    else if (!m_strFirstName.isEmpty() && !m_strLastName.isEmpty())
        owner = m_strFirstName + QLatin1Char(' ') + m_strLastName;
    else
        owner = m_strFirstName + m_strLastName;

    PromptRequest request;
    request.id = QString::fromLatin1(kId);
    request.kind = PromptKind::Choice;
    request.caption = kPromptCaption;
    request.text = (m_bNameInUse ? kNameInUseText : kUserNotFoundText) + QStringLiteral("\n[") +
                   owner + QLatin1Char(']');
    // The label stands over the users that can be taken, as it stood over
    // their list.
    if (m_bOfferExisting)
        request.text += QLatin1Char('\n') + kExistingUserLabel;
    request.buttons = {{Button::Ok, {}}, {Button::Cancel, {}}};
    request.defaultButton = Button::Ok;
    request.escapeButton = Button::Cancel;
    // The texts are added in the order of Choices(), one for each entry; skipping one here would
    // shift the meaning of each later answer.
    for (const Choice& choice : Choices()) {
        if (choice.mode == Mode::Create) {
            request.choices << QStringLiteral("Create a new user ") + kNewUserText;
            continue;
        }
        const auto& [first, last] = m_users[static_cast<std::size_t>(choice.user)];
        request.choices << (choice.mode == Mode::Select
                                ? QStringLiteral("Select from existing user: ")
                                : QStringLiteral("Duplicate from existing user: ")) +
                               first + QLatin1Char(' ') + last;
    }
    request.selected = m_nSelected;
    return request;
}

int CUserNotFoundDlg::DoModal(platform::ui::Prompter& prompter) {
    if (!m_bLoaded)
        LoadUserList(prompter);
    // Both outcomes are cleared first, so a second run of the same object does not report the
    // result of the run before.
    m_nResult = Cancelled;
    m_bCancelledUnattended = false;
    // "Create a new user" is checked first; after a reset the first user is
    // preselected in the list beside it.
    m_nSelected = 0;
    for (;;) {
        const PromptAnswer answer = prompter.ask(Request());
        if (answer.button != Button::Ok) {
            m_nResult = Cancelled;
            // Only a cancel at this prompt can set the flag; a handler that closes with Cancelled
            // leaves it false.
            m_bCancelledUnattended = answer.unattended;
            return m_nResult;
        }
        // The list and the offer do not change while the loop runs, so this is the same order the
        // request was built with.
        const std::vector<Choice> choices = Choices();
        // An index outside the list falls back to the first entry, which is always Create.
        const Choice choice = answer.choice >= 0 && answer.choice < static_cast<int>(choices.size())
                                  ? choices[static_cast<std::size_t>(answer.choice)]
                                  : choices.front();
        bool closes = false;
        switch (choice.mode) {
        case Mode::Create:
            closes = OnCreate(prompter);
            break;
        case Mode::Select:
            closes = OnSelect(choice.user, prompter);
            break;
        case Mode::Duplicate:
            closes = OnDuplicate(choice.user, prompter);
            break;
        }
        if (closes)
            return m_nResult;
        // The handler did not finish, so the dialog is asked again with "Create a new user"
        // checked and with whatever names and contact the handler left.
        m_nSelected = 0;
    }
}

// Gets a usable name first, typed in or already known, and then creates the profile from the four
// fields. Returning false keeps the dialog open, which happens when the entry is cancelled or the
// creation fails.
bool CUserNotFoundDlg::OnCreate(platform::ui::Prompter& prompter) {
    if ((m_strFirstName.isEmpty() && m_strLastName.isEmpty()) || m_bNameInUse) {
        CUserInfoDlg info;
        info.m_strTel = m_strTel;
        info.m_strCompany = m_strCompany;
        // A name in use is offered for editing. Otherwise this branch was entered because both
        // names are empty, and there is nothing to copy.
        if (m_bNameInUse) {
            info.m_strFirstName = m_strFirstName;
            info.m_strLastName = m_strLastName;
        }
        if (info.DoModal(prompter) != kDialogOk)
            return false;
        m_strFirstName = info.m_strFirstName;
        m_strLastName = info.m_strLastName;
        m_strTel = info.m_strTel;
        m_strCompany = info.m_strCompany;
    } else {
        // The owner's names are known and not in use, so nothing is asked and just the contact is
        // read. If that fails the dialog closes as cancelled instead of asking again.
        UserInfo owner = Info();
        if (!ReadOwnerContact(owner)) {
            m_nResult = Cancelled;
            return true;
        }
        m_strTel = owner.tel;
        m_strCompany = owner.company;
    }
    // Lost ends the dialog, since another round could not succeed without the session; only Failed
    // goes on to the code below.
    switch (CreateUserProfile(Info(), prompter)) {
    case CreateResult::Created:
        m_nResult = Created;
        return true;
    case CreateResult::Lost:
        m_nResult = Cancelled;
        return true;
    case CreateResult::Failed:
        break;
    }
    // With both names empty the next Create asks for them instead of trying the failed name again.
    // Telephone and company are kept and prefill that entry.
    m_strFirstName.clear();
    m_strLastName.clear();
    return false;
}

// Replaces telephone and company only when a row is found; with the database closed, no match or a
// read error they keep their old values.
void CUserNotFoundDlg::LoadUserContact(const QString& first, const QString& last) {
    if (!g_pProfileDb || !g_pProfileDb->isOpen())
        return;
    try {
        if (const std::optional<UserRow> row =
                UserRowOf(*g_pProfileDb, FindUserByNames(*g_pProfileDb, TrimmedRight(first),
                                                         TrimmedRight(last)))) {
            m_strTel = row->tel;
            m_strCompany = row->company;
        }
    } catch (const platform::db::DbError& e) {
        ReportFailedStep(QStringLiteral("Contact of %1 %2 not read").arg(first, last), e);
    }
}

// Each way of failing ends in the one error box below. The reason is added to it only for an
// ambiguous name; a database error goes to ReportFailedStep instead.
std::optional<QString> CUserNotFoundDlg::GetUserPath(int user,
                                                     platform::ui::Prompter& prompter) const {
    QString why;
    if (g_pProfileDb && g_pProfileDb->isOpen()) {
        const auto& [first, last] = m_users[static_cast<std::size_t>(user)];
        try {
            const UserMatch match = FindUserByNames(*g_pProfileDb, first, last);
            if (match.found())
                return match.path;
            // Copying one of two users of one name would copy the wrong one
            // as often as not.
            if (match.result == UserMatch::Result::Ambiguous)
                why = AmbiguousUserText(match.names, g_pProfileDb->path());
        } catch (const platform::db::DbError& e) {
            ReportFailedStep(QStringLiteral("Path of %1 %2 not read").arg(first, last), e);
        }
    }
    ShowErrorBox(why.isEmpty() ? kCannotReadUserText
                               : kCannotReadUserText + QLatin1Char('\n') + why,
                 prompter);
    return std::nullopt;
}

// Takes over the names and contact of the listed user and writes them out as the owner record.
// When that record could not be opened the dialog stays open.
bool CUserNotFoundDlg::OnSelect(int user, platform::ui::Prompter& /*prompter*/) {
    const auto& [first, last] = m_users[static_cast<std::size_t>(user)];
    const QString firstName = TrimmedRight(first);
    const QString lastName = TrimmedRight(last);
    // Has to come before WriteOwnerRecord, because Info() passes telephone and company along with
    // the names.
    LoadUserContact(firstName, lastName);
    m_strFirstName = firstName;
    m_strLastName = lastName;
    if (WriteOwnerRecord(Info()) == OwnerWrite::NotOpened)
        return false;
    m_nResult = Selected;
    return true;
}

// Makes sure the owner has a name, then copies the chosen user's profile under it. The listed user
// only supplies the source path; the names of the new profile are those in the fields.
bool CUserNotFoundDlg::OnDuplicate(int user, platform::ui::Prompter& prompter) {
    if (m_strFirstName.isEmpty() && m_strLastName.isEmpty()) {
        CUserInfoDlg info;
        info.m_strTel = m_strTel;
        info.m_strCompany = m_strCompany;
        if (info.DoModal(prompter) != kDialogOk)
            return false;
        // Kept apart from the fields until the name is known to be free, so that a refused name
        // does not count as the owner's in the next round.
        const UserInfo named{info.m_strFirstName, info.m_strLastName, info.m_strTel,
                             info.m_strCompany};
        // No answer from the check is treated like a name that is taken.
        if (!CheckUserNameFree(named, prompter).value_or(false))
            return false;
        m_strFirstName = named.first;
        m_strLastName = named.last;
        m_strTel = named.tel;
        m_strCompany = named.company;
        // The record is written before the profile is copied. Once this has succeeded the names
        // are set, so a retry after a failed copy skips the whole block and asks for no name.
        switch (WriteOwnerRecord(Info())) {
        case OwnerWrite::Written:
            break;
        case OwnerWrite::NotOpened:
            return false;
        case OwnerWrite::Lost:
            m_nResult = Cancelled;
            return true;
        }
    }
    const std::optional<QString> path = GetUserPath(user, prompter);
    if (!path)
        return false;
    if (!DuplicateUserProfile(*path, m_strFirstName, m_strLastName, prompter))
        return false;
    m_nResult = Duplicated;
    return true;
}
