// The expense type conduit: the writer's name merge, which re-points the
// expenses of its database, the built-in types, the two-way cap and the
// two-second rule, against the simulated handheld.

#include "ConduitFixture.h"
#include "sync/conduits/ExpenseType.h"

#include <map>

namespace conduittest {
namespace {

const std::string kTypeDb = "ExpenseTypeDB";

const NamedRoutine kRoutines[] = {{"handheld overrides", SyncExpenseTypePdaToPc},
                                  {"desktop overrides", SyncExpenseTypePcToPda},
                                  {"both ways", SyncExpenseTypeTwoWay}};

class ExpenseTypeTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        if (HasFatalFailure())
            return;
        addEmptyPdaDatabase(kTypeDb);
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPDA = 1000, LastPC = ?, "
                                         "NewPC = ?, LastDate = ? where DatabaseName = "
                                         "'ExpenseTypeNumberName'"),
                          {0x7FFFFF00, 0x7FFFFF00, kLastSync});
    }

    void addPdaType(quint32 id, const QDateTime& date, const QByteArray& name) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.fields.push_back(toSim(name));
        ASSERT_TRUE(m_handheld.addRecord(kTypeDb, record));
    }
    std::map<quint32, QByteArray> pdaTypes() const {
        std::map<quint32, QByteArray> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kTypeDb);
        for (const sim::SimRecord& r : db->records) {
            const sim::Bytes& f = r.fields.at(0);
            out[r.id] = QByteArray(reinterpret_cast<const char*>(f.data()),
                                   static_cast<qsizetype>(f.size()));
        }
        return out;
    }

    static void addPcType(Database* db, qint32 id, const QDateTime& date, const QString& name) {
        db->execute(QStringLiteral("insert into ExpenseTypeNumberName (RecordID, ModifyDate, "
                                   "Category, TypeNumber, TypeName) values (?, ?, 0, ?, ?)"),
                    {id, date, id, name});
    }
    static void addPcType(qint32 id, const QDateTime& date, const QString& name) {
        addPcType(g_pCurrentDb.get(), id, date, name);
    }
    static std::map<qint64, QString> pcTypes(Database* db) {
        std::map<qint64, QString> out;
        auto rows = db->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, TypeNumber, TypeName from ExpenseTypeNumberName"));
        for (; !rows.isEof(); rows.moveNext()) {
            EXPECT_EQ(rows.value(0).toLongLong(), rows.value(1).toLongLong());
            out[rows.value(0).toLongLong()] = rows.value(2).toString();
        }
        return out;
    }
    static std::map<qint64, QString> pcTypes() { return pcTypes(g_pCurrentDb.get()); }
    static void addExpense(Database* db, qint32 id, qint32 type) {
        db->execute(QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, Type, "
                                   "Amt) values (?, ?, 0, ?, 1.0)"),
                    {id, at(-100), type});
    }
    static std::map<qint64, qint64> expenseTypes(Database* db) {
        std::map<qint64, qint64> out;
        auto rows = db->openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("select RecordID, Type from Expense"));
        for (; !rows.isEof(); rows.moveNext())
            out[rows.value(0).toLongLong()] = rows.value(1).toLongLong();
        return out;
    }

    static QByteArray body(const QByteArray& name) {
        QByteArray out;
        AppendRecordField(out, name);
        return out;
    }
    static PdaRecordHeader header(const QDateTime& date) {
        PdaRecordHeader h;
        h.modifyDate = packed(date);
        h.fieldCount = 1;
        return h;
    }
};

// A handheld type whose name the desktop knows under another number takes its
// place, and the expenses of the same database follow it.
TEST_F(ExpenseTypeTest, AHandheldTypeTakesOverTheDesktopTypeOfTheSameName) {
    const struct {
        const char* what;
        QString desktopName;
        QByteArray handheldName;
        QString stored;
    } cases[] = {
        {"letter case", QStringLiteral("taxi"), QByteArray("Taxi\0", 5), QStringLiteral("Taxi")},
        {"a quote", QStringLiteral("Bob's cab"), QByteArray("Bob's cab\0", 10),
         QStringLiteral("Bob's cab")},
        {"bytes after the end", QStringLiteral("Fuel"), QByteArray("Fuel\0junk", 9),
         QStringLiteral("Fuel")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_pCurrentDb->execute(QStringLiteral("delete from ExpenseTypeNumberName"));
        g_pCurrentDb->execute(QStringLiteral("delete from Expense"));
        addPcType(300, at(-100), c.desktopName);
        addPcType(301, at(-100), QStringLiteral("Hotel"));
        addExpense(g_pCurrentDb.get(), 1, 300);
        addExpense(g_pCurrentDb.get(), 2, 301);
        addExpense(g_pCurrentDb.get(), 3, 300);
        addExpense(g_pArchiveDb.get(), 4, 300);

        EXPECT_EQ(
            StoreExpenseTypeRecord(g_pCurrentDb.get(), 1100, header(at(5)), body(c.handheldName)),
            0);
        EXPECT_EQ(pcTypes(),
                  (std::map<qint64, QString>{{301, QStringLiteral("Hotel")}, {1100, c.stored}}));
        EXPECT_EQ(expenseTypes(g_pCurrentDb.get()),
                  (std::map<qint64, qint64>{{1, 1100}, {2, 301}, {3, 1100}}));
        EXPECT_EQ(expenseTypes(g_pArchiveDb.get()), (std::map<qint64, qint64>{{4, 300}}))
            << "only the database the type is stored in";
        g_pArchiveDb->execute(QStringLiteral("delete from Expense"));
    }
}

TEST_F(ExpenseTypeTest, TheMergeRunsInTheHandheldOverridesRoutineToo) {
    addPdaType(1100, at(10), QByteArray("Taxi\0", 5));
    addPcType(300, at(-100), QStringLiteral("taxi"));
    addExpense(g_pCurrentDb.get(), 1, 300);
    ASSERT_EQ(SyncExpenseTypePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcTypes(), (std::map<qint64, QString>{{1100, QStringLiteral("Taxi")}}));
    // The Unfiled folder row of the user's template keeps its type 0.
    EXPECT_EQ(expenseTypes(g_pCurrentDb.get()),
              (std::map<qint64, qint64>{{-2147483648LL, 0}, {1, 1100}}));
}

// The archive pass stores every archived type in Archive.mdb first; the
// desktop's other copies go only when Archive.mdb held the type before, and
// the handheld's only with its 0x04 flag, once the archive holds it.
TEST_F(ExpenseTypeTest, TheArchivePassKeepsTheCurrentRowUntilTheTypeWasArchivedBefore) {
    const struct {
        quint32 id;
        const char* name;
        bool archivedBefore;
        quint8 flags;
        bool currentAfter;
        bool handheldAfter;
    } cases[] = {
        {1301, "Ferry", false, 0, true, true},
        {1302, "Tram", true, 0, false, true},
        {1303, "Toll", false, 0x04, true, false},
        {1304, "Fuel", true, 0x04, false, false},
    };
    for (const auto& c : cases) {
        sim::SimRecord record;
        record.id = c.id;
        record.date = packed(at(-100));
        record.flags = c.flags;
        record.archived = true;
        record.fields.push_back(toSim(QByteArray(c.name) + '\0'));
        ASSERT_TRUE(m_handheld.addRecord(kTypeDb, record));
        addPcType(static_cast<qint32>(c.id), at(-100), QString::fromLatin1(c.name));
        addPcType(g_pRecycleDb.get(), static_cast<qint32>(c.id), at(-200),
                  QString::fromLatin1(c.name));
        if (c.archivedBefore)
            addPcType(g_pArchiveDb.get(), static_cast<qint32>(c.id), at(-300),
                      QStringLiteral("archived long ago"));
    }

    ASSERT_EQ(ArchiveExpenseTypeRecords(*m_handheld.databaseHandle(kTypeDb)), 0)
        << m_handheld.formatCommandLog();
    const std::map<qint64, QString> current = pcTypes();
    const std::map<qint64, QString> archive = pcTypes(g_pArchiveDb.get());
    const std::map<qint64, QString> recycle = pcTypes(g_pRecycleDb.get());
    const std::map<quint32, QByteArray> handheld = pdaTypes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive.count(c.id) ? archive.at(c.id) : QString(), QString::fromLatin1(c.name))
            << "the handheld's version in Archive.mdb";
        EXPECT_EQ(current.count(c.id) == 1, c.currentAfter);
        EXPECT_EQ(recycle.count(c.id) == 1, c.currentAfter);
        EXPECT_EQ(handheld.count(c.id) == 1, c.handheldAfter);
    }
}

TEST_F(ExpenseTypeTest, ATwoLineNameCrossesWithACarriageReturn) {
    addPcType(0x7FFFFEFF, at(10), QStringLiteral("Car\r\nhire"));
    ASSERT_EQ(SyncExpenseTypeTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaTypes().at(0x7FFFFEFF), QByteArray("Car\rhire\0", 9));
}

TEST_F(ExpenseTypeTest, BuiltInTypesAreNeverDeletedOrSentAlone) {
    for (const NamedRoutine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        addPcType(12, at(50), QStringLiteral("Meals"));
        addPcType(255, at(50), QStringLiteral("Other"));
        addPcType(256, at(-100), QStringLiteral("Gone")); // deleted on the handheld
        nextCase();
        ASSERT_EQ(r.routine(dialog()), 0) << m_handheld.formatCommandLog();
        const std::map<qint64, QString> types = pcTypes();
        EXPECT_EQ(types.count(12), 1u);
        EXPECT_EQ(types.count(255), 1u);
        EXPECT_EQ(pdaTypes().count(12), 0u);
        EXPECT_EQ(pdaTypes().count(255), 0u);
        g_pCurrentDb->execute(QStringLiteral("delete from ExpenseTypeNumberName"));
        m_handheld.addDatabase(sim::SimDatabase{kTypeDb, {}, {}});
    }
}

TEST_F(ExpenseTypeTest, BothWaysWithMoreThanAThousandTypesTouchesNothing) {
    sim::SimDatabase database;
    database.name = kTypeDb;
    for (quint32 id = 2000; id < 3001; ++id) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(at(10));
        record.fields.push_back(sim::Bytes{'T', 0});
        database.records.push_back(record);
    }
    m_handheld.addDatabase(database);
    addPcType(0x7FFFFEFF, at(10), QStringLiteral("New"));
    ASSERT_EQ(SyncExpenseTypeTwoWay(dialog()), 1);
    EXPECT_EQ(pcTypes(), (std::map<qint64, QString>{{0x7FFFFEFF, QStringLiteral("New")}}));
    EXPECT_EQ(countOf("ReadRecord"), 0u);
    EXPECT_EQ(countOf("WriteRecord"), 0u);
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
    EXPECT_EQ(m_handheld.database(kTypeDb)->records.size(), 1001u);

    nextCase();
    EXPECT_EQ(SyncExpenseTypePdaToPc(dialog()), 0) << "the overriding routines take more";
}

// Changed on both sides: within two seconds nothing moves, beyond it the newer
// side wins.
TEST_F(ExpenseTypeTest, BothChangedTheNewerWinsOnlyBeyondTwoSeconds) {
    const struct {
        int pcSeconds;
        int pdaSeconds;
        const char* pcAfter;
        const char* pdaAfter;
    } cases[] = {
        // The handheld keeps even seconds only.
        {22, 24, "pc", "pda"},
        {26, 24, "pc", "pda"},
        {21, 24, "pda", "pda"},
        {27, 24, "pc", "pc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pcSeconds) + " / " + std::to_string(c.pdaSeconds));
        g_pCurrentDb->execute(QStringLiteral("delete from ExpenseTypeNumberName"));
        m_handheld.addDatabase(sim::SimDatabase{kTypeDb, {}, {}});
        addPcType(1500, at(c.pcSeconds), QStringLiteral("pc"));
        addPdaType(1500, at(c.pdaSeconds), QByteArray("pda\0", 4));
        nextCase();
        ASSERT_EQ(SyncExpenseTypeTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pcTypes().at(1500), QString::fromLatin1(c.pcAfter));
        EXPECT_EQ(pdaTypes().at(1500), QByteArray(c.pdaAfter) + '\0');
    }
}

TEST_F(ExpenseTypeTest, BothWaysADesktopTypeAtLastPcIsNotNew) {
    addPcType(0x7FFFFF00, at(-100), QStringLiteral("At LastPC"));
    ASSERT_EQ(SyncExpenseTypeTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pcTypes().count(0x7FFFFF00), 0u) << "an old row the handheld lacks is deleted";
    EXPECT_EQ(pdaTypes().count(0x7FFFFF00), 0u);
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
