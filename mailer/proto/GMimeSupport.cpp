#include "mailer/proto/GMimeSupport.h"

#include <QStringDecoder>
#include <mutex>

namespace mailproto {

void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray ReadStream(GMimeStream* stream) {
    QByteArray bytes;
    if (!stream)
        return bytes;
    g_mime_stream_reset(stream);
    char chunk[65536];
    for (;;) {
        const ssize_t count = g_mime_stream_read(stream, chunk, sizeof chunk);
        if (count <= 0)
            break;
        bytes.append(chunk, count);
    }
    return bytes;
}

GPtr<GMimeStream> StreamOf(const QByteArray& bytes) {
    return GPtr<GMimeStream>(g_mime_stream_mem_new_with_buffer(bytes.constData(), bytes.size()));
}

QString DecodeHeaderBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace mailproto
