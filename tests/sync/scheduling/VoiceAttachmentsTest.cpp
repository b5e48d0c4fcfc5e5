// Voice attachments of appointments: each sync option against the simulated
// handheld, the sample files beside the rows, the purge of attachments no
// appointment names, and the record's size rule.

#include "SchedulerFixture.h"
#include "platform/files/Files.h"
#include "sync/conduits/RenumberNotes.h"
#include "sync/conduits/ToDo.h"
#include "sync/link/PdaProtocol.h"
#include "tests/platform/voxcodec/CodecSamples.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <map>
#include <set>

namespace scheduletest {
namespace {

class VoiceAttachments : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        if (HasFatalFailure())
            return;
        setSchedulerMarks(0, 0x7FFFFFFF);
    }

    // The cases name their samples; each name stands for a sample of its own
    // that the codec takes (the desktop sends no sample that does not decode).
    QByteArray sampleOf(const QByteArray& label) {
        const QByteArray bytes = voxtest::codecSample(label);
        m_labels[bytes] = label;
        return bytes;
    }
    // The name of a sample made by sampleOf, or the bytes themselves.
    QByteArray labelOf(const QByteArray& bytes) const {
        const auto it = m_labels.find(bytes);
        return it == m_labels.end() ? bytes : it->second;
    }

    void addPdaVoice(quint32 id, const QDateTime& modified, const QByteArray& label) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(modified);
        record.fields = {toSim(sampleOf(label)), sim::Bytes{}, sim::Bytes{1, 0, 0, 0}};
        ASSERT_TRUE(m_handheld.addRecord(kVoiceDb, record));
    }
    // The handheld's attachments: id -> sample name.
    std::map<quint32, QByteArray> pdaVoices() const {
        std::map<quint32, QByteArray> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kVoiceDb);
        for (const sim::SimRecord& r : db->records) {
            const sim::Bytes& f = r.fields.at(0);
            out[r.id] = labelOf(QByteArray(reinterpret_cast<const char*>(f.data()),
                                           static_cast<qsizetype>(f.size())));
        }
        return out;
    }
    void addPcVoice(quint32 id, const QDateTime& modified, const QByteArray& label) {
        addVoiceRow(id, modified);
        ASSERT_TRUE(platform::files::writeFile(samplePath(id), sampleOf(label)));
    }
    // The desktop's attachments: id -> the sample file's name (empty when
    // the file is missing).
    std::map<quint32, QByteArray> pcVoices() const {
        std::map<quint32, QByteArray> out;
        for (const quint32 id : voiceIds())
            out[id] = labelOf(platform::files::readFile(samplePath(id)).value_or(QByteArray()));
        return out;
    }
    // Appointments that name the attachments, so the purge keeps them.
    static void referTo(std::initializer_list<quint32> ids) {
        for (const quint32 id : ids)
            addRow(g_pCurrentDb.get(), 1, QDate(2001, 3, 5),
                   {QTime(9, 0), QTime(10, 0), QStringLiteral("voice"), id, 1, 2, 0, id});
    }
    int sync(VoiceSyncMode mode) {
        return SyncVoiceAttachments(kSchVoiceTable, static_cast<int>(mode));
    }

    std::map<QByteArray, QByteArray> m_labels;
};

TEST_F(VoiceAttachments, TheOverridingSideDecidesAndARestoreKeepsBoth) {
    const struct {
        VoiceSyncMode mode;
        std::map<quint32, QByteArray> pda;
        std::map<quint32, QByteArray> pc;
    } cases[] = {
        // The desktop overrides: the handheld's own go, the desktop's are not sent.
        {VoiceSyncMode::PcOverridesPda, {{0x11, "both"}}, {{0x11, "both"}, {0x12, "pc"}}},
        // The handheld overrides: the desktop's own go, the handheld's come over.
        {VoiceSyncMode::PdaOverridesPc,
         {{0x10, "pda"}, {0x11, "both"}},
         {{0x10, "pda"}, {0x11, "both"}}},
        // A restore keeps both sides' own.
        {VoiceSyncMode::Restore,
         {{0x10, "pda"}, {0x11, "both"}, {0x12, "pc"}},
         {{0x10, "pda"}, {0x11, "both"}, {0x12, "pc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << static_cast<int>(c.mode));
        g_pCurrentDb->execute(QStringLiteral("delete from SchVoice"));
        sim::SimDatabase empty;
        empty.name = kVoiceDb;
        m_handheld.addDatabase(empty);
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        referTo({0x10, 0x11, 0x12});
        addPdaVoice(0x10, at(10), "pda");
        addPdaVoice(0x11, at(-100), "both");
        addPcVoice(0x11, at(-100), "both");
        addPcVoice(0x12, at(-100), "pc");

        EXPECT_EQ(sync(c.mode), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaVoices(), c.pda);
        EXPECT_EQ(pcVoices(), c.pc);
        nextCase();
    }
}

TEST_F(VoiceAttachments, BothWaysFollowsTheDatesOfEachSide) {
    referTo({0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x6FFFFFF0});
    // Only on the handheld.
    addPdaVoice(0x10, at(10), "new on the handheld");
    addPdaVoice(0x11, at(-100), "deleted on the desktop");
    addPdaVoice(0x5FFFFFF0, at(-100), "made by station 2, never seen here");
    // Only on the desktop.
    addPcVoice(0x12, at(2), "changed 2 s after: sent");
    addPcVoice(0x13, at(1), "deleted on the handheld");
    // On both sides.
    addPdaVoice(0x20, at(-100), "pda 20");
    addPcVoice(0x20, at(-100), "pc 20");
    addPdaVoice(0x21, at(10), "pda 21 changed");
    addPcVoice(0x21, at(-100), "pc 21");
    addPdaVoice(0x22, at(-100), "pda 22");
    addPcVoice(0x22, at(10), "pc 22 changed");
    addPdaVoice(0x23, at(10), "pda 23 older");
    addPcVoice(0x23, at(20), "pc 23 newer");
    addPdaVoice(0x24, at(20), "pda 24 newer");
    addPcVoice(0x24, at(10), "pc 24 older");
    addPdaVoice(0x25, at(20), "pda 25 same time");
    addPcVoice(0x25, at(20), "pc 25 same time");
    addPdaVoice(0x26, at(2), "pda 26 two seconds");
    addPcVoice(0x26, at(2), "pc 26 two seconds");
    referTo({0x26, 0x5FFFFFF0});

    ASSERT_EQ(sync(VoiceSyncMode::TwoWay), 0) << m_handheld.formatCommandLog();
    const std::map<quint32, QByteArray> expected = {
        {0x10, "new on the handheld"},
        {0x12, "changed 2 s after: sent"},
        {0x20, "pc 20"}, // unchanged: each side keeps its own
        {0x21, "pda 21 changed"},
        {0x22, "pc 22 changed"},
        {0x23, "pc 23 newer"},
        {0x24, "pda 24 newer"},
        {0x25, "pda 25 same time"},
        {0x26, "pc 26 two seconds"},
        {0x5FFFFFF0, "made by station 2, never seen here"},
    };
    EXPECT_EQ(pcVoices(), expected);
    std::map<quint32, QByteArray> onPda = expected;
    onPda[0x20] = "pda 20";
    onPda[0x26] = "pda 26 two seconds";
    EXPECT_EQ(pdaVoices(), onPda);
    EXPECT_FALSE(QFile::exists(samplePath(0x13)));
    EXPECT_NE(lastDateOf("SchVoice"), kLastSync);
    EXPECT_EQ(lastPdaOf("SchVoice"), 0x26);
}

TEST_F(VoiceAttachments, AMissingSampleFileKeepsTheHandheldsCopy) {
    referTo({0x22});
    addPdaVoice(0x22, at(-100), "the handheld's sample");
    addVoiceRow(0x22, at(10)); // changed on the desktop, but its file is gone
    ASSERT_EQ(sync(VoiceSyncMode::TwoWay), 0);
    EXPECT_EQ(pdaVoices(), (std::map<quint32, QByteArray>{{0x22, "the handheld's sample"}}));
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
}

// A sample file that is empty, cut short or does not decode is not sent,
// neither over the handheld's copy nor as a sample of its own: the handheld
// keeps what it has, and the log names the file and why. The same for the
// appointments' and the to-dos' attachments.
TEST_F(VoiceAttachments, ADamagedSampleFileIsNotSentAndTheHandheldKeepsItsCopy) {
    struct {
        QString table;
        std::string pdaDatabase;
    } const tables[] = {{kSchVoiceTable, kVoiceDb}, {kToDoVoiceTable, "To Do Sound Database"}};
    QByteArray badStep = voxtest::codecSample(7);
    badStep[2] = static_cast<char>(200);
    struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } const damages[] = {
        {"empty", QByteArray(), "empty"},
        {"cut", voxtest::codecSample(7).left(3), "shorter than the smallest sample (3 bytes)"},
        {"text", QByteArray("a text, not a sample"), "the voice sample holds a bad step index"},
        {"bad step", badStep, "the voice sample holds a bad step index"},
    };
    // The session driver names its host for the whole session.
    struct Host {
        explicit Host(SessionHost& host) { g_pSessionHost = &host; }
        ~Host() { g_pSessionHost = nullptr; }
    } const host(dialog());
    for (const auto& t : tables) {
        for (const auto& d : damages) {
            SCOPED_TRACE(t.table.toStdString() + " " + d.name);
            addEmptyPdaDatabase(t.pdaDatabase);
            g_pCurrentDb->execute(QStringLiteral("delete from %1").arg(t.table));
            g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
            g_pCurrentDb->execute(QStringLiteral("delete from ToDo"));
            setMarksOf({t.table}, 0, 0x7FFFFFFF);
            referTo({0x22, 0x23});
            g_pCurrentDb->execute(QStringLiteral("insert into ToDo (RecordID, AlarmStatus, "
                                                 "VoiceID) values (1, 3, 0x22), (2, 3, 0x23)"));
            // 0x22 changed on the desktop over the handheld's copy; 0x23 only
            // on the desktop, new since the last session.
            sim::SimRecord record;
            record.id = 0x22;
            record.date = packed(at(-100));
            record.fields = {toSim(sampleOf("the handheld's sample")), sim::Bytes{},
                             sim::Bytes{1, 0, 0, 0}};
            ASSERT_TRUE(m_handheld.addRecord(t.pdaDatabase, record));
            const QString folder = GetVoiceAttachmentFolder(t.table);
            for (const quint32 id : {0x22u, 0x23u}) {
                g_pCurrentDb->execute(QStringLiteral("insert into %1 (RecordID, ModifyDate, "
                                                     "Category, Filename) values (?, ?, 0, ?)")
                                          .arg(t.table),
                                      {static_cast<qint32>(id), at(10), MakeVoiceFileName(id)});
                ASSERT_TRUE(platform::files::writeFile(folder + MakeVoiceFileName(id), d.bytes));
            }
            dialog().ClearLog();

            ASSERT_EQ(SyncVoiceAttachments(t.table, static_cast<int>(VoiceSyncMode::TwoWay)), 0)
                << m_handheld.formatCommandLog();

            const std::optional<sim::SimDatabase> db = m_handheld.database(t.pdaDatabase);
            ASSERT_TRUE(db);
            ASSERT_EQ(db->records.size(), 1u) << m_handheld.formatCommandLog();
            EXPECT_EQ(db->records[0].id, 0x22u);
            EXPECT_EQ(labelOf(QByteArray(
                          reinterpret_cast<const char*>(db->records[0].fields.at(0).data()),
                          static_cast<qsizetype>(db->records[0].fields.at(0).size()))),
                      "the handheld's sample");
            for (const quint32 id : {0x22u, 0x23u}) {
                const QString line =
                    QStringLiteral("%1 record %2 has no readable sample file; not sent, the "
                                   "handheld keeps its copy: %3: %4")
                        .arg(t.table)
                        .arg(id)
                        .arg(folder + MakeVoiceFileName(id), QString::fromLatin1(d.why));
                EXPECT_TRUE(dialog().LogText().contains(line)) << dialog().LogText().toStdString();
            }
            nextCase();
        }
    }
}

TEST_F(VoiceAttachments, ASampleThatCannotBeWrittenStoresNoRow) {
    referTo({0x1A});
    addPdaVoice(0x1A, at(10), "cannot land");
    // A folder where the sample file should go.
    ASSERT_TRUE(QDir().mkpath(samplePath(0x1A)));
    ASSERT_EQ(sync(VoiceSyncMode::TwoWay), 0);
    EXPECT_TRUE(voiceIds().empty());
    EXPECT_EQ(pdaVoices().size(), 1u) << "still on the handheld";
}

TEST_F(VoiceAttachments, ThePurgeDropsRowsNoAppointmentNamesAndKeepsTheirFiles) {
    addPcVoice(0x10, at(0), "alarm with voice");
    addPcVoice(0x11, at(0), "voice only");
    addPcVoice(0x12, at(0), "named by an alarm without voice");
    addPcVoice(0x13, at(0), "named by nobody");
    addRow(1, QDate(2001, 3, 5), {QTime(9, 0), QTime(10, 0), "a", 1, 1, 2, 0, 0x10});
    addRow(1, QDate(2001, 3, 5), {QTime(9, 0), QTime(10, 0), "b", 2, 3, 0, 0, 0x11});
    addRow(1, QDate(2001, 3, 5), {QTime(9, 0), QTime(10, 0), "c", 3, 2, 2, 0, 0x12});
    PurgeUnreferencedVoice(g_pCurrentDb.get(), kSchedulerTable, kSchVoiceTable);
    EXPECT_EQ(voiceIds(), (std::set<quint32>{0x10, 0x11}));
    EXPECT_TRUE(QFile::exists(samplePath(0x13)));

    // A to-do names its attachment only while its alarm speaks (status 2 or 3).
    const auto toDoVoices = [] {
        std::set<qint64> ids;
        auto rs = g_pCurrentDb->openRecordset(RecordsetType::Snapshot,
                                              QStringLiteral("select RecordID from ToDoVoice"));
        for (; !rs.isEof(); rs.moveNext())
            ids.insert(rs.value(0).toLongLong());
        return ids;
    };
    for (const int id : {5, 6, 7})
        g_pCurrentDb->execute(QStringLiteral("insert into ToDoVoice (RecordID) values (?)"), {id});
    g_pCurrentDb->execute(QStringLiteral("insert into ToDo (RecordID, AlarmStatus, VoiceID) "
                                         "values (1, 3, 5), (2, 1, 6)"));
    PurgeUnreferencedVoice(g_pCurrentDb.get(), QStringLiteral("ToDo"), kToDoVoiceTable);
    EXPECT_EQ(toDoVoices(), (std::set<qint64>{5}));

    // Without a ToDo table the owners of ToDoVoice cannot be read: nothing goes.
    g_pCurrentDb->execute(QStringLiteral("insert into ToDoVoice (RecordID) values (7)"));
    g_pCurrentDb->execute(QStringLiteral("drop table ToDo"));
    PurgeUnreferencedVoice(g_pCurrentDb.get(), QStringLiteral("ToDo"), kToDoVoiceTable);
    EXPECT_EQ(toDoVoices(), (std::set<qint64>{5, 7}));
}

TEST_F(VoiceAttachments, TheRecordCarriesItsReferenceCountAndLargeBodiesAreFlagged) {
    addPcVoice(0x10, at(0), "shared");
    addRow(1, QDate(2001, 3, 5), {QTime(9, 0), QTime(10, 0), "a", 1, 1, 2, 0, 0x10});
    addRow(2, QDate(2001, 3, 6), {QTime(9, 0), QTime(10, 0), "b", 2, 3, 0, 0, 0x10});
    addPcVoice(0x11, at(0), "nobody's");
    PdaCmdBeginWrite();
    EXPECT_EQ(SendVoiceAttachment(g_pCurrentDb.get(), kSchVoiceTable,
                                  *m_handheld.databaseHandle(kVoiceDb), 0x10),
              VoiceSend::Sent);
    EXPECT_EQ(SendVoiceAttachment(g_pCurrentDb.get(), kSchVoiceTable,
                                  *m_handheld.databaseHandle(kVoiceDb), 0x11),
              VoiceSend::Sent);
    const auto records = m_handheld.database(kVoiceDb)->records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields.at(2), (sim::Bytes{2, 0, 0, 0}));
    EXPECT_EQ(records[1].fields.at(2), (sim::Bytes{1, 0, 0, 0}));
    EXPECT_EQ(records[0].fields.at(1), sim::Bytes{});

    // A two-byte length prefix: the body is the sample plus 8 bytes.
    const struct {
        int sample;
        quint32 announced;
        quint8 flags;
    } sizes[] = {{4072, 4080, 0}, {4073, 4096, kPdaFlagLargeVoice}, {100, 108, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.sample);
        const PackedVoice packed = PackVoiceAttachment(1, at(0), 0, QByteArray(s.sample, 'v'), 1u);
        EXPECT_EQ(packed.header.bodyLength, s.announced);
        EXPECT_EQ(packed.header.flags, s.flags);
    }
}

TEST_F(VoiceAttachments, AnEmptyHandheldLeavesTheMarksAndTooManyFail) {
    setSchedulerMarks(7, 0x7FFFFFFF);
    ASSERT_EQ(sync(VoiceSyncMode::TwoWay), 0);
    EXPECT_EQ(lastPdaOf("SchVoice"), 7);
    EXPECT_NE(lastDateOf("SchVoice"), kLastSync);

    nextCase();
    setSchedulerMarks(7, 0x7FFFFFFF);
    sim::SimDatabase crowded;
    crowded.name = kVoiceDb;
    for (quint32 id = 1; id <= 1001; ++id) {
        sim::SimRecord record;
        record.id = id;
        crowded.records.push_back(record);
    }
    m_handheld.addDatabase(crowded);
    EXPECT_EQ(sync(VoiceSyncMode::TwoWay), 1);
    EXPECT_EQ(lastDateOf("SchVoice"), kLastSync);
}

// --- Another entry's recording ------------------------------------------------

// The two attachment tables, with what plays their recordings: a to-do, or an
// appointment of a day.
struct VoiceTable {
    const char* name;
    QString table;
    std::string pdaDatabase;
};
const VoiceTable kVoiceTables[] = {{"to-do", kToDoVoiceTable, "To Do Sound Database"},
                                   {"appointment", kSchVoiceTable, kVoiceDb}};

class VoiceOwners : public VoiceAttachments {
protected:
    void SetUp() override {
        VoiceAttachments::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"To Do List Database", "To Do Sound Database"})
            addEmptyPdaDatabase(name);
        setMarksOf({kToDoVoiceTable, QStringLiteral("ToDo")}, 0, 0x7FFFFFFF);
        m_host = &dialog();
        g_pSessionHost = m_host;
    }
    void TearDown() override {
        g_pSessionHost = nullptr;
        g_bPdaLostStation = 0;
        VoiceAttachments::TearDown();
    }

    static bool toDo(const VoiceTable& t) { return t.table == kToDoVoiceTable; }
    static QString path(const VoiceTable& t, quint32 id) {
        return GetVoiceAttachmentFolder(t.table) + MakeVoiceFileName(id);
    }

    // A recording of the handheld and one of the PC.
    void addPda(const VoiceTable& t, quint32 id, const QDateTime& modified,
                const QByteArray& label) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(modified);
        record.fields = {toSim(sampleOf(label)), sim::Bytes{}};
        if (!toDo(t))
            record.fields.push_back(sim::Bytes{1, 0, 0, 0});
        ASSERT_TRUE(m_handheld.addRecord(t.pdaDatabase, record));
    }
    void addPc(Database* db, const VoiceTable& t, quint32 id, const QByteArray& label) {
        db->execute(QStringLiteral("insert into %1 (RecordID, ModifyDate, Category, Filename) "
                                   "values (?, ?, 0, ?)")
                        .arg(t.table),
                    {static_cast<qint32>(id), at(-100), MakeVoiceFileName(id)});
        ASSERT_TRUE(platform::files::writeFile(path(t, id), sampleOf(label)));
    }
    std::map<quint32, QByteArray> pdaRecordings(const VoiceTable& t) const {
        std::map<quint32, QByteArray> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(t.pdaDatabase);
        for (const sim::SimRecord& r : db->records)
            out[r.id] = labelOf(QByteArray(reinterpret_cast<const char*>(r.fields.at(0).data()),
                                           static_cast<qsizetype>(r.fields.at(0).size())));
        return out;
    }
    // Current.mdb's attachments: id -> what its file holds.
    std::map<quint32, QByteArray> pcRecordings(const VoiceTable& t) const {
        std::map<quint32, QByteArray> out;
        for (const quint32 id : idsIn(g_pCurrentDb.get(), t.table))
            out[id] = labelOf(platform::files::readFile(path(t, id)).value_or(QByteArray()));
        return out;
    }

    // What plays attachment `voice`: on the PC in `db`, and with `onPda` on
    // the handheld too, under `owner`.
    static Appt speaking(quint32 voice) {
        Appt a = appt(9, 10, "speaks", 1500);
        a.alarmType = 1;
        a.alarmTime = 2;
        a.alarmNumber = 1500;
        a.voiceId = voice;
        return a;
    }
    void addOwner(Database* db, const VoiceTable& t, quint32 owner, quint32 voice, bool onPda) {
        if (toDo(t))
            db->execute(QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, "
                                       "Content, Priority, AlarmStatus, VoiceID) values (?, ?, 0, "
                                       "'speaks', 3, 2, ?)"),
                        {static_cast<qint32>(owner), at(-100), static_cast<qint32>(voice)});
        else
            addRow(db, static_cast<qint32>(owner), QDate(2001, 3, 5), speaking(voice), at(-100));
        if (onPda)
            addPdaOwner(t, owner, voice);
    }
    // The same on the handheld alone.
    void addPdaOwner(const VoiceTable& t, quint32 owner, quint32 voice) {
        if (!toDo(t)) {
            addPdaDay(owner, QDate(2001, 3, 5), at(-100), {speaking(voice)});
            return;
        }
        const QVariantMap row{{QStringLiteral("RecordID"), owner},
                              {QStringLiteral("Content"), QStringLiteral("speaks")},
                              {QStringLiteral("Priority"), 3},
                              {QStringLiteral("AlarmStatus"), 2},
                              {QStringLiteral("VoiceID"), voice}};
        sim::SimRecord record;
        record.id = owner;
        record.date = packed(at(-100));
        const std::optional<std::vector<QByteArray>> fields = ToDoFieldsFromRow(row);
        for (const QByteArray& field : *fields)
            record.fields.push_back(toSim(field));
        ASSERT_TRUE(m_handheld.addRecord("To Do List Database", record));
    }
    // The attachment the owner plays, on the PC (in `db`) and on the handheld.
    static qint64 pcPlays(Database* db, const VoiceTable& t, quint32 owner) {
        const auto rows = db->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select VoiceID from %1 where RecordID = ?")
                .arg(toDo(t) ? QStringLiteral("ToDo") : QStringLiteral("Scheduler")),
            {static_cast<qint32>(owner)});
        return rows.isEof() ? -1 : static_cast<quint32>(rows.value(0).toLongLong());
    }
    qint64 pdaPlays(const VoiceTable& t, quint32 owner) const {
        if (!toDo(t)) {
            const std::optional<std::vector<Appt>> day = pdaDay(owner);
            return day && !day->empty() ? day->front().voiceId : -1;
        }
        const std::optional<sim::SimDatabase> db = m_handheld.database("To Do List Database");
        const sim::SimRecord* r = db->find(owner);
        if (r == nullptr || r->fields.size() < 7 || r->fields[6].size() != 4)
            return -1;
        return qFromLittleEndian<quint32>(r->fields[6].data());
    }

    // The PC's file of 0x20 keeps its sound, and the handheld holds the
    // handheld's recording alone, under an id of the PC's own, which this
    // gives.
    quint32 movedToOwnId(const VoiceTable& t) {
        EXPECT_EQ(labelOf(platform::files::readFile(path(t, 0x20)).value_or(QByteArray())),
                  "the PC's");
        const std::map<quint32, QByteArray> onPda = pdaRecordings(t);
        [&] { ASSERT_EQ(onPda.size(), 1u) << m_handheld.formatCommandLog(); }();
        if (onPda.size() != 1)
            return 0;
        const quint32 own = onPda.begin()->first;
        EXPECT_GE(own, 0x60000000u);
        EXPECT_EQ(onPda.begin()->second, "the handheld's");
        return own;
    }

    static void clearRows(Database* db, const VoiceTable& t) {
        for (const QString& table : {t.table, QStringLiteral("Scheduler"), QStringLiteral("ToDo")})
            db->execute(QStringLiteral("delete from %1").arg(table));
    }

    SessionHost* m_host = nullptr;
};

enum class Other { Archived, PlayedByARecycledOwner, LiveOnALostMemory };

// A recording of the handheld under an id whose sample file the PC keeps for
// another entry (one put away with its alarm; one a put-away owner plays,
// whose attachment row the purge took; on a handheld that lost its memory, a
// live one of the PC's) is not written over it: it takes an id of the PC's
// own, and what plays it on the handheld follows on both sides, said.
TEST_F(VoiceOwners, AHandheldRecordingNeverLandsOnAnotherEntrysFile) {
    const struct {
        const char* name;
        Other other;
    } others[] = {{"archived", Other::Archived},
                  {"played by a recycled owner", Other::PlayedByARecycledOwner},
                  {"live, the handheld lost its memory", Other::LiveOnALostMemory}};
    for (const VoiceTable& t : kVoiceTables) {
        for (const auto& o : others) {
            SCOPED_TRACE(std::string(t.name) + ", " + o.name);
            g_bPdaLostStation = o.other == Other::LiveOnALostMemory ? 1 : 0;
            setMarksOf({t.table}, 0, 0x7FFFFFFF);
            Database* keeps = o.other == Other::Archived                 ? g_pArchiveDb.get()
                              : o.other == Other::PlayedByARecycledOwner ? g_pRecycleDb.get()
                                                                         : g_pCurrentDb.get();
            if (o.other == Other::PlayedByARecycledOwner)
                ASSERT_TRUE(platform::files::writeFile(path(t, 0x20), sampleOf("the PC's")));
            else
                addPc(keeps, t, 0x20, "the PC's");
            addOwner(keeps, t, 0x600, 0x20, false);
            addPda(t, 0x20, at(10), "the handheld's");
            addOwner(g_pCurrentDb.get(), t, 0x500, 0x20, true);
            dialog().ClearLog();

            ASSERT_EQ(SyncVoiceAttachments(t.table, static_cast<int>(VoiceSyncMode::TwoWay)), 0)
                << m_handheld.formatCommandLog();

            const quint32 own = movedToOwnId(t);
            if (HasFatalFailure())
                return;
            std::map<quint32, QByteArray> onPc{{own, "the handheld's"}};
            if (o.other == Other::LiveOnALostMemory)
                onPc[0x20] = "the PC's";
            EXPECT_EQ(pcRecordings(t), onPc);
            EXPECT_EQ(pdaPlays(t, 0x500), own);
            EXPECT_EQ(pcPlays(g_pCurrentDb.get(), t, 0x500), own);
            EXPECT_EQ(pcPlays(keeps, t, 0x600), 0x20);
            EXPECT_TRUE(dialog().LogText().contains(
                QStringLiteral("%1 record 32 of the handheld is another recording than the one %2 "
                               "keeps under that id: it is kept as record %3")
                    .arg(t.table, o.other == Other::Archived ? QStringLiteral("Archive.mdb")
                                  : o.other == Other::PlayedByARecycledOwner
                                      ? QStringLiteral("Recycle.mdb")
                                      : QStringLiteral("Current.mdb"))
                    .arg(own)))
                << dialog().LogText().toStdString();
            EXPECT_TRUE(ReadRenumberings(g_pCurrentDb.get(), t.table)->newIdOf.empty());

            for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
                clearRows(db, t);
            for (const std::string& db :
                 {t.pdaDatabase, std::string("To Do List Database"), kDayDb})
                addEmptyPdaDatabase(db);
            QDir(GetVoiceAttachmentFolder(t.table)).removeRecursively();
            QDir().mkpath(GetVoiceAttachmentFolder(t.table));
            nextCase();
        }
    }
}

// The same move cut after every answer of the handheld, then the next
// session's to-dos: the recording stands once on each side under one id of
// the PC's own, the to-do plays that one on both sides, and the PC's file
// keeps its sound.
TEST_F(VoiceOwners, AMoveCutAnywhereIsFinishedByTheNextSession) {
    const VoiceTable& t = kVoiceTables[0];
    const auto arrange = [&] {
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            clearRows(db, t);
        ForgetAllRenumberings(g_pCurrentDb.get());
        WritePendingRecords(QStringLiteral("ToDo"), {});
        for (const std::string& db : {t.pdaDatabase, std::string("To Do List Database")})
            addEmptyPdaDatabase(db);
        QDir(GetVoiceAttachmentFolder(t.table)).removeRecursively();
        QDir().mkpath(GetVoiceAttachmentFolder(t.table));
        setMarksOf({kToDoVoiceTable, QStringLiteral("ToDo")}, 0, 0x7FFFFFFF);
        addPc(g_pArchiveDb.get(), t, 0x20, "the PC's");
        addOwner(g_pArchiveDb.get(), t, 0x600, 0x20, false);
        addPda(t, 0x20, at(10), "the handheld's");
        addOwner(g_pCurrentDb.get(), t, 0x500, 0x20, true);
    };
    arrange();
    expectSilences();
    ASSERT_EQ(SyncToDoTwoWay(dialog()), 0);
    ASSERT_TRUE(m_handheld.waitUntilIdle(std::chrono::seconds(30)));
    const std::size_t answers = m_handheld.commandLog().size();
    ASSERT_GT(answers, 20u);

    for (std::size_t n = 0; n < answers; ++n) {
        SCOPED_TRACE("silent from answer " + std::to_string(n + 1));
        nextCase();
        arrange();
        m_handheld.fallSilentAfter(static_cast<int>(n));
        expectSilences();
        SyncToDoTwoWay(dialog());
        nextCase();
        ASSERT_EQ(SyncToDoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

        const quint32 own = movedToOwnId(t);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(pdaPlays(t, 0x500), own) << m_handheld.formatCommandLog();
        EXPECT_EQ(pcPlays(g_pCurrentDb.get(), t, 0x500), own);
        EXPECT_EQ(pcPlays(g_pArchiveDb.get(), t, 0x600), 0x20);
        const std::map<quint32, QByteArray> onPc = pcRecordings(t);
        EXPECT_EQ(onPc.count(own), 1u);
        EXPECT_EQ(onPc.at(own), "the handheld's");
        EXPECT_TRUE(ReadPendingRecords(QStringLiteral("ToDo")).empty());
    }
}

// Restoring a handheld that kept its recordings under the ids the PC has
// given anew: its copy is not brought back beside the PC's; what plays it on
// the handheld plays the PC's id. Where the PC's could not be sent, the copy
// stays and is still played. A recording of its own, which a record the PC
// took from it plays, comes over.
TEST_F(VoiceOwners, ARestoreDropsTheHandheldsCopyOfARenumberedRecording) {
    for (const VoiceTable& t : kVoiceTables) {
        SCOPED_TRACE(t.name);
        addPc(g_pCurrentDb.get(), t, 0x7FFFFFF0, "the alarm");
        addPda(t, 0x20, at(-100), "the alarm");
        // The PC's owner names the new id; the handheld's copy of it the old.
        addOwner(g_pCurrentDb.get(), t, 0x500, 0x7FFFFFF0, false);
        addPdaOwner(t, 0x500, 0x20);
        // One whose file the PC will not send (it does not decode): the
        // handheld keeps its copy, and its owner plays it.
        const QByteArray damaged("not a sample");
        g_pCurrentDb->execute(QStringLiteral("insert into %1 (RecordID, ModifyDate, Category, "
                                             "Filename) values (?, ?, 0, ?)")
                                  .arg(t.table),
                              {0x7FFFFFE0, at(-100), MakeVoiceFileName(0x7FFFFFE0)});
        ASSERT_TRUE(platform::files::writeFile(path(t, 0x7FFFFFE0), damaged));
        sim::SimRecord copy;
        copy.id = 0x22;
        copy.date = packed(at(-100));
        copy.fields = {toSim(damaged), sim::Bytes{}};
        if (!toDo(t))
            copy.fields.push_back(sim::Bytes{1, 0, 0, 0});
        ASSERT_TRUE(m_handheld.addRecord(t.pdaDatabase, copy));
        addOwner(g_pCurrentDb.get(), t, 0x502, 0x7FFFFFE0, false);
        addPdaOwner(t, 0x502, 0x22);
        addPda(t, 0x21, at(-100), "made since");
        addOwner(g_pCurrentDb.get(), t, 0x501, 0x21, true);

        ASSERT_EQ(SyncVoiceAttachments(t.table, static_cast<int>(VoiceSyncMode::Restore)), 0)
            << m_handheld.formatCommandLog();

        std::map<quint32, QByteArray> expected{{0x21, "made since"}, {0x7FFFFFF0, "the alarm"}};
        EXPECT_EQ(pcRecordings(t),
                  (std::map<quint32, QByteArray>{
                      {0x21, "made since"}, {0x7FFFFFF0, "the alarm"}, {0x7FFFFFE0, damaged}}));
        expected[0x22] = damaged;
        EXPECT_EQ(pdaRecordings(t), expected) << m_handheld.formatCommandLog();
        EXPECT_FALSE(QFile::exists(path(t, 0x20)));
        EXPECT_EQ(pdaPlays(t, 0x500), 0x7FFFFFF0);
        EXPECT_EQ(pdaPlays(t, 0x501), 0x21);
        EXPECT_EQ(pdaPlays(t, 0x502), 0x22);

        for (Database* db : {g_pCurrentDb.get()})
            clearRows(db, t);
        for (const std::string& db : {t.pdaDatabase, std::string("To Do List Database"), kDayDb})
            addEmptyPdaDatabase(db);
        nextCase();
    }
}

// A to-do the handheld deleted takes its attachment row with it, but not a
// recording a put-away to-do still plays.
TEST_F(VoiceOwners, ADeletedAttachmentKeepsAFileAPutAwayOwnerPlays) {
    const VoiceTable& t = kVoiceTables[0];
    addPc(g_pCurrentDb.get(), t, 0x30, "recycled to-do's");
    addOwner(g_pRecycleDb.get(), t, 0x600, 0x30, false);
    addPc(g_pCurrentDb.get(), t, 0x31, "nobody's");
    for (const quint32 id : {0x30u, 0x31u})
        EXPECT_EQ(DeleteVoiceAttachment(g_pCurrentDb.get(), t.table, id), 0);
    EXPECT_TRUE(pcRecordings(t).empty());
    EXPECT_TRUE(QFile::exists(path(t, 0x30)));
    EXPECT_FALSE(QFile::exists(path(t, 0x31)));
}

// A row the database refuses leaves no file of its own behind: the one the
// store made goes to the trash; one that was there before stays.
TEST_F(VoiceOwners, ARefusedRowTakesTheFileItsStoreMadeToTheTrash) {
    const VoiceTable& t = kVoiceTables[0];
    g_pCurrentDb->execute(QStringLiteral("create trigger refuse before insert on ToDoVoice begin "
                                         "select raise(abort, 'refused'); end"));
    ASSERT_TRUE(platform::files::writeFile(path(t, 0x41), sampleOf("there before")));
    for (const quint32 id : {0x40u, 0x41u}) {
        PackedVoice packed = PackVoiceAttachment(id, at(0), 0, sampleOf("stored"), std::nullopt);
        EXPECT_EQ(StoreVoiceAttachment(g_pCurrentDb.get(), t.table, id, packed.header, packed.body),
                  1);
    }
    EXPECT_FALSE(QFile::exists(path(t, 0x40)));
    EXPECT_TRUE(QFile::exists(platform::files::trashFolder() + QStringLiteral("/files/") +
                              MakeVoiceFileName(0x40)));
    EXPECT_TRUE(QFile::exists(path(t, 0x41)));
}

} // namespace
} // namespace scheduletest

SCHEDULER_TEST_MAIN
