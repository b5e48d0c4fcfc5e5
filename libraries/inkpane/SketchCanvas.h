#pragma once
// The sketch canvas on the screen: the model's picture at twice its size
// inside a one-pixel border, the pointer turned into picture pixels, rubber
// bands while a shape is dragged, the marquee and the floating selection, and
// the right-button menu "Sketch &Tools".

#include "libraries/inkpane/SketchModel.h"

#include <QWidget>

namespace platform::ui {
class Prompter;
}

namespace inkpane {

class SketchCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScale = 2;
    static constexpr int kBorder = 1;

    SketchCanvas(SketchModel& model, PictureClipboard& clipboard, platform::ui::Prompter& prompter,
                 QWidget* parent = nullptr);

    // The picture pixel under a widget position (outside the picture for the border).
    static QPoint pixelAt(QPoint widgetPos);

    QSize sizeHint() const override;

    // Fits the widget to the picture after a load.
    void pictureChanged();

public slots:
    void copySelection();
    void cutSelection();
    void pasteSelection();
    void exportPicture();

signals:
    // Paste chooses the Select tool; the dialog shows it.
    void toolChanged(inkpane::Tool tool);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool onPicture(QPoint widgetPos) const;
    void enterText();

    SketchModel& m_model;
    PictureClipboard& m_clipboard;
    platform::ui::Prompter& m_prompter;
};

} // namespace inkpane
