/*
 * Builds the About box in its constructor and runs it modally through DoModal. The shared flag
 * g_bAboutOpen is 1 while exec runs and is cleared both there and in the destructor. OK ends exec
 * through accept.
 */
#include "sync/session/ui/AboutDlg.h"

#include "sync/session/ui/HoverBitmapButton.h"
#include "sync/session/ui/TrayDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kIdOk = 1;
constexpr int kIconSize = 32;
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(PivaneIcon());

    auto* picture = new QLabel(this);
    picture->setPixmap(PivaneIcon().pixmap(kIconSize, kIconSize));

    auto* version = new QLabel(QStringLiteral("Pi-Vane Version 2.0"), this);
    m_pLink = new QLabel(this);
    m_pLink->setObjectName(QStringLiteral("link"));
    const QString address = QString::fromLatin1(kMakerWebAddress);
    // The one argument fills both %1 places, the link target and the visible text, so it is
    // escaped for HTML first.
    m_pLink->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    m_pLink->setTextFormat(Qt::RichText);
    m_pLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // QLabel then opens the address itself instead of emitting linkActivated.
    m_pLink->setOpenExternalLinks(true);
    auto* notice =
        new QLabel(QStringLiteral("Keeps your Kavri handheld and this PC in step."), this);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(m_pLink);
    texts->addWidget(notice);

    m_pOk = new CHoverBitmapButton(QStringLiteral("OK"), kIdOk, this);
    m_pOk->setDefault(true);
    connect(m_pOk, &CHoverBitmapButton::command, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addWidget(m_pOk, 0, Qt::AlignTop);
    setLayout(top);
}

CAboutDlg::~CAboutDlg() {
    g_bAboutOpen = 0;
}

int CAboutDlg::DoModal() {
    // Set before exec, which blocks in a nested event loop: other windows' events are still
    // handled while the box is up.
    g_bAboutOpen = 1;
    const int result = exec();
    g_bAboutOpen = 0;
    return result;
}
