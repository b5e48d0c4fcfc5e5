/*
 * Checks the conversion between PC text, with CR LF line ends, and the handheld's Windows-1252
 * bytes, with bare CR and a closing zero. One table runs both directions, while separate cases
 * hold input that would not survive the way back. The byte table behind the conversion is compared
 * with what iconv makes of the same bytes, so the expected characters come from an independent
 * source.
 */
#include "sync/link/PdaText.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <ostream>

namespace {

// The length is given explicitly because a QByteArray built from a C string stops at the first
// zero and would come out empty.
QByteArray nul() {
    return QByteArray(1, '\0');
}

struct RoundTrip {
    const char* name;
    QString pc;
    QByteArray pda;
};

// GoogleTest picks this overload by argument type, so a failing case is reported by its name.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class TextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextRoundTrip, BothDirections) {
    const RoundTrip& c = GetParam();
    // Compared as hex so that a mismatch in control or high bytes can be read in the failure
    // message.
    EXPECT_EQ(TextToPda(c.pc).toHex(' '), c.pda.toHex(' '));
    EXPECT_EQ(TextFromPda(c.pda), c.pc);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextRoundTrip,
    ::testing::Values(
        RoundTrip{"lineEnd", "a\r\nb", QByteArray("a\rb") + nul()}, RoundTrip{"empty", "", nul()},
        RoundTrip{"emptyLines", "\r\n\r\nx\r\n", QByteArray("\r\rx\r") + nul()},
        RoundTrip{"accentsAndEuro", QString::fromUtf8("Caf\u00e9 \u20ac5\r\n\u00abok\u00bb"),
                  QByteArray("Caf\xe9 \x80"
                             "5\r\xabok\xbb") +
                      nul()},
        RoundTrip{"typographicQuotes", QString::fromUtf8("\u201cHi\u201d \u2013 \u2018x\u2019"),
                  QByteArray("\x93Hi\x94 \x96 \x91x\x92") + nul()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextToPda, DoesNotAddASecondTerminator) {
    EXPECT_EQ(TextToPda(QString("abc") + QChar(0)), QByteArray("abc") + nul());
    EXPECT_EQ(TextToPda(QString(QChar(0))), nul());
}

TEST(TextFromPda, HandheldFormsThatAreNotRoundTrips) {
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray("abc") + nul() + nul() + nul(), "abc"},
        // A CR LF already in handheld text must not become CR LF LF.
        {QByteArray("a\r\nb") + nul(), "a\r\nb"},
        {QByteArray("a\nb"), "a\nb"},
        {QByteArray("no terminator\r"), "no terminator\r\n"},
        {QByteArray(), ""},
        // Only the trailing zeros go; one inside the text stays.
        {QByteArray("a") + nul() + "b" + nul(), QString("a") + QChar(0) + "b"},
    };
    for (const auto& [pda, pc] : cases) {
        EXPECT_EQ(TextFromPda(pda), pc) << pda.toHex(' ').constData();
    }
}

TEST(TextFromPdaCut, EndsAtTheFirstTerminator) {
    // Bytes behind the first zero stand for old content: the cut drops them, whereas the plain
    // conversion keeps them and the inner zero.
    const QByteArray field = QByteArray("Meals\r") + nul() + "leftover\r" + nul();
    EXPECT_EQ(TextFromPdaCut(field), "Meals\r\n");
    EXPECT_EQ(TextFromPda(field), QString("Meals\r\n") + QChar(0) + "leftover\r\n");
    EXPECT_EQ(TextFromPdaCut(QByteArray("no nul")), "no nul");
}

// What the C library's own Windows-1252 table makes of one byte; a null
// QString for the bytes it leaves undefined.
QString systemDecode(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "the C library has no WINDOWS-1252 converter";
        return {};
    }
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // iconv lowers outLeft by the bytes it writes: for 0x80, the euro sign, three UTF-8 bytes
    // leave 5 of 8.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        return {};
    }
    // With an explicit length, byte 0 gives a one-character string instead of an empty one.
    return QString::fromUtf8(out, static_cast<qsizetype>(sizeof out - outLeft));
}

TEST(Windows1252, EveryByteMatchesTheSystemTableAndRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    const QString decoded = DecodeWindows1252(all);
    // Must stop the test on failure, since the loop below indexes all 256 positions.
    ASSERT_EQ(decoded.size(), 256);

    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const QString expected = systemDecode(static_cast<unsigned char>(b));
        if (expected.isNull()) {
            // Undefined in Windows-1252: carried as the C1 control of the same number.
            ++undefined;
            EXPECT_EQ(decoded.at(b).unicode(), b) << "byte " << b;
        } else {
            EXPECT_EQ(QString(decoded.at(b)), expected) << "byte " << b;
        }
    }
    // A missing converter also yields null strings; the fixed count keeps that from passing as 256
    // undefined bytes.
    EXPECT_EQ(undefined, 5);

    EXPECT_EQ(EncodeWindows1252(decoded), all);
}

TEST(Windows1252, CharactersWithoutAByteBecomeOneQuestionMarkEach) {
    const std::pair<QString, QByteArray> cases[] = {
        {QString::fromUtf8("\u65e5\u672c"), "??"},
        {QString::fromUtf8("a\U0001F600b"), "a?b"},
        {QString::fromUtf8("\u0100\u2212\u00ff"), "??\xff"},
        // Of the C1 controls, only the five that stand in for undefined bytes have one.
        {QString(QChar(0x80)) + QChar(0x81), "?\x81"},
        {QString(QChar(0xD800)) + "x", "?x"},
    };
    // A surrogate pair is two QChars but must give one question mark, and so must a lone
    // surrogate.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(EncodeWindows1252(text).toHex(' '), expected.toHex(' '));
    }
    EXPECT_EQ(TextToPda(QString::fromUtf8("\u2603\r\n")), QByteArray("?\r") + nul());
}

} // namespace
