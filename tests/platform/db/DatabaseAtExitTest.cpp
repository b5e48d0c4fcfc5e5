// A program may hold a database in a global (Pivane holds its user's that
// way) and leave it open to the end: it is closed as the program ends, after
// the layer's own tables, made at its first open, are gone. The engine reads
// the file system the database was opened on as it closes it (it deletes the
// log through it), so that file system lasts as long as any database opened
// on it. The engine is not built with the sanitizers, so its read of freed
// memory would go unseen: the global asks the engine, before it closes its
// database, whether it still has that file system.

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>

using namespace platform::db;
namespace files = platform::files;

namespace {

// The layer's file system in the engine's list; null when there is none.
const sqlite3_vfs* layersFileSystem() {
    for (const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs; vfs = vfs->pNext) {
        if (std::strncmp(vfs->zName, "kavri-held-folder-", 18) == 0)
            return vfs;
    }
    return nullptr;
}

bool engineHas(const sqlite3_vfs* wanted) {
    for (const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs; vfs = vfs->pNext) {
        if (vfs == wanted)
            return true;
    }
    return false;
}

// Set up as the program starts, so gone after whatever the layer makes.
struct HeldToTheEnd {
    std::unique_ptr<files::ScopedProgramFolder> programFolder;
    std::optional<Database> db;
    const sqlite3_vfs* openedOn = nullptr;
    ~HeldToTheEnd() {
        if (db && !engineHas(openedOn)) {
            std::fputs("the database's file system went before the database\n", stderr);
            std::_Exit(3);
        }
    }
} g_held;

struct AtExitCase {
    const char* name;
    bool belowProgramFolder; // opened by the walk below a held folder, or by its path
};

class DatabaseAtExit : public ::testing::TestWithParam<AtExitCase> {};

TEST_P(DatabaseAtExit, AGlobalDatabaseLeftOpenClosesWholeAsTheProgramEnds) {
    test::TempFolder folder;
    const QString programs = folder.file(QStringLiteral("programs"));
    ASSERT_TRUE(QDir().mkpath(programs + QStringLiteral("/1")));
    const QString path = GetParam().belowProgramFolder ? programs + QStringLiteral("/1/Current.mdb")
                                                       : folder.file(QStringLiteral("Current.mdb"));
    // The program that ends is this one forked.
    EXPECT_EXIT(
        {
            if (GetParam().belowProgramFolder)
                g_held.programFolder = std::make_unique<files::ScopedProgramFolder>(programs);
            g_held.db = test::databaseWith(
                path, {test::kItemTable,
                       QStringLiteral("insert into Item (RecordID, Name) values (1, 'kept')")});
            g_held.openedOn = layersFileSystem();
            std::exit(g_held.openedOn ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    // Its close folded the log back into the file.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    std::optional<files::ScopedProgramFolder> confined;
    if (GetParam().belowProgramFolder)
        confined.emplace(programs);
    Database db = openDatabase(path);
    EXPECT_EQ(test::rowsOf(db, QStringLiteral("select Name from Item")), QStringLiteral("kept"));
}

const AtExitCase kAtExitCases[] = {
    {"BelowTheProgramFolder", true},
    {"ByItsPath", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseAtExit, ::testing::ValuesIn(kAtExitCases),
                         [](const ::testing::TestParamInfo<AtExitCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
