/*
 * Shows one of three pictures in a label and reports mouse events as signals carrying the label's
 * index. It does not choose a picture on its own; whoever handles the signals calls showPicture.
 */
#include "HoverImage.h"

#include <QMouseEvent>

namespace setup {

HoverImage::HoverImage(int index, QWidget* parent) : QLabel(parent), m_index(index) {
    // Without tracking, Qt sends move events only while a mouse button is held.
    setMouseTracking(true);
    setScaledContents(true);
}

void HoverImage::setPictures(const QImage& normal, const QImage& hover, const QImage& pressed) {
    // The slots follow the order of HoverPicture: 0 normal, 1 hover, 2 pressed.
    m_pictures[0] = QPixmap::fromImage(normal);
    m_pictures[1] = QPixmap::fromImage(hover);
    m_pictures[2] = QPixmap::fromImage(pressed);
    showPicture(0);
}

void HoverImage::showPicture(int which) {
    setPixmap(m_pictures[std::clamp(which, 0, 2)]);
}

void HoverImage::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held, Qt keeps sending moves from beyond the label's edges, so the
    // position has to be tested.
    emit moved(m_index, rect().contains(event->position().toPoint()));
}

void HoverImage::enterEvent(QEnterEvent*) {
    emit moved(m_index, true);
}

void HoverImage::leaveEvent(QEvent*) {
    emit moved(m_index, false);
}

void HoverImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit pressed(m_index);
}

void HoverImage::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the label emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit released(m_index);
}

} // namespace setup
