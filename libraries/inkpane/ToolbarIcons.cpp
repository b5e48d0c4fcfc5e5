/*
 * Paints the toolbar pictures with plain QPainter calls and limits how narrow and wide toolbar
 * buttons may get. toolbarIcon() sets up a pixmap, pen and brush, lets one switch draw the
 * picture, and wraps the result in an icon; nothing is cached, so a second call draws again. The
 * width functions share no state with the drawing: one maps a screen width to a pair of limits,
 * one feeds it the primary screen, and one puts a pair on the buttons a toolbar has by then.
 */
#include "libraries/inkpane/ToolbarIcons.h"

#include <QAction>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QToolBar>

namespace inkpane {

namespace {

// Rules a line each 3 pixels inside the frame. QRect(5, 2, 11, 15) ends at bottom() 16, so lines
// fall at y 5, 8, 11 and 14. The brush stays white for the caller.
void page(QPainter& p, const QRect& r) {
    p.setBrush(Qt::white);
    p.drawRect(r);
    for (int y = r.top() + 3; y < r.bottom() - 1; y += 3)
        p.drawLine(r.left() + 2, y, r.right() - 2, y);
}

void scissors(QPainter& p) {
    p.drawEllipse(QRect(4, 12, 5, 5));
    p.drawEllipse(QRect(13, 12, 5, 5));
    p.drawLine(8, 12, 15, 2);
    p.drawLine(14, 12, 7, 2);
}

// Changes to pen, brush and font are not restored, since a painter draws a single icon.
void draw(QPainter& p, IconId id) {
    switch (id) {
    case IconId::Select:
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(3, 3, 15, 13);
        break;
    case IconId::Pen: {
        QPainterPath pen;
        pen.moveTo(4, 17);
        pen.lineTo(6, 12);
        pen.lineTo(16, 2);
        pen.lineTo(19, 5);
        pen.lineTo(9, 15);
        pen.closeSubpath();
        p.drawPath(pen);
        p.drawLine(6, 12, 9, 15);
        break;
    }
    case IconId::Eraser: {
        QPainterPath block;
        block.moveTo(3, 13);
        block.lineTo(11, 5);
        block.lineTo(18, 10);
        block.lineTo(10, 18);
        block.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(block);
        p.drawLine(7, 9, 14, 14);
        break;
    }
    case IconId::Paint:
        p.setBrush(Qt::black);
        p.drawRect(5, 8, 10, 9);
        p.setBrush(Qt::white);
        p.drawRect(7, 3, 6, 5);
        p.drawLine(16, 10, 18, 16);
        break;
    case IconId::Block:
        p.drawRect(3, 4, 15, 12);
        break;
    case IconId::Circle:
        p.drawEllipse(3, 3, 15, 13);
        break;
    case IconId::Line:
        p.drawLine(3, 17, 18, 3);
        break;
    case IconId::Text: {
        QFont font = p.font();
        // Pixels, not points, so the letter fits the pixmap at any screen resolution.
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, 22, 20), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case IconId::Clear:
        page(p, QRect(5, 2, 11, 15));
        p.drawLine(2, 18, 19, 1);
        break;
    case IconId::Delete:
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(5, 4, 16, 15);
        p.drawLine(16, 4, 5, 15);
        break;
    case IconId::Undo: {
        QPainterPath arrow;
        arrow.moveTo(5, 9);
        arrow.cubicTo(8, 2, 18, 3, 17, 12);
        p.drawPath(arrow);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({QPoint(2, 6), QPoint(8, 6), QPoint(5, 12)}));
        break;
    }
    case IconId::Cut:
        scissors(p);
        break;
    case IconId::Copy:
        page(p, QRect(3, 2, 10, 12));
        // The white fill of the second page hides the corner of the first one beneath it.
        page(p, QRect(8, 6, 10, 12));
        break;
    case IconId::Paste:
        p.setBrush(Qt::white);
        p.drawRect(3, 3, 12, 15);
        p.setBrush(Qt::black);
        p.drawRect(6, 1, 6, 3);
        page(p, QRect(10, 8, 9, 11));
        break;
    case IconId::Export:
        page(p, QRect(3, 2, 10, 15));
        p.drawLine(10, 10, 19, 10);
        p.drawLine(16, 7, 19, 10);
        p.drawLine(16, 13, 19, 10);
        break;
    case IconId::SelectAll:
        page(p, QRect(5, 3, 12, 14));
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        // page() left a white brush, which would paint this frame over the page.
        p.setBrush(Qt::NoBrush);
        p.drawRect(2, 1, 17, 18);
        break;
    }
}

} // namespace

QIcon toolbarIcon(IconId id) {
    QPixmap pixmap(22, 20);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    draw(painter, id);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

ButtonWidths sketchButtonWidths(int screenWidth) {
    if (screenWidth < 800)
        return {20, 40};
    if (screenWidth == 800)
        return {30, 50};
    return {50, 150};
}

ButtonWidths sketchButtonWidths() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // No screen counts as width 0 and so gets the narrowest pair, 20 to 40.
    return sketchButtonWidths(screen ? screen->availableGeometry().width() : 0);
}

void applyButtonWidths(QToolBar* bar, ButtonWidths widths) {
    for (QAction* action : bar->actions()) {
        // Actions without a widget are passed over, and separators keep their own width.
        if (QWidget* button = bar->widgetForAction(action); button && !action->isSeparator()) {
            button->setMinimumWidth(widths.minimum);
            button->setMaximumWidth(widths.maximum);
        }
    }
}

} // namespace inkpane
