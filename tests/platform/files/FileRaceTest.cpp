// A folder of the program folder swapped for a link to a folder outside,
// over and over, while the files layer writes, renames, removes and trashes
// in it: whatever moment the swap falls on, nothing lands outside and
// nothing there is removed or changed. Each kind of act runs thousands of
// times against the swapping, with the kernel's one-call walk and with the
// step-by-step walk a kernel without it gets.

#include "platform/files/Files.h"
#include "platform/files/Walk.h"
#include "tests/FolderContent.h"
#include "tests/FolderSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace files = platform::files;

namespace {

constexpr int kRounds = 800;

class FileRace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid() && m_outside.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/3/Sketch")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("data")));
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        // What the acts below would remove, replace or move out there.
        for (const char* name : {"kept.skt", "gone.skt", "trashed.skt", "swapped.skt"}) {
            QFile f(m_outside.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("outside");
        }
        ASSERT_TRUE(QDir(m_outside.path()).mkpath(QStringLiteral("tree/inner")));
        files::walk::setWithoutOpenat2(GetParam());
    }
    void TearDown() override {
        files::walk::setWithoutOpenat2(false);
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QString in(const QString& rel) const {
        return m_dir.filePath(QStringLiteral("programs/") + rel);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_outside;
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};

TEST_P(FileRace, AFolderSwappedForALinkTakesNothingOutside) {
    const files::ScopedProgramFolder confined(in(QString()));
    const files::ScopedWriteFailureSink quiet([](const files::WriteFailure&) {});
    const QStringList outsideBefore = kavritest::folderContent(m_outside.path());
    const QStringList outsideFolders =
        QDir(m_outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString sketch = in(QStringLiteral("3/Sketch/"));
    const QString staged = in(QStringLiteral("3/staged.skt"));

    // 3/Sketch swapped for a link to the folder outside and back; the real
    // folder waits beside it, inside, meanwhile.
    std::optional<kavritest::FolderSwap> swapper;
    swapper.emplace(in(QStringLiteral("3/Sketch")), m_outside.path());
    int heldRounds = 0;
    int writtenWhileHeld = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A few names over and over: a folder of thousands would make each
        // look-up of a new name, not the acts, the time this takes.
        const QString name = QStringLiteral("%1.skt").arg(round % 32);
        files::writeFile(sketch + name, "new", files::Durability::NextFlush);
        // Now and then the real folder is left in place for a write, which
        // lands there however the race went before it: how often the swaps
        // leave it in place by chance depends on the machine's load.
        if (round % 64 == 0) {
            swapper->hold();
            ++heldRounds;
            writtenWhileHeld += files::writeFile(sketch + QStringLiteral("h") + name, "held",
                                                 files::Durability::NextFlush);
            swapper->letGo();
        }
        // A batch and a copy wait for the disk: fewer of them.
        if (round % 16 == 0) {
            files::WriteBatch batch;
            if (batch.write(sketch + QStringLiteral("b") + name, "batch"))
                batch.commit();
            files::copyFile(sketch + QStringLiteral("kept.skt"),
                            in(QStringLiteral("3/copied.skt")));
        }
        files::writeFile(staged, "staged", files::Durability::NextFlush);
        files::moveFile(staged, sketch + QStringLiteral("m") + name);
        files::writeFile(sketch + QStringLiteral("kept.skt"), "replaced",
                         files::Durability::NextFlush);
        files::removeFile(sketch + QStringLiteral("gone.skt"));
        files::moveToTrash(sketch + QStringLiteral("trashed.skt"));
        files::swapEntries(sketch + QStringLiteral("swapped.skt"), staged);
        files::removeTree(sketch + QStringLiteral("tree"));
        files::makeFolder(sketch + QStringLiteral("Made") + QString::number(round % 8));
    }
    const long swaps = swapper->swaps();
    swapper.reset();

    EXPECT_GT(swaps, 0);
    EXPECT_EQ(writtenWhileHeld, heldRounds) << "a write into the folder in place was refused";
    EXPECT_EQ(kavritest::folderContent(m_outside.path()), outsideBefore);
    EXPECT_EQ(
        QDir(m_outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        outsideFolders);
    EXPECT_TRUE(QFileInfo::exists(m_outside.path() + QStringLiteral("/tree/inner")));
    QFile copied(in(QStringLiteral("3/copied.skt")));
    EXPECT_NE(copied.open(QIODevice::ReadOnly) ? copied.readAll() : QByteArray(), "outside")
        << "the bytes of the file outside were copied in";
    EXPECT_TRUE(QFileInfo(in(QStringLiteral("3/Sketch"))).isDir());
    EXPECT_FALSE(QFileInfo(in(QStringLiteral("3/Sketch"))).isSymLink());
}

// A write refused for a link met during the swapping says where the link
// leads, as read from the link itself: never the folder's own path, which
// the link may have left again by the time the message is made.
TEST_P(FileRace, ARefusalDuringASwapNamesWhereTheLinkLeads) {
    constexpr int kWrites = 2000;
    ASSERT_TRUE(QDir(in(QString())).mkpath(QStringLiteral("4/Sketch")));
    const QString theirs = in(QStringLiteral("4/Sketch/x.skt"));
    const struct {
        const char* name;
        QString folder; // swapped for the link
        QString target; // what the link holds
        QString leadsTo;
    } cases[] = {
        {"a user's subfolder, out of the program folder", in(QStringLiteral("3/Sketch")),
         m_outside.path(), m_outside.filePath(QStringLiteral("x.skt"))},
        {"a user's subfolder, into another user's", in(QStringLiteral("3/Sketch")),
         QStringLiteral("../4/Sketch"), theirs},
        {"a user's folder, to another user's", in(QStringLiteral("3")), QStringLiteral("4"),
         theirs},
        {"a user's folder, to another user's by its full path", in(QStringLiteral("3")),
         in(QStringLiteral("4")), theirs},
    };
    const files::ScopedProgramFolder confined(in(QString()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int refused = 0;
        QStringList wrong;
        const files::ScopedWriteFailureSink sink([&](const files::WriteFailure& f) {
            if (!f.refused())
                return;
            ++refused;
            if (f.leadsTo != c.leadsTo && wrong.size() < 5)
                wrong << f.leadsTo;
        });
        {
            const kavritest::FolderSwap swapper(c.folder, c.target);
            for (int round = 0; round < kWrites; ++round)
                files::writeFile(in(QStringLiteral("3/Sketch/x.skt")), "mine",
                                 files::Durability::NextFlush);
        }
        EXPECT_GT(refused, 0);
        EXPECT_TRUE(wrong.isEmpty()) << "said to lead to " << wrong.join(u", ").toStdString();
        EXPECT_FALSE(QFileInfo::exists(theirs));
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, FileRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "StepByStep" : "Openat2";
                         });

} // namespace
