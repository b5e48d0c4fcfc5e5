/*
 * Composes messages with MailEnvelope and checks the bytes that come out. Fixed header and body
 * text is compared literally. Headers that need encoding go through Python's mail reader instead,
 * and what it reads must equal what went in. A date passed to ComposeMessage keeps the Date line
 * constant from run to run. The last test leaves the envelope aside and checks how
 * SmtpSession::DataStream frames a finished message for sending.
 */
#include "mailer/proto/MailEnvelope.h"

#include "mailer/proto/SmtpSession.h"
#include "tests/mailer/proto/support/MailServers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The text's lines (each with its CR) up to the blank line that ends the headers.
QList<QByteArray> headerLines(const QByteArray& message) {
    // The + 2 keeps the last header's own CR LF, so splitting "A: 1\r\nB: 2\r\n\r\nx" gives "A:
    // 1\r", "B: 2\r" and one empty piece. Without a blank line indexOf returns -1, and the result
    // is an empty list.
    QList<QByteArray> lines = message.left(message.indexOf("\r\n\r\n") + 2).split('\n');
    lines.removeLast(); // the empty text after the last line end
    return lines;
}

// The file name is fixed, so a second call with the same folder overwrites the first attachment's
// file. The folder belongs to the caller, which keeps the file on disk while the message is
// composed.
std::shared_ptr<MailAttachment> attachmentOf(const QByteArray& bytes, const QString& name,
                                             QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("part.000"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    // Closing flushes QFile's buffer; Load opens the file by its path and could otherwise find it
    // short.
    file.close();
    auto attachment = std::make_shared<MailAttachment>();
    EXPECT_TRUE(attachment->Load(path, name));
    return attachment;
}

// Accepts 0x20 to 0x7e, so tabs and line ends fail; an empty text passes.
bool printableAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// The zone is given as 3600 seconds east of UTC, which the Date header must show as +0100.
const QDateTime kDate(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone(3600));

TEST(MailEnvelopeTest, HeadersNameEveryReceiverButTheBlindCopiesOnOneLineEach) {
    struct Case {
        const char* name;
        bool cc, bcc;
    };
    for (const Case& c : {Case{"copy only", true, false}, Case{"blind copy only", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        MailEnvelope envelope;
        envelope.sender = {QStringLiteral("Kavri User"), QStringLiteral("me@example.org")};
        envelope.subject = QStringLiteral("Hello\r\n.\r\nRSET\nBcc: x@example.org");
        envelope.AddTo({QString(), QStringLiteral("bob@example.org")});
        envelope.AddTo({QStringLiteral("Carl"), QStringLiteral("carl@example.org")});
        if (c.cc)
            envelope.AddCc({QString(), QStringLiteral("dan@example.org")});
        if (c.bcc)
            envelope.AddBcc({QString(), QStringLiteral("eve@example.org")});
        const QList<QByteArray> lines = headerLines(envelope.ComposeMessage(kDate));
        EXPECT_TRUE(lines.contains("From: Kavri User <me@example.org>\r"));
        EXPECT_TRUE(lines.contains("To: bob@example.org, Carl <carl@example.org>\r"));
        // Compared with the flag, not just expected: in the case with only a blind copy the Cc
        // line must be missing.
        EXPECT_EQ(lines.contains("Cc: dan@example.org\r"), c.cc);
        // English names and a numeric zone, whatever the locale says.
        EXPECT_TRUE(lines.contains("Date: Thu, 05 Mar 2026 14:07:09 +0100\r"));
        EXPECT_TRUE(lines.contains("Subject: Hello . RSET Bcc: x@example.org\r"));
        for (const QByteArray& line : lines) {
            EXPECT_FALSE(line.toLower().startsWith("bcc:")) << line.constData();
            // The lines were split at LF, so one that ended in a bare LF shows up here without its
            // CR.
            EXPECT_TRUE(line.endsWith('\r')) << line.constData();
        }
    }
}

TEST(MailEnvelopeTest, TheBodyIsQuotedPrintableAndAttachmentsBase64UnderQuotedNames) {
    QTemporaryDir folder;
    MailEnvelope envelope;
    envelope.sender = {QString(), QStringLiteral("me@example.org")};
    envelope.SetBody(QStringLiteral("Gr\u00fc\u00dfe\n") + QString(100, QLatin1Char('x')));
    QByteArray bytes;
    // The values run from 0 to 285 and wrap past 255 (i = 52 gives 4), so zero, line feed and
    // bytes above 127 all occur. 57 bytes fill a base64 line of 76 characters; the 58th forces a
    // second line with padding.
    for (int i = 0; i < 58; ++i)
        bytes.append(char(i * 5));
    envelope.AddAttachment(
        attachmentOf(bytes, QStringLiteral("3\\Email\\my report;1.doc"), folder));
    const QByteArray text = envelope.ComposeMessage(kDate);
    // FC and DF are the single-byte Latin-1 codes of the two accented letters; UTF-8 would need
    // two bytes for each. The body's bare line feed goes out as CR LF.
    EXPECT_TRUE(
        text.contains("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n"));
    // The folders before the last backslash are dropped. The quotes are needed because a bare
    // semicolon would end the file name parameter.
    EXPECT_TRUE(text.contains("Content-Disposition: attachment; filename=\"my report;1.doc\"\r\n"));
    // 58 bytes: one line of 76 characters and one of 4 ending in "==".
    const QByteArray encoded = bytes.toBase64();
    EXPECT_TRUE(text.contains("\r\n\r\n" + encoded.left(76) + "\r\n" + encoded.mid(76) + "\r\n"));
    EXPECT_TRUE(encoded.mid(76).endsWith("=="));
    EXPECT_EQ(encoded.mid(76).size(), 4);
}

// Whatever a subject or a name holds (what looks like an encoded word, an
// unfinished one, blanks at either end or in runs, commas and quotes,
// characters outside ASCII, more than a line's length), an independent
// reader gets the same text back, and every line stays within the limits.
TEST(MailEnvelopeTest, EveryComposedHeaderParsesBackToTheTextThatWentIn) {
    const QString texts[] = {
        QStringLiteral("=?cs?q? caf\u00e9"),
        QStringLiteral("=?utf-8?q?x?= caf\u00e9"),
        QStringLiteral("ends with =?cs?q?z?="),
        QStringLiteral(" leading and trailing "),
        QStringLiteral("a  b   c"),
        QStringLiteral("Doe, John \"JD\" \\ (work)"),
        QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln \U0001F600"),
        QString(120, QLatin1Char('x')) + QStringLiteral(" and ") + QString(30, QLatin1Char('y')),
        QStringLiteral("Schon wieder ") + QString(90, QChar(0x00e9)),
        QStringLiteral("plain words"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        MailEnvelope envelope;
        envelope.sender = {text, QStringLiteral("me@example.org")};
        envelope.AddTo({text, QStringLiteral("bob@example.org")});
        // This plain second receiver shows whether a comma in the first one's name split the list:
        // "Doe, John" without quotes would read as an extra address.
        envelope.AddTo({QString(), QStringLiteral("carl@example.org")});
        envelope.subject = text;
        const QByteArray message = envelope.ComposeMessage(kDate);
        // The line still carries its CR, so the text itself may be at most 997 characters here.
        for (const QByteArray& line : headerLines(message))
            EXPECT_LE(line.size(), 998) << line.constData();
        QString why;
        const QJsonObject read = testing_support::ParseWithPython(message, &why);
        ASSERT_FALSE(read.isEmpty()) << why.toStdString();
        EXPECT_EQ(read.value(QStringLiteral("subject")).toString(), text);
        const QJsonArray to = read.value(QStringLiteral("to_addresses")).toArray();
        ASSERT_EQ(to.size(), 2);
        EXPECT_EQ(to[0].toArray()[1].toString(), QStringLiteral("bob@example.org"));
        EXPECT_EQ(to[1].toArray()[1].toString(), QStringLiteral("carl@example.org"));
        EXPECT_EQ(read.value(QStringLiteral("defects")).toArray(), QJsonArray());
        // Python's reader puts a blank between the encoded words of a name
        // that needs more than one (RFC 2047 drops it): names are compared
        // where one word holds them.
        if (text.toUtf8().size() <= 45 || printableAscii(text)) {
            // Only the text with 90 accented letters is skipped here, at 13 + 90 * 2 = 193 bytes.
            // The long one of x and y is plain ASCII and is compared. Subjects are compared for
            // every text.
            EXPECT_EQ(to[0].toArray()[0].toString(), text);
            EXPECT_EQ(
                read.value(QStringLiteral("from_addresses")).toArray()[0].toArray()[0].toString(),
                text);
        }
    }
}

// Receivers drop or refuse mail without a Message-ID; the same message
// composed again for a resend keeps its id, different ones never share one.
TEST(MailEnvelopeTest, EveryMessageCarriesAMessageId) {
    MailEnvelope envelope;
    envelope.sender = {QString(), QStringLiteral("me@example.org")};
    const QByteArray first = envelope.ComposeMessage(kDate);
    const QByteArray second = envelope.ComposeMessage(kDate);
    QString why;
    const QString firstId = testing_support::ParseWithPython(first, &why)
                                .value(QStringLiteral("message_id"))
                                .toString();
    const QString secondId = testing_support::ParseWithPython(second, &why)
                                 .value(QStringLiteral("message_id"))
                                 .toString();
    // The part after the @ comes from the sender's address, and exactly one pair of angle brackets
    // surrounds the id.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^<[^<>@ ]+@example\\.org>$")).match(firstId).hasMatch())
        << firstId.toStdString();
    // Envelope and date were the same both times, so with messageId unset the id has to differ
    // through something other than the content.
    EXPECT_NE(firstId, secondId);

    // The id depends on the sender and the key alone, so a caller that knows its row's key can
    // make the same id again for a resend.
    EXPECT_EQ(MailEnvelope::MakeMessageId(envelope.sender, "row 7"),
              MailEnvelope::MakeMessageId(envelope.sender, "row 7"));
    EXPECT_NE(MailEnvelope::MakeMessageId(envelope.sender, "row 7"),
              MailEnvelope::MakeMessageId(envelope.sender, "row 8"));
    envelope.messageId = MailEnvelope::MakeMessageId(envelope.sender, "row 7");
    // messageId is held without angle brackets; ComposeMessage adds them.
    EXPECT_TRUE(envelope.ComposeMessage(kDate).contains("\r\nMessage-ID: <" +
                                                        envelope.messageId.toLatin1() + ">\r\n"));
}

TEST(MailEnvelopeTest, TheDataStreamHasCrLfLinesEveryLeadingDotDoubledAndItsEnd) {
    // The first case has bare line feeds: they become CR LF, a dot after one is doubled too, and
    // the missing last line end is added before the closing dot. The second already ends in CR LF
    // and gets no extra blank line; undoubled, its lone dot would end the data and RSET would be
    // read as a command. An empty message is just the closing dot.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {".first\r\nx\n.\rend", "..first\r\nx\r\n..\r\nend\r\n.\r\n"},
        {"a\r\n.\r\nRSET\r\n", "a\r\n..\r\nRSET\r\n.\r\n"},
        {"", ".\r\n"},
    };
    for (const auto& [message, data] : cases)
        EXPECT_EQ(SmtpSession::DataStream(message), data) << message.constData();
}

} // namespace
