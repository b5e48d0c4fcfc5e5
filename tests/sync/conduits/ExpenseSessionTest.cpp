// Whole sessions with the expense type and expense conduits wired into the
// dispatcher: expenses with their folders, currencies and types cross both
// ways, then again after each side changed something.

#include "platform/db/Transaction.h"
#include "tests/sync/conduits/ExpenseSimRecords.h"
#include "tests/sync/session/SessionFixture.h"

#include <map>

namespace sessiontest {
namespace {

struct Row {
    qint64 folder;
    qint64 type;
    double amount;
    QString folderName;
    qint64 currency;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "folder " << r.folder << " type " << r.type << " amount " << r.amount << " "
               << r.folderName.toStdString() << " currency " << r.currency;
}

class ExpenseSessionTest : public SessionTest {
protected:
    std::map<qint64, Row> pcExpenses() const {
        std::map<qint64, Row> out;
        platform::db::Database db = platform::db::openDatabase(userFile("Current.mdb"));
        auto rows = db.openRecordset(platform::db::RecordsetType::Snapshot,
                                     QStringLiteral("select RecordID, Category, Type, Amt, "
                                                    "CategoryName, Currencies from Expense"));
        for (; !rows.isEof(); rows.moveNext())
            out[rows.value(0).toLongLong()] = {
                rows.value(1).toLongLong(), rows.value(2).toLongLong(), rows.value(3).toDouble(),
                rows.value(4).toString(), rows.value(5).toLongLong()};
        return out;
    }
    std::map<qint64, QString> pcTypes() const {
        std::map<qint64, QString> out;
        platform::db::Database db = platform::db::openDatabase(userFile("Current.mdb"));
        auto rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select RecordID, TypeName from ExpenseTypeNumberName"));
        for (; !rows.isEof(); rows.moveNext())
            out[rows.value(0).toLongLong()] = rows.value(1).toString();
        return out;
    }
    // Only the expense conduits run, both ways.
    void onlyExpensesBothWays() {
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = "
                               "'Expense'"));
    }
    // The handheld's expense types, and its expenses in folder 1 "Trip" of
    // currency 4 (the other folders have none), dated `date`.
    void putOnHandheld(std::vector<sim::SimRecord> typeRecords,
                       std::vector<sim::SimRecord> expenseRecords, const QDateTime& date) {
        sim::SimDatabase types;
        types.name = kTypeDb;
        types.records = std::move(typeRecords);
        m_handheld.addDatabase(types);
        sim::SimDatabase expenses;
        expenses.name = kExpenseDb;
        std::vector<int> handheldCurrencies(50, 25);
        handheldCurrencies[1] = 4;
        expenses.records = {named(0x80000001, date, QStringLiteral("Trip")),
                            currencies(handheldCurrencies)};
        for (sim::SimRecord& record : expenseRecords)
            expenses.records.push_back(std::move(record));
        m_handheld.addDatabase(expenses);
    }
    void onCurrent(const QString& sql, const QVariantList& params = {}) const {
        platform::db::Database db = platform::db::openDatabase(userFile("Current.mdb"));
        db.execute(sql, params);
    }
    std::set<quint32> pdaIds(const std::string& name) const {
        std::set<quint32> ids;
        const std::optional<sim::SimDatabase> db = m_handheld.database(name);
        for (const sim::SimRecord& r : db->records)
            ids.insert(r.id);
        return ids;
    }
    std::vector<int> pdaCurrencies() const {
        std::vector<int> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kExpenseDb);
        for (const sim::SimRecord& r : db->records) {
            if (r.id == kExpenseCurrencyRecordId) {
                for (const sim::Bytes& f : r.fields)
                    out.push_back(f.empty() ? -1 : f[0]);
            }
        }
        return out;
    }
};

TEST_F(ExpenseSessionTest, ExpensesCrossWithTheirFoldersCurrenciesAndTypes) {
    const SessionStepsOverride steps(SessionSteps{});
    onlyExpensesBothWays();
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    putOnHandheld(
        {named(1100, old, QStringLiteral("Taxi")), named(1101, old, QStringLiteral("Hotel"))},
        {expense(1200, old, 1, 1100, 12.5), expense(1201, old, 1, 1101, 80.25)}, old);

    // The desktop knows the taxi under its own number and has one expense of it.
    onCurrent(QStringLiteral("insert into ExpenseTypeNumberName (RecordID, ModifyDate, Category, "
                             "TypeNumber, TypeName) values (300, ?, 0, 300, 'taxi')"),
              {old});
    onCurrent(QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                             "Type, Amt, CategoryName, Currencies) values (2147483646, ?, 1, ?, "
                             "300, 7.5, 'Trip', 25)"),
              {old, old});

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    EXPECT_EQ(pcTypes(), (std::map<qint64, QString>{{1100, QStringLiteral("Taxi")},
                                                    {1101, QStringLiteral("Hotel")}}));
    const QString trip = QStringLiteral("Trip");
    // The user's own Unfiled folder stays as the user got it.
    EXPECT_EQ(pcExpenses(),
              (std::map<qint64, Row>{{-2147483648, {0, 0, 0, QStringLiteral("Unfiled"), 25}},
                                     {-2147483647, {1, 0, 0, trip, 4}},
                                     {1200, {1, 1100, 12.5, trip, 4}},
                                     {1201, {1, 1101, 80.25, trip, 4}},
                                     {2147483646, {1, 1100, 7.5, trip, 4}}}));
    EXPECT_EQ(pdaIds(kExpenseDb),
              (std::set<quint32>{0x80000001, kExpenseCurrencyRecordId, 1200, 1201, 0x7FFFFFFE}));

    // The desktop gives the folder another currency and the handheld adds a
    // type and an expense of it.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    onCurrent(QStringLiteral("update ExpenseCurrency set CurNum = 9, ModifyDate = ? where "
                             "CatNum = 1"),
              {later});
    sim::SimDatabase moreTypes = *m_handheld.database(kTypeDb);
    moreTypes.put(named(1102, later, QStringLiteral("Fuel")));
    m_handheld.addDatabase(moreTypes);
    sim::SimDatabase moreExpenses = *m_handheld.database(kExpenseDb);
    moreExpenses.put(expense(1202, later, 1, 1102, 40.0));
    m_handheld.addDatabase(moreExpenses);
    m_handheld.clearTranscript();

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    EXPECT_EQ(pcTypes().at(1102), QStringLiteral("Fuel"));
    EXPECT_EQ(pcExpenses().at(1202), (Row{1, 1102, 40.0, trip, 9}));
    EXPECT_EQ(pcExpenses().at(1200).currency, 9);
    EXPECT_EQ(pdaCurrencies().at(1), 9);
}

// Another program holds Current.mdb for writing while the expense conduit's
// upkeep runs after the records crossed: the upkeep fails, and sync.log says
// which step, on which database and why, and does not call Expense OK. The
// next session, with the database free, does the upkeep and says OK.
TEST_F(ExpenseSessionTest, AnUpkeepOnALockedCurrentMdbIsLoggedAndExpenseIsNotOk) {
    const SessionStepsOverride steps(SessionSteps{});
    onlyExpensesBothWays();
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    putOnHandheld({}, {expense(1200, old, 1, 0, 12.5)}, old);
    // A desktop expense of the folder whose currency only the upkeep sets.
    onCurrent(QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                             "Type, Amt, CategoryName, Currencies) values (2147483646, ?, 1, ?, "
                             "0, 7.5, 'Trip', 25)"),
              {old, old});

    ConduitModeTable modes = ActiveConduitModes();
    ConduitModes& expenseModes = modes[static_cast<std::size_t>(ConduitId::Expense)];
    ASSERT_TRUE(expenseModes.afterSuccess);
    bool locked = false;
    expenseModes.afterSuccess = [this, &locked,
                                 upkeep = expenseModes.afterSuccess](SessionHost& host) {
        platform::db::Database other = platform::db::openDatabase(userFile("Current.mdb"));
        platform::db::Transaction hold(other);
        locked = true;
        upkeep(host);
    };
    {
        const ConduitModesOverride routines(modes);
        ASSERT_TRUE(runSession());
    }
    ASSERT_TRUE(locked) << m_log.toStdString();
    const QString log = logFile();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Expense currencies not updated: Current.mdb: in use by another program")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Expense OK"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Expense Fail"))) << log.toStdString();
    // The records crossed; only the upkeep is left undone.
    EXPECT_EQ(pcExpenses().at(1200).amount, 12.5);
    EXPECT_EQ(pcExpenses().at(2147483646).currency, 25);

    ASSERT_TRUE(runSession());
    // This session's text, before the empty lines that end it.
    const QString newest = m_log.left(m_log.indexOf(QStringLiteral("\r\n\r\n")));
    EXPECT_TRUE(newest.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    EXPECT_FALSE(newest.contains(QStringLiteral("not updated"))) << m_log.toStdString();
    EXPECT_EQ(pcExpenses().at(2147483646).currency, 4);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
