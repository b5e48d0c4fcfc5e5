#pragma once
// The drawing canvas without its window: the picture, the eight tools with
// their raster rules, one undo copy and the rectangular selection. All
// positions are picture pixels; the widget that shows the canvas converts
// pointer positions and only repaints.
//
// Shapes follow the rules the suite's sketches have always been drawn by: a
// line leaves out its last pixel (so the strokes of a pen join without
// doubling), a frame and an ellipse lie inside the rectangle from the press
// to the release, that far corner excluded, and the fill reaches the pixels
// of the pressed colour that touch by an edge.

#include "libraries/inkpane/PictureClipboard.h"
#include "sync/records/picture/Picture.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace inkpane {

// The numbers the dialog has always stored for its tools.
enum class Tool {
    Select = 1,
    Pen = 2,
    Eraser = 3,
    Paint = 4,
    Block = 5,
    Circle = 6,
    Text = 7,
    Line = 8
};

inline constexpr int kEraserWidth = 4;
inline constexpr int kMaxStampText = 14;

// The shape being dragged with Block, Circle or Line: shown on the screen
// only, drawn into the picture when the button is released.
struct RubberBand {
    Tool tool;
    QPoint from;
    QPoint to;
};

class SketchModel {
public:
    explicit SketchModel(picture::Picture picture = picture::Picture::blankSketch());

    const picture::Picture& picture() const { return m_picture; }
    // A loaded picture: no undo copy, no selection.
    void setPicture(picture::Picture picture);

    Tool tool() const { return m_tool; }
    // Choosing Select again while a selection floats discards the floating
    // pixels (Undo brings back the picture from before the lift).
    void setTool(Tool tool);

    // The left button pressed on the picture.
    void press(QPoint p);
    // The pointer moved over the picture with only the left button held.
    void drag(QPoint p);
    // The left button released; `inside` is false when it was released
    // outside the picture, which draws nothing.
    void release(QPoint p, bool inside);

    // A press with the Text tool leaves the place where text is wanted; the
    // caller asks for the text and stamps it.
    std::optional<QPoint> takeTextRequest();
    // Black text, its top-left at `at`, at most kMaxStampText characters of
    // it, cut off at the picture's edges.
    void stampText(QPoint at, const QString& text);

    void clear();
    // Puts back the picture as it was before the latest press; the copy stays,
    // so Undo twice gives the same picture. False before any press.
    bool undo();
    bool hasUndo() const { return m_undo.has_value(); }

    // The selection rectangle shown (empty when nothing is marked); while it
    // floats, floatingImage() is drawn there.
    QRect selection() const { return m_selection; }
    bool isFloating() const { return m_floating; }
    const picture::Picture& floatingImage() const { return m_floatImage; }
    std::optional<RubberBand> rubberBand() const;

    // Selection commands. Each addresses the rectangle shown: the floating
    // pixels while they float, the picture under the marquee otherwise.
    void deleteSelection(); // only with the Select tool
    void copy(PictureClipboard& clipboard) const;
    void cut(PictureClipboard& clipboard);
    // With the Select tool and a marked selection: the clipboard's picture
    // (cut to the picture's size) floats at the top-left corner, replacing
    // what floated before. False when nothing was pasted.
    bool paste(const PictureClipboard& clipboard);
    // Puts floating pixels down where they are shown, so what is saved or
    // exported is what the user sees.
    void dropFloating();

private:
    void drawLine(QPoint from, QPoint to, picture::Rgb rgb, int width);
    void drawFrame(const QRect& area);
    void drawEllipse(const QRect& area);
    void floodFill(QPoint at);
    void endSelection();

    picture::Picture m_picture;
    std::optional<picture::Picture> m_undo;
    Tool m_tool = Tool::Pen;

    QPoint m_last;       // where the pen or eraser stroke goes on from
    QPoint m_shapeStart; // press of Block, Circle, Line
    std::optional<QPoint> m_shapeEnd;
    std::optional<QPoint> m_textRequest;

    QRect m_selection;
    QPoint m_origin; // press that started the marquee
    bool m_marking = false;
    QPoint m_dragAnchor;
    bool m_floating = false;
    picture::Picture m_floatImage;
};

} // namespace inkpane
