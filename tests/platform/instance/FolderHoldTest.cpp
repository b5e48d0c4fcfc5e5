// Holds on folders: shared among the programs that use a folder, alone for
// the one that replaces it, refused with the holders' names, and let go by
// the kernel when a holder dies.

#include "platform/instance/FolderHold.h"

#include "tests/FolderHolderProcess.h"
#include "tests/platform/instance/ProgramFolderFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using platform::instance::FolderHold;
using platform::instance::folderHolders;

namespace {

class FolderHoldTest : public kavritest::ProgramFolderFixture {
protected:
    // A second program holding `path`; nullptr (and a failure) when refused.
    std::unique_ptr<QProcess> startHolder(const char* mode, const QString& path,
                                          const QString& program) {
        return kavritest::startFolderHolder({QString::fromLatin1(mode), path, program});
    }
};

// Who holds the folder, and what a second hold gets.
TEST_F(FolderHoldTest, SharedHoldsMeetAndAnAloneHoldExcludesEveryOther) {
    const struct {
        bool firstAlone;
        bool secondAlone;
        bool secondHeld;
    } table[] = {
        {false, false, true},
        {false, true, false},
        {true, false, false},
        {true, true, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(::testing::Message() << c.firstAlone << c.secondAlone);
        FolderHold first(QStringLiteral("Memo"));
        ASSERT_TRUE(c.firstAlone ? first.takeAlone(folder()) : first.share(folder()));
        FolderHold second(QStringLiteral("Rosterkeep"));
        EXPECT_EQ(c.secondAlone ? second.takeAlone(folder()) : second.share(folder()),
                  c.secondHeld);
        if (!c.secondHeld) {
            EXPECT_EQ(second.holders(), QStringList{QStringLiteral("Memo")});
            EXPECT_EQ(second.refusal(QStringLiteral("the files")),
                      QStringLiteral("Memo has the files in use."));
        }
        EXPECT_EQ(folderHolders(folder()).size(), c.secondHeld ? 2 : 1);
        first.release();
        EXPECT_TRUE(c.secondAlone ? second.takeAlone(folder()) : second.share(folder()));
    }
    EXPECT_TRUE(folderHolders(folder()).isEmpty());
}

TEST_F(FolderHoldTest, EveryHolderIsNamedAndAnotherFolderIsFree) {
    auto memo = startHolder("share", folder(), QStringLiteral("Memo"));
    auto pivane = startHolder("share", folder(), QStringLiteral("Pivane"));
    ASSERT_TRUE(memo && pivane);

    FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_FALSE(restore.takeAlone(folder()));
    QStringList names = restore.holders();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Memo"), QStringLiteral("Pivane")}));
    EXPECT_TRUE(restore.refusal(QStringLiteral("it")).endsWith(QStringLiteral(" have it in use.")));
    EXPECT_FALSE(restore.isHeld());
    // The same folder under another spelling of its path, and through a link.
    EXPECT_FALSE(restore.takeAlone(m_dir.filePath(QStringLiteral("programs/./1/"))));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("programs")),
                            m_dir.filePath(QStringLiteral("alias"))));
    EXPECT_FALSE(restore.takeAlone(m_dir.filePath(QStringLiteral("alias/1"))));
    // A folder not made yet, beside it, is nobody's.
    EXPECT_TRUE(restore.takeAlone(m_dir.filePath(QStringLiteral("programs/2"))));

    for (auto* holder : {memo.get(), pivane.get()}) {
        holder->closeWriteChannel();
        ASSERT_TRUE(holder->waitForFinished(10000));
    }
    EXPECT_TRUE(restore.takeAlone(folder()));

    // Held alone here, refused there, with this program's name.
    QProcess refused;
    refused.start(QStringLiteral(KAVRI_FOLDER_HOLDER),
                  {QStringLiteral("share"), folder(), QStringLiteral("Sketch")});
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_EQ(refused.exitCode(), 3);
    EXPECT_EQ(refused.readAllStandardOutput().trimmed(), "Rosterkeep has it in use.");
}

TEST_F(FolderHoldTest, AKilledHolderLetsGoOfItsFolder) {
    auto killed = startHolder("share", folder(), QStringLiteral("Memo"));
    ASSERT_TRUE(killed);
    EXPECT_EQ(folderHolders(folder()), QStringList{QStringLiteral("Memo")});
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(10000));

    EXPECT_TRUE(folderHolders(folder()).isEmpty()) << "the dead holder is not named";
    FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_TRUE(restore.takeAlone(folder()));
}

// Someone removes the locks folder while programs hold the folder: the
// holds stand (nobody takes the folder alone under them, a program in the
// same process included), and each holder puts its files back as it renews,
// so that it is named again.
TEST_F(FolderHoldTest, HoldsStandWhenTheirFilesBesideTheFolderAreRemoved) {
    const struct {
        const char* first;
        bool secondAlone;
    } table[] = {{"share", true}, {"alone", false}, {"alone", true}};
    const QString locks = m_dir.filePath(QStringLiteral("programs/.locks"));
    for (const auto& c : table) {
        SCOPED_TRACE(::testing::Message() << c.first << c.secondAlone);
        auto memo = startHolder(c.first, folder(), QStringLiteral("Memo"));
        ASSERT_TRUE(memo);
        ASSERT_TRUE(QDir(locks).removeRecursively());

        FolderHold second(QStringLiteral("Rosterkeep"));
        auto take = [&] {
            return c.secondAlone ? second.takeAlone(folder()) : second.share(folder());
        };
        EXPECT_FALSE(take());
        EXPECT_EQ(second.holders(), QStringList{QStringLiteral("another program")});
        memo->write("renew\n");
        ASSERT_TRUE(memo->waitForReadyRead(10000));
        EXPECT_EQ(memo->readLine().trimmed(), "ok");
        EXPECT_EQ(folderHolders(folder()), QStringList{QStringLiteral("Memo")});
        EXPECT_FALSE(take());
        EXPECT_EQ(second.holders(), QStringList{QStringLiteral("Memo")});

        memo->closeWriteChannel();
        ASSERT_TRUE(memo->waitForFinished(10000));
        EXPECT_TRUE(take());
    }

    // The same within one process.
    FolderHold memo(QStringLiteral("Memo"));
    ASSERT_TRUE(memo.share(folder()));
    ASSERT_TRUE(QDir(locks).removeRecursively());
    FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_FALSE(restore.takeAlone(folder()));
    EXPECT_TRUE(memo.renew());
    EXPECT_TRUE(memo.isHeld());
    EXPECT_FALSE(restore.takeAlone(folder()));
    EXPECT_EQ(restore.holders(), QStringList{QStringLiteral("Memo")});
}

// A hold whose files cannot be put back refuses, saying why: the locks
// folder cannot be made again, or a folder made only after it was held
// (which its lock could not cover) is held alone by another now.
TEST_F(FolderHoldTest, AHoldThatCannotBeTakenAgainSaysWhy) {
    const QString locks = m_dir.filePath(QStringLiteral("programs/.locks"));
    FolderHold memo(QStringLiteral("Memo"));
    ASSERT_TRUE(memo.share(folder()));
    ASSERT_TRUE(QDir(locks).removeRecursively());
    QFile planted(locks);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    EXPECT_FALSE(memo.renew());
    const QString shown = QDir::toNativeSeparators(QFileInfo(m_dir.path()).canonicalFilePath() +
                                                   QStringLiteral("/programs/.locks"));
    EXPECT_EQ(memo.refusal(QStringLiteral("the files")),
              QStringLiteral("The lock of the files cannot be taken: %1: a file, not a folder")
                  .arg(shown));
    ASSERT_TRUE(QFile::remove(locks));
    EXPECT_TRUE(memo.renew()) << "taken again once the locks folder can be made";
    memo.release();

    const QString later = m_dir.filePath(QStringLiteral("programs/2"));
    ASSERT_TRUE(memo.share(later));
    ASSERT_TRUE(QDir().mkpath(later));
    ASSERT_TRUE(QDir(locks).removeRecursively());
    FolderHold restore(QStringLiteral("Rosterkeep"));
    ASSERT_TRUE(restore.takeAlone(later));
    EXPECT_FALSE(memo.renew());
    EXPECT_EQ(memo.refusal(QStringLiteral("the files")),
              QStringLiteral("Rosterkeep has the files in use."));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
