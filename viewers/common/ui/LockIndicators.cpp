#include "viewers/common/ui/LockIndicators.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QStatusBar>

namespace viewer {

namespace {

// Linux keeps each keyboard's lights as LEDs named "input<n>::capslock" and
// so on; a lock is on when any keyboard's light is.
bool lightOn(const QString& light) {
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names =
        leds.entryList({QStringLiteral("*::") + light}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QFile brightness(leds.filePath(name + QStringLiteral("/brightness")));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed() != "0")
            return true;
    }
    return false;
}

QLabel* indicator(QStatusBar& bar, const QString& text) {
    auto* label = new QLabel(text, &bar);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
    bar.addPermanentWidget(label);
    return label;
}

} // namespace

LockIndicators::LockIndicators(QStatusBar& bar)
    : QObject(&bar), m_caps(indicator(bar, QStringLiteral("CAP"))),
      m_num(indicator(bar, QStringLiteral("NUM"))),
      m_scroll(indicator(bar, QStringLiteral("SCRL"))) {
    refresh();
    qApp->installEventFilter(this);
}

void LockIndicators::refresh() {
    m_caps->setEnabled(lightOn(QStringLiteral("capslock")));
    m_num->setEnabled(lightOn(QStringLiteral("numlock")));
    m_scroll->setEnabled(lightOn(QStringLiteral("scrolllock")));
}

bool LockIndicators::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the window first, then each widget; one look is enough.
    if (watched->isWindowType() &&
        (event->type() == QEvent::KeyRelease || event->type() == QEvent::ApplicationActivate))
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace viewer
