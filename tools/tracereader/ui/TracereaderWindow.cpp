/*
 * Builds a dialog around a log text handed to it whole, and reads no file itself. Both buttons go
 * through onCommand, which removes the file at the given path if asked and then closes; a WM_CLOSE
 * from the bus closes the window directly.
 */
#include "tools/tracereader/ui/TracereaderWindow.h"

#include "platform/bus/Messages.h"
#include "tools/tracereader/SyncLogFile.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bus = platform::bus;

FormTracereader::FormTracereader(const QString& logPath, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_logPath(logPath), m_text(new QPlainTextEdit(this)),
      m_close(new QPushButton(QStringLiteral("Close"), this)),
      m_delete(new QPushButton(QStringLiteral("Delete"), this)) {
    setWindowTitle(bus::kTitleLogViewer);
    // Locked: the text can be selected and copied, not changed.
    m_text->setReadOnly(true);
    m_text->setPlainText(text);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_close->setDefault(true);
    for (QPushButton* button : {m_close, m_delete}) {
        button->setFixedWidth(89);
    }
    auto* buttons = new QHBoxLayout;
    // The stretches at both ends centre the buttons: 89 + 31 + 89 makes 209 of the 336 pixels.
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addSpacing(31);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    // The only item with a stretch factor, so the text takes the height the buttons leave.
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    setFixedSize(336, 316);

    connect(m_close, &QPushButton::clicked, this, [this] { onCommand(0); });
    connect(m_delete, &QPushButton::clicked, this, [this] { onCommand(1); });
    // The handler is in place before the title is set below, and answers 0 to every message.
    m_busWindow.setHandler([this](quint32 message, qlonglong, qlonglong) -> qlonglong {
        if (message == bus::WM_CLOSE) {
            close();
        }
        return 0;
    });
    m_busWindow.setTitle(bus::kTitleLogViewer);
}

void FormTracereader::onCommand(int index) {
    // Index 1 is Delete; 0, from Close, leaves the file alone.
    if (index == 1) {
        // Whether or not the file could go, the window closes.
        tracereader::deleteLog(m_logPath);
    }
    close();
}
