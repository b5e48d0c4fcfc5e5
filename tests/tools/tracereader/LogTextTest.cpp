// The log read a piece at a time: where its lines begin, seen from any
// offset and walking either way, against a plain reading of the rule, and
// the text the lines and the clipboard get.

#include "tools/tracereader/LogText.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>
#include <set>

using namespace tracereader;

namespace {

// The rule read plainly: a line begins at 0, after LF, and at a multiple of
// the long-line length whose long-line length before holds no LF.
std::vector<qint64> referenceStarts(const QByteArray& bytes, qint64 longLine) {
    std::vector<qint64> starts;
    for (qint64 s = 0; s < bytes.size(); ++s) {
        bool start = s == 0 || bytes[s - 1] == '\n';
        if (!start && s % longLine == 0) {
            start = bytes.mid(s - longLine, longLine).indexOf('\n') < 0;
        }
        if (start)
            starts.push_back(s);
    }
    return starts;
}

QByteArray randomLog(QRandomGenerator& random, int size) {
    // Mostly short lines, some CR LF, some long runs without a line end.
    QByteArray bytes;
    while (bytes.size() < size) {
        const int kind = random.bounded(10);
        const int length = kind == 0 ? random.bounded(60) : random.bounded(12);
        for (int i = 0; i < length; ++i)
            bytes += char('a' + random.bounded(26));
        bytes += kind < 4 ? "\r\n" : "\n";
    }
    if (random.bounded(2) == 0)
        bytes.chop(1); // a last line without its end
    return bytes;
}

} // namespace

TEST(LogText, LinesBeginWhereTheRuleSaysFromEveryOffsetAndEitherWay) {
    QRandomGenerator random(58);
    for (const qint64 longLine : {qint64(1), qint64(7), qint64(16), qint64(64)}) {
        for (int round = 0; round < 20; ++round) {
            const QByteArray bytes = randomLog(random, 50 + random.bounded(400));
            SCOPED_TRACE(testing::Message() << "long line " << longLine << ", round " << round);
            LogText text(longLine);
            text.SetText(bytes);
            const std::vector<qint64> starts = referenceStarts(bytes, longLine);

            std::vector<qint64> forward;
            for (qint64 s = 0; s < text.Size(); s = text.NextLine(s))
                forward.push_back(s);
            ASSERT_EQ(forward, starts);

            std::vector<qint64> backward;
            for (qint64 s = text.Size(); s > 0;) {
                s = text.PreviousLine(s);
                backward.insert(backward.begin(), s);
            }
            ASSERT_EQ(backward, starts);

            for (qint64 offset = 0; offset < text.Size(); ++offset) {
                const qint64 expected =
                    *(std::upper_bound(starts.begin(), starts.end(), offset) - 1);
                ASSERT_EQ(text.LineStart(offset), expected) << offset;
            }
            // No piece is longer than twice the long-line length (and its line end).
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const qint64 end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
                EXPECT_LE(end - starts[i], 2 * longLine + 1);
            }
        }
    }
}

TEST(LogText, ALinesTextLeavesItsLineEndOff) {
    LogText text;
    text.SetText("first\r\nsecond\nthird\r\n\r\nlast");
    QStringList lines;
    for (qint64 s = 0; s < text.Size(); s = text.NextLine(s))
        lines.append(text.LineText(s, text.NextLine(s)));
    EXPECT_EQ(lines, (QStringList{"first", "second", "third", "", "last"}));
    EXPECT_EQ(text.Text(0, text.Size()), "first\nsecond\nthird\n\nlast");

    LogText empty;
    empty.SetText({});
    EXPECT_EQ(empty.NextLine(0), 0);
    EXPECT_EQ(empty.LineStart(0), 0);
}

TEST(LogText, TextAndFileOffsetsAreToldFromEachOther) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        std::vector<int> byteOfChar;
    } cases[] = {
        {"plain", "ab", "ab", {0, 1, 2}},
        {"two-byte letter",
         "\xC3\xA9t\xC3\xA9",
         QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
         {0, 2, 3, 5}},
        {"a letter outside the BMP",
         "x\xF0\x9F\x98\x80y",
         QString::fromUtf8("x\xF0\x9F\x98\x80y"),
         {0, 1, 1, 5, 6}},
        // Windows-1252 bytes of an older log: one mark each, every byte reachable.
        {"not UTF-8",
         "caf\xE9!",
         QString("caf") + QChar::ReplacementCharacter + "!",
         {0, 1, 2, 3, 4, 5}},
        {"a cut sequence", "\xE2\x82", QString(2, QChar::ReplacementCharacter), {0, 1, 2}},
        {"the mark itself", "\xEF\xBF\xBD", QString(QChar::ReplacementCharacter), {0, 3}},
    };
    for (const auto& c : cases) {
        std::vector<int> byteOfChar;
        EXPECT_EQ(LogText::Decode(c.bytes, &byteOfChar), c.text) << c.name;
        EXPECT_EQ(byteOfChar, c.byteOfChar) << c.name;
    }
}
