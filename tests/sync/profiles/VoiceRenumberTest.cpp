// Renumbering the handheld-made voice attachments after a handheld reset, over
// the current, archive and recycle databases with their sample files on disk.

#include "sync/profiles/VoiceRenumber.h"

#include "ProfileFixture.h"
#include "sync/profiles/SyncMarks.h"

#include <QFile>
#include <map>

using namespace profiletest;
using platform::db::Database;

namespace {

constexpr qint32 kTop1 = 0x7FFFFFFF;

class VoiceRenumberTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        openUser();
        for (Database* db : databases())
            makeTables(*db);
    }

    static std::vector<Database*> databases() {
        return {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()};
    }

    // The templates may hold some of these tables already.
    static void makeTables(Database& db, bool withOwners = true) {
        for (const char* voice : {"SchVoice", "ToDoVoice"})
            db.execute(QStringLiteral(
                           "create table if not exists %1 (RecordID INTEGER, ModifyDate DATETIME "
                           "TEXT, Category INTEGER, Secret YESNO INTEGER, Lock YESNO "
                           "INTEGER, Filename TEXT)")
                           .arg(QLatin1String(voice)));
        if (!withOwners)
            return;
        for (const char* owner : {"Scheduler", "ToDo"})
            db.execute(QStringLiteral(
                           "create table if not exists %1 (RecordID INTEGER, ModifyDate DATETIME "
                           "TEXT, Category INTEGER, Secret YESNO INTEGER, Lock YESNO "
                           "INTEGER, VoiceID INTEGER)")
                           .arg(QLatin1String(owner)));
    }

    // A voice row, its owner row and its sample file holding `content`.
    void addVoice(Database& db, quint32 id, const QByteArray& content,
                  const QString& table = QStringLiteral("SchVoice"),
                  const QString& owner = QStringLiteral("Scheduler"),
                  const QString& folder = QStringLiteral("SchVox")) {
        db.execute(QStringLiteral("insert into %1 (RecordID, Filename) values (?, ?)").arg(table),
                   {static_cast<qint32>(id), MakeVoiceFileName(id)});
        db.execute(QStringLiteral("insert into %1 (RecordID, VoiceID) values (?, ?)").arg(owner),
                   {static_cast<qint32>(id + 100000), static_cast<qint32>(id)});
        if (!content.isEmpty())
            writeSample(folder, MakeVoiceFileName(id), content);
    }

    void writeSample(const QString& folder, const QString& name, const QByteArray& content) {
        QFile file(userFile(folder + QLatin1Char('/') + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray sample(quint32 id, const QString& folder = QStringLiteral("SchVox")) {
        QFile file(userFile(folder + QLatin1Char('/') + MakeVoiceFileName(id)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Voice id -> (Filename, owner VoiceID) of one database.
    std::map<qint64, std::pair<QString, qint64>>
    voiceRows(Database& db, const QString& table = QStringLiteral("SchVoice"),
              const QString& owner = QStringLiteral("Scheduler")) {
        std::map<qint64, std::pair<QString, qint64>> rows;
        platform::db::Recordset voices = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select v.RecordID, v.Filename, o.VoiceID from %1 v left join %2 o on "
                           "o.VoiceID = v.RecordID")
                .arg(table, owner));
        for (; !voices.isEof(); voices.moveNext())
            rows[voices.value(0).toLongLong()] = {voices.value(1).toString(),
                                                  voices.value(2).toLongLong()};
        return rows;
    }

    std::pair<qint64, qint64> pcMarks(const QString& table) {
        qint32 lastPda = -1, lastPc = -1, newPc = -1;
        ReadSyncMarks(table, &lastPda, &lastPc, &newPc);
        EXPECT_EQ(lastPda, 0);
        return {lastPc, newPc};
    }

    void setNewPc(const QString& table, qint32 newPc) {
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set NewPC = ?, LastPDA = 9 where "
                                         "DatabaseName = ?"),
                          {newPc, table});
    }

    static std::pair<QString, qint64> row(quint32 id) {
        return {MakeVoiceFileName(id), static_cast<qint64>(static_cast<qint32>(id))};
    }
};

TEST(MakeVoiceFileName, EightLowerCaseHexDigits) {
    EXPECT_EQ(MakeVoiceFileName(0x7FFFFFFE), QStringLiteral("7ffffffe.alp"));
    EXPECT_EQ(MakeVoiceFileName(5), QStringLiteral("00000005.alp"));
    EXPECT_EQ(MakeVoiceFileName(0x80000001), QStringLiteral("80000001.alp"));
}

TEST_F(VoiceRenumberTest, ThreeDatabasesGetDisjointIdsAndTheirFilesFollow) {
    setNewPc(QStringLiteral("SchVoice"), 0x7FFFFFF0);
    addVoice(*g_pCurrentDb, 9, "current nine");
    addVoice(*g_pCurrentDb, 5, "current five");
    addVoice(*g_pCurrentDb, 0x7FFFFFF5, "made on the PC");
    addVoice(*g_pArchiveDb, 5, {}); // its sample file is missing
    addVoice(*g_pRecycleDb, 7, "recycled seven");

    RenumberVoiceTables(QStringLiteral("SchVoice"));

    // The lowest old id gets the highest new id; the PC-made row stays.
    using Rows = std::map<qint64, std::pair<QString, qint64>>;
    EXPECT_EQ(voiceRows(*g_pCurrentDb), (Rows{{0x7FFFFFEF, row(0x7FFFFFEF)},
                                              {0x7FFFFFEE, row(0x7FFFFFEE)},
                                              {0x7FFFFFF5, row(0x7FFFFFF5)}}));
    EXPECT_EQ(voiceRows(*g_pArchiveDb), (Rows{{0x7FFFFFED, row(0x7FFFFFED)}}));
    EXPECT_EQ(voiceRows(*g_pRecycleDb), (Rows{{0x7FFFFFEC, row(0x7FFFFFEC)}}));
    EXPECT_EQ(sample(0x7FFFFFEF), "current five");
    EXPECT_EQ(sample(0x7FFFFFEE), "current nine");
    EXPECT_EQ(sample(0x7FFFFFF5), "made on the PC");
    EXPECT_EQ(sample(0x7FFFFFEC), "recycled seven");
    for (const quint32 old : {5u, 7u, 9u})
        EXPECT_FALSE(QFile::exists(userFile(QStringLiteral("SchVox/") + MakeVoiceFileName(old))));
    EXPECT_EQ(pcMarks(QStringLiteral("SchVoice")), (std::pair<qint64, qint64>{kTop1, 0x7FFFFFEC}));
    // The to-do table was not touched.
    EXPECT_EQ(pcMarks(QStringLiteral("ToDoVoice")).second, kTop1);
}

// An id already held on disk or by a row elsewhere is stepped over: the old
// renumbering deleted whatever file stood at the new name.
TEST_F(VoiceRenumberTest, CollisionsAreSteppedOverAndNoFileIsLost) {
    setNewPc(QStringLiteral("SchVoice"), 0x7FFFFFF0);
    // A sample that no row names any more, under the id NewPC hands out next,
    // spelled in upper case, and an archived PC-made row below NewPC.
    writeSample(QStringLiteral("SchVox"), QStringLiteral("7FFFFFEF.ALP"), "orphan sample");
    addVoice(*g_pArchiveDb, 0x7FFFFFEE, "archived PC row");
    addVoice(*g_pCurrentDb, 5, "current five");
    addVoice(*g_pCurrentDb, 6, "current six");

    RenumberVoiceTables(QStringLiteral("SchVoice"));

    using Rows = std::map<qint64, std::pair<QString, qint64>>;
    EXPECT_EQ(voiceRows(*g_pCurrentDb),
              (Rows{{0x7FFFFFED, row(0x7FFFFFED)}, {0x7FFFFFEC, row(0x7FFFFFEC)}}));
    EXPECT_EQ(voiceRows(*g_pArchiveDb), (Rows{{0x7FFFFFEE, row(0x7FFFFFEE)}}));
    EXPECT_EQ(sample(0x7FFFFFED), "current five");
    EXPECT_EQ(sample(0x7FFFFFEC), "current six");
    EXPECT_EQ(sample(0x7FFFFFEE), "archived PC row");
    QFile orphan(userFile(QStringLiteral("SchVox/7FFFFFEF.ALP")));
    ASSERT_TRUE(orphan.open(QIODevice::ReadOnly));
    EXPECT_EQ(orphan.readAll(), "orphan sample");
    EXPECT_EQ(pcMarks(QStringLiteral("SchVoice")).second, 0x7FFFFFEC);
}

// When the database refuses a row, its file goes back to its old name and the
// rows after it are left alone; the marks are still stored.
TEST_F(VoiceRenumberTest, ARefusedUpdateRenamesTheFileBack) {
    // The recycle database has no owner table, so the row's change fails as a whole.
    g_pRecycleDb->execute(QStringLiteral("drop table Scheduler"));
    g_pRecycleDb->execute(
        QStringLiteral("insert into SchVoice (RecordID, Filename) values (5, '00000005.alp')"));
    g_pRecycleDb->execute(
        QStringLiteral("insert into SchVoice (RecordID, Filename) values (6, '00000006.alp')"));
    writeSample(QStringLiteral("SchVox"), MakeVoiceFileName(5), "five");
    writeSample(QStringLiteral("SchVox"), MakeVoiceFileName(6), "six");

    RenumberVoiceRecords(QStringLiteral("SchVoice"), QStringLiteral("SchVox"),
                         QStringLiteral("Scheduler"), g_pRecycleDb.get());

    const platform::db::Recordset rows = g_pRecycleDb->openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("select count(*) from SchVoice where RecordID in (5, 6)"));
    EXPECT_EQ(rows.value(0).toLongLong(), 2);
    EXPECT_EQ(sample(5), "five");
    EXPECT_EQ(sample(6), "six");
    EXPECT_FALSE(
        QFile::exists(userFile(QStringLiteral("SchVox/") + MakeVoiceFileName(0x7FFFFFFE))));
    EXPECT_EQ(pcMarks(QStringLiteral("SchVoice")), (std::pair<qint64, qint64>{kTop1, kTop1}));
}

TEST_F(VoiceRenumberTest, ToDoVoiceUsesItsOwnFolderAndOwners) {
    g_nStation = 2;
    setNewPc(QStringLiteral("ToDoVoice"), 0x5FFFFFFF);
    addVoice(*g_pCurrentDb, 12, "to-do twelve", QStringLiteral("ToDoVoice"), QStringLiteral("ToDo"),
             QStringLiteral("ToDoVox"));

    RenumberVoiceTables(QStringLiteral("ToDoVoice"));

    using Rows = std::map<qint64, std::pair<QString, qint64>>;
    EXPECT_EQ(voiceRows(*g_pCurrentDb, QStringLiteral("ToDoVoice"), QStringLiteral("ToDo")),
              (Rows{{0x5FFFFFFE, row(0x5FFFFFFE)}}));
    EXPECT_EQ(sample(0x5FFFFFFE, QStringLiteral("ToDoVox")), "to-do twelve");
    EXPECT_EQ(pcMarks(QStringLiteral("ToDoVoice")),
              (std::pair<qint64, qint64>{0x5FFFFFFF, 0x5FFFFFFE}));
}

// A repeating appointment plays its attachment as a day's does: it follows
// the new id too, in every file that has repeats.
TEST_F(VoiceRenumberTest, RepeatsFollowTheirAttachment) {
    setNewPc(QStringLiteral("SchVoice"), 0x7FFFFFF0);
    g_pCurrentDb->execute(QStringLiteral("create table if not exists SchRepeat (RecordID INTEGER, "
                                         "VoiceID INTEGER)"));
    g_pCurrentDb->execute(
        QStringLiteral("insert into SchRepeat (RecordID, VoiceID) values (40, 5), "
                       "(41, 6)"));
    addVoice(*g_pCurrentDb, 5, "current five");
    addVoice(*g_pArchiveDb, 6, "archived six");

    RenumberVoiceTables(QStringLiteral("SchVoice"));

    std::map<qint64, qint64> repeats;
    for (platform::db::Recordset rows =
             g_pCurrentDb->openRecordset(platform::db::RecordsetType::Snapshot,
                                         QStringLiteral("select RecordID, VoiceID from SchRepeat"));
         !rows.isEof(); rows.moveNext())
        repeats[rows.value(0).toLongLong()] = rows.value(1).toLongLong();
    // Current.mdb's repeat follows Current.mdb's attachment; the one that
    // named the id Archive.mdb holds is not Archive.mdb's.
    EXPECT_EQ(repeats, (std::map<qint64, qint64>{{40, 0x7FFFFFEF}, {41, 6}}));
    EXPECT_EQ(sample(0x7FFFFFEF), "current five");
    EXPECT_EQ(sample(0x7FFFFFEE), "archived six");
}

// An id taken for a recording that would otherwise land on another's file:
// the next below NewPC that no row of the three databases and no file holds.
TEST_F(VoiceRenumberTest, AFreshAttachmentIdStepsPastRowsAndFiles) {
    setNewPc(QStringLiteral("ToDoVoice"), 0x7FFFFFF0);
    addVoice(*g_pArchiveDb, 0x7FFFFFEF, "archived", QStringLiteral("ToDoVoice"),
             QStringLiteral("ToDo"), QStringLiteral("ToDoVox"));
    writeSample(QStringLiteral("ToDoVox"), MakeVoiceFileName(0x7FFFFFEE), "a file nobody names");

    EXPECT_EQ(TakeVoiceAttachmentId(QStringLiteral("ToDoVoice")), 0x7FFFFFEDu);
    EXPECT_EQ(TakeVoiceAttachmentId(QStringLiteral("ToDoVoice")), 0x7FFFFFECu);
    qint32 newPc = 0;
    ReadSyncMarks(QStringLiteral("ToDoVoice"), nullptr, nullptr, &newPc);
    EXPECT_EQ(newPc, 0x7FFFFFEC);
}

TEST_F(VoiceRenumberTest, OnlyPcMadeRowsStillResetTheMarks) {
    setNewPc(QStringLiteral("SchVoice"), 0x7FFFFFF0);
    g_pAppDb->execute(
        QStringLiteral("update ApplicationDB set LastPC = 5 where DatabaseName = 'SchVoice'"));
    addVoice(*g_pCurrentDb, 0x7FFFFFF5, "made on the PC");

    RenumberVoiceTables(QStringLiteral("SchVoice"));

    using Rows = std::map<qint64, std::pair<QString, qint64>>;
    EXPECT_EQ(voiceRows(*g_pCurrentDb), (Rows{{0x7FFFFFF5, row(0x7FFFFFF5)}}));
    EXPECT_EQ(pcMarks(QStringLiteral("SchVoice")), (std::pair<qint64, qint64>{kTop1, 0x7FFFFFF0}));
}

} // namespace
