#pragma once
// The main dialog: status line, bar, percentage and Abort. Enter and Escape
// ask the same question as Abort, so no single key stops a half-written
// system. The rules are FlashSession's.

#include "tools/firmflash/FlashSession.h"
#include "tools/firmflash/FlashWindow.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class CFlashWaitDlg;

class CFlashDlg : public QDialog, public firmflash::FlashWindow {
    Q_OBJECT
public:
    CFlashDlg(platform::ui::Prompter& prompter, const firmflash::FlashPayloads& payloads,
              firmflash::FlashTimings timings = {}, QWidget* parent = nullptr);
    ~CFlashDlg() override;

    // The confirmation and the port, before the dialog shows; false when the
    // program ends there.
    bool Begin() { return m_session.Start(); }
    firmflash::FlashSession& session() { return m_session; }

    void SetStatus(const QString& text) override;
    void SetProgress(int percent) override;
    void ShowWaitDialog() override;
    void CloseWaitDialog() override;
    void RunPortDialog(CFlashPort& port, const QString& reason) override;
    void EndDialog() override;

    void accept() override;
    void reject() override;

private:
    QLabel* m_status;
    QProgressBar* m_bar;
    QLabel* m_percent;
    QPushButton* m_abort;
    QPointer<CFlashWaitDlg> m_wait;
    firmflash::FlashSession m_session;
};
