#pragma once
// One picture button of the start menu: shows the picture its group state
// names and reports mouse moves, presses and releases to the menu.

#include <QImage>
#include <QLabel>

namespace setup {

class HoverImage : public QLabel {
    Q_OBJECT
public:
    HoverImage(int index, QWidget* parent);
    void setPictures(const QImage& normal, const QImage& hover, const QImage& pressed);
    // 0 normal, 1 hover, 2 pressed (HoverPicture).
    void showPicture(int which);
    int index() const { return m_index; }

signals:
    void moved(int index, bool inside);
    void pressed(int index);
    void released(int index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_index;
    QPixmap m_pictures[3];
};

} // namespace setup
