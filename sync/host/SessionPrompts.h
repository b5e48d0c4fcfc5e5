#pragma once
// Pivane's small modal dialogs: the questions at the start of a session, the
// warnings, the station choice and the generic error box. Each is a class that
// knows its texts, its buttons, what each button returns and what it does on
// its own (clearing the PC data, switching voice off, setting the session's
// direction); the window itself is whatever Prompter is installed, so tests
// answer them with a ScriptedPrompter.
//
// Every dialog returns kDialogOk or kDialogCancel from DoModal(), the results
// the callers have always tested. The COM port dialogs live with the port opening
// (PortDialogs.h).

#include "platform/sound/Sound.h"
#include "platform/ui/Prompter.h"
#include "sync/records/IdRanges.h"

#include <QString>
#include <functional>

namespace platform::db {
class Database;
}

// The results of a modal dialog (IDOK and IDCANCEL).
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// The caption of every session dialog but the connection-loss notice.
inline const QString kPromptCaption = QStringLiteral("Pi-Vane");

// The alert beep of the dialogs and the Stop button: it sounds only while the
// tray menu's alert sound is on. A handler, when installed, takes the beeps
// instead (tests count them).
void SetSyncBeepHandler(std::function<void(platform::sound::Alert)> handler);
void SyncBeep(platform::sound::Alert kind);

// What every dialog here shares: it describes itself to the prompter, then
// turns the button pressed into its result.
class CSessionPrompt {
public:
    virtual ~CSessionPrompt() = default;
    // Shows the dialog through `prompter` and returns kDialogOk or kDialogCancel.
    int DoModal(platform::ui::Prompter& prompter = platform::ui::prompter());
    // The request as it would be shown now.
    platform::ui::PromptRequest Request() const;
    // The last answer was given without a person: nobody could see the dialog.
    bool AnsweredUnattended() const { return m_bAnsweredUnattended; }

protected:
    // Runs just before the dialog appears.
    virtual void OnOpen() {}
    virtual platform::ui::PromptRequest Describe() const = 0;
    // The button the user pressed, or the escape button when the dialog was
    // dismissed; returns the dialog's result.
    virtual int OnAnswer(const platform::ui::PromptAnswer& answer) = 0;

private:
    bool m_bAnsweredUnattended = false;
};

// 147: the handheld stopped answering. Showing it ends the running session.
class CConnectionLossDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-147";

protected:
    void OnOpen() override;
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 149: an error text of the caller's, under the program's caption.
class CErrorBoxDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-149";
    QString m_strText;

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

void ShowErrorBox(const QString& message,
                  platform::ui::Prompter& prompter = platform::ui::prompter());

// 170: the Stop button's question.
class CStopSessionDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-170";

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 171: the databases could not be backed up; go on without a backup?
class CBackupErrorDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-171";

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 172: a file the tray menu wanted to open is not there.
class CFileNotFoundDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-172";
    QString m_strText;

protected:
    void OnOpen() override;
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 176: the handheld was reset or its last session failed. Yes restores the
// handheld from the PC (session direction 1), No leaves the direction at 0.
class CRestoreFromPcDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-176";
    explicit CRestoreFromPcDlg(int& sessionDirection) : m_nSessionDirection(sessionDirection) {}

    // Said before the question when it is asked again about what an
    // unfinished session decided: what it decided and when, or why that
    // cannot be read.
    QString m_strReason;

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;

private:
    int& m_nSessionDirection;
};

// 179: every record on the PC is about to be replaced by the handheld's. OK
// puts every bookkeeping row of the user's AppDB.mdb back to the state of a
// user who never synchronised, with this PC's own station top as the PC marks.
// Cancel is its default button, as it is Escape's: OK only by a click.
class CClearPcDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-179";
    // `appDb` may be null (no user database open): OK then changes nothing.
    CClearPcDlg(platform::db::Database* appDb, int station)
        : m_pAppDb(appDb), m_nStation(station) {}

    // Said before the warning, as before 176's question.
    QString m_strReason;

    // The reset itself; false when the database refused it (it then changed
    // nothing). The dialog goes on either way, as the session always has.
    static bool ResetBookkeeping(platform::db::Database& appDb, int station);

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;

private:
    platform::db::Database* m_pAppDb;
    int m_nStation;
};

// 183: the first start after an installation finds no users but a saved
// profile. The user must answer: Escape and the close box do nothing.
class CRestorePreviousDataDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-183";
    int m_nResult = 0; // 1 Yes, 0 No

protected:
    void OnOpen() override;
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 184: the handheld did not answer the opening request.
class CNoResponseDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-184";
    int m_nResult = 0; // 1 Retry, 0 Abort

protected:
    void OnOpen() override;
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

// 191: after the user stopped the voice step, whether voice data should still
// be synchronised. Its buttons are the other way round from every other
// question: "No" is button 1 (kDialogOk) and switches voice synchronisation off;
// "Yes" is button 2 (kDialogCancel), the default, and so is Escape: nothing changes.
class CVoiceSyncDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-191";
    explicit CVoiceSyncDlg(platform::db::Database* appDb) : m_pAppDb(appDb) {}

    static bool SwitchVoiceOff(platform::db::Database& appDb);

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;

private:
    platform::db::Database* m_pAppDb;
};

// 200: the handheld already knows two PCs; which station this PC takes over.
class CStationDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-200";
    int m_nStation = -1; // 0 Station 1, 1 Station 2, -1 neither chosen

protected:
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};
