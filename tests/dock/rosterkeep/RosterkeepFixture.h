/*
 * Gives each test its own program folder and the helpers to fill and inspect it. SetUp points the
 * data home and the settings root into one temporary directory and copies the profile template in;
 * the helpers build paths from that directory, so they hold only after SetUp has run. Tests add
 * rows and user folders, run the code under test, then read back rows, markers, trashed files and
 * prompter messages. The data home is process-wide, so TearDown puts it back.
 */
#pragma once
// A temporary program folder with an empty Profile.mdb, the settings store and
// the trash inside it, and a scripted prompter.

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/UserRows.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Recordset.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace rosterkeeptest {

using platform::ui::Button;

// With KAVRI_TEST_DATA unset the path becomes "/" plus the name, so the tests need that variable
// set.
inline QString TemplateData(const QString& name) {
    return qEnvironmentVariable("KAVRI_TEST_DATA") + QLatin1Char('/') + name;
}

class RosterkeepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Read before it is overwritten. A null result means the variable was not set, which
        // TearDown tells apart from set but empty.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        QDir(m_dir.path()).mkpath(QStringLiteral("programs"));
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        platform::settings::setRootFolder(m_dir.filePath(QStringLiteral("config")));
        platform::db::copyDatabaseFile(TemplateData(QStringLiteral("profile.def")),
                                       program(QStringLiteral("Profile.mdb")));
    }
    void TearDown() override {
        platform::settings::setRootFolder(QString());
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    QString programFolder() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString program(const QString& name) const { return programFolder() + QLatin1Char('/') + name; }
    // Follows the data home set in SetUp: trashed("1/Current.mdb") is
    // home/Trash/files/1/Current.mdb.
    QString trashed(const QString& name) const {
        return m_dir.filePath(QStringLiteral("home/Trash/files/") + name);
    }

    // A row straight into Profile.mdb (or another profile database).
    qint64 addRow(const QString& userName, const QString& path,
                  const QString& database = QString()) {
        platform::db::Database db = platform::db::openDatabase(
            database.isEmpty() ? program(QStringLiteral("Profile.mdb")) : database);
        rosterkeep::UserRecord row;
        row.userName = userName;
        row.path = path;
        row.details.first = userName;
        // The result serves the tests as the row's key, for backing up or deleting that user.
        return rosterkeep::InsertUserRow(db, row);
    }
    // A user folder as user creation makes it, with a marker in Current.mdb.
    void makeUserFolder(const QString& number, const QString& marker) {
        // Makes the numbered folder along with EMail, so it must come before the database copy. A
        // failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(QDir(programFolder()).mkpath(number + QStringLiteral("/EMail")));
        platform::db::copyDatabaseFile(TemplateData(QStringLiteral("db.def")),
                                       program(number + QStringLiteral("/Current.mdb")));
        platform::db::Database db =
            platform::db::openDatabase(program(number + QStringLiteral("/Current.mdb")));
        db.execute(QStringLiteral("create table Marker (Note text)"));
        db.execute(QStringLiteral("insert into Marker values (?)"), {marker});
        // The note holds the same text as the Marker table, so a test can check plain files and
        // the database separately. It is closed when the QFile goes out of scope.
        QFile note(program(number + QStringLiteral("/EMail/note.txt")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(marker.toUtf8());
    }
    static QString markerIn(const QString& database) {
        platform::db::Database db = platform::db::openDatabase(database);
        return db
            .openRecordset(platform::db::RecordsetType::Snapshot,
                           QStringLiteral("select Note from Marker"))
            .value(0)
            .toString();
    }
    // Opens the database anew on each call, so the rows are those stored at that moment.
    std::vector<rosterkeep::UserRecord> profileRows() {
        platform::db::Database db =
            platform::db::openDatabase(program(QStringLiteral("Profile.mdb")));
        return rosterkeep::ReadUserRows(db);
    }
    static std::optional<QString> lastUser() {
        return platform::settings::readValue(platform::settings::Hive::CurrentUser,
                                             platform::settings::kSharedKey,
                                             QStringLiteral("LastUser"));
    }
    // Texts of the messages shown so far.
    QStringList shown() const {
        // Keeps the order of asked(); tests take back() as the latest message.
        QStringList texts;
        for (const auto& request : m_prompter.asked())
            texts << request.text;
        return texts;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    // Whatever message the prompter passes here fails the test without ending it.
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

} // namespace rosterkeeptest
