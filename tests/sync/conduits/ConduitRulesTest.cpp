// The rules every conduit keeps whatever its description says, shown over the
// description of every record conduit against the simulated handheld: a
// desktop table that cannot be read fails the routine before anything moves,
// category and special records of the plain listing are never records (a
// category reaches the desktop through its category writer, where the conduit
// has one), and a record marked for archiving is the archive pass's alone.

#include "ConduitFixture.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/EmailFolderCounters.h"
#include "sync/conduits/EmailMessage.h"
#include "sync/conduits/Expense.h"
#include "sync/conduits/ExpenseType.h"
#include "sync/conduits/Memo.h"
#include "sync/conduits/Phonebook.h"
#include "sync/conduits/Sketch.h"
#include "sync/conduits/ToDo.h"
#include "sync/conduits/Voice.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/RecordRows.h"
#include "sync/scheduling/RepeatConduits.h"

namespace conduittest {
namespace {

constexpr quint32 kOldRecord = 1001;
constexpr quint32 kCategory = 0x80000005;
// Not one any conduit's own routines read (counters, currencies, held record).
constexpr quint32 kSpecial = 0x80000300;

struct Conduit {
    const char* name;
    const ConduitDesc& (*desc)();
    // Categories cross in a pass of its own before the records (its category
    // pass, or its archive pass taking the archived listing's categories):
    // the test gives the desktop the same category, which stays one row.
    bool categoryPass;
    // The conduit has a category writer (Store<T>Category), and it runs on
    // the category records of the plain listing: those new or changed on the
    // handheld reach the desktop, wherever the routine would store a record.
    // The others' category records of the plain listing stay on the handheld.
    bool categoryWriter;
};

const Conduit kConduits[] = {
    {"Anniversary", &AnniversaryConduit, false, true},
    {"Email", &EmailConduit, true, true},
    {"EmailMessage", &EmailMessageConduit, true, true},
    {"Expense", &ExpenseConduit, true, false},
    {"ExpenseType", &ExpenseTypeConduit, false, false},
    {"Memo", &MemoConduit, true, true},
    {"Phonebook", &PhonebookConduit, true, false},
    {"Sketch", &SketchConduit, true, true},
    {"ToDo", &ToDoConduit, false, true},
    {"Voice", &VoiceConduit, false, false},
    {"SchRepeat", &SchRepeatConduit, false, false},
    {"SchException", &SchExceptionConduit, false, false},
};

const NamedRoutine kRoutines[] = {{"PdaToPc", nullptr}, {"PcToPda", nullptr}, {"TwoWay", nullptr}};

int runRoutine(int index, SessionHost& host, const ConduitDesc& desc) {
    switch (index) {
    case 0:
        return SyncConduitPdaToPc(host, desc);
    case 1:
        return SyncConduitPcToPda(host, desc);
    default:
        return SyncConduitTwoWay(host, desc);
    }
}

class ConduitRules : public ConduitTest {
protected:
    // The conduit's handheld database, empty; category records show in its
    // plain listing when `categoriesListed`.
    void addDatabaseOf(const ConduitDesc& desc, bool categoriesListed) {
        sim::SimDatabase database;
        database.name = desc.pdaDatabase.toStdString();
        database.categoriesInPlainListing = categoriesListed;
        // The mailbox's folder counters, without which its overriding
        // routines end before anything else.
        if (&desc == &EmailMessageConduit()) {
            sim::SimRecord counters;
            counters.id = kMailFolderCounterRecordId;
            counters.fields.assign(kMailFolderCounterFields, sim::Bytes(4, 0));
            database.records.push_back(counters);
        }
        m_handheld.addDatabase(database);
    }

    // A record of the conduit's field count. Its bytes need not make sense:
    // no routine that keeps the rules reads it, and of a category record
    // only the name (`text`) is read.
    void addRecord(const ConduitDesc& desc, quint32 id, const QByteArray& text,
                   const QDateTime& date = at(-1000), bool archived = false) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.category = static_cast<quint8>(id & 0xFF);
        record.archived = archived;
        for (int i = 0; i < std::max<int>(desc.fieldCount, 2); ++i)
            record.fields.push_back(toSim(TextToPda(QString::fromLatin1(text))));
        ASSERT_TRUE(m_handheld.addRecord(desc.pdaDatabase.toStdString(), record));
    }

    // The bodies of the handheld's records, or of those of `only`.
    std::map<quint32, sim::Bytes> pdaBodies(const ConduitDesc& desc,
                                            const std::set<quint32>& only = {}) const {
        std::map<quint32, sim::Bytes> out;
        if (const std::optional<sim::SimDatabase> db =
                m_handheld.database(desc.pdaDatabase.toStdString()))
            for (const sim::SimRecord& r : db->records)
                if (only.empty() || only.count(r.id))
                    out[r.id] = r.body();
        return out;
    }

    std::size_t commandsFor(const std::string& name, quint32 id) const {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", id);
        std::size_t n = 0;
        for (const std::string& arguments : requestsNamed(name))
            n += arguments.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    static Marks marksOf(const QString& table) {
        auto rows = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastPDA, LastPC, LastDate from ApplicationDB where "
                           "DatabaseName = ?"),
            {table});
        return {rows.value(0).toLongLong(), rows.value(1).toLongLong(), rows.value(2).toDateTime()};
    }

    // The name a category row of Current.mdb holds; nullopt without a row.
    static std::optional<QString> nameOf(const ConduitDesc& desc, quint32 id) {
        auto rows =
            g_pCurrentDb->openRecordset(RecordsetType::Snapshot,
                                        QStringLiteral("select %1 from %2 where RecordID = ?")
                                            .arg(desc.categoryNameColumn, desc.table),
                                        {idValue(id)});
        if (rows.isEof())
            return std::nullopt;
        return rows.value(0).toString();
    }

    static std::size_t rowsOf(Database* db, const QString& table, quint32 id) {
        auto rows = db->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select count(*) from %1 where RecordID = ?").arg(table), {idValue(id)});
        return static_cast<std::size_t>(rows.value(0).toLongLong());
    }
};

// --- A desktop table that cannot be read ----------------------------------------

// Taken for a table without rows, the table would make every older handheld
// record look deleted on the desktop: desktop-overrides and two-way would
// delete them all and report success.
TEST_F(ConduitRules, ADamagedDesktopTableFailsEveryRoutineAndNothingIsDeleted) {
    for (const Conduit& conduit : kConduits) {
        const ConduitDesc& desc = conduit.desc();
        addDatabaseOf(desc, false);
        addRecord(desc, kOldRecord, "handheld record");
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(std::string(conduit.name) + " " + kRoutines[r].name);
            setMarksOf({desc.table}, 2000, 0x7FFFFF00);
            g_pCurrentDb->execute(
                QStringLiteral("alter table %1 rename to Damaged").arg(desc.table));
            g_pCurrentDb->execute(
                QStringLiteral("insert into Damaged (RecordID, ModifyDate) values (?, ?)"),
                {777, at(-1000)});
            const auto before = pdaBodies(desc);
            const Marks marksBefore = marksOf(desc.table);

            EXPECT_EQ(runRoutine(r, dialog(), desc), 1) << m_handheld.formatCommandLog();
            EXPECT_EQ(pdaBodies(desc), before);
            EXPECT_EQ(countOf("DeleteRecord"), 0u);
            EXPECT_EQ(countOf("WriteRecord"), 0u);
            EXPECT_EQ(rowsOf(g_pCurrentDb.get(), QStringLiteral("Damaged"), 777), 1u);
            EXPECT_EQ(marksOf(desc.table), marksBefore);
            EXPECT_TRUE(dialog().LogText().contains(desc.table + QStringLiteral(" table cannot")))
                << dialog().LogText().toStdString();

            g_pCurrentDb->execute(QStringLiteral("delete from Damaged"));
            g_pCurrentDb->execute(
                QStringLiteral("alter table Damaged rename to %1").arg(desc.table));
            nextCase();
        }
    }
}

// A restore reads which records the PC put away. A file without the
// conduit's table (an older or damaged one) has put none away: the restore
// goes through, and the handheld's record comes to the PC. A table that is
// there and cannot be read ends the routine before anything moves, and the
// line names its file.
TEST_F(ConduitRules, ARestoreGoesThroughAFileWithoutTheTableAndNamesOneItCannotRead) {
    g_nSessionDirection = 1;
    for (const Conduit& conduit : kConduits) {
        const ConduitDesc& desc = conduit.desc();
        for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()}) {
            for (const bool unreadable : {false, true}) {
                SCOPED_TRACE(std::string(conduit.name) + " " + db->path().toStdString() +
                             (unreadable ? " unreadable" : " without the table"));
                addDatabaseOf(desc, false);
                addRecord(desc, kOldRecord, "handheld record");
                db->execute(QStringLiteral("alter table %1 rename to Kept").arg(desc.table));
                if (unreadable)
                    db->execute(QStringLiteral("create table %1 (Other INTEGER)").arg(desc.table));
                const auto before = pdaBodies(desc, {kOldRecord});
                const QString said = QStringLiteral("%1 table of %2 cannot be read")
                                         .arg(desc.table, QDir::toNativeSeparators(db->path()));

                EXPECT_EQ(SyncConduitPcToPda(dialog(), desc), unreadable ? 1 : 0)
                    << dialog().LogText().toStdString();
                EXPECT_EQ(pdaBodies(desc, {kOldRecord}), before);
                EXPECT_EQ(dialog().LogText().contains(said), unreadable)
                    << dialog().LogText().toStdString();
                if (unreadable) {
                    EXPECT_EQ(rowsOf(g_pCurrentDb.get(), desc.table, kOldRecord), 0u);
                }

                if (unreadable)
                    db->execute(QStringLiteral("drop table %1").arg(desc.table));
                db->execute(QStringLiteral("alter table Kept rename to %1").arg(desc.table));
                g_pCurrentDb->execute(
                    QStringLiteral("delete from %1 where RecordID = ?").arg(desc.table),
                    {idValue(kOldRecord)});
                nextCase();
            }
        }
    }
    g_nSessionDirection = 0;
}

// --- Category and special records in the plain listing ---------------------------

// A handheld that lists its category records with the others, plus a special
// record: no record pass stores, sends, archives or deletes either, in any
// routine, in the first session or the next (when both look old and
// unchanged, as deleted desktop rows would). Only a category writer takes the
// category, into Current.mdb.
TEST_F(ConduitRules, CategoryAndSpecialRecordsAreNeverRecords) {
    for (const Conduit& conduit : kConduits) {
        const ConduitDesc& desc = conduit.desc();
        addDatabaseOf(desc, true);
        addRecord(desc, kCategory, "cat");
        addRecord(desc, kSpecial, "special");
        if (conduit.categoryPass) {
            PdaRecordHeader header;
            header.modifyDate = packed(at(-1000));
            header.category = kCategory & 0xFF;
            ASSERT_EQ(StoreCategoryRow(g_pCurrentDb.get(), desc.table, desc.categoryNameColumn,
                                       kCategory, header, QStringLiteral("cat")),
                      0);
        }
        const auto before = pdaBodies(desc, {kCategory, kSpecial});
        ASSERT_EQ(before.size(), 2u);
        for (int r = 0; r < 3; ++r) {
            for (int session = 1; session <= 2; ++session) {
                SCOPED_TRACE(std::string(conduit.name) + " " + kRoutines[r].name + " session " +
                             std::to_string(session));
                setMarksOf({desc.table}, 2000, 0x7FFFFF00);
                runRoutine(r, dialog(), desc);
                EXPECT_EQ(pdaBodies(desc, {kCategory, kSpecial}), before)
                    << m_handheld.formatCommandLog();
                EXPECT_EQ(rowsOf(g_pCurrentDb.get(), desc.table, kCategory),
                          conduit.categoryPass || conduit.categoryWriter ? 1u : 0u);
                for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
                    EXPECT_EQ(rowsOf(db, desc.table, kSpecial), 0u);
                for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()})
                    EXPECT_EQ(rowsOf(db, desc.table, kCategory), 0u);
                SetLastSyncDate(desc.table);
                nextCase();
            }
        }
    }
}

// A category the handheld made, then renamed, reaches the desktop through the
// conduit's category writer in every routine that would store a record in
// its place: the handheld overriding, both ways, and the desktop overriding
// while it restores a reset handheld (which keeps what the handheld holds).
// The handheld's copy is never written over or deleted.
TEST_F(ConduitRules, ListedCategoriesReachThePcThroughTheCategoryWriter) {
    const struct {
        const char* name;
        int routine;
        int direction;
        // Whether the rename of the second session reaches the desktop: the
        // desktop overriding keeps its own, as it would a record's.
        bool renamed;
    } routines[] = {{"PdaToPc", 0, 0, true}, {"TwoWay", 2, 0, true}, {"Restore", 1, 1, false}};
    for (const Conduit& conduit : kConduits) {
        if (!conduit.categoryWriter)
            continue;
        const ConduitDesc& desc = conduit.desc();
        for (const auto& routine : routines) {
            SCOPED_TRACE(std::string(conduit.name) + " " + routine.name);
            for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
                db->execute(QStringLiteral("delete from %1").arg(desc.table));
            addDatabaseOf(desc, true);
            addRecord(desc, kCategory, "Family", at(100));
            g_nSessionDirection = routine.direction;

            setMarksOf({desc.table}, 2000, 0x7FFFFF00);
            runRoutine(routine.routine, dialog(), desc);
            EXPECT_EQ(nameOf(desc, kCategory), QStringLiteral("Family"))
                << m_handheld.formatCommandLog();
            nextCase();

            sim::SimDatabase renamed = *m_handheld.database(desc.pdaDatabase.toStdString());
            renamed.find(kCategory)->fields.at(desc.categoryNameField) =
                toSim(TextToPda(u"Relatives"));
            renamed.find(kCategory)->date = packed(at(200));
            m_handheld.addDatabase(renamed);
            const auto before = pdaBodies(desc, {kCategory});
            setMarksOf({desc.table}, 2000, 0x7FFFFF00, at(150));
            runRoutine(routine.routine, dialog(), desc);
            // A category pass of its own follows the handheld's rename as its
            // mode says.
            EXPECT_EQ(nameOf(desc, kCategory), routine.renamed || conduit.categoryPass
                                                   ? QStringLiteral("Relatives")
                                                   : QStringLiteral("Family"))
                << m_handheld.formatCommandLog();
            EXPECT_EQ(pdaBodies(desc, {kCategory}), before);
            EXPECT_EQ(commandsFor("WriteRecord", kCategory), 0u);
            EXPECT_EQ(commandsFor("DeleteRecord", kCategory), 0u);
            for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()})
                EXPECT_EQ(rowsOf(db, desc.table, kCategory), 0u);
            g_nSessionDirection = 0;
            nextCase();
        }
    }
}

// --- Records marked for archiving ------------------------------------------------------

// A record the handheld marked for archiving but did not flag 0x04 stays in
// its plain listing. The archive pass takes it into Archive.mdb; no record
// pass stores it back into Current.mdb (where it would sit beside its
// archived copy), deletes it on the handheld for want of a desktop row, or
// sends it: in any routine, session after session.
TEST_F(ConduitRules, ARecordMarkedForArchivingIsTheArchivePasssAlone) {
    for (const Conduit& conduit : kConduits) {
        const ConduitDesc& desc = conduit.desc();
        if (!desc.archivePass)
            continue;
        for (int r = 0; r < 3; ++r) {
            for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
                db->execute(QStringLiteral("delete from %1").arg(desc.table));
            addDatabaseOf(desc, false);
            addRecord(desc, kOldRecord, "marked", at(-1000), true);
            for (int session = 1; session <= 2; ++session) {
                SCOPED_TRACE(std::string(conduit.name) + " " + kRoutines[r].name + " session " +
                             std::to_string(session));
                setMarksOf({desc.table}, 2000, 0x7FFFFF00);
                const bool onPda = !pdaBodies(desc, {kOldRecord}).empty();
                runRoutine(r, dialog(), desc);
                EXPECT_EQ(rowsOf(g_pCurrentDb.get(), desc.table, kOldRecord), 0u)
                    << m_handheld.formatCommandLog();
                if (onPda) {
                    EXPECT_GE(commandsFor("ReadRecord", kOldRecord), 1u)
                        << "the archive pass read it";
                }
                // Its bytes may be more than a conduit's writer takes: then it
                // stays marked on the handheld for the next archive pass.
                const bool archived = rowsOf(g_pArchiveDb.get(), desc.table, kOldRecord) > 0;
                // Some archive passes take every record they archive off the
                // handheld, flagged or not.
                EXPECT_EQ(pdaBodies(desc, {kOldRecord}).size(),
                          desc.archiveDeletesAll && archived ? 0u : 1u);
                EXPECT_EQ(commandsFor("WriteRecord", kOldRecord), 0u);
                SetLastSyncDate(desc.table);
                nextCase();
            }
        }
    }
}

// --- Dates at the handheld's precision ------------------------------------------------

// The handheld keeps seconds halved (and second 0 as 1): a desktop date of an
// odd second, or of second 0, is one second off its own copy on the handheld.
// No routine reads it again (handheld overrides) or writes or deletes it
// (desktop overrides, both ways), session after session.
TEST_F(ConduitRules, ARecordNobodyChangedIsNotCarriedAgain) {
    const int seconds[] = {0, 1, 3};
    for (const Conduit& conduit : kConduits) {
        const ConduitDesc& desc = conduit.desc();
        addDatabaseOf(desc, false);
        for (int i = 0; i < 3; ++i) {
            const quint32 id = 1500 + static_cast<quint32>(i);
            const QDateTime date =
                QDateTime(kLastSync.date().addDays(-3), QTime(10, 0, seconds[i]));
            g_pCurrentDb->execute(
                QStringLiteral("insert into %1 (RecordID, ModifyDate, Category) values (?, ?, 0)")
                    .arg(desc.table),
                {static_cast<qint32>(id), date});
            sim::SimRecord record;
            record.id = id;
            record.date = packed(date);
            for (int f = 0; f < std::max<int>(desc.fieldCount, 2); ++f)
                record.fields.push_back(toSim(TextToPda(u"x")));
            ASSERT_TRUE(m_handheld.addRecord(desc.pdaDatabase.toStdString(), record));
        }
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(std::string(conduit.name) + " " + kRoutines[r].name);
            setMarksOf({desc.table}, 2000, 0x7FFFFF00);
            runRoutine(r, dialog(), desc);
            for (quint32 id = 1500; id < 1503; ++id) {
                SCOPED_TRACE(id);
                const std::vector<const char*> commands =
                    r == 0 ? std::vector<const char*>{"ReadRecord"}
                           : std::vector<const char*>{"WriteRecord", "DeleteRecord"};
                for (const char* command : commands)
                    EXPECT_EQ(commandsFor(command, id), 0u) << command << "\n"
                                                            << m_handheld.formatCommandLog();
            }
            nextCase();
        }
    }
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
