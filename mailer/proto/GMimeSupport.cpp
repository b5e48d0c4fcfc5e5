#include "mailer/proto/GMimeSupport.h"

#include "sync/link/PdaText.h"
#include "sync/records/MailStore.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

namespace mailproto {

void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

// The bytes of a stream in memory (a decoded part, a parsed message's part)
// within its bounds, as a view; nullopt for any other stream.
std::optional<QByteArray> MemoryBytes(GMimeStream* stream) {
    if (!GMIME_IS_STREAM_MEM(stream))
        return std::nullopt;
    const GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array)
        return std::nullopt;
    const gint64 size = gint64(array->len);
    const gint64 end = stream->bound_end < 0 ? size : std::min(stream->bound_end, size);
    const gint64 start = std::min(stream->bound_start, end);
    return QByteArray::fromRawData(reinterpret_cast<const char*>(array->data) + start,
                                   qsizetype(end - start));
}

} // namespace

QByteArray ReadStream(GMimeStream* stream) {
    QByteArray bytes;
    if (!stream)
        return bytes;
    if (const std::optional<QByteArray> view = MemoryBytes(stream))
        return QByteArray(view->constData(), view->size());
    g_mime_stream_reset(stream);
    const gint64 length = g_mime_stream_length(stream);
    if (length > 0)
        bytes.reserve(qsizetype(length));
    char chunk[65536];
    for (;;) {
        const ssize_t count = g_mime_stream_read(stream, chunk, sizeof chunk);
        if (count <= 0)
            break;
        bytes.append(chunk, count);
    }
    return bytes;
}

QByteArray ViewStream(GMimeStream* stream) {
    if (!stream)
        return QByteArray();
    std::optional<QByteArray> view = MemoryBytes(stream);
    return view ? *std::move(view) : ReadStream(stream);
}

GPtr<GMimeStream> StreamOf(const QByteArray& bytes) {
    return GPtr<GMimeStream>(g_mime_stream_mem_new_with_buffer(bytes.constData(), bytes.size()));
}

BorrowedStream::BorrowedStream(const QByteArray& bytes)
    // The array only points at the bytes; the stream reads and never writes.
    : m_array(g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.constData())),
                                    gsize(bytes.size()))),
      m_stream(g_mime_stream_mem_new_with_byte_array(m_array)) {
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(m_stream), FALSE);
}

BorrowedStream::~BorrowedStream() {
    g_object_unref(m_stream);
    // The wrapper goes; the bytes were never its own.
    g_byte_array_free(m_array, FALSE);
}

QByteArray TextToUtf8(const QByteArray& bytes, const QByteArray& charset) {
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    const QByteArray canonical =
        charset.isEmpty() ? QByteArray() : QByteArray(g_mime_charset_canon_name(charset));
    // ASCII reads the same in every charset a mail's 8-bit text can be in.
    if (ascii && !canonical.startsWith("utf-16") && !canonical.startsWith("utf-32"))
        return bytes;
    iconv_t converter = canonical.isEmpty() || canonical == "us-ascii"
                            ? iconv_t(-1)
                            : g_mime_iconv_open("UTF-8", canonical.constData());
    if (converter == iconv_t(-1))
        return DecodeMailText(bytes).toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char chunk[4096];
    while (inLeft > 0) {
        char* to = chunk;
        size_t toLeft = sizeof chunk;
        const size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(chunk, qsizetype(to - chunk));
        if (done != size_t(-1) || errno == E2BIG)
            continue;
        // A byte the charset does not explain (or a sequence cut short at
        // the end) keeps its Windows-1252 reading, and the text goes on.
        out.append(DecodeWindows1252(QByteArrayView(in, 1)).toUtf8());
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    // A stateful charset ends in its initial state.
    char* to = chunk;
    size_t toLeft = sizeof chunk;
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    out.append(chunk, qsizetype(to - chunk));
    g_mime_iconv_close(converter);
    return out;
}

} // namespace mailproto
