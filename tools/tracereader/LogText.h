#pragma once
// The session log read a piece at a time, so that a log of any size shows at
// once and costs the same little memory: nothing is read until a line is
// asked for, and only a few blocks of the file are kept. Lines are found by
// their byte offsets in the file, which is all a view needs to scroll, paint
// and select.
//
// A line ends at LF, a CR before it belonging to the line end. A line longer
// than the long-line length (a file that is not a log, or one without line
// ends) is shown as pieces: a new piece begins at every multiple of that
// length from the file's start that follows a whole long-line length without
// a line end. So a line begins at offset s when s is 0, when the byte before
// it is LF, or when s is such a multiple and the long-line length of bytes
// before it holds no LF; which lines surround an offset can then be found
// looking at no more than twice that length around it, and a piece is never
// longer than twice that length.
//
// The file is opened once and read from that descriptor, so the text stays
// as it was when the window opened even if Pivane replaces the log.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <memory>
#include <vector>

class QIODevice;

namespace tracereader {

class LogText {
public:
    static constexpr qint64 kLongLine = 64 * 1024;
    static constexpr qint64 kBlock = 64 * 1024;
    static constexpr std::size_t kCachedBlocks = 8;

    // `longLine` is for tests, which try the pieces of long lines on short ones.
    explicit LogText(qint64 longLine = kLongLine);
    ~LogText();
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    // The file at `path`; false with the reason in `error` when it cannot be
    // opened for reading.
    bool Open(const QString& path, QString* error = nullptr);
    // Text held in memory, for what is shown instead of a log.
    void SetText(const QByteArray& bytes);

    qint64 Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }

    // The start of the line that holds byte `offset`; Size() from Size() on.
    qint64 LineStart(qint64 offset);
    // The start of the line after the one that starts at `start`; Size()
    // after the last line.
    qint64 NextLine(qint64 start);
    // The start of the line before the one at `start` (0 for the first).
    qint64 PreviousLine(qint64 start);
    // The line that starts at `start` and ends before `next`, its line end
    // left off, as bytes and as text.
    QByteArray LineBytes(qint64 start, qint64 next);
    QString LineText(qint64 start, qint64 next);
    // Bytes [from, to) as text with LF line ends, for the clipboard.
    QString Text(qint64 from, qint64 to);

    // Bytes read from the file since it was opened.
    qint64 BytesRead() const { return m_bytesRead; }

    // A line's bytes as text: UTF-8, each byte that begins no valid sequence
    // shown as U+FFFD. `byteOfChar`, when given, receives for each UTF-16
    // unit of the text the offset in `bytes` of the character it belongs
    // to, and then bytes.size(), so that a place in the text and a place in
    // the file can be told from each other.
    static QString Decode(const QByteArray& bytes, std::vector<int>* byteOfChar = nullptr);

private:
    struct Block {
        qint64 index = -1;
        QByteArray bytes;
    };
    const QByteArray& BlockAt(qint64 index);
    // The last LF in [from, to), or -1; the first LF in [from, to), or -1.
    qint64 LastNewline(qint64 from, qint64 to);
    qint64 FirstNewline(qint64 from, qint64 to);
    QByteArray Read(qint64 from, qint64 to);

    const qint64 m_longLine;
    std::unique_ptr<QIODevice> m_device;
    qint64 m_size = 0;
    qint64 m_bytesRead = 0;
    std::deque<Block> m_blocks; // most recently used first
};

} // namespace tracereader
