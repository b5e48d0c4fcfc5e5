/*
 * Converts a password to its stored text and back. Encoding takes the UTF-8 bytes, escapes them,
 * pads a short result, adds a rolling shift to each byte and writes key and bytes as hexadecimal
 * digits; decoding undoes these steps in reverse order. Both directions derive the shifts from the
 * key byte through FirstShift and NextShift, so a change to these, to KeyOf or to the constants
 * makes values already stored unreadable.
 */
#include "sync/records/EmailPassword.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

const QString kEmptyForm = QStringLiteral("*");

// Bytes of the scrambled stream before the hexadecimal digits: the key byte
// and the shifted bytes. A shorter stream is padded to this.
constexpr qsizetype kPaddedLength = 16;

// Escaped bytes hold no marker, so the first marker in a stream ends the password.
constexpr unsigned char kMarker = 0x00;
constexpr unsigned char kEscape = 0x10;
constexpr unsigned char kEscapedMarker = 0x01;
constexpr unsigned char kEscapedEscape = 0x02;

constexpr int kShiftBase = 3;
constexpr int kShiftRange = 11; // shifts 3 to 13

// 31 is odd, so two different first bytes never give the same key. For "b" (98) the sum is 3128,
// and its low 8 bits are 56.
unsigned char KeyOf(unsigned char first) {
    return static_cast<unsigned char>((first * 31 + 0x5A) & 0xFF);
}

int FirstShift(unsigned char key) {
    return key % kShiftRange + kShiftBase;
}

// Key 56 starts with shift 4 (56 % 11 + 3); the shifts after it are 3, 7 and 13.
int NextShift(int shift) {
    return (shift * 7 + 5) % kShiftRange + kShiftBase;
}

// 0x00 becomes 0x10 0x01 and 0x10 becomes 0x10 0x02, so a result can be up to twice as long as its
// input.
QByteArray Escaped(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == kMarker || byte == kEscape) {
            out.append(static_cast<char>(kEscape));
            out.append(static_cast<char>(byte == kMarker ? kEscapedMarker : kEscapedEscape));
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<QByteArray> Unescaped(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte != kEscape) {
            out.append(bytes[i]);
            continue;
        }
        // An escape byte at the very end has no code after it; the test also keeps the read below
        // inside the array.
        if (++i == bytes.size())
            return std::nullopt;
        const auto code = static_cast<unsigned char>(bytes[i]);
        if (code == kEscapedMarker)
            out.append(static_cast<char>(kMarker));
        else if (code == kEscapedEscape)
            out.append(static_cast<char>(kEscape));
        else
            return std::nullopt;
    }
    return out;
}

} // namespace

QString EncodeEmailPassword(const QString& password) {
    if (password.isEmpty())
        return kEmptyForm;
    const QByteArray bytes = password.toUtf8();
    const QByteArray payload = Escaped(bytes);

    QByteArray stream = payload;
    // "abc" grows to 7, 11, 15 and 19 bytes and is cut to 15: abc four times with a marker
    // between. With the key that makes 16 bytes, or 32 digits. A payload of exactly 15 bytes loses
    // the added marker again, and decoding then stops at the end of the stream. The cut may split
    // an escape pair, but only behind the first marker, where nothing is read.
    if (1 + stream.size() <= kPaddedLength) {
        while (1 + stream.size() <= kPaddedLength) {
            stream.append(static_cast<char>(kMarker));
            stream.append(payload);
        }
        stream.truncate(kPaddedLength - 1);
    }

    const unsigned char key = KeyOf(static_cast<unsigned char>(bytes[0]));
    QByteArray scrambled;
    scrambled.reserve(1 + stream.size());
    scrambled.append(static_cast<char>(key));
    int shift = FirstShift(key);
    for (const char c : stream) {
        scrambled.append(static_cast<char>((static_cast<unsigned char>(c) + shift) & 0xFF));
        shift = NextShift(shift);
    }
    return QString::fromLatin1(scrambled.toHex());
}

std::optional<QString> DecodeEmailPassword(const QString& stored) {
    if (stored.size() <= 1)
        return QString();
    // Two digits make a byte, so an odd length cannot be whole.
    if (stored.size() % 2 != 0)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not digits, so they must be found before it
    // runs.
    for (const QChar c : stored) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QByteArray scrambled = QByteArray::fromHex(stored.toLatin1());
    const auto key = static_cast<unsigned char>(scrambled[0]);
    QByteArray stream;
    stream.reserve(scrambled.size() - 1);
    int shift = FirstShift(key);
    for (qsizetype i = 1; i < scrambled.size(); ++i) {
        const auto byte = static_cast<unsigned char>(scrambled[i]);
        const auto plain = static_cast<unsigned char>((byte - shift) & 0xFF);
        // The marker is looked for after the shift is taken off and before unescaping; an escaped
        // zero byte of the password is still two other bytes here.
        if (plain == kMarker)
            break;
        stream.append(static_cast<char>(plain));
        shift = NextShift(shift);
    }
    const std::optional<QByteArray> bytes = Unescaped(stream);
    // The key byte repeats what the first byte gives: a value that was cut,
    // edited or damaged is told from a password.
    if (!bytes || bytes->isEmpty() || KeyOf(static_cast<unsigned char>(bytes->at(0))) != key)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString password = utf8.decode(*bytes);
    if (utf8.hasError())
        return std::nullopt;
    return password;
}
