#pragma once
// A program folder with "Ann Lee" (ViewerFixture) and a Chorebook document
// over it, with helpers to store to-dos and voice rows and to read them back.

#include "../ViewerFixture.h"
#include "viewers/chorebook/ChorebookProgram.h"

#include <QDir>
#include <QFile>

namespace chorebooktest {

using viewertest::execOn;
using viewertest::scalarOn;

// A fixed ModifyDate for stored rows, so a test can tell a row written again from one left alone.
inline const QDateTime kStored(QDate(2020, 1, 1), QTime(8, 0));

class ChorebookTest : public viewertest::ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        setToDoCounters(5000, 0x3FFFFFFF);
    }
    // A stored to-do; `due` invalid stores no due date.
    void addToDo(qint32 id, const QString& content, int alarm = 0, qint32 voice = 0,
                 QDate due = QDate(2001, 3, 10), const char* db = "1/Current.mdb",
                 int completed = 0, int priority = 3) {
        // With an alarm the AlarmDate is a fixed 9 March 2001, 9:00, the day before the default
        // due date; it does not follow another `due`. Without one it is Null.
        execOn(file(db),
               QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Completed, "
                              "AlarmStatus, Priority, Content, ToDoDate, AlarmDate, VoiceID) "
                              "values (?, ?, 0, ?, ?, ?, ?, ?, ?, ?)"),
               {id, kStored, completed, alarm, priority, content,
                due.isValid() ? QVariant(QDateTime(due, QTime())) : QVariant(),
                alarm != 0 ? QVariant(QDateTime(QDate(2001, 3, 9), QTime(9, 0))) : QVariant(),
                voice});
    }
    // Adds the row alone; the file comes from writeSample(), so either can be stored without the
    // other.
    void addVoiceRow(qint32 voice, const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Category, Filename) "
                              "values (?, ?, 0, ?)"),
               {voice, kStored, chorebook::VoiceFileName(voice)});
    }
    // The sample file of a voice id in the user's TodoVox folder.
    QString sample(qint32 voice) const {
        return root() + QStringLiteral("/1/TodoVox/") + chorebook::VoiceFileName(voice);
    }
    // Replaces an existing sample. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    void writeSample(qint32 voice, const QByteArray& bytes) {
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/TodoVox")));
        QFile out(sample(voice));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // A missing sample and an empty one both give an empty array.
    QByteArray readSample(qint32 voice) const {
        QFile in(sample(voice));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Every column of the to-do as text ("(null)" for Null, 0 or 1 for a
    // yes/no); empty without one.
    QVariantMap toDo(qint32 id, const char* db = "1/Current.mdb") const {
        // Opens the file anew on each call, so the values come from the database and not from the
        // document's own state.
        platform::db::Database d = platform::db::openDatabase(file(db));
        const platform::db::Recordset row =
            d.openRecordset(platform::db::RecordsetType::Snapshot,
                            QStringLiteral("select * from ToDo where RecordID = ?"), {id});
        QVariantMap out;
        if (row.isEof())
            return out;
        // Null gets a text of its own because toString() would make it look like an empty string.
        for (int i = 0; i < row.fieldCount(); ++i)
            out.insert(row.fieldName(i), row.value(i).isNull() ? QStringLiteral("(null)")
                                         : row.value(i).typeId() == QMetaType::Bool
                                             ? QString::number(row.value(i).toInt())
                                             : row.value(i).toString());
        return out;
    }
    int voiceRows(qint32 voice, const char* db = "1/Current.mdb") const {
        return scalarOn(file(db),
                        QStringLiteral("select count(*) from ToDoVoice where RecordID = ?"),
                        {voice})
            .toInt();
    }
    // Replaces the document, so a reference from an earlier call is no longer valid. A failed open
    // is reported, but the document is returned all the same.
    viewer::RecordDoc& openBook() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_book, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }

    chorebook::ChorebookProgram m_book;
};

} // namespace chorebooktest
