#pragma once
// The small "Email" window a step shows while it works: the status text
// ("Receive: 1/3"), a progress bar, and a cancel (the Esc key or the close
// box; the Cancel button is hidden, as it always was) that the run sees
// between messages. While the run waits for its turn at the user's mail the
// same window says why, its bar busy, and the same cancel ends the wait.

#include "mailer/rune/MailProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

class MailProgressDlg : public QDialog {
public:
    explicit MailProgressDlg(MailStep step);

    void ShowStatus(int done, int count);
    void ShowWaiting(const QString& why);
    bool cancelled() const { return m_cancelled; }

protected:
    void reject() override;

private:
    MailStep m_step;
    QLabel* m_status;
    QProgressBar* m_bar;
    bool m_cancelled = false;
};

// The run's progress in these windows; messages in message boxes.
class DialogProgress : public MailProgress {
public:
    // Lines of a message a box shows at most.
    static constexpr qsizetype kMostLinesShown = 20;

    DialogProgress();
    ~DialogProgress() override;
    void Begin(MailStep step, int count) override;
    void Advance(MailStep step, int done, int count) override;
    void End(MailStep step) override;
    void Waiting(const QString& why) override;
    bool Cancelled() override;
    void Tell(const QString& text) override;

private:
    MailProgressDlg* m_dialog = nullptr;
};
