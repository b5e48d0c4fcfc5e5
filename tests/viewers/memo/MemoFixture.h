/*
 * Sets up user folder 1 on disk and writes rows straight into its databases by SQL, so a test's
 * starting state does not depend on the code it tests. A test stores memos, categories,
 * bookkeeping and picture files, then calls openMemo for a document over them, and reads rows and
 * files back to see what the document did.
 */
#pragma once
// The program folder of ViewerFixture with a Memo document over it: memos,
// categories and picture files as a test needs them.

#include "../ViewerFixture.h"
#include "viewers/common/CategoryEditor.h"
#include "viewers/memo/MemoProgram.h"

#include <QDir>
#include <QFile>

namespace viewertest {

class MemoTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/Memo")));
        // Ids are handed out downwards from here: the first memo added gets 4999, and its picture
        // is named by that id in hex, 00001387.skt.
        setMemoBookkeeping("NewPC", 5000);
    }
    void setMemoBookkeeping(const char* column, qint32 value) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set %1 = ? where DatabaseName = 'Memo'")
                   .arg(QLatin1String(column)),
               {value});
    }
    qlonglong memoBookkeeping(const char* column) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select %1 from ApplicationDB where DatabaseName = 'Memo'")
                            .arg(QLatin1String(column)))
            .toLongLong();
    }
    // Stores the picture's name only; the file comes from writePicture, and without it the row
    // names a picture that is not there.
    void addMemo(qint32 id, const QString& content, int category = 0,
                 const QString& picture = QString(), const char* db = "1/Current.mdb",
                 QDateTime modified = QDateTime(QDate(2001, 3, 3), QTime(14, 5))) {
        execOn(file(db),
               QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Secret, Lock, "
                              "Content, MemoDate, Filename) values (?, ?, ?, 0, 0, ?, ?, ?)"),
               {id, modified, category, content, MemoProgram::memoDate(modified), picture});
    }
    // A category is a row of the same Memo table, with its name in Filename and a record id below
    // zero, which is why memoCount leaves it out.
    void addCategory(int number, const QString& name, const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Filename) "
                              "values (?, ?, ?, ?)"),
               {viewer::categoryRecordId(number), QDateTime(QDate(2001, 1, 1), QTime()), number,
                name});
    }
    // A picture file in the memo folder.
    void writePicture(const QString& name, const QByteArray& bytes) {
        QFile f(pictureFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString pictureFile(const QString& name) const {
        return m_dir.filePath(QStringLiteral("1/Memo/") + name);
    }
    QByteArray pictureBytes(const QString& name) const {
        QFile f(pictureFile(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QVariant memo(qint32 id, const char* column, const char* db = "1/Current.mdb") const {
        return scalarOn(
            file(db),
            QStringLiteral("select %1 from Memo where RecordID = ?").arg(QLatin1String(column)),
            {id});
    }
    int memoCount(const char* db = "1/Current.mdb") const {
        return scalarOn(file(db), QStringLiteral("select count(*) from Memo where RecordID >= 0"))
            .toInt();
    }
    // Rows and bookkeeping the document should find on opening must be stored before this. A
    // second call replaces m_doc, and the reference returned earlier then dangles.
    viewer::RecordDoc& openMemo() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_memo, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }

    MemoProgram m_memo;
};

} // namespace viewertest
