// Expense changes made in the viewer cross to the simulated handheld at the
// next two-way session: a folder with its first item and currency, and the
// items a type's deletion moved to another type, also when a session ran
// earlier the same day.

#include "platform/ui/ScriptedPrompter.h"
#include "tests/sync/conduits/ExpenseSimRecords.h"
#include "tests/sync/session/SessionFixture.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/expense/ExpenseEdit.h"
#include "viewers/expense/ExpenseFolders.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ExpenseTypes.h"

#include <QtEndian>
#include <cstring>

namespace sessiontest {
namespace {

namespace ui = platform::ui;

// Checks that expense edits made on the desktop reach the handheld when an earlier session has
// already run that day. Each test seeds the handheld's type and expense databases, runs a first
// session to bring them to the desktop, and sets the session marks a minute back. It then edits
// through the viewer's classes, with the prompter's answers queued before the call that asks for
// them. A second session carries the edits over, and `pdaRecord` with the two field readers checks
// what arrived.
quint32 typeOf(const sim::SimRecord& r) {
    return qFromLittleEndian<quint32>(r.fields.at(1).data());
}

// Field 2 holds the amount as the eight bytes of a double. They are copied out because a byte
// buffer needn't be aligned for a double; the field must hold at least eight bytes.
double amountOf(const sim::SimRecord& r) {
    double amount = 0;
    std::memcpy(&amount, r.fields.at(2).data(), 8);
    return amount;
}

class ExpenseSyncTest : public SessionTest {
protected:
    // Types have an option row of their own, so both must be set to 3 for a type's deletion to
    // cross along with the items it moved.
    void SetUp() override {
        SessionTest::SetUp();
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName in "
                               "('Expense', 'ExpenseTypeNumberName')"));
    }
    // Takes the database's name because the tests look in two: expenses with their folders, and
    // types. A missing database gives nullopt just like a missing record.
    std::optional<sim::SimRecord> pdaRecord(const std::string& database, quint32 id) const {
        const std::optional<sim::SimDatabase> held = m_handheld.database(database);
        if (!held)
            return std::nullopt;
        for (const sim::SimRecord& r : held->records) {
            if (r.id == id)
                return r;
        }
        return std::nullopt;
    }
    // A session ran earlier today: the marks lie a minute back, after
    // today's midnight.
    void sessionRanEarlierToday() {
        onAppDb(QStringLiteral("update ApplicationDB set LastDate = ? where DatabaseName in "
                               "('Expense', 'ExpenseTypeNumberName')"),
                {QDateTime::currentDateTime().addSecs(-60)});
    }

    expense::ExpenseProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(ExpenseSyncTest, AFolderAndItsFirstItemCross) {
    const SessionStepsOverride steps(SessionSteps{});
    sim::SimDatabase types;
    types.name = kTypeDb;
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0));
    // The item saved below refers to type 1100, which the first session brings to the desktop.
    types.records = {named(1100, old, QStringLiteral("Taxi"))};
    m_handheld.addDatabase(types);
    sim::SimDatabase expenses;
    expenses.name = kExpenseDb;
    m_handheld.addDatabase(expenses);
    ASSERT_TRUE(runSession());
    sessionRanEarlierToday();

    qint32 id = 0;
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        // Queued ahead of `add`, which asks for the new folder's name.
        m_prompter.enter(QStringLiteral("Conference"));
        expense::ExpenseFolderList folders(doc, 0);
        folders.add();
        // The first folder made here gets number 49, which also fixes its handheld id: 0x80000000
        // + 49 = 0x80000031.
        ASSERT_EQ(folders.selectedFolder(), 49);
        // The form has no folder field; the item goes into the document's current one.
        doc.setCurrCat(49);
        m_prompter.answer(ui::Button::Yes); // the currency of the new folder
        // The form holds date, type 1100, currency 4 and the amount as typed. The decimal sign is
        // passed in, so "18.40" reads as 18.4 whatever the machine's locale. `kNoCurrency` says
        // that the folder has no currency yet, which brings up the question answered above.
        const expense::ExpenseSave saved = expense::SaveExpenseForm(
            doc, {QDateTime(QDate(2026, 9, 14), QTime(8, 0)), 1100, 4, QStringLiteral("18.40")},
            true, 0, expense::kNoCurrency, QLatin1Char('.'));
        ASSERT_EQ(saved.result, expense::ExpenseSave::Result::Saved);
        id = saved.id;
    }

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    // Folders travel as records of the expense database, with the name in field 0.
    const std::optional<sim::SimRecord> folder = pdaRecord(kExpenseDb, 0x80000031);
    ASSERT_TRUE(folder) << commandLog();
    const sim::Bytes& name = folder->fields.at(0);
    EXPECT_EQ(TextFromPda(QByteArrayView(reinterpret_cast<const char*>(name.data()),
                                         static_cast<qsizetype>(name.size()))),
              QStringLiteral("Conference"));
    const std::optional<sim::SimRecord> made = pdaRecord(kExpenseDb, static_cast<quint32>(id));
    ASSERT_TRUE(made) << commandLog();
    EXPECT_EQ(made->category, 49);
    EXPECT_EQ(typeOf(*made), 1100u);
    EXPECT_DOUBLE_EQ(amountOf(*made), 18.4);
    const std::optional<sim::SimRecord> currencies =
        pdaRecord(kExpenseDb, kExpenseCurrencyRecordId);
    ASSERT_TRUE(currencies);
    // One field for each folder number from 0 to 49, so the new folder's currency is the first
    // byte of field 49.
    ASSERT_EQ(currencies->fields.size(), 50u);
    EXPECT_EQ(currencies->fields.at(49).at(0), 4);
}

TEST_F(ExpenseSyncTest, ItemsMovedByATypesDeletionCross) {
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0));
    sim::SimDatabase types;
    types.name = kTypeDb;
    types.records = {named(1100, old, QStringLiteral("Taxi")),
                     named(1101, old, QStringLiteral("Hotel"))};
    m_handheld.addDatabase(types);
    sim::SimDatabase expenses;
    expenses.name = kExpenseDb;
    sim::SimRecord trip = named(0x80000001, old, QStringLiteral("Trip"));
    // Items 1200 and 1201 are taxis, one in the trip's folder and one outside it, so the move has
    // to reach beyond a single folder. Item 1202 is a hotel already and must stay one.
    expenses.records = {trip, expense(1200, old, 1, 1100, 12.5), expense(1201, old, 0, 1100, 3.0),
                        expense(1202, old, 1, 1101, 80.0)};
    m_handheld.addDatabase(expenses);
    ASSERT_TRUE(runSession());
    ASSERT_TRUE(m_log.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    sessionRanEarlierToday();

    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        expense::ExpenseTypeList list(doc, 1100);
        // Queued before the deletion, which asks where the type's items should go.
        m_prompter.choose(0); // Hotel, the one other type
        list.deleteSelected();
    }

    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Expense OK"))) << m_log.toStdString();
    // The moved items and the untouched one must all end with type 1101; an item deleted along
    // with its type would fail the ASSERT.
    for (const quint32 id : {1200u, 1201u, 1202u}) {
        const std::optional<sim::SimRecord> r = pdaRecord(kExpenseDb, id);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(typeOf(*r), 1101u) << id;
    }
    // The deletion itself must cross too, or the handheld would still offer a type that the
    // desktop has dropped.
    EXPECT_FALSE(pdaRecord(kTypeDb, 1100));
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
