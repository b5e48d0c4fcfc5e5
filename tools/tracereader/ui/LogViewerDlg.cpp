/*
 * Shows a log that has already been located and opened, in a window of fixed size with a text view
 * and two buttons. The dialog keeps the TraceLog for its whole life: the view shares its text, and
 * Delete hands it to DeleteTraceLog. Close, Delete and a WM_CLOSE from the bus all end the dialog.
 */
#include "LogViewerDlg.h"

#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"
#include "platform/ui/Prompter.h"
#include "tools/tracereader/ui/LogTextView.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace tracereader {

namespace {

// The window's layout in twips, at 15 twips a pixel.
constexpr int px(int twips) {
    // 5040 twips are 336 pixels, and 1335 are 89.
    return twips / 15;
}

} // namespace

LogViewerDlg::LogViewerDlg(TraceLog log, QWidget* parent) : QDialog(parent), m_log(std::move(log)) {
    setWindowTitle(platform::bus::kTitleLogViewer);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(px(5040), px(4740));

    m_text = new LogTextView(m_log.text, this);
    m_text->setGeometry(0, 0, px(5040), px(4050));

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setGeometry(px(720), px(4200), px(1335), px(375));
    // Enter presses Close, never Delete; the text view passes that key on.
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setGeometry(px(2520), px(4200), px(1335), px(375));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // The window closes whether or not the file could go; a log kept
        // because its folder is busy is said, so nobody thinks it gone.
        QString refusal;
        // A refusal is set only when the folder's gate or write check says no; a removal that
        // merely fails closes the window without a message.
        if (!DeleteTraceLog(m_log, &refusal) && !refusal.isEmpty())
            platform::ui::messageBox(
                platform::ui::prompter(), QStringLiteral("Error"),
                QStringLiteral("The log file was not deleted. %1").arg(refusal),
                platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
        accept();
    });

    m_busWindow = std::make_unique<platform::bus::BusWindow>(
        platform::bus::kTitleLogViewer, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
            // Queued, so the handler has returned its answer before the dialog starts to close.
            if (message == platform::bus::WM_CLOSE)
                QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
            return 0;
        });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Defined here, where BusWindow is a complete type, as the unique_ptr needs to destroy it; the
// header only declares the class.
LogViewerDlg::~LogViewerDlg() = default;

} // namespace tracereader
