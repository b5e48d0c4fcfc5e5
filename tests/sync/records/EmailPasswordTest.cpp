// The stored form of the e-mail password: every password comes back whole,
// also after a trip through a text column, and the form is printable text.

#include "sync/records/EmailPassword.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives a password encoder and decoder through a real database text column and checks the answers
// they give. One test encodes each sample, stores it, reads it back and decodes it; another pins
// the length of the stored text; the last feeds the decoder altered texts and expects no value.
// The helper builds a string of code points 0 to 255, so one sample carries each of them at once.
QString EveryLatin1Character() {
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    return all;
}

TEST(EmailPasswordTest, EveryPasswordRoundTripsThroughATextColumn) {
    // One NUL character, so this is a string of length 1 and not an empty one; the samples built
    // from it fail if any step stops at a zero.
    const QString marker(QChar(0));
    const QString passwords[] = {
        QString(),
        QStringLiteral("a"),
        QString(15, u'x'),
        QString(16, u'y'),
        QString(17, u'z'),
        QString(100, u'p'),
        EveryLatin1Character(),
        marker,
        QStringLiteral("ab") + marker + QStringLiteral("cd"),
        QString(QChar(0x10)) + marker + QChar(0x10),
        QStringLiteral("pässwörd €"),
        QStringLiteral("日本語のパスワード"),
        QStringLiteral("\U0001F511 key"),
        QStringLiteral("  blanks kept  "),
        QStringLiteral("it's \"quoted\""),
    };
    QTemporaryDir dir;
    platform::db::Database db = platform::db::createDatabase(dir.filePath(QStringLiteral("p.db")));
    db.execute(QStringLiteral("create table T (Id integer, Stored text collate nocase)"));
    int id = 0;
    for (const QString& password : passwords) {
        const QString stored = EncodeEmailPassword(password);
        // The open range leaves out the blank (0x20) as well as control characters, DEL and
        // anything beyond ASCII.
        for (const QChar c : stored)
            EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << stored.toStdString();
        EXPECT_NE(stored, password) << "scrambled";
        db.execute(QStringLiteral("insert into T values (?, ?)"), {++id, stored});
        const platform::db::Recordset row =
            db.openRecordset(platform::db::RecordsetType::Snapshot,
                             QStringLiteral("select Stored from T where Id = ?"), {id});
        EXPECT_EQ(DecodeEmailPassword(row.value(0).toString()), password) << password.toStdString();
    }
}

// Short passwords all take the stored length of a 15-byte one; longer ones
// one byte more than their own.
TEST(EmailPasswordTest, StoredLengths) {
    EXPECT_EQ(EncodeEmailPassword(QString()).size(), 1);
    // Two stored characters per byte: 15 bytes and one more make 16, so 32 characters, and lengths
    // 1 and 7 give the same 32.
    for (int length : {1, 7, 15})
        EXPECT_EQ(EncodeEmailPassword(QString(length, u'q')).size(), 2 * 16) << length;
    EXPECT_EQ(EncodeEmailPassword(QString(16, u'q')).size(), 2 * 17);
    EXPECT_EQ(EncodeEmailPassword(QString(100, u'q')).size(), 2 * 101);
    EXPECT_NE(EncodeEmailPassword(QStringLiteral("abc")),
              EncodeEmailPassword(QStringLiteral("abd")));
}

TEST(EmailPasswordTest, TextThatIsNoStoredFormIsRefused) {
    const QString good = EncodeEmailPassword(QStringLiteral("secret"));
    // An empty optional never equals a QString, so this demands a present but empty password,
    // unlike the bad texts below.
    EXPECT_EQ(DecodeEmailPassword(QStringLiteral("x")), QString()) << "one character: empty";
    // Besides plain text: an odd number of characters, a form without its first pair, and a first
    // pair replaced by zz or by 00.
    for (const QString& bad :
         {QStringLiteral("plain password"), good.chopped(1), good.mid(2),
          QStringLiteral("zz") + good.mid(2), QString(good).replace(0, 2, QStringLiteral("00"))})
        EXPECT_EQ(DecodeEmailPassword(bad), std::nullopt) << bad.toStdString();
}

} // namespace
