/*
 * Paints a dialog's background from a loaded picture and offers a context menu whose choices go
 * out as signals. SetBitmap stores the picture and mode, and paintEvent has planBackdrop lay them
 * out for the current size, so resizing needs no extra state. What the signals lead to is left to
 * whoever connects them.
 */
#include "BackdropDialog.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace setup {

BackdropDialog::BackdropDialog(QWidget* parent) : QDialog(parent) {
}

bool BackdropDialog::SetBitmap(const QString& resource, int mode) {
    m_mode = backdropModeFrom(mode);
    // A failed load also drops the picture shown before, so the repaint is needed in either case.
    const bool loaded = m_background.LoadResource(resource);
    update();
    return loaded;
}

void BackdropDialog::paintEvent(QPaintEvent* event) {
    if (m_background.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const BackdropPlan plan =
        planBackdrop(m_mode, size(), QSize(m_background.width(), m_background.height()));
    if (plan.eraseFirst)
        painter.fillRect(rect(), palette().window());
    for (const QRect& place : plan.places)
        m_background.Draw(painter, place);
}

void BackdropDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key says nothing about where the mouse is, so the menu then opens near the dialog's
    // top left corner.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5))
                                                                     : event->globalPos();
    QMenu menu(this);
    menu.addAction(tr("&Install"), this, &BackdropDialog::installChosen);
    menu.addAction(tr("&Readme"), this, &BackdropDialog::readmeChosen);
    menu.addAction(tr("&Exit"), this, &BackdropDialog::exitChosen);
    menu.exec(at);
}

} // namespace setup
