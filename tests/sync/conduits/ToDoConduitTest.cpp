// The to-do conduit's mode routines against the simulated handheld: both
// ways with every rule and its date boundaries, each side overriding the
// other, early and later failures, the other station's records, category
// records and the archive pass.

#include "ConduitFixture.h"
#include "sync/conduits/ToDo.h"

#include <QApplication>
#include <map>

namespace conduittest {
namespace {

const std::string kToDoDb = "To Do List Database";
const std::string kToDoVoiceDb = "To Do Sound Database";
constexpr quint32 kCategory3 = 0x80000003;

// Category records share the to-do database and are told apart by id alone. The range ends at
// 0x800000FE inclusive, so 0x800000FF is not a category.
bool isCategory(quint32 id) {
    return id >= 0x80000000u && id <= 0x800000FEu;
}

QString textOf(const sim::Bytes& f) {
    return TextFromPda(
        QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size())));
}

// Zero-padded to eight digits so that a search for one id cannot match part of a longer one: 600
// gives 0x00000258. The result takes ten characters and a terminator, which fits the buffer of 16.
std::string idArgument(quint32 id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

class ToDoTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the handheld is used.
        if (HasFatalFailure())
            return;
        for (const std::string& name : {kToDoDb, kToDoVoiceDb}) {
            if (name == kToDoVoiceDb && !withSoundDatabase())
                continue;
            addEmptyPdaDatabase(name);
        }
    }

    // Asked from SetUp, not from a constructor, so a derived fixture's override takes effect and
    // can leave the sound database out.
    virtual bool withSoundDatabase() const { return true; }

    // Adds one handheld record. The assertion is fatal only to this helper: if adding fails, the
    // test is marked failed but its body carries on.
    void addPda(quint32 id, const QDateTime& date, const QString& content, quint8 flags = 0) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.flags = flags;
        if (isCategory(id)) {
            // A category has its name as its only field, at index 0.
            record.fields = {toSim(TextToPda(content))};
        } else {
            // A to-do has seven fields with the text at index 3, the position pdaToDos() reads
            // back. The other values are the same for each record, because the tests tell records
            // apart by id, date and text.
            record.fields = {{0},
                             {0},
                             {3},
                             toSim(TextToPda(content)),
                             toSim(TextToPda(u"0")),
                             toSim(TextToPda(u"0")),
                             {0, 0, 0, 0}};
        }
        ASSERT_TRUE(m_handheld.addRecord(kToDoDb, record));
    }

    // id -> the text (a category's name), as the handheld holds them.
    std::map<quint32, QString> pdaToDos() const {
        std::map<quint32, QString> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kToDoDb);
        // A missing database or a record with too few fields throws here, so it cannot pass for an
        // empty result.
        for (const sim::SimRecord& r : db.value().records)
            out[r.id] = textOf(r.fields.at(isCategory(r.id) ? 0 : 3));
        return out;
    }

    // Takes the database as a parameter; the overload below fills in the current one. Category and
    // Priority are fixed, since only RecordID and Content are compared.
    static void addRow(Database* db, quint32 id, const QDateTime& date, const QString& content) {
        db->execute(QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                   "Priority) values (?, ?, 3, ?, 2)"),
                    {static_cast<qint32>(id), date, content});
    }
    void addRow(quint32 id, const QDateTime& date, const QString& content) {
        addRow(g_pCurrentDb.get(), id, date, content);
    }
    // Works on whichever database is passed, so current, recycled and archived rows are compared
    // in the same form. Two rows with one id would collapse into a single entry, the later one
    // read.
    static std::map<quint32, QString> rows(Database* db) {
        std::map<quint32, QString> out;
        auto rs = db->openRecordset(RecordsetType::Snapshot,
                                    QStringLiteral("select RecordID, Content from ToDo"));
        for (; !rs.isEof(); rs.moveNext())
            out[static_cast<quint32>(rs.value(0).toLongLong())] = rs.value(1).toString();
        return out;
    }

    static void setToDoMarks(quint32 lastPda, quint32 lastPc) {
        setMarksOf({QStringLiteral("ToDo")}, lastPda, lastPc);
    }
    static qint64 lastPdaMark() {
        return g_pAppDb
            ->openRecordset(RecordsetType::Snapshot,
                            QStringLiteral("select LastPDA from ApplicationDB where "
                                           "DatabaseName = 'ToDo'"))
            .value(0)
            .toLongLong();
    }
    static QDateTime lastDateOf(const char* row) {
        return g_pAppDb
            ->openRecordset(RecordsetType::Snapshot,
                            QStringLiteral("select LastDate from ApplicationDB where "
                                           "DatabaseName = ?"),
                            {QString::fromLatin1(row)})
            .value(0)
            .toDateTime();
    }

    // Counts the requests of one command that mention the id anywhere in their arguments; a
    // request counts once however often the id occurs in it.
    std::size_t commandsFor(const std::string& name, quint32 id) const {
        std::size_t n = 0;
        for (const std::string& arguments : requestsNamed(name))
            n += arguments.find(idArgument(id)) != std::string::npos ? 1 : 0;
        return n;
    }
};

// --- Both ways --------------------------------------------------------------

TEST_F(ToDoTest, BothWaysEachRecordGoesWhereItsDatesSay) {
    // The new ids sit one step past each mark: 1001 is just above 1000 and 0x7FFFFEFF just below
    // 0x7FFFFF00. Both count as new although their dates lie before LastDate, whereas 300 to 501
    // are ids already known from an earlier sync.
    setToDoMarks(1000, 0x7FFFFF00);
    // Handheld only.
    addPda(1001, at(-100), "new on the handheld");
    addPda(500, at(-100), "deleted on the PC");
    // A change outweighs the deletion on the other side, so this record returns to the desktop
    // while 500 is deleted. Two seconds are enough here, though they are not for 601, which exists
    // on both sides.
    addPda(501, at(2), "deleted on the PC, changed on the handheld");
    // Desktop only.
    addRow(0x7FFFFEFF, at(-100), "new on the PC");
    // Two seconds do not count as a change on the desktop, so the handheld's deletion is followed
    // and the row goes to Recycle. At three seconds, record 300 is written back to the handheld
    // instead.
    addRow(400, at(2), "deleted on the handheld");
    addRow(300, at(3), "deleted on the handheld, changed on the PC");
    // Both sides: the desktop changes at 3 s after LastDate, not at 2 s; the
    // handheld (two-second steps) at 4 s, not at 2 s.
    addPda(600, at(4), "pda 600");
    addRow(600, at(-100), "pc 600");
    addPda(601, at(2), "pda 601");
    addRow(601, at(-100), "pc 601");
    addPda(700, at(-100), "pda 700");
    addRow(700, at(3), "pc 700");
    addPda(701, at(-100), "pda 701");
    addRow(701, at(2), "pc 701");
    // When both sides changed, the later date wins: 20 against 10 keeps the handheld's text for
    // 800, and 850 is the mirror case.
    addPda(800, at(20), "pda 800");
    addRow(800, at(10), "pc 800");
    addPda(850, at(10), "pda 850");
    addRow(850, at(20), "pc 850");
    addPda(860, at(30), "pda 860");
    addRow(860, at(30), "pc 860"); // changed on both with the same date
    // A category the desktop holds with another date: no to-do pass touches
    // the handheld's.
    addPda(kCategory3, at(-100), "Errands");
    addRow(kCategory3, at(50), "Errands on the PC");
    const QDateTime voiceBefore = lastDateOf("ToDoVoice");

    ASSERT_EQ(SyncToDoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(rows(g_pCurrentDb.get()), (std::map<quint32, QString>{
                                            {300, "deleted on the handheld, changed on the PC"},
                                            {501, "deleted on the PC, changed on the handheld"},
                                            {600, "pda 600"},
                                            {601, "pc 601"},
                                            {700, "pc 700"},
                                            {701, "pc 701"},
                                            {800, "pda 800"},
                                            {850, "pc 850"},
                                            {860, "pc 860"},
                                            {1001, "new on the handheld"},
                                            {0x7FFFFEFF, "new on the PC"},
                                            {kCategory3, "Errands on the PC"},
                                        }));
    // Replaced rows and followed deletions are kept in Recycle.mdb.
    EXPECT_EQ(rows(g_pRecycleDb.get()),
              (std::map<quint32, QString>{
                  {400, "deleted on the handheld"}, {600, "pc 600"}, {800, "pc 800"}}));
    // 601, 701 and 860 keep a different text on each side. The differing texts are what prove that
    // nothing was copied for them.
    EXPECT_EQ(pdaToDos(), (std::map<quint32, QString>{
                              {300, "deleted on the handheld, changed on the PC"},
                              {501, "deleted on the PC, changed on the handheld"},
                              {600, "pda 600"},
                              {601, "pda 601"},
                              {700, "pc 700"},
                              {701, "pda 701"},
                              {800, "pda 800"},
                              {850, "pc 850"},
                              {860, "pda 860"},
                              {1001, "new on the handheld"},
                              {0x7FFFFEFF, "new on the PC"},
                              {kCategory3, "Errands"},
                          }));
    EXPECT_EQ(commandsFor("DeleteRecord", kCategory3), 0u);
    EXPECT_EQ(commandsFor("WriteRecord", kCategory3), 0u);
    EXPECT_EQ(commandsFor("ReadRecord", 860), 0u);
    EXPECT_EQ(commandsFor("WriteRecord", 860), 0u);
    EXPECT_EQ(countOf("EndToDoSync"), 1u);
    // The mark moves up to the new handheld record, 1001. The ids made on the desktop, such as
    // 0x7FFFFEFF, must not raise it.
    EXPECT_EQ(lastPdaMark(), 1001);
    // Stored on the desktop: 501, 600, 800 and 1001. Sent to the handheld: 300, 700, 850 and
    // 0x7FFFFEFF. Deletions are in neither count.
    EXPECT_EQ(g_nStoredOnPcCount, 4);
    EXPECT_EQ(g_nSentToPdaCount, 4);
    EXPECT_NE(lastDateOf("ToDoVoice"), voiceBefore) << "the attachments ran last";
}

TEST_F(ToDoTest, BothWaysTheOtherStationsRecordIsStoredNotDeleted) {
    g_nStation = 2;
    // The record's id, 0x7FFFFFF0, lies above this station's mark of 0x5FFFFF00, it has an old
    // date and there is no desktop row for it. It must still not be taken for one deleted on the
    // desktop.
    setToDoMarks(1000, 0x5FFFFF00);
    addPda(0x7FFFFFF0, at(-100), "made on station 1");
    ASSERT_EQ(SyncToDoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaToDos().count(0x7FFFFFF0), 1u);
    EXPECT_EQ(rows(g_pCurrentDb.get()).at(0x7FFFFFF0), "made on station 1");
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
}

// --- Each side overriding the other ----------------------------------------

TEST_F(ToDoTest, TheHandheldReplacesEveryDifferingRowAndTheRestGoesToRecycle) {
    setToDoMarks(1000, 0x7FFFFF00);
    addPda(1001, at(10), "handheld 1001");
    addRow(1001, at(13), "pc 1001"); // three seconds apart: changed
    addPda(1002, at(10), "handheld 1002");
    addRow(1002, at(10), "pc 1002"); // the same date: left alone
    addRow(1003, at(10), "pc only");
    addRow(kCategory3, at(10), "Errands");

    ASSERT_EQ(SyncToDoPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(g_pCurrentDb.get()),
              (std::map<quint32, QString>{
                  {1001, "handheld 1001"}, {1002, "pc 1002"}, {kCategory3, "Errands"}}));
    // Only the row the handheld lacks is recycled; the overwritten text of 1001 is not kept in
    // this direction, unlike in the two-way pass.
    EXPECT_EQ(rows(g_pRecycleDb.get()), (std::map<quint32, QString>{{1003, "pc only"}}));
    // Only 1001 is read: 1002 is ruled out by its equal date before its contents are fetched.
    EXPECT_EQ(countOf("ReadRecord"), 1u);
    EXPECT_EQ(countOf("EndToDoSync"), 1u);
}

TEST_F(ToDoTest, ThePcReplacesTheHandheldButLeavesItsCategoriesAlone) {
    setToDoMarks(1000, 0x7FFFFFFF);
    addPda(1001, at(10), "handheld 1001");
    addRow(1001, at(13), "pc 1001");
    addPda(1005, at(10), "handheld only");
    addRow(1002, at(10), "pc only");
    addPda(kCategory3, at(-100), "Errands");
    addRow(kCategory3, at(10), "Errands on the PC");

    ASSERT_EQ(SyncToDoPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaToDos(), (std::map<quint32, QString>{
                              {1001, "pc 1001"}, {1002, "pc only"}, {kCategory3, "Errands"}}));
    EXPECT_EQ(commandsFor("DeleteRecord", kCategory3), 0u);
    EXPECT_EQ(commandsFor("WriteRecord", kCategory3), 0u);
    // 1001 is replaced and 1002 is new. Removing 1005 does not count as sending.
    EXPECT_EQ(g_nSentToPdaCount, 2);
    EXPECT_EQ(countOf("EndToDoSync"), 1u);
}

TEST_F(ToDoTest, RestoringAResetHandheldCopiesItsOwnRecords) {
    // With this direction set, record 1005 is copied to the desktop; in the test above, the same
    // routine deletes a handheld-only record with that id.
    g_nSessionDirection = 1;
    addPda(1005, at(10), "handheld only");
    addRow(1002, at(10), "pc only");
    ASSERT_EQ(SyncToDoPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaToDos(), (std::map<quint32, QString>{{1002, "pc only"}, {1005, "handheld only"}}));
    EXPECT_EQ(rows(g_pCurrentDb.get()),
              (std::map<quint32, QString>{{1002, "pc only"}, {1005, "handheld only"}}));
}

// --- Failures ---------------------------------------------------------------

// Before the listing is in, a routine gives up at once: no end command. Once
// it has started on the records, a silent handheld gets the closing sequence
// (ping, end command, read phase) and nothing is committed.
struct Failure {
    // Also becomes the test's name suffix, so it must be unique and made of letters and digits
    // only.
    const char* what;
    sim::Command command;
    sim::Fault fault;
    bool closing;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.what;
}

class ToDoFailure : public ToDoTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(ToDoFailure, OnlyALaterFailureEndsTheExchange) {
    setToDoMarks(1000, 0x7FFFFF00);
    // One new record on each side, so that a two-way run needs both a ReadRecord and a WriteRecord
    // and each injected fault meets its command.
    addPda(1001, at(10), "new on the handheld");
    addRow(0x7FFFFEFF, at(10), "new on the PC");
    const QDateTime voiceBefore = lastDateOf("ToDoVoice");
    m_handheld.injectFault(GetParam().command, GetParam().fault, 0);
    expectSilences();

    EXPECT_EQ(SyncToDoTwoWay(dialog()), 1);
    // The mark stays at 1000 although 1001 was new, so the next sync still sees that record as
    // new.
    EXPECT_EQ(lastPdaMark(), 1000);
    EXPECT_EQ(lastDateOf("ToDoVoice"), voiceBefore) << "no attachments after a failure";
    if (!GetParam().closing) {
        EXPECT_EQ(countOf("EndToDoSync"), 0u) << m_handheld.formatCommandLog();
        return;
    }
    ASSERT_EQ(countOf("EndToDoSync"), 1u) << m_handheld.formatCommandLog();
    std::vector<std::string> names;
    for (const sim::CommandLogEntry& entry : servedLog())
        names.push_back(entry.name);
    const auto end = std::find(names.begin(), names.end(), "EndToDoSync");
    // Guards the step back to the previous entry below; the later check does the same for the step
    // forward.
    ASSERT_NE(end, names.begin());
    EXPECT_EQ(*(end - 1), "Ping");
    ASSERT_NE(end + 1, names.end());
    EXPECT_EQ(*(end + 1), "BeginRead");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToDoFailure,
    ::testing::Values(
        Failure{"OpenRefused", sim::Command::OpenDatabase, sim::Fault::refuse(), false},
        Failure{"OpenSilent", sim::Command::OpenDatabase, sim::Fault::silence(), false},
        Failure{"ListingSilent", sim::Command::ListRecords, sim::Fault::silence(), false},
        Failure{"ReadSilent", sim::Command::ReadRecord, sim::Fault::silence(), true},
        Failure{"WriteSilent", sim::Command::WriteRecord, sim::Fault::silence(), true}),
    [](const auto& info) { return std::string(info.param.what); });

class ToDoWithoutSounds : public ToDoTest {
protected:
    bool withSoundDatabase() const override { return false; }
};

TEST_F(ToDoWithoutSounds, TheRoutineFailsAfterTheRecordsCrossed) {
    addPda(1001, at(10), "new on the handheld");
    // The failure comes from the missing sound database, after the to-do pass has closed its
    // exchange. The stored record therefore stays, even though the routine reports 1.
    EXPECT_EQ(SyncToDoPdaToPc(dialog()), 1);
    EXPECT_EQ(rows(g_pCurrentDb.get()).count(1001), 1u);
    EXPECT_EQ(countOf("EndToDoSync"), 1u);
}

// --- The archive pass ---------------------------------------------------------

TEST_F(ToDoTest, AnArchivedRecordMovesOnlyOnceItWasRead) {
    addPda(1001, at(10), "archived", sim::kFlagArchive);
    addPda(1002, at(10), "archived, unreadable", sim::kFlagArchive);
    addRow(1001, at(0), "pc copy 1001");
    addRow(1002, at(0), "pc copy 1002");
    // Only the read of 1002 is refused. The pass must then leave both of its copies in place and
    // still return 0, while 1001 is archived with the handheld's text and its desktop copy is
    // removed.
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse().forRecord(1002), 0);

    EXPECT_EQ(ArchiveToDoRecords(*m_handheld.databaseHandle(kToDoDb)), 0);
    EXPECT_EQ(rows(g_pArchiveDb.get()), (std::map<quint32, QString>{{1001, "archived"}}));
    EXPECT_EQ(rows(g_pCurrentDb.get()), (std::map<quint32, QString>{{1002, "pc copy 1002"}}));
    EXPECT_EQ(pdaToDos(), (std::map<quint32, QString>{{1002, "archived, unreadable"}}));
}

// Marked for archiving without the 0x04 flag, a to-do is archived and leaves
// the handheld all the same: it must not end in Archive.mdb and, through the
// record passes, in Current.mdb at once.
TEST_F(ToDoTest, EveryArchivedRecordLeavesTheHandheld) {
    setToDoMarks(1000, 0x7FFFFF00);
    addPda(1003, at(10), "archived, kept by the handheld");
    std::optional<sim::SimDatabase> db = m_handheld.database(kToDoDb);
    // The optional holds its own copy of the database, so the edit reaches the handheld only when
    // the copy is handed back by addDatabase.
    db->find(1003)->archived = true;
    m_handheld.addDatabase(*db);

    ASSERT_EQ(SyncToDoTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(g_pArchiveDb.get()),
              (std::map<quint32, QString>{{1003, "archived, kept by the handheld"}}));
    // 1003 is above the mark and would count as new. An empty table shows that the record passes
    // did not store it after it was archived.
    EXPECT_TRUE(rows(g_pCurrentDb.get()).empty());
    EXPECT_TRUE(pdaToDos().empty());
}

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    // Lets the tests run without a display, unless the caller has chosen a platform. It must come
    // before QApplication, which loads the platform plugin in its constructor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
