// Where programs look for the installed data.

#include "data/InstalledData.h"

#include "tests/data/RawDb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavri {
namespace {

// Checks the choice of data folder at two levels: detail::chooseDataFolder gets its candidates as
// arguments, while installedDataFolder runs against the real KAVRI_DATA_DIR. That variable belongs
// to the whole process, so the tests that change it save it, make one call and put it back before
// their first expectation; a failure then leaves later tests undisturbed.
TEST(InstalledData, ChoosesEnvironmentThenBuildTreeThenInstallation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = QDir(dir.path()).canonicalPath();
    const QString missing = existing + QStringLiteral("/gone");
    const QString app = QStringLiteral("/opt/kavri/bin");
    const QString installed = QStringLiteral("/opt/kavri/share/kavri");

    struct Case {
        const char* what;
        QString environment;
        QString build;
        QString expected;
    };
    // The environment value is taken without asking whether the folder exists; the build folder
    // counts only while it does. The fallback is worked out from the program's folder,
    // /opt/kavri/bin giving /opt/kavri/share/kavri, and neither has to exist here.
    const std::vector<Case> cases = {
        {"environment wins, even over an existing build folder", missing, existing, missing},
        {"build folder while it exists", QString(), existing, existing},
        {"deleted build folder falls back to the installation", QString(), missing, installed},
        {"no build folder compiled in", QString(), QString(), installed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::chooseDataFolder(c.environment, c.build, app), c.expected) << c.what;
}

TEST(InstalledData, RelativeEnvironmentValueBecomesAbsolute) {
    const QString chosen =
        detail::chooseDataFolder(QStringLiteral("some/data"), QString(), QStringLiteral("/x"));
    EXPECT_TRUE(QFileInfo(chosen).isAbsolute());
    // The base is the current directory, not the program's folder: run from /w, the result is
    // /w/some/data and not /x/some/data.
    EXPECT_EQ(chosen, QDir::cleanPath(QDir::currentPath() + QStringLiteral("/some/data")));
}

// Without an override the programs of this build find what this build
// generated, which is where the tests find it too.
TEST(InstalledData, FindsThisBuildsTemplates) {
    // A null array means the variable was unset, which differs from set but empty.
    const QByteArray saved = qgetenv("KAVRI_DATA_DIR");
    qunsetenv("KAVRI_DATA_DIR");
    const QString folder = installedDataFolder();
    if (!saved.isNull())
        qputenv("KAVRI_DATA_DIR", saved);

    // canonicalFilePath is empty for a missing path, so two missing folders would compare equal;
    // the AppDB.def check below rules that out.
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(),
              QFileInfo(test::templateFolder()).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/AppDB.def")));
}

TEST(InstalledData, EnvironmentOverrides) {
    const QByteArray saved = qgetenv("KAVRI_DATA_DIR");
    qputenv("KAVRI_DATA_DIR", "/srv/kavri-data");
    const QString folder = installedDataFolder();
    if (saved.isNull())
        qunsetenv("KAVRI_DATA_DIR");
    else
        qputenv("KAVRI_DATA_DIR", saved);
    EXPECT_EQ(folder, QStringLiteral("/srv/kavri-data"));
}

} // namespace
} // namespace kavri
