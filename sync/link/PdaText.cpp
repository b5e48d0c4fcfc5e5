/*
 * Converts text both ways between PC strings and handheld bytes: one table serves encoding and
 * decoding, and line ends are changed on the bytes going out but on the decoded string coming in.
 */
#include "sync/link/PdaText.h"

#include <QList>
#include <array>

namespace {

// Characters of the bytes 0x80-0x9F. Where Windows-1252 defines nothing the
// C1 control of the same number stands in, so those bytes round-trip too.
constexpr std::array<char16_t, 32> kChars80To9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

constexpr char kUnmappable = '?';

char encodeCodePoint(uint cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    // The position in the table gives the byte: 0x20AC at index 0 becomes 0x80, 0x0178 at index 31
    // becomes 0x9F.
    for (std::size_t i = 0; i < kChars80To9F.size(); ++i) {
        if (kChars80To9F[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return kUnmappable;
}

QString crToCrLf(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1String("\r\n"));
    // The first pass turns an existing CR LF into CR LF LF; this one takes the extra LF away
    // again, so the order matters.
    text.replace(QLatin1String("\r\n\n"), QLatin1String("\r\n"));
    return text;
}

} // namespace

QByteArray EncodeWindows1252(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const uint cp : text.toUcs4()) {
        bytes.append(encodeCodePoint(cp));
    }
    return bytes;
}

QString DecodeWindows1252(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kChars80To9F[byte - 0x80]) : QChar(byte));
    }
    return text;
}

QByteArray TextToPda(QStringView text) {
    QByteArray bytes = EncodeWindows1252(text);
    if (!bytes.endsWith('\0')) {
        bytes.append('\0');
    }
    // A lone LF is not matched and goes out as it is.
    bytes.replace("\r\n", "\r");
    return bytes;
}

QString TextFromPda(QByteArrayView bytes) {
    qsizetype end = bytes.size();
    // Stops at the last nonzero byte, so a zero inside the text stays in it.
    while (end > 0 && bytes[end - 1] == '\0') {
        --end;
    }
    return crToCrLf(DecodeWindows1252(bytes.first(end)));
}

QString TextFromPdaCut(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    // With no zero byte the whole field is text.
    return crToCrLf(DecodeWindows1252(nul < 0 ? bytes : bytes.first(nul)));
}
