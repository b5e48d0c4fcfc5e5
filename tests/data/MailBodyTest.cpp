// The body of the first mail a new user finds in the mailbox. Body files are
// desktop text: CR LF line ends and no terminating zero byte, which the
// e-mail conduit turns into the handheld's form.

#include "tests/data/RawDb.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kavri::test {
namespace {

QByteArray mailBody() {
    QFile file(templatePath(QStringLiteral("000003e8.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TEST(FirstMailBody, IsDesktopText) {
    const QByteArray body = mailBody();
    ASSERT_FALSE(body.isEmpty());
    EXPECT_FALSE(body.contains('\0'));
    EXPECT_TRUE(body.contains("\r\n"));
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) == '\n') {
            EXPECT_TRUE(i > 0 && body.at(i - 1) == '\r') << "lone LF at " << i;
        }
        if (body.at(i) == '\r') {
            EXPECT_TRUE(i + 1 < body.size() && body.at(i + 1) == '\n') << "lone CR at " << i;
        }
    }
}

// Plain ASCII survives the conversion to the handheld's code page unchanged.
TEST(FirstMailBody, HoldsOnlyPrintableAscii) {
    for (const char c : mailBody()) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F))
            << "byte " << int(byte);
    }
}

// A new user's Current.mdb holds the mail whose body this file is: a received
// message of record id 1000, whose body file the conduit finds by that id.
// Archive.mdb and Recycle.mdb start without it.
TEST(FirstMailBody, ItsRowComesOnlyWithANewUsersCurrentDatabase) {
    const RawDb current(templatePath(QStringLiteral("db.def")));
    const std::vector<Row> rows =
        current.rows(QStringLiteral("select RecordID, Category, Body from EmailMessage"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toLongLong(), 0x3e8);
    EXPECT_EQ(rows[0][1].toInt(), 1);
    EXPECT_EQ(rows[0][2].toString(), QStringLiteral("000003e8.txt"));

    const RawDb empty(templatePath(QStringLiteral("db.emp")));
    EXPECT_EQ(empty.scalar(QStringLiteral("select count(*) from EmailMessage")).toInt(), 0);
}

} // namespace
} // namespace kavri::test
