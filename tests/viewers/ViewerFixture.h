#pragma once
// A program folder in a temporary directory with Profile.mdb, one user "Ann
// Lee" in folder "1\" whose databases are copies of the generated templates,
// and an Anniversaries document over it that asks a scripted prompter.

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tests/TemplateData.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/common/RecordDoc.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace viewertest {

using kavritest::execOn;
using kavritest::templateFolder;

// The records of the document's list as its query gives them, read on a
// connection of the test's own to the database file.
inline std::vector<qint32> listedOn(const QString& path, viewer::RecordDoc& doc) {
    doc.prepareList();
    platform::db::Database other = platform::db::openDatabase(path);
    std::vector<qint32> ids;
    for (platform::db::Recordset set =
             other.openRecordset(platform::db::RecordsetType::Snapshot, doc.listQueryText());
         !set.isEof(); set.moveNext())
        ids.push_back(static_cast<qint32>(set.value(0).toLongLong()));
    return ids;
}

inline QVariant scalarOn(const QString& path, const QString& sql, const QVariantList& params = {}) {
    platform::db::Database db = platform::db::openDatabase(path);
    const platform::db::Recordset rows =
        db.openRecordset(platform::db::RecordsetType::Snapshot, sql, params);
    return rows.isEof() ? QVariant() : rows.value(0);
}

// The rows a query gives, one line a row with its values between bars: a
// difference between two reads shows row by row.
inline std::string rowsOf(platform::db::Database& db, const QString& sql,
                          const QVariantList& params = {}) {
    QStringList rows;
    for (platform::db::Recordset set =
             db.openRecordset(platform::db::RecordsetType::Snapshot, sql, params);
         !set.isEof(); set.moveNext()) {
        QStringList values;
        for (int c = 0; c < set.fieldCount(); ++c)
            values.append(set.value(c).toString());
        rows.append(values.join(u'|'));
    }
    return rows.join(u'\n').toStdString() + '\n';
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        seed();
    }

    void seed() {
        const QString t = templateFolder() + QLatin1Char('/');
        ASSERT_TRUE(
            platform::files::copyFile(t + QStringLiteral("profile.def"), file("Profile.mdb")))
            << "templates in " << t.toStdString();
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1")));
        ASSERT_TRUE(
            platform::files::copyFile(t + QStringLiteral("AppDB.def"), file("1/AppDB.mdb")));
        ASSERT_TRUE(platform::files::copyFile(t + QStringLiteral("db.def"), file("1/Current.mdb")));
        ASSERT_TRUE(platform::files::copyFile(t + QStringLiteral("db.emp"), file("1/Archive.mdb")));
        execOn(file("Profile.mdb"),
               QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
               {QStringLiteral("Ann Lee"), QStringLiteral("1\\")});
    }

    // The program folder as SetUp left it, for the next case of a table.
    void reseed() {
        ASSERT_TRUE(QDir(root()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root()));
        seed();
    }

public:
    QString root() const { return m_dir.path(); }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // A prompter of a test's own that fails the test on a question it was
    // not told to expect.
    static platform::ui::ScriptedPrompter::FailureHandler failOnSurprise() {
        return [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    }
    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(bytes);
    }
    static QByteArray readBytes(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(none)");
    }

protected:
    // A stored anniversary.
    void addAnniversary(qint32 id, const QString& content, QDate date, bool alarm = false,
                        const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral(
                   "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, "
                   "AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values (?, ?, 0, ?, ?, ?, ?, "
                   "1, ?)"),
               {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), content, QDateTime(date, QTime()),
                QDateTime(date.addDays(-1), QTime()), alarm ? 1 : 0, date.year()});
    }

    void setSetting(const char* subItem, const char* value) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral(
                   "update SystemSetting set SystemValue = ? where SystemSettingItem = 'COUNTRY' "
                   "and SystemSettingSubItem = ?"),
               {QString::fromLatin1(value), QString::fromLatin1(subItem)});
    }

    // The NewPC of the ToDo and ToDoVoice rows (the to-dos' two counters).
    void setToDoCounters(qlonglong toDo, qlonglong voice) {
        for (const auto& [row, value] : {std::pair{"ToDo", toDo}, std::pair{"ToDoVoice", voice}})
            execOn(file("1/AppDB.mdb"),
                   QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
                   {value, QString::fromLatin1(row)});
    }
    qlonglong newPc(const char* row) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
                        {QString::fromLatin1(row)})
            .toLongLong();
    }

    qlonglong bookkeeping(const char* column) const {
        return scalarOn(
                   file("1/AppDB.mdb"),
                   QStringLiteral("select %1 from ApplicationDB where DatabaseName = 'Anniversary'")
                       .arg(QLatin1String(column)))
            .toLongLong();
    }

    // The year the list shows: the tests' anniversaries lie in it, and the
    // list shows them on their own dates.
    static constexpr int kShownYear = 2001;

    // Opens a document for "Ann Lee" showing kShownYear; the test fails when
    // it does not open.
    viewer::RecordDoc& openDoc() {
        m_program.setYear(kShownYear);
        m_doc = std::make_unique<viewer::RecordDoc>(m_program, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }

    QTemporaryDir m_dir;
    CAnniversariesProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    std::unique_ptr<viewer::RecordDoc> m_doc;
};

} // namespace viewertest
