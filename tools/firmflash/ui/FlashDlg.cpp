/*
 * Gives the flash session its window and passes the user's input back to it. The dialog owns the
 * session and hands itself over as the FlashWindow, so status, progress and the two smaller
 * dialogs arrive as calls from the session. Abort, Enter and Escape go the other way, into
 * OnAbort(), and close nothing themselves; the dialog ends through EndDialog().
 */
#include "tools/firmflash/ui/FlashDlg.h"

#include "tools/firmflash/ui/ComPortDlg.h"
#include "tools/firmflash/ui/FlashWaitDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CFlashDlg::CFlashDlg(platform::ui::Prompter& prompter, const firmflash::FlashPayloads& payloads,
                     firmflash::FlashTimings timings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_status(new QLabel(QStringLiteral("Contacting Kavri..."), this)),
      m_bar(new QProgressBar(this)), m_percent(new QLabel(QStringLiteral("0%"), this)),
      m_abort(new QPushButton(QStringLiteral("Abort"), this)),
      m_session(*this, prompter, payloads, timings) {
    setWindowTitle(QStringLiteral("Kavri OS Update"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-software-update")));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(260);
    m_percent->setMinimumWidth(40);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_abort->setDefault(true);

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_percent);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_abort);
    buttonRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(barRow);
    layout->addLayout(buttonRow);
    setFixedSize(sizeHint());

    connect(m_abort, &QPushButton::clicked, this, [this] { m_session.OnAbort(); });
}

CFlashDlg::~CFlashDlg() = default;

void CFlashDlg::SetStatus(const QString& text) {
    m_status->setText(text);
}

void CFlashDlg::SetProgress(int percent) {
    m_bar->setValue(percent);
    m_percent->setText(QStringLiteral("%1%").arg(percent));
}

void CFlashDlg::ShowWaitDialog() {
    // m_wait is a QPointer, so it turns null once the closed dialog is deleted, after
    // CloseWaitDialog() or Escape; the next call then builds a new one.
    if (!m_wait) {
        m_wait = new CFlashWaitDlg(this);
        m_wait->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Window-modal: the main dialog, its Abort button with it, takes no input
    // while this is up; Escape closes it and gives the main dialog back.
    m_wait->open();
}

void CFlashDlg::CloseWaitDialog() {
    if (m_wait) {
        m_wait->close();
    }
}

void CFlashDlg::RunPortDialog(CFlashPort& port, const QString& reason) {
    CComPortDlg dialog(port, reason, this);
    dialog.exec();
}

void CFlashDlg::EndDialog() {
    // Calls the base class's done() directly: accept() and reject() are overridden here and would
    // ask to abort instead of ending exec().
    QDialog::done(QDialog::Accepted);
}

void CFlashDlg::accept() {
    m_session.OnAbort();
}

// QDialog's close event calls reject() too, so a close request from the desktop also becomes an
// abort request.
void CFlashDlg::reject() {
    m_session.OnAbort();
}
