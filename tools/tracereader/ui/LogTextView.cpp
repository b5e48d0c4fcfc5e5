/*
 * Draws and scrolls a log of which only the lines on screen are decoded, and lets its text be
 * selected and copied. The place in the log is m_top, the byte offset of a line's start; keys,
 * wheel, drags and the scroll bar all end in setTop, which clamps it to m_maxTop, and
 * updateScrollBars then brings the bars into step. Painting, hit testing and visibleLines take
 * their rows from shownLines, read afresh from m_top at each call. The selection is a pair of byte
 * offsets, m_anchor and m_cursor, so it survives scrolling out of sight.
 */
#include "LogTextView.h"

#include "platform/bus/Messages.h"
#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace tracereader {

LogTextView::LogTextView(std::shared_ptr<LogText> text, QWidget* parent)
    : QAbstractScrollArea(parent), m_text(std::move(text)) {
    // The other methods use m_text unchecked, so a null log becomes an empty one here.
    if (!m_text) {
        m_text = std::make_shared<LogText>();
    }
    // Offsets beyond what an int holds are reached in steps of several bytes.
    const qint64 most = std::numeric_limits<int>::max() / 2;
    // Rounded up, and at least 1 for an empty log. A log of 2,000,000,000 bytes gets a scale of 2,
    // and its bar runs to at most 1,000,000,000. It must be set before updateScrollBars, which
    // divides by it.
    m_scale = std::max<qint64>(1, (m_text->Size() + most - 1) / most);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &LogTextView::onScrollAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogTextView::onScrollValue);
    updateScrollBars();
}

int LogTextView::lineHeight() const {
    // At least 1, since the row counts divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int LogTextView::fullLines() const {
    // Only rows that fit whole count, and at least one, so that a page step always moves. At a
    // height of 270 and lines of 16, (270 - 8) / 16 gives 16 rows; shownLines, which adds the row
    // cut off below, reads up to 17.
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight());
}

std::vector<LogTextView::Shown> LogTextView::shownLines() {
    std::vector<Shown> lines;
    const int rows = (viewport()->height() - kMargin) / lineHeight() + 1;
    qint64 start = m_top;
    for (int row = 0; row < rows && start < m_text->Size(); ++row) {
        Shown line;
        line.start = start;
        // The next line's start is found first, because it bounds the bytes to decode. byteOfChar
        // gives each character's byte within the line, with one more entry for the end of the
        // text.
        line.next = m_text->NextLine(start);
        line.text = LogText::Decode(m_text->LineBytes(start, line.next), &line.byteOfChar);
        start = line.next;
        lines.push_back(std::move(line));
    }
    return lines;
}

QStringList LogTextView::visibleLines() {
    QStringList texts;
    for (const Shown& line : shownLines()) {
        texts.append(line.text);
    }
    return texts;
}

int LogTextView::scrollPosition(qint64 offset) const {
    return static_cast<int>(offset / m_scale);
}

void LogTextView::updateScrollBars() {
    // The last screen shows the last line at its bottom.
    qint64 maxTop = m_text->LineStart(std::max<qint64>(m_text->Size() - 1, 0));
    // Steps back one line fewer than fit: with room for 10, nine steps from the last line put it
    // in the tenth row. A log shorter than the screen stops at 0 and cannot scroll.
    for (int i = 1; i < fullLines() && maxTop > 0; ++i) {
        maxTop = m_text->PreviousLine(maxTop);
    }
    // A view at the end stays there when the viewport changes height, as it
    // does when lines wider than it bring the bar across in.
    const bool atEnd = m_maxTop > 0 && m_top == m_maxTop;
    m_maxTop = maxTop;
    // The test for m_maxTop above 0 matters on the first call, when both offsets are 0: without it
    // a new view would count as being at the end and open there.
    m_top = atEnd ? m_maxTop : std::min(m_top, m_maxTop);

    const std::vector<Shown> lines = shownLines();
    // The widest line seen so far, not the widest on screen: a bar that came
    // and went with each scrolled line would change the viewport's height,
    // and with it the last screen and the lines on it, back and forth.
    for (const Shown& line : lines) {
        m_widest = std::max(m_widest, fontMetrics().horizontalAdvance(line.text));
    }
    // The bytes on screen serve as the page, so the slider's length shows roughly how much of the
    // log is in view.
    const qint64 page = lines.empty() ? 1 : lines.back().next - lines.front().start;
    QScrollBar* bar = verticalScrollBar();
    // The bar follows the text here; only the user's moves of it move the text.
    const QSignalBlocker quiet(bar);
    // Kept so that onScrollValue can tell a value set for the text from one the user chose.
    m_expectedValue = scrollPosition(m_top);
    bar->setRange(0, scrollPosition(m_maxTop));
    bar->setPageStep(std::max(1, scrollPosition(page)));
    bar->setSingleStep(1);
    bar->setValue(m_expectedValue);
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, std::max(0, m_widest + 2 * kMargin - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

void LogTextView::setTop(qint64 top) {
    // Callers pass the start of a line, and both limits are line starts too, so m_top never falls
    // inside a line.
    top = std::clamp<qint64>(top, 0, m_maxTop);
    if (top == m_top) {
        return;
    }
    m_top = top;
    updateScrollBars();
    // The bar's signals are blocked while it is updated, so the repaint has to be asked for here.
    viewport()->update();
}

void LogTextView::scrollToOffset(qint64 offset) {
    setTop(m_text->LineStart(std::clamp<qint64>(offset, 0, m_maxTop)));
}

void LogTextView::scrollLines(int count) {
    qint64 top = m_top;
    // Each step finds one line from the last, so the cost grows with the count and not with the
    // log's size. Both loops stop at the ends, and a count of 0 changes nothing.
    for (; count > 0 && top < m_maxTop; --count) {
        top = m_text->NextLine(top);
    }
    for (; count < 0 && top > 0; ++count) {
        top = m_text->PreviousLine(top);
    }
    setTop(top);
}

void LogTextView::onScrollAction(int action) {
    // Steps go by lines, not by the bytes the bar counts in.
    int lines = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        lines = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        lines = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        lines = fullLines();
        break;
    case QAbstractSlider::SliderPageStepSub:
        lines = -fullLines();
        break;
    default:
        return;
    }
    scrollLines(lines);
    // Qt has already moved the slider by its own step and takes its position as the value once
    // this returns. Putting it back to the text's place keeps that step from moving the text a
    // second time.
    verticalScrollBar()->setSliderPosition(scrollPosition(m_top));
}

void LogTextView::onScrollValue(int value) {
    if (value == m_expectedValue) {
        return;
    }
    // Dragged, or sent to an end: the line at that place of the log.
    const qint64 offset = value >= verticalScrollBar()->maximum() ? m_maxTop : value * m_scale;
    // A dragged value seldom falls on a line's start, hence LineStart. The bar's maximum is taken
    // as m_maxTop itself because the division by m_scale rounds down: at a scale of 2, an end at
    // 2,000,000,001 would come back one byte short, in the line before.
    setTop(m_text->LineStart(std::min(offset, m_maxTop)));
}

void LogTextView::scrollContentsBy(int, int) {
    // The bar across arrives here; paintEvent reads its value, so a repaint is enough.
    viewport()->update();
}

void LogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Needed after every change of height, since the number of rows decides where the last screen
    // starts.
    updateScrollBars();
}

void LogTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const QFontMetrics metrics = fontMetrics();
    const int left = kMargin - horizontalScrollBar()->value();
    const qint64 from = selectionStart();
    const qint64 to = selectionEnd();
    int y = kMargin;
    for (const Shown& line : shownLines()) {
        const int baseline = y + metrics.ascent();
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, baseline, line.text);
        // Selection and line are both half-open ranges: a selection that ends exactly at a line's
        // start leaves that line unmarked.
        if (from < to && from < line.next && to > line.start) {
            // The selected part of the line, in the selection's colours; a
            // line end inside the selection shows as a little space.
            const int bytes = line.byteOfChar.back();
            const auto charAt = [&](qint64 offset) {
                const int local =
                    static_cast<int>(std::clamp<qint64>(offset - line.start, 0, bytes));
                // The first character that starts at or after the byte. With entries 0, 1, 3, 4,
                // an offset of 2, inside the second character, gives index 2.
                return static_cast<int>(
                    std::lower_bound(line.byteOfChar.begin(), line.byteOfChar.end(), local) -
                    line.byteOfChar.begin());
            };
            const int first = charAt(from);
            const int last = charAt(to);
            const QString chosen = line.text.mid(first, last - first);
            const int x = left + metrics.horizontalAdvance(line.text.left(first));
            int width = metrics.horizontalAdvance(chosen);
            if (to > line.start + bytes && line.next > line.start + bytes) {
                width += metrics.averageCharWidth();
            }
            painter.fillRect(QRect(x, y, width, lineHeight()), colours.color(QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
            painter.drawText(x, baseline, chosen);
        }
        y += lineHeight();
    }
}

qint64 LogTextView::offsetAt(const QPoint& point) {
    const std::vector<Shown> lines = shownLines();
    if (lines.empty()) {
        return m_text->Size();
    }
    const int row = (point.y() - kMargin) / lineHeight();
    // Tested apart from the row, because the division rounds toward zero and would give row 0 to a
    // point just above the text.
    if (point.y() < kMargin) {
        return lines.front().start;
    }
    if (row >= static_cast<int>(lines.size())) {
        return lines.back().next;
    }
    const Shown& line = lines[static_cast<std::size_t>(row)];
    const QFontMetrics metrics = fontMetrics();
    const int x = point.x() - kMargin + horizontalScrollBar()->value();
    int advance = 0;
    int index = 0;
    for (; index < line.text.size(); ++index) {
        const int width = metrics.horizontalAdvance(line.text.at(index));
        // A point in the left half of a character gives the place before it, one in the right half
        // the place after: at a width of 8, x = 3 stays before and x = 4 goes past.
        if (advance + width / 2 > x) {
            break;
        }
        advance += width;
    }
    return line.start + line.byteOfChar[static_cast<std::size_t>(index)];
}

void LogTextView::selectAll() {
    // Only the two offsets are set; no text is read until copy.
    m_anchor = 0;
    m_cursor = m_text->Size();
    viewport()->update();
}

void LogTextView::copy() {
    const qint64 from = selectionStart();
    const qint64 to = selectionEnd();
    if (from >= to) {
        return;
    }
    // Checked before Text is called, so an oversized selection is never read. The size is rounded
    // up: one byte over 16 MB is reported as 17 MB, not as the 16 that is allowed.
    if (to - from > kMostCopied) {
        platform::ui::messageBox(
            platform::ui::prompter(), platform::bus::kTitleLogViewer,
            QStringLiteral("The selection is too large to copy (%1 MB). Select at most %2 MB.")
                .arg((to - from + (1 << 20) - 1) >> 20)
                .arg(kMostCopied >> 20),
            platform::ui::ButtonSet::Ok, platform::ui::Icon::Information);
        return;
    }
    QGuiApplication::clipboard()->setText(m_text->Text(from, to));
}

void LogTextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        scrollLines(-1);
        return;
    case Qt::Key_Down:
        scrollLines(1);
        return;
    case Qt::Key_PageUp:
        scrollLines(-fullLines());
        return;
    case Qt::Key_PageDown:
        scrollLines(fullLines());
        return;
    case Qt::Key_Home:
        setTop(0);
        return;
    case Qt::Key_End:
        setTop(m_maxTop);
        return;
    default:
        // Left and Right scroll across; Enter and Escape go to the dialog.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogTextView::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    m_wheelRemainder += event->angleDelta().y();
    // A notch is 120 units, and fine wheels send less at a time. Three moves of 50 make 150: one
    // notch is scrolled and 30 kept for the next event.
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    scrollLines(-notches * QApplication::wheelScrollLines());
    event->accept();
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_cursor = offsetAt(event->position().toPoint());
    // With Shift the old anchor stays and the selection stretches to the click; without it both
    // ends meet, which clears the selection.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        m_anchor = m_cursor;
    }
    viewport()->update();
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Dragged past the text's edge, the text follows a line at a time.
    if (point.y() < 0) {
        // Scrolled before offsetAt is asked, which looks at the rows then on screen; the selection
        // so takes in the line just uncovered.
        scrollLines(-1);
    } else if (point.y() >= viewport()->height()) {
        scrollLines(1);
    }
    m_cursor = offsetAt(point);
    viewport()->update();
}

void LogTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("&Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    // A right click does not pass through the selection code in mousePressEvent, so the selection
    // is still there for Copy.
    copyAction->setEnabled(selectionStart() < selectionEnd());
    connect(copyAction, &QAction::triggered, this, &LogTextView::copy);
    menu.addSeparator();
    QAction* all = menu.addAction(QStringLiteral("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, this, &LogTextView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace tracereader
