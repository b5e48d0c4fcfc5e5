#include "mailer/proto/ReceivedMailParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A user folder "3/" in a temporary program folder, the parser working in it
// for record id 0x6fffffff.
class ReceivedMailParserTest : public ::testing::Test {
protected:
    static constexpr quint32 kRecordId = 0x6fffffffu;

    void SetUp() override {
        ASSERT_TRUE(m_programFolder.isValid());
        ASSERT_TRUE(QDir(m_programFolder.path()).mkpath(QStringLiteral("3/EMail")));
    }

    QString userFolder() const { return m_programFolder.path() + QStringLiteral("/3/"); }
    QString mailFile(const QString& name) const {
        return userFolder() + QStringLiteral("EMail/") + name;
    }
    std::optional<QByteArray> readMailFile(const QString& name) const {
        QFile file(mailFile(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    QStringList mailFiles() const {
        return QDir(userFolder() + QStringLiteral("EMail")).entryList(QDir::Files, QDir::Name);
    }

private:
    QTemporaryDir m_programFolder; // before the parser, which is made in its folder

protected:
    ReceivedMailParser parser{userFolder(), QStringLiteral("3\\")};
};

TEST_F(ReceivedMailParserTest, HeaderFieldsAreReadInAnyCaseWithOneBlankAfterTheColon) {
    struct Case {
        const char* headers;
        QString sender, receivers, copyReceivers, subject;
    };
    const Case cases[] = {
        // The From line keeps its name; the later To line does not touch it.
        {"From: John Doe <jd@x.org>\r\nTo: ann@y.org", "John Doe <jd@x.org>", "<ann@y.org>", "",
         ""},
        {"FROM: a@x.org, b@y.org", "<a@x.org>, <b@y.org>", "", "", ""},
        // Cc is read like To: each bare address in its own brackets.
        {"cc: a@x.org, b@y.org", "", "", "<a@x.org>, <b@y.org>", ""},
        {"To: Ann <a@x.org>, b@y.org", "", "Ann <a@x.org>, <b@y.org>", "", ""},
        {"To: undisclosed-recipients", "", "undisclosed-recipients", "", ""},
        {"Subject:no blank", "", "", "", ""},
        {"sUbJeCt: Mixed case", "", "", "", "Mixed case"},
        {"Subject:  two blanks", "", "", "", " two blanks"},
        {"Subject: folded\r\n onto two lines", "", "", "", "folded onto two lines"},
        // Encoded words are read in the subject as in the names.
        {"Subject: =?utf-8?q?caf=C3=A9?=", "", "", "", "caf\u00e9"},
        {"Subject: =?iso-8859-1?q?caf=E9?= au lait", "", "", "", "caf\u00e9 au lait"},
        // 8-bit text that does not say its charset: UTF-8 where it is, else
        // Windows-1252, to the last byte.
        {"Subject: caf\xe9", "", "", "", "caf\u00e9"},
        {"Subject: \x80 5 caf\xe9", "", "", "", "\u20ac 5 caf\u00e9"},
        // A name with a comma keeps its quotes, so the list reads back as
        // one entry; a name and address keep the form the sender gave them.
        {"From: \"Doe, John\" <john@example.org>", "\"Doe, John\" <john@example.org>", "", "", ""},
        {"To: \"Ann Lee\" <a@x.org>, b@y.org", "", "\"Ann Lee\" <a@x.org>, <b@y.org>", "", ""},
        {"From: =?utf-8?q?D=C3=B6e=2C_J=2E?= <j@x.org>", "\"D\u00f6e, J.\" <j@x.org>", "", "", ""},
        {"Cc: j@x.org (Doe, John)", "", "", "\"Doe, John\" <j@x.org>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        ASSERT_EQ(parser.ParseReceivedMail(QByteArray(c.headers) + "\r\n\r\nbody", kRecordId), 0);
        EXPECT_EQ(parser.sender(), c.sender);
        EXPECT_EQ(parser.receivers(), c.receivers);
        EXPECT_EQ(parser.copyReceivers(), c.copyReceivers);
        EXPECT_EQ(parser.subject(), c.subject);
    }
}

TEST_F(ReceivedMailParserTest, ASinglePartBodyIsStoredAsReceivedWithoutItsLastLineEnd) {
    const QByteArray text = "From: a@x.org\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                            "caf=C3=A9\r\n.\r\n..two\r\n\r\n";
    ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.txt")),
              QByteArray("caf=C3=A9\r\n.\r\n..two\r\n"));
    EXPECT_TRUE(parser.partNames().isEmpty());
    EXPECT_EQ(mailFiles(), QStringList{QStringLiteral("6fffffff.txt")});
}

TEST_F(ReceivedMailParserTest, AMessageWithoutABlankLineAfterItsHeadersWritesNothing) {
    ASSERT_EQ(parser.ParseReceivedMail("From: a@x.org\r\nSubject: s\r\n", kRecordId), 1);
    EXPECT_EQ(parser.sender(), QString());
    EXPECT_EQ(parser.subject(), QString());
    EXPECT_TRUE(mailFiles().isEmpty());
}

// The boundary counts only in a multipart Content-Type; a multipart message
// whose separator never comes keeps its whole text as the body.
TEST_F(ReceivedMailParserTest, WithoutASeparatorTheWholeTextIsTheBody) {
    const QByteArray bodies[] = {
        "X-Note: boundary=zz\r\nContent-Type: text/plain\r\n\r\n--zz\r\nnot a part\r\n--zz--",
        "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\nno separator here\r\n",
    };
    for (const QByteArray& text : bodies) {
        SCOPED_TRACE(text.constData());
        parser.setPartCounter(0);
        ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
        QByteArray expected = text.mid(text.indexOf("\r\n\r\n") + 4);
        if (expected.endsWith("\r\n"))
            expected.chop(2);
        EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.txt")), expected);
        EXPECT_TRUE(parser.partNames().isEmpty());
        EXPECT_EQ(parser.partCounter(), 0);
    }
}

TEST_F(ReceivedMailParserTest, AMultipartMessageWritesAnEmptyBodyAndOneFilePerPart) {
    const QByteArray picture("\xff\xd8\xff\x00\x01\xff\x00", 7);
    const QByteArray text =
        "From: a@x.org\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n"
        "--=_b\r\nContent-Type: text/plain\r\n\r\nHello\r\n.\r\n"
        "--=_b\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"photo.jpg\"\r\n\r\n" +
        picture.toBase64() + "\r\n--=_b--\r\n";
    parser.setPartCounter(0);
    ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.txt")), QByteArray());
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.000")), QByteArray("Hello\r\n."));
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.001")), picture);
    EXPECT_EQ(parser.partNames().join(QLatin1Char('|')).toStdString(),
              "3\\Email\\att1.htm|3\\Email\\photo.jpg");
    EXPECT_EQ(parser.partCounter(), 2);
}

TEST_F(ReceivedMailParserTest, PartsAreNamedAndNumberedByWhatTheyHold) {
    const QByteArray text =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "preamble\r\n\r\nkept after a blank line\r\n"
        // a uuencoded attachment
        "--b\r\nContent-Transfer-Encoding: x-uuencode\r\n"
        "Content-Disposition: attachment; filename=abc.txt\r\n\r\n"
        "begin 644 abc.txt\r\n#86)C\r\n`\r\nend\r\n"
        // uuencoded without its begin line: no file, no number
        "--b\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n#86)C\r\n`\r\nend\r\n"
        // inline base64 naming its file in the content type only
        "--b\r\nContent-Type: image/png; name=\"dot.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
        // base64 without any name, and one whose name tries to leave the folder
        "--b\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
        "--b\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"..\\\\..\\\\evil.exe\"\r\n\r\nAAEC\r\n"
        "--b--\r\n";
    parser.setPartCounter(3);
    ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.003")), QByteArray("kept after a blank line"));
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.004")), QByteArray("abc"));
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.005")), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.007")), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(parser.partNames().join(QLatin1Char('|')).toStdString(),
              "3\\Email\\att1.htm|3\\Email\\abc.txt|3\\Email\\dot.png|3\\Email\\6fffffff.006|"
              "3\\Email\\evil.exe");
    EXPECT_EQ(parser.partCounter(), 8);
}

// Every body file is UTF-8: a text body in a declared charset is converted
// when it is stored, undeclared 8-bit text read as UTF-8 where it is that,
// else as Windows-1252; text that is still transfer-encoded stays as it came.
TEST_F(ReceivedMailParserTest, TextBodiesAreStoredInUtf8FromTheirCharset) {
    struct Case {
        const char* name;
        QByteArray headers;
        QByteArray body;
        QString stored;
    };
    const Case cases[] = {
        {"Latin-1", "Content-Type: text/plain; charset=iso-8859-1\r\n", "caf\xe9 cr\xe8me",
         QStringLiteral("caf\u00e9 cr\u00e8me")},
        {"KOI8-R", "Content-Type: text/plain; charset=\"koi8-r\"\r\n", "\xf0\xd2\xc9\xd7\xc5\xd4",
         QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
        {"undeclared Windows-1252", "", "\x93quoted\x94 \x80 5",
         QStringLiteral("\u201cquoted\u201d \u20ac 5")},
        {"undeclared UTF-8", "", "caf\xc3\xa9", QStringLiteral("caf\u00e9")},
        {"UTF-8 with one stray byte", "Content-Type: text/plain; charset=utf-8\r\n",
         "caf\xc3\xa9 \xe9t\xe9", QStringLiteral("caf\u00e9 \u00e9t\u00e9")},
        {"an unknown charset", "Content-Type: text/plain; charset=x-no-such\r\n", "caf\xe9",
         QStringLiteral("caf\u00e9")},
        {"quoted-printable stays encoded",
         "Content-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n",
         "caf=E9", QStringLiteral("caf=E9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parser.ParseReceivedMail(
                      "From: a@x.org\r\n" + c.headers + "\r\n" + c.body + "\r\n", kRecordId),
                  0);
        const std::optional<QByteArray> file = readMailFile(QStringLiteral("6fffffff.txt"));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isValidUtf8());
        EXPECT_EQ(QString::fromUtf8(*file), c.stored);
    }

    // In a multipart message the plain text parts alike; HTML, which may
    // name its charset inside, stays as it came.
    const QByteArray text =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nCaf\xe9\r\n"
        "--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<p>Caf\xe9</p>\r\n"
        "--b--\r\n";
    parser.setPartCounter(0);
    ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.000")), QByteArray("Caf\xc3\xa9"));
    EXPECT_EQ(readMailFile(QStringLiteral("6fffffff.001")), QByteArray("<p>Caf\xe9</p>"));
}

// "*" separates the items of the stored attachment list: a name that holds
// one must not split it.
TEST_F(ReceivedMailParserTest, AnAttachmentNameCannotSplitTheAttachmentList) {
    const QByteArray text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                            "--b\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"a*b*.txt\"\r\n\r\n"
                            "AAEC\r\n--b--\r\n";
    parser.setPartCounter(0);
    ASSERT_EQ(parser.ParseReceivedMail(text, kRecordId), 0);
    EXPECT_EQ(parser.partNames(), QStringList{QStringLiteral("3\\Email\\a_b_.txt")});
}

TEST(ReceivedMailParserClassifyTest, EncodingsAndDispositions) {
    EXPECT_EQ(ClassifyTransferEncoding(QStringLiteral("BASE64")), 1);
    EXPECT_EQ(ClassifyTransferEncoding(QStringLiteral("x-uuencode")), 2);
    for (const char* other : {"quoted-printable", "7bit", "8bit", ""})
        EXPECT_EQ(ClassifyTransferEncoding(QString::fromLatin1(other)), 0) << other;

    QString name = QStringLiteral("untouched");
    EXPECT_EQ(ClassifyDisposition(QStringLiteral("inline; filename=a.txt"), name), 0);
    EXPECT_EQ(ClassifyDisposition(QString(), name), 0);
    EXPECT_EQ(name, QStringLiteral("untouched"));
    EXPECT_EQ(ClassifyDisposition(QStringLiteral("ATTACHMENT; filename=\"my report.doc\""), name),
              1);
    EXPECT_EQ(name, QStringLiteral("my report.doc"));
    EXPECT_EQ(ClassifyDisposition(QStringLiteral("attachment"), name), 1);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(MakeAttachmentName(0x7000001fu, 10), QStringLiteral("7000001f.00a"));
}

} // namespace
