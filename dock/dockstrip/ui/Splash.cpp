/*
 * Paints the start-up picture in code and hands it to the splash window as its pixmap.
 */
#include "dock/dockstrip/ui/Splash.h"

#include <QLinearGradient>
#include <QPainter>

namespace dockstrip {

// The base class needs its pixmap before this object exists, which works because picture() is
// static; a QGuiApplication must already be running, as QPixmap requires one.
Splash::Splash() : QSplashScreen(picture(), Qt::WindowStaysOnTopHint | Qt::Tool) {
}

QPixmap Splash::picture() {
    // 267 by 246 dialog units at the usual 1.5 pixels per unit.
    QPixmap pixmap(400, 370);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, pixmap.height());
    background.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    background.setColorAt(1, QColor(0x0b, 0x1f, 0x33));
    // A new QPixmap starts with undefined content, so this fill has to cover the full rectangle
    // before the text goes on.
    painter.fillRect(pixmap.rect(), background);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPointSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 110, pixmap.width(), 50), Qt::AlignCenter,
                     QStringLiteral("Kavri Desktop"));
    // The painter still holds the title font here, so its bold has to be switched off again.
    QFont sub = painter.font();
    sub.setPointSize(13);
    sub.setBold(false);
    painter.setFont(sub);
    painter.drawText(QRect(0, 170, pixmap.width(), 30), Qt::AlignCenter,
                     QStringLiteral("Dockstrip"));
    painter.setPen(QColor(0xa0, 0xb8, 0xd0));
    painter.drawText(QRect(0, 320, pixmap.width(), 30), Qt::AlignCenter,
                     QStringLiteral("Version 2.0"));
    return pixmap;
}

} // namespace dockstrip
