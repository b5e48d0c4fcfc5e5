#pragma once
// A program folder for the maintenance programs' tests: a settings store of
// the test's own, Profile.mdb from the build's template, users added with
// their folders.

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace toolstest {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        platform::settings::setRootFolder(m_dir.filePath(QStringLiteral("store")));
        ASSERT_TRUE(QDir().mkpath(programs()));
        const QString templates = qEnvironmentVariable("KAVRI_TEST_DATA");
        ASSERT_TRUE(platform::files::copyFile(
            (templates.isEmpty() ? kavri::installedDataFolder() : templates) +
                QStringLiteral("/profile.def"),
            programs() + QStringLiteral("/Profile.mdb")));
    }
    void TearDown() override { platform::settings::setRootFolder(QString()); }

    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }

    // A row of UserData with Path "<folder>\" and the folder (with `sub`
    // inside it, when given).
    void addUser(const QString& name, const QString& folder, const QString& sub = QString()) {
        platform::db::Database db =
            platform::db::openDatabase(programs() + QStringLiteral("/Profile.mdb"));
        db.execute(QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
                   {name, folder + QLatin1Char('\\')});
        ASSERT_TRUE(
            QDir(programs()).mkpath(sub.isEmpty() ? folder : folder + QLatin1Char('/') + sub));
    }

    void setValue(const QString& key, const char* name, const QString& value) {
        ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser, key,
                                                   QString::fromLatin1(name), value));
    }

    QTemporaryDir m_dir;
};

} // namespace toolstest
