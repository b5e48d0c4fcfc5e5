#include "mailer/proto/GMimeSupport.h"

#include <QStringDecoder>
#include <algorithm>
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

QString DecodeHeaderBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace mailproto
