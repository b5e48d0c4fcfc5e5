/*
 * Shows the sketch model's picture enlarged inside a border and turns mouse and menu input into
 * calls on the model. Mouse positions become picture pixels through pixelAt, and the model is told
 * of press, drag and release; painting reads the picture, floating pixels, selection and rubber
 * band back from it. The canvas holds no drawing state itself, so a change to the model needs an
 * update() to show, and a change of picture size needs pictureChanged(). Model, clipboard and
 * prompter are held by reference and must outlive the canvas.
 */
#include "libraries/inkpane/SketchCanvas.h"

#include "libraries/inkpane/PictureImage.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "sync/records/picture/PictureFiles.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace inkpane {

namespace ui = platform::ui;

namespace {

// Divides rounding down, for b above 0, where C++ division rounds toward zero. With b 2, -1 gives
// -((1 + 1) / 2) = -1 instead of 0, so a position in the border just left of the picture is not
// taken for pixel 0.
int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

QRect onScreen(const QRect& pictureRect) {
    const int s = SketchCanvas::kScale;
    const int b = SketchCanvas::kBorder;
    return QRect(b + pictureRect.x() * s, b + pictureRect.y() * s, pictureRect.width() * s,
                 pictureRect.height() * s);
}

// The middle of the enlarged pixel, so that a level or upright line drawn with a pen kScale wide
// covers whole pixels rather than straddling two.
QPoint centreOnScreen(QPoint pixel) {
    const int s = SketchCanvas::kScale;
    return QPoint(SketchCanvas::kBorder + pixel.x() * s + s / 2,
                  SketchCanvas::kBorder + pixel.y() * s + s / 2);
}

} // namespace

SketchCanvas::SketchCanvas(SketchModel& model, PictureClipboard& clipboard, ui::Prompter& prompter,
                           QWidget* parent)
    : QWidget(parent), m_model(model), m_clipboard(clipboard), m_prompter(prompter) {
    setObjectName(QStringLiteral("canvas"));
    setCursor(Qt::CrossCursor);
    // Qt no longer clears the widget before painting, so paintEvent must fill its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pictureChanged();
}

QPoint SketchCanvas::pixelAt(QPoint widgetPos) {
    return QPoint(floorDiv(widgetPos.x() - kBorder, kScale),
                  floorDiv(widgetPos.y() - kBorder, kScale));
}

QSize SketchCanvas::sizeHint() const {
    return QSize(m_model.picture().width() * kScale + 2 * kBorder,
                 m_model.picture().height() * kScale + 2 * kBorder);
}

void SketchCanvas::pictureChanged() {
    setFixedSize(sizeHint());
    update();
}

bool SketchCanvas::onPicture(QPoint widgetPos) const {
    return m_model.picture().contains(pixelAt(widgetPos));
}

void SketchCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(Qt::black);
    // With a pen one wide, drawRect covers one pixel more than the rectangle's width and height;
    // the -1 keeps the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const picture::Picture& picture = m_model.picture();
    painter.drawImage(onScreen(picture.rect()), toImage(picture));

    if (m_model.isFloating())
        painter.drawImage(onScreen(m_model.selection()), toImage(m_model.floatingImage()));
    if (m_model.tool() == Tool::Select && !m_model.selection().isEmpty()) {
        // Inverted dots stay visible on black and on white.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(onScreen(m_model.selection()).adjusted(0, 0, -1, -1));
        // Back to normal drawing, or the rubber band would be inverted too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (const std::optional<RubberBand> band = m_model.rubberBand()) {
        painter.setPen(QPen(Qt::black, kScale));
        painter.setBrush(Qt::NoBrush);
        // Block and circle show only while the pointer is both below and right of the start: from
        // (5,5) to (8,5) nothing is drawn. A line shows in any direction.
        const bool downRight = band->to.x() > band->from.x() && band->to.y() > band->from.y();
        // From (2,2) to (5,5) the rectangle counts 4 pixels across; less one it is 3, and the
        // outline runs from the left edge of pixel 2 to that of pixel 5.
        const QRect box = onScreen(QRect(band->from, band->to).normalized().adjusted(0, 0, -1, -1));
        if (band->tool == Tool::Line)
            painter.drawLine(centreOnScreen(band->from), centreOnScreen(band->to));
        else if (band->tool == Tool::Block && downRight)
            painter.drawRect(box);
        else if (band->tool == Tool::Circle && downRight)
            painter.drawEllipse(box);
    }
}

void SketchCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onPicture(event->position().toPoint()))
        return;
    m_model.press(pixelAt(event->position().toPoint()));
    update();
    // The prompt is modal, so it waits until this event handler has returned; the timer lapses if
    // the canvas is destroyed first.
    if (m_model.tool() == Tool::Text)
        QTimer::singleShot(0, this, &SketchCanvas::enterText);
}

void SketchCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Strokes go on only while the left button alone is held over the picture;
    // coming back elsewhere joins the stroke with a straight segment.
    if (event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier ||
        !onPicture(event->position().toPoint()))
        return;
    m_model.drag(pixelAt(event->position().toPoint()));
    update();
}

void SketchCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // Unlike a press or a move, a release is passed on even off the picture, where the pixel may
    // be negative or past the edge; the flag tells the model which it is.
    m_model.release(pixelAt(pos), onPicture(pos));
    update();
}

namespace {
// The Text tool's field takes this many characters as typed.
constexpr int kMaxStampedText = 14;
} // namespace

void SketchCanvas::enterText() {
    // The model hands over the place to stamp; without one no prompt opens.
    const std::optional<QPoint> at = m_model.takeTextRequest();
    if (!at)
        return;
    ui::PromptRequest request;
    request.id = QStringLiteral("dialog-4029");
    request.kind = ui::PromptKind::TextEntry;
    request.caption = QStringLiteral("Enter Text");
    request.text = QStringLiteral("Enter the text to be displayed.");
    request.maxLength = kMaxStampedText;
    request.buttons = ui::standardButtons(ui::ButtonSet::OkCancel);
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    const ui::PromptAnswer answer = m_prompter.ask(request);
    if (answer.button == ui::Button::Ok)
        m_model.stampText(*at, answer.text);
    update();
}

void SketchCanvas::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(QStringLiteral("Sketch &Tools"), this);
    // Copy, Cut and Paste are enabled only with the Select tool; Export is offered with any.
    const bool select = m_model.tool() == Tool::Select;
    menu.addAction(QStringLiteral("Copy"), this, &SketchCanvas::copySelection)->setEnabled(select);
    menu.addAction(QStringLiteral("Cut"), this, &SketchCanvas::cutSelection)->setEnabled(select);
    menu.addAction(QStringLiteral("Paste"), this, &SketchCanvas::pasteSelection)
        ->setEnabled(select);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Export"), this, &SketchCanvas::exportPicture);
    menu.exec(event->globalPos());
}

void SketchCanvas::copySelection() {
    m_model.copy(m_clipboard);
}

void SketchCanvas::cutSelection() {
    m_model.cut(m_clipboard);
    update();
}

void SketchCanvas::pasteSelection() {
    // Only a paste that the model accepts announces the Select tool to listeners and repaints.
    if (m_model.paste(m_clipboard)) {
        emit toolChanged(Tool::Select);
        update();
    }
}

void SketchCanvas::exportPicture() {
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QStringLiteral("*.bmp"),
                                     QStringLiteral("Bitmap Files (*.bmp);;All Files (*)"));
    if (path.isEmpty())
        return;
    // A typed "tree" becomes "tree.bmp", while a name that has a suffix stays as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bmp");
    // The exported picture is the one shown, floating pixels included.
    picture::Picture shown = m_model.picture();
    if (m_model.isFloating())
        shown.paste(m_model.floatingImage(), m_model.selection().topLeft());
    platform::files::WriteFailure failure{path, 0};
    if (!picture::SavePictureFile(path, shown, &failure))
        ui::messageBox(m_prompter, QStringLiteral("Error"),
                       ui::fileFailureText(QStringLiteral("ERROR: Save error."), failure.path,
                                           failure.reason()),
                       ui::ButtonSet::Ok, ui::Icon::Warning);
}

} // namespace inkpane
