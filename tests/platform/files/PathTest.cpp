/*
 * Checks how a path stored with backslashes becomes a real path below a base folder whatever its
 * upper and lower case, and how files are listed by DOS pattern. joinStored is tested on strings
 * alone; the tests of resolve, locate and listFiles build real trees in temporary folders. locate
 * is expected to act as joinStored followed by resolve, so a refusal in the join ends the lookup.
 * The trees hold names that differ only in case, so these tests need a file system that tells such
 * names apart.
 */
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace files = platform::files;

namespace {

// An empty expected is not a refusal: it stands for base itself.
struct JoinCase {
    const char* stored;
    const char* expected; // relative to base; nullptr when refused
};

class FilesJoinStored : public ::testing::TestWithParam<JoinCase> {};

TEST_P(FilesJoinStored, StaysBelowBase) {
    const QString base = QStringLiteral("/data/kavri");
    const JoinCase& c = GetParam();
    const std::optional<QString> joined = files::joinStored(base, QString::fromUtf8(c.stored));
    if (!c.expected) {
        // The message is built only when the expectation fails, that is when joined holds a value,
        // so the dereference never meets an empty optional.
        EXPECT_FALSE(joined.has_value()) << c.stored << " accepted as " << joined->toStdString();
        return;
    }
    ASSERT_TRUE(joined.has_value()) << c.stored;
    // Reads the first character to tell "" from a name: stored "\" wants "/data/kavri" with no
    // trailing slash, stored "3\" wants "/data/kavri/3".
    const QString want =
        *c.expected ? base + QLatin1Char('/') + QString::fromUtf8(c.expected) : base;
    EXPECT_EQ(want.toStdString(), joined->toStdString()) << c.stored;
}

INSTANTIATE_TEST_SUITE_P(
    StoredForms, FilesJoinStored,
    ::testing::Values(
        JoinCase{"3\\", "3"}, JoinCase{"3\\Email\\000003e8.txt", "3/Email/000003e8.txt"},
        JoinCase{"\\Current.mdb", "Current.mdb"}, JoinCase{" 7 \\", "7"}, JoinCase{"7", "7"},
        JoinCase{"", ""}, JoinCase{"\\", ""}, JoinCase{"3\\\\Vox\\", "3/Vox"},
        JoinCase{"3/Sketch/a.skt", "3/Sketch/a.skt"}, JoinCase{"3\\.\\AppDB.mdb", "3/AppDB.mdb"},
        JoinCase{"notes. . ", "notes"}, JoinCase{"/etc/passwd", "etc/passwd"},
        JoinCase{"\\\\server\\share\\x", "server/share/x"}, JoinCase{"..\\x", nullptr},
        JoinCase{"3\\..\\..\\x", nullptr}, JoinCase{"3\\ .. \\x", nullptr}, JoinCase{"..", nullptr},
        JoinCase{"C:\\Kavri\\3\\", nullptr}, JoinCase{"a.txt:stream", nullptr},
        JoinCase{"3\nx", nullptr}));

// A program folder spelled the way different programs of the suite spell it.
class FilesMixedCaseTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Folders come before the files, since opening a QFile for writing makes no missing
        // folder. "Dup" and "DUP" must stay two folders for the exact-spelling rows to mean
        // anything.
        for (const char* folder : {"3", "3/EMail", "3/Sketch", "Dup", "DUP"})
            ASSERT_TRUE(QDir(root()).mkpath(QString::fromUtf8(folder)));
        for (const char* file : {"Profile.mdb", "3/AppDB.mdb", "3/EMail/000003e8.txt",
                                 "3/Sketch/0000ABCD.skt", "3/Sketch/0000abce.SKT"})
            write(QString::fromUtf8(file), "x");
    }

    QString root() const { return m_dir.path(); }
    QString at(const QString& rel) const { return root() + QLatin1Char('/') + rel; }
    // A failed ASSERT leaves only this helper, so SetUp goes on to the next file; googletest still
    // skips the test body after a fatal failure in SetUp.
    void write(const QString& rel, const QByteArray& data) {
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // Deleted with its contents when the fixture goes; each test gets a fixture, and so a tree, of
    // its own.
    QTemporaryDir m_dir;
};

TEST_F(FilesMixedCaseTree, ResolvesEveryComponentWithoutRegardToCase) {
    const struct {
        const char* asked;
        const char* found;
    } table[] = {
        {"3/AppDB.mdb", "3/AppDB.mdb"},
        {"3/appdb.mdb", "3/AppDB.mdb"},
        {"PROFILE.MDB", "Profile.mdb"},
        {"3/email/000003E8.TXT", "3/EMail/000003e8.txt"},
        {"3/Email/000003e8.txt", "3/EMail/000003e8.txt"},
        {"3/sketch/0000abcd.skt", "3/Sketch/0000ABCD.skt"},
        // Missing leaf: the folders keep their real spelling, the name the given one.
        {"3/Email/new.txt", "3/EMail/new.txt"},
        // From the first missing component on, nothing is looked up.
        {"4/EMail/x.txt", "4/EMail/x.txt"},
        // Exact spelling wins; otherwise the lowest in code-point order.
        {"Dup", "Dup"},
        {"DUP", "DUP"},
        {"dup", "DUP"},
    };
    // For "dup" neither folder is exact, and "DUP" wins because U (U+0055) sorts below u (U+0075).
    for (const auto& row : table) {
        const QString got = files::resolve(at(QString::fromUtf8(row.asked)));
        EXPECT_EQ(at(QString::fromUtf8(row.found)).toStdString(), got.toStdString()) << row.asked;
    }
}

TEST_F(FilesMixedCaseTree, LocateJoinsThenResolves) {
    EXPECT_EQ(at(QStringLiteral("3/EMail/000003e8.txt")),
              files::locate(root(), QStringLiteral("3\\Email\\000003E8.TXT")));
    EXPECT_EQ(at(QStringLiteral("3/AppDB.mdb")),
              files::locate(root(), QStringLiteral(" 3 \\appdb.mdb")));
    // The base here is the folder "3", whose parent does hold Profile.mdb: the empty result comes
    // from the refused parent step, not from a missing file.
    EXPECT_FALSE(files::locate(at(QStringLiteral("3")), QStringLiteral("..\\Profile.mdb")));
}

TEST_F(FilesMixedCaseTree, ListsThroughAFolderOfAnotherSpelling) {
    EXPECT_EQ((QStringList{"0000ABCD.skt", "0000abce.SKT"}),
              files::listFiles(at(QStringLiteral("3/sketch")), QStringLiteral("*.skt")));
}

// A folder of a few names, and the same names among thousands (where a
// short name's spellings are looked up one by one instead of the folder
// being listed): each finds the same entries.
TEST(FilesCaselessLookup, FindsTheSameEntryInAFolderOfAFewAndOfThousands) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList held{
        QStringLiteral("0000000A.SKT"),      QStringLiteral("0000000b.Skt"),
        QStringLiteral("0000000B.skt"),
        QStringLiteral("0000000c.\u017Fkt"), // a long s folds to "s"
        QStringLiteral("0000000d.s\u212At"), // so does the Kelvin sign to "k"
        QStringLiteral("ABCDEFABCDEF.SKT"),  // too many spellings to try
        QStringLiteral("\u00C9t\u00E9.txt"),
    };
    for (const char* folder : {"few", "many"}) {
        const QString at = dir.filePath(QString::fromLatin1(folder));
        ASSERT_TRUE(QDir().mkpath(at));
        QStringList names = held;
        if (QLatin1String(folder) == QLatin1String("many")) {
            // Adds filler-00000.skt to filler-02999.skt, none of which equals an asked name in any
            // case.
            for (int i = 0; i < 3000; ++i)
                names.append(QStringLiteral("filler-%1.skt").arg(i, 5, 10, QLatin1Char('0')));
        }
        for (const QString& name : names) {
            QFile f(at + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        }
        // A link that leads nowhere is an entry all the same.
        ASSERT_TRUE(
            QFile::link(at + QStringLiteral("/gone"), at + QStringLiteral("/0000000F.skt")));
    }
    // With s and k having three forms each and other letters two, "0000000a.skt" has 2*3*3*2 = 36
    // spellings, "abcdefabcdef.skt" 8192*9 = 73728. The 0000000f row fails if existence is tested
    // by following links, as QFile::exists does. "0000000a.sk" guards against taking a mere prefix
    // for a match.
    const struct {
        const char* asked;
        const char* found;
    } table[] = {
        {"0000000a.skt", "0000000A.SKT"},
        // The lowest in code-point order of several.
        {"0000000b.skt", "0000000B.skt"},
        {"0000000C.SKT", "0000000c.\u017Fkt"},
        {"0000000D.SKT", "0000000d.s\u212At"},
        {"0000000f.SKT", "0000000F.skt"},
        {"abcdefabcdef.skt", "ABCDEFABCDEF.SKT"},
        {"\u00C9T\u00C9.TXT", "\u00C9t\u00E9.txt"},
        // None: the name stays as asked.
        {"00000010.skt", "00000010.skt"},
        {"0000000a.sk", "0000000a.sk"},
    };
    for (const char* folder : {"few", "many"}) {
        const QString at = dir.filePath(QString::fromLatin1(folder)) + QLatin1Char('/');
        for (const auto& row : table) {
            EXPECT_EQ((at + QString::fromUtf8(row.found)).toStdString(),
                      files::resolve(at + QString::fromUtf8(row.asked)).toStdString())
                << folder << ": " << row.asked;
        }
    }
}

TEST(FilesWildcard, MatchesDosPatternsWithoutRegardToCase) {
    // Each "?" takes exactly one character, so eight of them refuse both four and nine. A final
    // ".*" also accepts a name with no dot, hence "readme" and "sync", but not "syncx". An empty
    // pattern matches nothing here.
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } table[] = {
        {"Game.APP", "*.app", true},
        {"game.app", "*.APP", true},
        {"game.apo", "*.app", false},
        {"db.kvb.kvx", "*.kvb", false},
        {"0000ABCD.skt", "????????.skt", true},
        {"ABCD.skt", "????????.skt", false},
        {"0000ABCDE.skt", "????????.skt", false},
        {"readme", "*.*", true},
        {"a.b.c", "*.*", true},
        {"sync", "sync.*", true},
        {"sync.log", "sync.*", true},
        {"syncx", "sync.*", false},
        {"000003e8.001", "000003E8.*", true},
        {"x", "", false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.matches, files::matchesWildcard(QString::fromUtf8(row.name),
                                                      QString::fromUtf8(row.pattern)))
            << row.name << " against " << row.pattern;
    }
}

TEST(FilesWildcard, ListsMatchingFilesSortedWithoutRegardToCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name :
         {"b.KVB", "A.kvb", "c.kvb.kvx", "a.app", "Zeta.APP", "readme", "B.kvb"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name fits "*.app" must not be listed among the files.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.app")));

    // B.kvb and b.KVB are equal without case, so code-point order decides between them.
    EXPECT_EQ((QStringList{"A.kvb", "B.kvb", "b.KVB"}),
              files::listFiles(dir.path(), QStringLiteral("*.KVB")));
    // Plain code-point order would put "Zeta.APP" first, as Z sorts below a.
    EXPECT_EQ((QStringList{"a.app", "Zeta.APP"}),
              files::listFiles(dir.path(), QStringLiteral("*.app")));
    // All seven files, "readme" included, without the folder.
    EXPECT_EQ(7, files::listFiles(dir.path(), QStringLiteral("*.*"))->size());
    // No match gives an empty list, while a missing folder gives no list at all; callers can tell
    // the two apart.
    EXPECT_EQ(QStringList{}, files::listFiles(dir.path(), QStringLiteral("*.alp")));
    EXPECT_FALSE(files::listFiles(dir.filePath(QStringLiteral("missing")), QStringLiteral("*.*")));
}

} // namespace
