#pragma once
// Small helpers around GMime's C interface: one initialisation per process,
// owning pointers for its objects, and byte arrays in and out of its streams.
// Only the protocol library's own sources include this header.

#include <QByteArray>
#include <QString>
#include <gmime/gmime.h>
#include <memory>

namespace mailproto {

// Initialises GMime once; every entry point that uses it calls this first.
void EnsureGMime();

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Everything from the stream's start to its end.
QByteArray ReadStream(GMimeStream* stream);
// The same without a copy when the stream is in memory: the bytes are then
// the stream's own, valid while it lives and is not written to.
QByteArray ViewStream(GMimeStream* stream);
// A stream over a copy of the bytes.
GPtr<GMimeStream> StreamOf(const QByteArray& bytes);

// A stream over the bytes themselves, for reading a large text without a
// copy. The bytes must stay unchanged while it lives, and every object
// parsed from the stream (which reads from them too) must be gone before it
// goes: declare it before them.
class BorrowedStream {
public:
    explicit BorrowedStream(const QByteArray& bytes);
    ~BorrowedStream();
    BorrowedStream(const BorrowedStream&) = delete;
    BorrowedStream& operator=(const BorrowedStream&) = delete;
    GMimeStream* get() const { return m_stream; }

private:
    GByteArray* m_array;
    GMimeStream* m_stream;
};

// Text bytes in `charset` (a MIME charset name; empty when the message does
// not say) as UTF-8. Bytes the charset does not explain, and text in no
// charset or in one this system cannot convert, are read as UTF-8 when they
// are valid UTF-8, else as Windows-1252: no byte is lost.
QByteArray TextToUtf8(const QByteArray& bytes, const QByteArray& charset);

} // namespace mailproto
