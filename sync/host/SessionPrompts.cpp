/*
 * Puts each session question into text and buttons, and turns the button that comes back into OK
 * or Cancel plus whatever effect the answer has. DoModal drives every dialog the same way: OnOpen
 * prepares state, Describe builds the request, the prompter gets the answer, and OnAnswer maps it
 * and acts on it. Some effects reach beyond the dialog: a global that ends the session, the
 * caller's direction variable, or rows of the ApplicationDB table. The request helpers make the
 * first button the default, so the order of a button list matters.
 */
#include "sync/host/SessionPrompts.h"

#include "platform/db/Database.h"
#include "sync/host/SessionState.h"

using platform::ui::Button;
using platform::ui::Icon;
using platform::ui::PromptAnswer;
using platform::ui::PromptButton;
using platform::ui::PromptKind;
using platform::ui::PromptRequest;

namespace {

// Made on first use, so a handler can be installed even while other globals are still being
// constructed. Returned by reference so that the setter can assign to it; an empty function means
// no handler.
std::function<void(platform::sound::Alert)>& BeepHandler() {
    static std::function<void(platform::sound::Alert)> handler;
    return handler;
}

// The dialogs' icons: 148 the lost link, 150 the warning sign, 165 the question mark.
constexpr Icon kIcon148 = Icon::Error;
constexpr Icon kIcon150 = Icon::Warning;
constexpr Icon kIcon165 = Icon::Question;

PromptRequest MakeRequest(const char* id, const QString& text, Icon icon,
                          std::vector<PromptButton> buttons, std::optional<Button> escape,
                          const QString& caption = kPromptCaption) {
    PromptRequest request;
    request.id = QString::fromLatin1(id);
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = std::move(buttons);
    // Read from request.buttons because the parameter has just been moved from. The list must hold
    // at least one button, as front() on an empty vector is undefined.
    request.defaultButton = request.buttons.front().result;
    request.escapeButton = escape;
    return request;
}

// The single OK button is the escape button too, so dismissing the box counts as pressing it.
PromptRequest OkBox(const char* id, const QString& text, Icon icon,
                    const QString& caption = kPromptCaption) {
    return MakeRequest(id, text, icon, {{Button::Ok, {}}}, Button::Ok, caption);
}

// Yes comes first and so is the default, while dismissing the question means No.
PromptRequest YesNo(const char* id, const QString& text, Icon icon) {
    return MakeRequest(id, text, icon, {{Button::Yes, {}}, {Button::No, {}}}, Button::No);
}

// A question asked again: why, before its own text.
QString AfterReason(const QString& reason, const QString& text) {
    return reason.isEmpty() ? text : reason + QStringLiteral("\n\n") + text;
}

int OkWhen(bool ok) {
    return ok ? kDialogOk : kDialogCancel;
}

} // namespace

void SetSyncBeepHandler(std::function<void(platform::sound::Alert)> handler) {
    // Passing an empty function removes the handler, and beeps go to the real sound again.
    BeepHandler() = std::move(handler);
}

void SyncBeep(platform::sound::Alert kind) {
    // The handler comes before the sound setting, so it receives beeps even while g_bAlertSound is
    // off.
    if (BeepHandler())
        BeepHandler()(kind);
    else if (g_bAlertSound)
        platform::sound::alert(kind);
}

int CSessionPrompt::DoModal(platform::ui::Prompter& prompter) {
    // Must come before the question is asked: overrides beep, end the session or reset a result
    // here, and OnAnswer then writes over that result.
    OnOpen();
    const PromptAnswer answer = prompter.ask(Describe());
    // Stored before OnAnswer runs and overwritten at each showing, so it speaks only of the latest
    // answer.
    m_bAnsweredUnattended = answer.unattended;
    return OnAnswer(answer);
}

PromptRequest CSessionPrompt::Request() const {
    // Leaves out OnOpen, so looking at a request neither beeps nor ends the session.
    return Describe();
}

// --- 147 ---------------------------------------------------------------------

void CConnectionLossDlg::OnOpen() {
    // Every wait and step of the running session ends while the notice shows.
    g_bSessionAlive = 0;
}

PromptRequest CConnectionLossDlg::Describe() const {
    return OkBox(kId,
                 QStringLiteral("Cannot get response from PDA, please check the connection and "
                                "try again."),
                 kIcon148, QStringLiteral("Connection Loss"));
}

int CConnectionLossDlg::OnAnswer(const PromptAnswer&) {
    return kDialogOk;
}

// --- 149 ---------------------------------------------------------------------

PromptRequest CErrorBoxDlg::Describe() const {
    return OkBox(kId, m_strText, kIcon150);
}

int CErrorBoxDlg::OnAnswer(const PromptAnswer&) {
    return kDialogOk;
}

void ShowErrorBox(const QString& message, platform::ui::Prompter& prompter) {
    CErrorBoxDlg box;
    box.m_strText = message;
    box.DoModal(prompter);
}

// --- 170, 171 ----------------------------------------------------------------

PromptRequest CStopSessionDlg::Describe() const {
    return YesNo(kId, QStringLiteral("Do you want to stop current session?"), kIcon165);
}

int CStopSessionDlg::OnAnswer(const PromptAnswer& answer) {
    // Any answer but Yes, a dismissal included, gives kDialogCancel, which lets the session go on.
    return OkWhen(answer.button == Button::Yes);
}

PromptRequest CBackupErrorDlg::Describe() const {
    return YesNo(kId,
                 QStringLiteral("Error during backup Desktop data!\nData cannot retore after "
                                "this sync session.\nContinue?"),
                 kIcon150);
}

int CBackupErrorDlg::OnAnswer(const PromptAnswer& answer) {
    // Here kDialogOk means going on without a backup, the reverse of the stop question, where it
    // ends the session.
    return OkWhen(answer.button == Button::Yes);
}

// --- 172 ---------------------------------------------------------------------

void CFileNotFoundDlg::OnOpen() {
    SyncBeep(platform::sound::Alert::Exclamation);
}

PromptRequest CFileNotFoundDlg::Describe() const {
    return OkBox(kId, m_strText, kIcon150);
}

int CFileNotFoundDlg::OnAnswer(const PromptAnswer&) {
    return kDialogOk;
}

// --- 176 ---------------------------------------------------------------------

PromptRequest CRestoreFromPcDlg::Describe() const {
    const QString question = QStringLiteral("PDA has been reset or last synchronization was "
                                            "failed, do you want to restore the data from PC?");
    return YesNo(kId, AfterReason(m_strReason, question), kIcon165);
}

int CRestoreFromPcDlg::OnAnswer(const PromptAnswer& answer) {
    const bool restore = answer.button == Button::Yes;
    // Writes through the reference into the caller's variable, which must outlive the dialog. No
    // stores 0 as well, replacing any direction set earlier.
    m_nSessionDirection = restore ? 1 : 0;
    return OkWhen(restore);
}

// --- 179 ---------------------------------------------------------------------

bool CClearPcDlg::ResetBookkeeping(platform::db::Database& appDb, int station) {
    // The one value fills the three question marks in order: LastPC, NewPC and CurrRecord. The
    // statement has no where clause, so it covers every row of the table.
    const qint32 top = StationTop(station);
    const platform::db::ExecResult result = appDb.tryExecute(
        QStringLiteral("update ApplicationDB set LastPC = ?, LastPDA = 0, NewPC = ?, "
                       "CurrRecord = ?, EmailLastSyncOutbox = 0, EmailNewPCOutbox = 0, "
                       "EmailLastSyncSent = 0, EmailNewPCSent = 0, EmailLastSyncDraft = 0, "
                       "EmailNewPCDraft = 0, LastDate = #Jan 1 1900#"),
        {top, top, top});
    return result.ok();
}

PromptRequest CClearPcDlg::Describe() const {
    // MakeRequest makes OK the default because it comes first in the list; the assignment below
    // has to follow this call to override that.
    PromptRequest request = MakeRequest(
        kId,
        AfterReason(m_strReason, QStringLiteral("Warning: All records in PC will be deteled!")),
        kIcon150, {{Button::Ok, {}}, {Button::Cancel, {}}}, Button::Cancel);
    // OK gives the PC's records up to the handheld's: a hurried Enter must
    // not take it, only a click on it.
    request.defaultButton = Button::Cancel;
    return request;
}

int CClearPcDlg::OnAnswer(const PromptAnswer& answer) {
    if (answer.button != Button::Ok)
        return kDialogCancel;
    // With a null or closed database the reset is skipped, and its result is not looked at.
    // kDialogOk therefore says that the user agreed, not that the rows were changed.
    if (m_pAppDb && m_pAppDb->isOpen())
        ResetBookkeeping(*m_pAppDb, m_nStation);
    return kDialogOk;
}

// --- 183 ---------------------------------------------------------------------

void CRestorePreviousDataDlg::OnOpen() {
    // While the question shows, the field holds the answer that keeps the data. Before the first
    // showing it is 0, the same as No, so it means something only after DoModal.
    m_nResult = 1;
}

PromptRequest CRestorePreviousDataDlg::Describe() const {
    // No escape button: answering No destroys data, so the user has to say it.
    return MakeRequest(kId,
                       QStringLiteral("Since this is the first time you run Pi-Vane after a new "
                                      "installation, do you want to restore previous data?\n\n"
                                      "(Warning: Answer NO will destroy all data!]"),
                       kIcon165, {{Button::Yes, {}}, {Button::No, {}}}, std::nullopt);
}

int CRestorePreviousDataDlg::OnAnswer(const PromptAnswer& answer) {
    const bool yes = answer.button == Button::Yes;
    m_nResult = yes ? 1 : 0;
    return OkWhen(yes);
}

// --- 184 ---------------------------------------------------------------------

void CNoResponseDlg::OnOpen() {
    // Clears a Retry left from an earlier showing of the same object.
    m_nResult = 0;
}

PromptRequest CNoResponseDlg::Describe() const {
    return MakeRequest(kId, QStringLiteral("Cannot get response from PDA !"), kIcon150,
                       {{Button::Retry, {}}, {Button::Abort, {}}}, Button::Abort);
}

int CNoResponseDlg::OnAnswer(const PromptAnswer& answer) {
    const bool retry = answer.button == Button::Retry;
    // The field and the return value agree but use different numbers: Retry is 1 in both, while
    // Abort is 0 here and 2 (kDialogCancel) as the result.
    m_nResult = retry ? 1 : 0;
    return OkWhen(retry);
}

// --- 191 ---------------------------------------------------------------------

bool CVoiceSyncDlg::SwitchVoiceOff(platform::db::Database& appDb) {
    // Only rows named 'Voice' change; the other databases keep their SyncOption.
    return appDb
        .tryExecute(
            QStringLiteral("update ApplicationDB set SyncOption = 0 where DatabaseName = 'Voice'"))
        .ok();
}

PromptRequest CVoiceSyncDlg::Describe() const {
    PromptRequest request = MakeRequest(
        kId,
        QStringLiteral("Do you want to synchronize voice data in later synchronization "
                       "sessions?\n\n(Tips: If you choose No, you can enable it again from "
                       "Configuration)"),
        kIcon165, {{Button::Yes, {}}, {Button::No, {}}}, Button::Yes);
    // MakeRequest already chose Yes as the first button; setting it here keeps Yes the default
    // even if the list is reordered.
    request.defaultButton = Button::Yes;
    return request;
}

int CVoiceSyncDlg::OnAnswer(const PromptAnswer& answer) {
    // "No" is the dialog's OK button: it is the one that acts.
    if (answer.button != Button::No)
        return kDialogCancel;
    // As in the clearing dialog, a null or closed database skips the update and the result is
    // still kDialogOk.
    if (m_pAppDb && m_pAppDb->isOpen())
        SwitchVoiceOff(*m_pAppDb);
    return kDialogOk;
}

// --- 200 ---------------------------------------------------------------------

PromptRequest CStationDlg::Describe() const {
    PromptRequest request = MakeRequest(
        kId,
        QStringLiteral("The Kavri had already synchronized with two PCs.\n\nPress OK to set this "
                       "PC to the required station. But the previous related station will no "
                       "longer synchronize with the Kavri.\n\nPress Cancel to stop this action."),
        kIcon150, {{Button::Ok, {}}, {Button::Cancel, {}}}, Button::Cancel);
    request.kind = PromptKind::Choice;
    request.choices = {QStringLiteral("Station 1"), QStringLiteral("Station 2")};
    // An index into the choices above: 0 is Station 1, 1 is Station 2, and -1 matches neither. A
    // station set before the call is handed over as the selected one.
    request.selected = m_nStation;
    return request;
}

int CStationDlg::OnAnswer(const PromptAnswer& answer) {
    // Cancel leaves m_nStation as it was before the dialog.
    if (answer.button != Button::Ok)
        return kDialogCancel;
    // An index outside the two choices becomes -1: 1 stays 1, but 2 gives -1. The result is
    // kDialogOk even then, so the caller has to check for -1 before using the station.
    m_nStation = answer.choice >= 0 && answer.choice <= 1 ? answer.choice : -1;
    return kDialogOk;
}
