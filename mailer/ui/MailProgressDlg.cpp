#include "mailer/ui/MailProgressDlg.h"

#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

MailProgressDlg::MailProgressDlg(MailStep step)
    : m_step(step), m_status(new QLabel(this)), m_bar(new QProgressBar(this)) {
    setWindowTitle(QStringLiteral("Email"));
    auto* layout = new QVBoxLayout(this);
    // The template's text, until the first status replaces it.
    m_status->setText(step == MailStep::Receive ? QStringLiteral("Receiving email...")
                                                : QStringLiteral("Sending email..."));
    // A waiting run's reason names a folder: it wraps rather than widen the window.
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &MailProgressDlg::reject);
    m_bar->setTextVisible(false);
    setMinimumWidth(300);
}

void MailProgressDlg::ShowStatus(int done, int count) {
    m_bar->setRange(0, count);
    m_bar->setValue(done);
    m_status->setText(MailStatusText(m_step, done, count));
}

void MailProgressDlg::ShowWaiting(const QString& why) {
    // No end to count towards: the bar only shows the run is alive. The
    // reason names a folder; a wider window keeps it to a few lines.
    m_bar->setRange(0, 0);
    m_status->setText(why);
    setMinimumWidth(450);
}

void MailProgressDlg::reject() {
    m_cancelled = true;
    QDialog::reject();
}

DialogProgress::DialogProgress() = default;

DialogProgress::~DialogProgress() {
    delete m_dialog;
}

void DialogProgress::Begin(MailStep step, int count) {
    delete m_dialog;
    m_dialog = new MailProgressDlg(step);
    m_dialog->ShowStatus(0, count);
    m_dialog->show();
    QCoreApplication::processEvents();
}

void DialogProgress::Advance(MailStep, int done, int count) {
    if (m_dialog)
        m_dialog->ShowStatus(done, count);
    QCoreApplication::processEvents();
}

void DialogProgress::End(MailStep) {
    delete m_dialog;
    m_dialog = nullptr;
}

void DialogProgress::Waiting(const QString& why) {
    delete m_dialog;
    m_dialog = nullptr;
    if (why.isEmpty())
        return;
    m_dialog = new MailProgressDlg(MailStep::Receive);
    m_dialog->ShowWaiting(why);
    m_dialog->show();
    QCoreApplication::processEvents();
}

bool DialogProgress::Cancelled() {
    // Between messages the window gets its turn, so Esc and the close box work.
    QCoreApplication::processEvents();
    return m_dialog && m_dialog->cancelled();
}

void DialogProgress::Tell(const QString& text) {
    // A box shows what fits on a screen; the count says what it leaves out.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > kMostLinesShown) {
        const qsizetype more = lines.size() - kMostLinesShown + 1;
        lines.resize(kMostLinesShown - 1);
        lines << QStringLiteral("... and %1 more.").arg(more);
    }
    // The person answers the box: the wait cursor is not over it.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::restoreOverrideCursor();
    platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Mailrune"),
                             lines.join(QLatin1Char('\n')), platform::ui::ButtonSet::Ok,
                             platform::ui::Icon::Warning);
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}
