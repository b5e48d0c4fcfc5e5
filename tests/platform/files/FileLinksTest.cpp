// Links planted in a program folder: every write of the files layer replaces
// a link standing at the name and never writes through it; where a folder
// on the way leads out of the program folder through a link, nothing is
// written, moved, made or removed there, and the failure says where it
// leads. Links that stay inside the program folder are the user's own.

#include "platform/files/Files.h"
#include "tests/FolderContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace files = platform::files;

namespace {

// Plants symbolic links in a temporary program folder and runs the files layer against them, with
// a second temporary folder standing for whatever lies outside. ScopedProgramFolder sets the
// confinement for its scope, and kWrites lets one test body send the same path through several
// ways of writing. Refusals are collected by a ScopedWriteFailureSink and compared with what
// placeOf and the trash say about the same path. Snapshots taken after the links are planted and
// before the act show whether anything beyond a link changed.
class FileLinks : public ::testing::Test {
protected:
    // User 3 gets two real folders: Sketch, which tests rename away or write into, and Shared,
    // which serves as a link target inside the program folder.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid() && m_outside.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/3/Sketch")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/3/Shared")));
        put(outside(QStringLiteral("precious.skt")), "precious");
        put(in(QStringLiteral("3/Sketch/source.skt")), "source");
    }

    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString in(const QString& rel) const { return programs() + QLatin1Char('/') + rel; }
    QString outside(const QString& rel) const { return m_outside.filePath(rel); }
    // A failed ASSERT here returns from this helper alone; the calling test runs on, already
    // marked as failed.
    static void put(const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(data.size(), f.write(data));
    }
    // The marker keeps a file that cannot be opened apart from an empty one.
    static QByteArray content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // What no write may change.
    QStringList outsideState() const { return kavritest::folderContent(m_outside.path()); }

    QTemporaryDir m_dir;
    // A separate temporary folder and not a sibling of `programs`, so no relative path within
    // m_dir reaches it by accident.
    QTemporaryDir m_outside;
};

// One write of the layer, aimed at `path`.
struct WriteKind {
    const char* name;
    // Returns true when the write is reported as done. `source` is an existing file for the kinds
    // that copy or move; the others ignore it.
    std::function<bool(const QString& path, const QString& source)> write;
};

const WriteKind kWrites[] = {
    {"writeFile", [](const QString& p, const QString&) { return files::writeFile(p, "new"); }},
    {"writeFile for the next flush",
     [](const QString& p, const QString&) {
         return files::writeFile(p, "new", files::Durability::NextFlush);
     }},
    {"writeFile from a device",
     [](const QString& p, const QString& source) {
         QFile in(source);
         return in.open(QIODevice::ReadOnly) && files::writeFile(p, in);
     }},
    {"a write batch",
     [](const QString& p, const QString&) {
         // Success needs both steps, so a refusal may come from write() or from commit() and the
         // tests accept either.
         files::WriteBatch batch;
         return batch.write(p, "new") && batch.commit();
     }},
    {"copyFile",
     [](const QString& p, const QString& source) { return files::copyFile(source, p); }},
    {"moveFile",
     [](const QString& p, const QString& source) {
         // The move consumes its source, so it works on a copy and leaves `source` for the next
         // kind. QFile::copy does not overwrite: a ".moving" file left by a refused move would
         // make the next copy fail before moveFile is reached.
         const QString moved = source + QStringLiteral(".moving");
         return QFile::copy(source, moved) && files::moveFile(moved, p, true);
     }},
};

TEST_F(FileLinks, AWriteReplacesALinkAtItsNameAndLeavesWhatItPointsTo) {
    const files::ScopedProgramFolder confined(programs());
    for (const WriteKind& kind : kWrites) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (dangling ? ", a link to nothing" : ""));
            const QString path = in(QStringLiteral("3/Sketch/00000010.skt"));
            // Clears what the previous round wrote, since QFile::link fails when the name is
            // taken.
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(
                outside(dangling ? QStringLiteral("none.skt") : QStringLiteral("precious.skt")),
                path));
            // Taken with the link already in place; the dangling round also shows here that
            // "none.skt" was not created outside.
            const QStringList before = outsideState();

            EXPECT_TRUE(kind.write(path, in(QStringLiteral("3/Sketch/source.skt"))));

            EXPECT_FALSE(QFileInfo(path).isSymLink());
            // The kinds write either "new" or "source", so "precious" could be read here only if
            // the link, or a copy of its target, were still at the name.
            EXPECT_NE(content(path), "precious");
            EXPECT_EQ(outsideState(), before);
        }
    }
}

TEST_F(FileLinks, AWriteIntoAFolderThatLeadsOutIsRefusedAndSaysWhere) {
    // The real folder moves to 3/Kept, which frees the name for the link and keeps source.skt
    // within reach.
    ASSERT_TRUE(QDir(programs()).rename(QStringLiteral("3/Sketch"), QStringLiteral("3/Kept")));
    ASSERT_TRUE(QFile::link(m_outside.path(), in(QStringLiteral("3/Sketch"))));
    const files::ScopedProgramFolder confined(programs());
    for (const WriteKind& kind : kWrites) {
        SCOPED_TRACE(kind.name);
        const QString path = in(QStringLiteral("3/Sketch/00000010.skt"));
        const QStringList before = outsideState();
        // Declared before the sink that holds a reference to it, so it outlives the sink. It is
        // new in each round, which makes the count below that of a single write.
        std::vector<files::WriteFailure> told;
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told.push_back(f); });

        EXPECT_FALSE(kind.write(path, in(QStringLiteral("3/Kept/source.skt"))));

        EXPECT_EQ(outsideState(), before);
        // One refused write is told once, also for the kinds that take several steps.
        ASSERT_EQ(told.size(), 1u);
        // The failure names the path as the caller gave it; where the link leads appears in
        // reason() alone.
        EXPECT_EQ(told[0].path, path);
        EXPECT_TRUE(told[0].refused());
        // The refusal carries ELOOP although this link makes no loop, so the error number does not
        // tell the two cases apart; the `loop` flag does.
        EXPECT_EQ(told[0].error, ELOOP);
        EXPECT_EQ(told[0].reason(),
                  QStringLiteral("it leads to %1 through a link, outside the program folder; "
                                 "nothing is written there")
                      .arg(QDir::toNativeSeparators(outside(QStringLiteral("00000010.skt")))));
    }
}

// A folder whose links lead round in a loop leads nowhere, neither out of
// the program folder nor anywhere in it: every refusal says so.
TEST_F(FileLinks, LinksThatLeadRoundInALoopAreSaidToDoSo) {
    ASSERT_TRUE(QDir(programs()).rename(QStringLiteral("3/Sketch"), QStringLiteral("3/Kept")));
    // Sketch points to Round and Round back to Sketch, both by relative targets within 3, so
    // following either one never arrives at a folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("Round"), in(QStringLiteral("3/Sketch"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("Sketch"), in(QStringLiteral("3/Round"))));
    const files::ScopedProgramFolder confined(programs());
    const QString path = in(QStringLiteral("3/Sketch/00000010.skt"));
    const QString loop = QStringLiteral("its links lead round in a loop");
    for (const WriteKind& kind : kWrites) {
        SCOPED_TRACE(kind.name);
        std::vector<files::WriteFailure> told;
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told.push_back(f); });
        EXPECT_FALSE(kind.write(path, in(QStringLiteral("3/Kept/source.skt"))));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].refused() && told[0].loop);
        // The write's reason is the shared wording plus a closing clause; moveToTrash below gives
        // the wording without that clause.
        EXPECT_EQ(told[0].reason(), loop + QStringLiteral("; nothing is written there"));
    }
    QString trashWhy;
    EXPECT_FALSE(files::moveToTrash(path, &trashWhy));
    EXPECT_EQ(trashWhy, loop);
    const files::Placement where = files::placeOf(path);
    // There is no separate Place for a loop: it counts as LeadsOutside, and `loop` must be read as
    // well to tell it from a link that arrives somewhere.
    EXPECT_EQ(where.place, files::Place::LeadsOutside);
    EXPECT_TRUE(where.loop);
}

// A user's subfolder that is a link into another user's folder, or a
// user's folder that is itself a link to another's, by an absolute or a
// relative target: no write, move, removal or folder of this layer reaches
// the other user's files, and each refusal says where the link leads.
TEST_F(FileLinks, AUsersFolderOrSubfolderLinkedIntoAnotherUsersIsRefused) {
    // `inner` gives removeTree something real to delete, should it get through the link.
    ASSERT_TRUE(QDir(programs()).mkpath(QStringLiteral("4/Sketch/inner")));
    put(in(QStringLiteral("4/Sketch/00000010.skt")), "theirs");
    put(in(QStringLiteral("4/Sketch/inner/00000011.skt")), "theirs too");
    ASSERT_TRUE(QDir(programs()).rename(QStringLiteral("3/Sketch"), QStringLiteral("3/Kept")));
    const files::ScopedProgramFolder confined(programs());
    const QString theirs = in(QStringLiteral("4/Sketch"));
    const QString source = in(QStringLiteral("3/Kept/source.skt"));
    // The two wordings go with two positions of the link: inside a user's folder, such as
    // 3/Sketch, or directly in the program folder where a user's folder would stand, such as 5.
    const QString subfolder = QStringLiteral("out of the folder that link stands in");
    const QString folder =
        QStringLiteral("which stands in the program folder in place of a folder");
    const struct {
        QString link;   // the link planted, in the program folder
        QString target; // what it holds
        QString sketch; // the user's Sketch folder, named through it
        QString where;  // why it is refused
    } cases[] = {
        {QStringLiteral("3/Sketch"), theirs, QStringLiteral("3/Sketch"), subfolder},
        {QStringLiteral("3/Sketch"), QStringLiteral("../4/Sketch"), QStringLiteral("3/Sketch"),
         subfolder},
        {QStringLiteral("5"), in(QStringLiteral("4")), QStringLiteral("5/Sketch"), folder},
        {QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("5/Sketch"), folder},
        {QStringLiteral("5"), QStringLiteral("./4/"), QStringLiteral("5/Sketch"), folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.link + QStringLiteral(" -> ") + c.target).toStdString());
        // Removes the link of the previous case. The real Sketch was renamed to Kept, so a link is
        // the most that can stand at this name.
        QFile::remove(in(QStringLiteral("3/Sketch")));
        QFile::remove(in(QStringLiteral("5")));
        ASSERT_TRUE(QFile::link(c.target, in(c.link)));
        const QString mine = in(c.sketch + QStringLiteral("/00000010.skt"));
        // The expected text names the final target, so it is the same path in all cases:
        // 5/Sketch/00000010.skt through 5 -> 4 is also 4/Sketch/00000010.skt.
        const QString why =
            QStringLiteral("it leads to %1 through a link, %2; nothing is written there")
                .arg(QDir::toNativeSeparators(theirs + QStringLiteral("/00000010.skt")), c.where);
        // Operations that do not fit WriteKind because they remove, swap, make a folder or take
        // the linked path as their source. Each returns true if it claims to have done something.
        const struct {
            const char* name;
            std::function<bool()> act;
        } others[] = {
            {"removeFile", [&] { return files::removeFile(mine); }},
            {"removeTree",
             [&] { return files::removeTree(in(c.sketch + QStringLiteral("/inner"))); }},
            {"moveFile from there", [&] { return files::moveFile(mine, source + "x"); }},
            {"swapEntries", [&] { return files::swapEntries(mine, source); }},
            {"makeFolder in it",
             [&] {
                 // Any result but Failed counts as having got through, FolderExists and FileExists
                 // included.
                 return files::makeFolder(in(c.sketch + QStringLiteral("/New"))) !=
                        files::MakeFolderResult::Failed;
             }},
        };
        // Covers all of user 4's folder and is compared once, after the writes, the other
        // operations, the trash and the read have had their turn.
        const QStringList before = kavritest::folderContent(in(QStringLiteral("4")));
        for (const WriteKind& kind : kWrites) {
            SCOPED_TRACE(kind.name);
            QFile::remove(source + QStringLiteral(".moving")); // a refused move's source
            std::vector<files::WriteFailure> told;
            const files::ScopedWriteFailureSink sink(
                [&told](const files::WriteFailure& f) { told.push_back(f); });
            // `mine` is spelled as the user's own file, but user 4 has a file at the place it
            // leads to, so a write that followed the link would overwrite "theirs".
            EXPECT_FALSE(kind.write(mine, source));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].refused());
            EXPECT_EQ(told[0].reason(), why);
        }
        for (const auto& other : others) {
            SCOPED_TRACE(other.name);
            std::vector<files::WriteFailure> told;
            const files::ScopedWriteFailureSink sink(
                [&told](const files::WriteFailure& f) { told.push_back(f); });
            EXPECT_FALSE(other.act());
            ASSERT_EQ(told.size(), 1u);
            // Either flag will do here, since this loop checks that the refusal is recognised as a
            // link into another user's folder; which flag belongs to which case is checked on
            // placeOf below.
            EXPECT_TRUE(told[0].refused() && (told[0].aside || told[0].inPlace));
        }
        QString trashWhy;
        EXPECT_FALSE(files::moveToTrash(mine, &trashWhy));
        // The trash names the folder the link leads to, where a write names the file in it.
        EXPECT_EQ(trashWhy, QStringLiteral("its folder leads to %1 through a link, %2")
                                .arg(QDir::toNativeSeparators(theirs), c.where));
        EXPECT_FALSE(files::readFile(mine)) << "the other user's bytes are not read as these";
        // A read gives the same reason without the closing clause about writing, so appending the
        // clause must yield the write's text exactly.
        EXPECT_EQ(files::unreadableReason(mine) + QStringLiteral("; nothing is written there"),
                  why);
        const files::Placement where = files::placeOf(mine);
        EXPECT_EQ(where.place, files::Place::LeadsOutside);
        // `aside` belongs to a link within a user's folder and `inPlace` to one standing for a
        // user's folder; comparing both ways shows that the other flag stays unset.
        EXPECT_EQ(where.aside, c.where == subfolder);
        EXPECT_EQ(where.inPlace, c.where == folder);
        EXPECT_EQ(kavritest::folderContent(in(QStringLiteral("4"))), before);
    }
    // The link itself is the program folder's: it goes as a link.
    EXPECT_TRUE(files::removeTree(in(QStringLiteral("5"))));
    // QFileInfo::exists follows links, so false would also fit a link left dangling. The next
    // check shows that the target still exists, hence the link itself is gone.
    EXPECT_FALSE(QFileInfo::exists(in(QStringLiteral("5"))));
    EXPECT_EQ(content(in(QStringLiteral("4/Sketch/00000010.skt"))), "theirs");
}

// A folder link that stays inside the program folder is followed, also
// one whose target climbs out of the folder it stands in and comes back
// down into it.
TEST_F(FileLinks, AFolderLinkThatStaysInsideIsTheUsersOwn) {
    // From programs/3, "../3/Shared" climbs to programs and returns, while
    // "../../programs/3/Shared" climbs above the program folder first. All three end in 3/Shared,
    // and where the way ends is what counts.
    for (const QString& target : {in(QStringLiteral("3/Shared")), QStringLiteral("../3/Shared"),
                                  QStringLiteral("../../programs/3/Shared")}) {
        SCOPED_TRACE(target.toStdString());
        // Takes away the previous target's link; the confinement of that round has already ended
        // with its scope.
        QFile::remove(in(QStringLiteral("3/Near")));
        ASSERT_TRUE(QFile::link(target, in(QStringLiteral("3/Near"))));
        const files::ScopedProgramFolder confined(programs());
        for (const WriteKind& kind : kWrites) {
            SCOPED_TRACE(kind.name);
            // Without this, the file left by the previous kind would satisfy the check below even
            // if this one wrote nothing.
            QFile::remove(in(QStringLiteral("3/Shared/00000010.skt")));
            EXPECT_TRUE(kind.write(in(QStringLiteral("3/Near/00000010.skt")),
                                   in(QStringLiteral("3/Sketch/source.skt"))));
            // Looked up by the real folder's name, to show that the write went through the folder
            // link and did not replace it.
            EXPECT_TRUE(QFileInfo(in(QStringLiteral("3/Shared/00000010.skt"))).isFile());
        }
    }
}

// A program folder that is itself reached through a link (a home folder
// moved to another disk) holds its files inside all the same.
TEST_F(FileLinks, AProgramFolderReachedThroughALinkIsInsideItself) {
    ASSERT_TRUE(QFile::link(programs(), m_dir.filePath(QStringLiteral("alias"))));
    const QString alias = m_dir.filePath(QStringLiteral("alias"));
    // The confinement is named once by the link and once by the real folder, and both spellings
    // are written to each time, so neither side may depend on how the root was given.
    for (const QString& root : {alias, programs()}) {
        SCOPED_TRACE(root.toStdString());
        const files::ScopedProgramFolder confined(root);
        EXPECT_TRUE(files::writeFile(alias + QStringLiteral("/3/Sketch/a.skt"), "a"));
        EXPECT_TRUE(files::writeFile(programs() + QStringLiteral("/3/Sketch/b.skt"), "b"));
        EXPECT_EQ(files::placeOf(alias + QStringLiteral("/3")).place, files::Place::Inside);
    }
}

TEST_F(FileLinks, ThePlaceOfAPathFollowsEveryLinkOnTheWay) {
    // The links planted here differ in what they meet: a folder outside, a missing file outside, a
    // folder inside, the link itself, and a missing folder above the program folder.
    ASSERT_TRUE(QFile::link(m_outside.path(), in(QStringLiteral("3/Away"))));
    ASSERT_TRUE(QFile::link(outside(QStringLiteral("none.mdb")), in(QStringLiteral("3/Gone.mdb"))));
    ASSERT_TRUE(QFile::link(in(QStringLiteral("3/Shared")), in(QStringLiteral("3/Near"))));
    ASSERT_TRUE(QFile::link(in(QStringLiteral("3/Loop")), in(QStringLiteral("3/Loop"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../outside"), in(QStringLiteral("3/Up"))));
    ASSERT_TRUE(QDir(programs()).mkpath(QStringLiteral("4")));
    // Back returns into the same user's folder and is allowed. Across ends in programs/4, another
    // user's folder. Astray would read as programs/3 if its dots were folded as text, but its way
    // passes through "outside", which does not exist in m_dir, and it is expected to lead out.
    for (const auto& [target, link] : {std::pair{"../3/Shared", "3/Back"},
                                       std::pair{"../../programs/4", "3/Across"},
                                       std::pair{"../../outside/../programs/3", "3/Astray"}})
        ASSERT_TRUE(QFile::link(QLatin1String(target), in(QLatin1String(link))));
    // LeadsOutside is for names under the program folder that a link takes away; Elsewhere is for
    // names that are not under it to begin with, such as "programs/../elsewhere.def". A last part
    // that does not exist, as in new.skt, is judged by the folders before it.
    const struct {
        const char* path;
        files::Place place;
    } table[] = {
        {"programs/3/Sketch/source.skt", files::Place::Inside},
        {"programs/3/Sketch/new.skt", files::Place::Inside},
        {"programs/3/Near/new.skt", files::Place::Inside},
        {"programs", files::Place::Inside},
        {"programs/3/Away", files::Place::LeadsOutside},
        {"programs/3/Away/new.skt", files::Place::LeadsOutside},
        {"programs/3/Gone.mdb", files::Place::LeadsOutside},
        {"programs/3/Loop/new.skt", files::Place::LeadsOutside},
        {"programs/3/Up/new.skt", files::Place::LeadsOutside},
        {"programs/3/Back/new.skt", files::Place::Inside},
        {"programs/3/Across/new.skt", files::Place::LeadsOutside},
        {"programs/3/Astray/new.skt", files::Place::LeadsOutside},
        {"programs/../elsewhere.def", files::Place::Elsewhere},
        {"templates/db.def", files::Place::Elsewhere},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.path);
        const QString path = m_dir.filePath(QString::fromLatin1(c.path));
        // With no ScopedProgramFolder alive the answer is Unconfined whatever the links do. Since
        // this runs in each round, it also shows that the previous round's confinement was lifted.
        EXPECT_EQ(files::placeOf(path).place, files::Place::Unconfined);
        const files::ScopedProgramFolder confined(programs());
        EXPECT_EQ(files::placeOf(path).place, c.place);
    }
    const files::ScopedProgramFolder confined(programs());
    // The target is reported although nothing exists there.
    EXPECT_EQ(files::placeOf(in(QStringLiteral("3/Gone.mdb"))).leadsTo,
              outside(QStringLiteral("none.mdb")));
    // The part of the path after the link is carried over to the target, so Away/x leads to x in
    // the outside folder.
    EXPECT_EQ(files::placeOf(in(QStringLiteral("3/Away/x"))).leadsTo, outside(QStringLiteral("x")));
}

// What would take a file from a folder that leads out, or make a folder
// there, does nothing outside: a removal through a link is a removal there.
TEST_F(FileLinks, NothingIsRemovedMovedOrMadeThroughAFolderThatLeadsOut) {
    ASSERT_TRUE(QDir(m_outside.path()).mkdir(QStringLiteral("folder")));
    put(outside(QStringLiteral("folder/inner.skt")), "inner");
    ASSERT_TRUE(QFile::link(m_outside.path(), in(QStringLiteral("3/Away"))));
    // The target does not exist, so a folder made through this link would appear outside under the
    // name "none".
    ASSERT_TRUE(QFile::link(outside(QStringLiteral("none")), in(QStringLiteral("3/Vox"))));
    const files::ScopedProgramFolder confined(programs());
    const QString away = in(QStringLiteral("3/Away/precious.skt"));
    const struct {
        const char* name;
        std::function<bool()> act;
    } cases[] = {
        {"removeFile", [&] { return files::removeFile(away); }},
        {"moveFile from there",
         [&] { return files::moveFile(away, in(QStringLiteral("3/Sketch/taken.skt"))); }},
        {"moveToTrash", [&] { return files::moveToTrash(away); }},
        {"removeTree", [&] { return files::removeTree(in(QStringLiteral("3/Away/folder"))); }},
        {"swapEntries",
         [&] { return files::swapEntries(away, in(QStringLiteral("3/Sketch/source.skt"))); }},
        {"makeFolder in it",
         [&] {
             // As the cases return true for success, a refusal has to be Failed; the FolderExists
             // that would fit an ordinary folder does not pass.
             return files::makeFolder(in(QStringLiteral("3/Away/Memo"))) !=
                    files::MakeFolderResult::Failed;
         }},
        {"makeFolder at a link to a folder outside",
         [&] {
             // A folder does exist where the link leads, yet it is not reported as FolderExists: a
             // caller taking that answer would go on to use a folder outside.
             return files::makeFolder(in(QStringLiteral("3/Away"))) !=
                    files::MakeFolderResult::Failed;
         }},
        {"makeFolder at a link to nothing",
         [&] {
             return files::makeFolder(in(QStringLiteral("3/Vox"))) !=
                    files::MakeFolderResult::Failed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = outsideState();
        std::vector<files::WriteFailure> told;
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told.push_back(f); });
        EXPECT_FALSE(c.act());
        EXPECT_EQ(outsideState(), before);
        // Asked for by name, along with the two folders that must not appear, so that a failure
        // points at the operation that got through.
        EXPECT_EQ(content(outside(QStringLiteral("folder/inner.skt"))), "inner");
        EXPECT_FALSE(QFileInfo::exists(outside(QStringLiteral("none"))));
        EXPECT_FALSE(QFileInfo::exists(outside(QStringLiteral("Memo"))));
        // The refused operations other than the trash are checked through the sink; the trash
        // gives its reason through the pointer, which is checked after the loop.
        if (QByteArray(c.name) != "moveToTrash") {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].refused());
        }
    }
    QString why;
    // Asked again with `why`, since the case in the table calls moveToTrash without it.
    EXPECT_FALSE(files::moveToTrash(away, &why));
    EXPECT_EQ(why, QStringLiteral("its folder leads to %1 through a link, outside the program "
                                  "folder")
                       .arg(QDir::toNativeSeparators(m_outside.path())));
    // The link itself is the program folder's: it goes as a link.
    EXPECT_TRUE(files::removeTree(in(QStringLiteral("3/Away"))));
    // Removing the tree at Away took the link and did not descend into it, so the file behind it
    // is still there.
    EXPECT_EQ(content(outside(QStringLiteral("precious.skt"))), "precious");
}

} // namespace
