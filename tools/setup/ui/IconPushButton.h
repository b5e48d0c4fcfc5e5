#pragma once
// A flat push button with an icon beside (or above) its text that lights up
// while the mouse is over it. Its look comes from lookOf(); this only paints.

#include "tools/setup/IconButtonLook.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace setup {

class IconPushButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IconPushButton(QWidget* parent = nullptr);

    // The hover icon is also drawn while pressed; an empty `normal` uses `hover`.
    void SetIcon(const QIcon& hover, const QIcon& normal, QSize size);
    void setFlat(bool flat);

    IconButtonState buttonState() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    IconButtonState m_state;
    FlatHover m_hover;
    QIcon m_hoverIcon;
    QIcon m_icon;
    QSize m_iconSize;
    QColor m_inactiveBackground;
    QColor m_inactiveText;
    QColor m_activeBackground;
    QColor m_activeText;
};

} // namespace setup
