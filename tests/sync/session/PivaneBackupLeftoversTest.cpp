// "Pivane /S" backs up the user's databases before its conduits, and first
// clears what earlier backups cut short left in the user's folder: the
// temporary copy of each database's .bak file and the engine's files beside
// it go to the trash, a link as a link. Names of any other form are the
// user's, whatever they look like, and stay as they are. The session's log
// names each file it moved, and each one the trash refused, with why.

#include "PivaneProgram.h"

#include <QFileInfo>

namespace sessiontest {
namespace {

struct LeftoverCase {
    const char* name;
    bool ours; // what a copy into one of the session's .bak files makes
};

const LeftoverCase kLeftovers[] = {
    {"appdb.bak.123456.tmp", true},
    {"current.bak.000001.tmp-journal", true},
    {"archive.bak.654321.tmp-wal", true},
    {"recycle.bak.999999.tmp-shm", true},
    // A copy over a backup that stands under another spelling takes that one.
    {"Current.BAK.424242.tmp", true},
    {"notes.bak.2026.tmp", false},
    {"Current.BAK.old.tmp", false},
    {"current.bak.12345.tmp", false},
    {"current.bak.1234567.tmp", false},
    {"current.bak.123456.TMP", false},
    {"current.bak.123456.tmp.txt", false},
    {"current.bak.123456.tmp-journal.old", false},
    {"memo.bak.123456.tmp", false},
    {"current.mdb.123456.tmp", false},
    {"xcurrent.bak.123456.tmp", false},
};

class PivaneBackupLeftoversTest : public PivaneProgramTest,
                                  public ::testing::WithParamInterface<bool> {
protected:
    bool trashRefuses() const { return GetParam(); }
    QString trashed(const QString& name) const {
        return m_dataHome.filePath(QStringLiteral("Trash/files/") + name);
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
};

TEST_P(PivaneBackupLeftoversTest, OnlyWhatTheCopiesMakeGoesAndItGoesToTheTrash) {
    if (trashRefuses()) {
        QFile blocker(m_dataHome.filePath(QStringLiteral("Trash")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the trash should be
    }
    for (const LeftoverCase& c : kLeftovers) {
        QFile file(userFile(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.name);
    }
    // A leftover's name at a link, and a folder of a user's under one.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString precious = outside.filePath(QStringLiteral("precious"));
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString link = QStringLiteral("archive.bak.111111.tmp");
    ASSERT_TRUE(QFile::link(precious, userFile(link)));
    const QString folder = QStringLiteral("recycle.bak.222222.tmp");
    ASSERT_TRUE(QDir(userFolder()).mkdir(folder));

    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    const QString log = newestLog(userFolder());

    // What the log says of one of ours: where it went, or that it stays and why.
    const auto told = [this, &log](const QString& name) {
        const QString left =
            QStringLiteral("A backup cut short left ") + QDir::toNativeSeparators(userFile(name));
        const QString why =
            QStringLiteral("; it stays there: the trash %1 cannot be made")
                .arg(QDir::toNativeSeparators(m_dataHome.filePath(QStringLiteral("Trash"))));
        return log.count(left) == 1 &&
               log.contains(
                   left + (trashRefuses() ? why : QStringLiteral("; it was moved to the trash.")));
    };
    for (const LeftoverCase& c : kLeftovers) {
        const QString name = QString::fromLatin1(c.name);
        const QString inFolder = userFile(name);
        if (c.ours && !trashRefuses()) {
            EXPECT_FALSE(QFileInfo::exists(inFolder)) << c.name;
            EXPECT_EQ(contentOf(trashed(name)), QByteArray(c.name)) << c.name;
        } else {
            EXPECT_EQ(contentOf(inFolder), QByteArray(c.name)) << c.name;
            EXPECT_FALSE(QFileInfo::exists(trashed(name))) << c.name;
        }
        if (c.ours)
            EXPECT_TRUE(told(name)) << c.name << "\n" << log.toStdString();
        else
            EXPECT_FALSE(log.contains(name)) << c.name << "\n" << log.toStdString();
    }
    EXPECT_EQ(QFileInfo(userFile(link)).isSymLink(), trashRefuses());
    EXPECT_EQ(QFileInfo(trashRefuses() ? userFile(link) : trashed(link)).symLinkTarget(), precious);
    EXPECT_TRUE(told(link)) << log.toStdString();
    EXPECT_EQ(contentOf(precious), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(userFile(folder)).isDir());
    EXPECT_FALSE(log.contains(folder)) << log.toStdString();
    // The backups themselves were made.
    for (const char* backup : {"appdb.bak", "current.bak", "archive.bak", "recycle.bak"})
        EXPECT_TRUE(QFileInfo(userFile(QString::fromLatin1(backup))).isFile()) << backup;
}

INSTANTIATE_TEST_SUITE_P(Trash, PivaneBackupLeftoversTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Refuses" : "Takes");
                         });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
