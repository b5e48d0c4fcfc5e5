#pragma once
// The push button of Pivane's dialogs. It follows the pointer itself: it holds
// the mouse while the pointer is over it, shows a raised frame on hover and
// focus and a sunken one while pressed, and reports its click when the left
// button is released, also when the release happens outside it. A press on a
// button without the focus only gives it the focus.
//
// A button made owner-drawn paints its own flat face and frame (the session
// dialog's Stop button); the others keep the style's look.

#include <QPushButton>

class CHoverBitmapButton : public QPushButton {
    Q_OBJECT
public:
    // Frames the button can show.
    enum Frame { kFrameFlat = 0, kFrameSunken = 1, kFrameRaised = 2 };

    explicit CHoverBitmapButton(QWidget* parent = nullptr);
    CHoverBitmapButton(const QString& text, int controlId, QWidget* parent = nullptr);
    ~CHoverBitmapButton() override;

    void SetControlId(int id) { m_nControlId = id; }
    int ControlId() const { return m_nControlId; }
    void SetOwnerDraw(bool ownerDraw);
    bool IsOwnerDraw() const { return m_bOwnerDraw; }

    // The state the mouse and focus handlers keep, for the dialogs and tests.
    bool IsHover() const { return m_bHover != 0; }
    bool IsFocused() const { return m_bFocused != 0; }
    bool IsPressed() const { return m_bPressed != 0; }
    int FrameShown() const { return m_nFrame; }
    bool IsDisabledState() const { return m_bDisabled != 0; }
    bool IsTracking() const { return m_bTracking != 0; }

signals:
    // The click, sent on the release of the left button with the control id;
    // clicked() is emitted with it so dialogs can connect either.
    void command(int controlId);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Repaint();
    void TakeFocus();
    void DrawItem(QPainter& painter, QRect rect);

    int m_bHover = 0;
    int m_bFocused = 0;
    int m_bPressed = 0;
    int m_nFrame = kFrameFlat;
    int m_bDisabled = 0;
    int m_bTracking = 0;
    int m_nControlId = 0;
    bool m_bOwnerDraw = false;
};
