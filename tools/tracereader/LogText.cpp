/*
 * Finds line starts and reads text by byte offset, without holding the whole file. Bytes are read
 * from the device in BlockAt() alone: both newline searches and Read() walk their range block by
 * block through its cache. LineStart() and NextLine() rest on those searches, and LineText() and
 * Text() pass what Read() gives to Decode(). Open() or SetText() comes first; until then the size
 * that ranges are clamped to is 0 and the text is empty.
 */
#include "LogText.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace tracereader {

// At least 1, because the line searches divide by it.
LogText::LogText(qint64 longLine) : m_longLine(std::max<qint64>(longLine, 1)) {
}

LogText::~LogText() = default;

// The members change only once the file is open, so a failed call leaves the former text in place.
bool LogText::Open(const QString& path, QString* error) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file->errorString();
        }
        return false;
    }
    // Taken once: bytes added to the file later lie beyond m_size and are not shown.
    m_size = file->size();
    m_device = std::move(file);
    // Blocks are known by index alone, so those of the former source would be taken for the new
    // one's.
    m_blocks.clear();
    m_bytesRead = 0;
    return true;
}

void LogText::SetText(const QByteArray& bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_size = bytes.size();
    m_device = std::move(buffer);
    m_blocks.clear();
    m_bytesRead = 0;
}

// The reference points into the cache and is good only until the next call, which may move or drop
// the block.
const QByteArray& LogText::BlockAt(qint64 index) {
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [index](const Block& b) { return b.index == index; });
    if (found != m_blocks.end()) {
        if (found != m_blocks.begin()) {
            // A block that is used again moves to the front, so the one dropped from the back is
            // the one unused for longest. It is moved out first because erase() ends the iterator.
            Block block = std::move(*found);
            m_blocks.erase(found);
            m_blocks.push_front(std::move(block));
        }
        return m_blocks.front().bytes;
    }
    Block block;
    block.index = index;
    const qint64 from = index * kBlock;
    // The last block may be short: of 100000 bytes, block 1 starts at 65536 and holds 34464.
    const qint64 length = std::min(kBlock, m_size - from);
    if (m_device && length > 0 && m_device->seek(from)) {
        block.bytes = m_device->read(length);
    }
    // A file that shrank or cannot be read shows as blanks, never as a wait.
    if (block.bytes.size() < length) {
        // Callers work out their positions from m_size, so a block shorter than `length` would let
        // them read past its end.
        block.bytes.append(QByteArray(length - block.bytes.size(), ' '));
    }
    m_bytesRead += block.bytes.size();
    m_blocks.push_front(std::move(block));
    if (m_blocks.size() > kCachedBlocks) {
        m_blocks.pop_back();
    }
    return m_blocks.front().bytes;
}

// Walks backwards from the end, block by block. `to` itself is outside the range, so the block is
// that of byte to - 1: for 65536 this is block 0, not block 1.
qint64 LogText::LastNewline(qint64 from, qint64 to) {
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (to > from) {
        const qint64 index = (to - 1) / kBlock;
        const qint64 blockStart = index * kBlock;
        const qint64 begin = std::max(from, blockStart);
        const QByteArray& bytes = BlockAt(index);
        const char* base = bytes.constData() + (begin - blockStart);
        if (const void* hit = memrchr(base, '\n', static_cast<std::size_t>(to - begin))) {
            return begin + (static_cast<const char*>(hit) - base);
        }
        to = begin;
    }
    return -1;
}

// Walks forwards and cuts each step at the block's end. Like LastNewline() it clamps the range
// first, so callers may pass offsets before 0 or past the end.
qint64 LogText::FirstNewline(qint64 from, qint64 to) {
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (from < to) {
        const qint64 index = from / kBlock;
        const qint64 blockStart = index * kBlock;
        const qint64 end = std::min(to, blockStart + kBlock);
        const QByteArray& bytes = BlockAt(index);
        const char* base = bytes.constData() + (from - blockStart);
        if (const void* hit = std::memchr(base, '\n', static_cast<std::size_t>(end - from))) {
            return from + (static_cast<const char*>(hit) - base);
        }
        from = end;
    }
    return -1;
}

qint64 LogText::LineStart(qint64 offset) {
    if (offset >= m_size) {
        return m_size;
    }
    if (offset <= 0) {
        return 0;
    }
    // Twice the length is enough: the boundary below lies less than one length before `offset`, so
    // the length before that boundary is searched as well.
    const qint64 newline = LastNewline(offset - 2 * m_longLine, offset);
    qint64 start = newline >= 0 ? newline + 1 : 0;
    // The piece boundary at or before the offset counts when the long-line
    // length before it holds no line end.
    const qint64 boundary = offset / m_longLine * m_longLine;
    // With a long-line length of 10 and offset 37, the boundary is 30. An LF at 25 lies within the
    // 10 bytes before it, so the line starts at 26; if the last LF is at 12, the piece starts at
    // 30.
    if (boundary > start && newline < boundary - m_longLine) {
        start = boundary;
    }
    return start;
}

qint64 LogText::NextLine(qint64 start) {
    if (start >= m_size) {
        return m_size;
    }
    const qint64 newline = FirstNewline(start, start + 2 * m_longLine);
    // With no LF within reach m_size stands in, and a boundary below cuts the line sooner if the
    // text goes on that far.
    const qint64 end = newline >= 0 ? newline + 1 : m_size;
    // The first multiple strictly after `start`: with a length of 10, both 30 and 35 give 40.
    const qint64 first = (start / m_longLine + 1) * m_longLine;
    if (first < end) {
        // Before `start` too the long-line length must hold no line end.
        if (LastNewline(first - m_longLine, start) < 0) {
            return first;
        }
        // The LF before `start` rules out the first boundary but not the second. With a length of
        // 10, a line starting at 26 that has no LF runs past 30 and ends at 40.
        if (first + m_longLine < end) {
            return first + m_longLine;
        }
    }
    return end;
}

// The byte before `start` belongs to the previous line, be it an LF or the end of a piece.
// LineStart() searches only before its offset, so that LF is not taken for the line's own
// beginning.
qint64 LogText::PreviousLine(qint64 start) {
    return start <= 0 ? 0 : LineStart(start - 1);
}

QByteArray LogText::Read(qint64 from, qint64 to) {
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::max<qint64>(to - from, 0)));
    while (from < to) {
        const qint64 index = from / kBlock;
        const qint64 blockStart = index * kBlock;
        const qint64 end = std::min(to, blockStart + kBlock);
        bytes.append(BlockAt(index).constData() + (from - blockStart), end - from);
        from = end;
    }
    return bytes;
}

QByteArray LogText::LineBytes(qint64 start, qint64 next) {
    QByteArray bytes = Read(start, next);
    // A CR goes only together with an LF, so a piece cut from a long line keeps all its bytes.
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r')) {
            bytes.chop(1);
        }
    }
    return bytes;
}

QString LogText::LineText(qint64 start, qint64 next) {
    return Decode(LineBytes(start, next));
}

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
int sequenceLength(const QByteArray& bytes, qsizetype at) {
    // Unsigned, because a plain char may be negative from 0x80 up and would pass the first test.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (at + length > bytes.size())
        return 0;
    // Checks only that continuation bytes follow. E0 80 80 passes although it is overlong;
    // Decode() sorts that out.
    for (int i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

QString LogText::Decode(const QByteArray& bytes, std::vector<int>* byteOfChar) {
    QString text;
    text.reserve(bytes.size());
    if (byteOfChar) {
        byteOfChar->clear();
        byteOfChar->reserve(static_cast<std::size_t>(bytes.size()) + 1);
    }
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = sequenceLength(bytes, at);
        QString piece;
        if (length > 0) {
            piece = QString::fromUtf8(bytes.constData() + at, length);
            // Surrogates and overlong forms decode to the mark; a mark the
            // file holds itself is a character like any other.
            const bool markItself = bytes.mid(at, length) == QByteArrayLiteral("\xEF\xBF\xBD");
            if (piece.contains(QChar::ReplacementCharacter) && !markItself)
                piece.clear();
        }
        // A rejected sequence costs one byte, so what follows is tried afresh: E2 41 gives the
        // mark and then "A".
        const int used = piece.isEmpty() ? 1 : length;
        if (piece.isEmpty())
            piece = QString(QChar::ReplacementCharacter);
        text += piece;
        // A character of two UTF-16 units enters its offset twice: one four-byte character alone
        // gives 0, 0 and then 4.
        if (byteOfChar)
            byteOfChar->insert(byteOfChar->end(), piece.size(), static_cast<int>(at));
        at += used;
    }
    if (byteOfChar)
        byteOfChar->push_back(static_cast<int>(bytes.size()));
    return text;
}

QString LogText::Text(qint64 from, qint64 to) {
    QByteArray bytes = Read(from, to);
    // Works on the raw bytes, since CR and LF never occur inside a longer UTF-8 sequence. A CR
    // without an LF stays.
    bytes.replace("\r\n", "\n");
    return Decode(bytes);
}

} // namespace tracereader
