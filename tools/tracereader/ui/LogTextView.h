#pragma once
// The log viewer's text box: read-only, its text selectable and copyable, no
// line wrapping. It reads only the lines on screen (LogText), and its
// vertical scroll bar runs over the log's bytes, so a log of any size shows
// at once and scrolls end to end without being read whole.

#include "tools/tracereader/LogText.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <memory>

namespace tracereader {

class LogTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // More than this is not put on the clipboard at once; the user is told.
    static constexpr qint64 kMostCopied = 16 * 1024 * 1024;
    // Between the frame and the text, above and below as at the sides.
    static constexpr int kMargin = 4;

    explicit LogTextView(std::shared_ptr<LogText> text, QWidget* parent = nullptr);

    // The offset of the first line on screen.
    qint64 topLine() const { return m_top; }
    // The lines on screen, top to bottom, as shown.
    QStringList visibleLines();
    // The selection as the offsets [from, to); from == to when there is none.
    qint64 selectionStart() const { return std::min(m_anchor, m_cursor); }
    qint64 selectionEnd() const { return std::max(m_anchor, m_cursor); }

    void selectAll();
    void copy();
    // The first line on screen becomes the one that holds `offset`, as far
    // as the last screen allows.
    void scrollToOffset(qint64 offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Shown {
        qint64 start = 0;
        qint64 next = 0;
        QString text;
        std::vector<int> byteOfChar;
    };
    // The lines from the top that fit, and one more that shows in part.
    std::vector<Shown> shownLines();
    int lineHeight() const;
    int fullLines() const;
    void scrollLines(int count);
    void setTop(qint64 top);
    void updateScrollBars();
    void onScrollAction(int action);
    void onScrollValue(int value);
    // The offset under a point of the viewport; rows above and below the
    // lines on screen give their first and last offsets.
    qint64 offsetAt(const QPoint& point);
    int scrollPosition(qint64 offset) const;

    std::shared_ptr<LogText> m_text;
    qint64 m_top = 0;
    qint64 m_maxTop = 0;
    qint64 m_scale = 1; // bytes per scroll bar step, so the bar's ints reach every offset
    int m_expectedValue = -1;
    qint64 m_anchor = 0;
    qint64 m_cursor = 0;
    int m_wheelRemainder = 0;
    int m_widest = 0;
};

} // namespace tracereader
