// Whole sessions with the phone book and the e-mail address book wired into
// the dispatcher: a handheld with entries and categories and a PC with its
// own synchronise both ways, then again after both sides changed entries,
// one of them on both sides, which a scripted conflict dialog settles.

#include "AddressBookRecords.h"
#include "sync/session/ui/ConflictDlg.h"
#include "tests/sync/session/SessionFixture.h"

#include <map>

namespace sessiontest {
namespace {

using namespace addressbook;
using Choice = ConflictAnswer::Choice;

// Changes and reads both sides between sessions. The PC helpers open Current.mdb in a local for
// each call, so the fixture keeps no connection of its own while a session runs.
class AddressBookSessionTest : public SessionTest {
protected:
    // Only the two address books synchronise, both ways.
    void addressBooksOnly() {
        // Clearing comes first; done after the update below, it would switch the two address books
        // off again.
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName in "
                               "('Phonebook', 'Email')"));
        // Both databases must exist before onHandheld or handheld is called, since those
        // dereference the lookup's result.
        for (const std::string& name : {kPhonebookDb, kEmailDb}) {
            sim::SimDatabase database;
            database.name = name;
            m_handheld.addDatabase(database);
        }
    }
    void onHandheld(const std::string& database, const sim::SimRecord& record) {
        // Works on a copy that is then handed back. The same call adds a record and replaces one:
        // the test puts 1001 and 1002 a second time with later dates.
        sim::SimDatabase db = *m_handheld.database(database);
        db.put(record);
        m_handheld.addDatabase(db);
    }
    void onCurrent(const QString& sql, const QVariantList& params = {}) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        db.execute(sql, params);
    }
    // Field `field` of each handheld record, by id.
    std::map<quint32, QString> handheld(const std::string& database, std::size_t field) const {
        std::map<quint32, QString> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(database);
        for (const sim::SimRecord& r : db->records)
            out[r.id] = simText(r, field);
        return out;
    }
    // `column` of each Current.mdb row of `table`, by id.
    std::map<quint32, QString> pc(const char* table, const char* column) const {
        std::map<quint32, QString> out;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        // Declared after db, so the recordset is destroyed before the database it reads from.
        auto rows = db.openRecordset(platform::db::RecordsetType::Snapshot,
                                     QStringLiteral("select RecordID, %1 from %2")
                                         .arg(QLatin1String(column), QLatin1String(table)));
        // Null becomes an empty QString, which compares equal to the empty text of a handheld
        // field, so one expected map serves both sides.
        for (; !rows.isEof(); rows.moveNext())
            out[static_cast<quint32>(rows.value(0).toLongLong())] = rows.value(1).toString();
        return out;
    }
};

TEST_F(AddressBookSessionTest, EntriesAndCategoriesCrossBothWaysAndAConflictIsAsked) {
    // The braces matter: with SessionSteps() this line would declare a function instead of a
    // variable.
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    addressBooksOnly();
    onHandheld(kPhonebookDb, categoryRecord(1, old, QStringLiteral("Family")));
    onHandheld(kPhonebookDb, phoneRecord(1001, old, "Ann", "Lee", "555-0101", 1));
    onHandheld(kPhonebookDb, phoneRecord(1002, old, "Bob", "Ray", "555-0102"));
    onHandheld(kEmailDb, categoryRecord(2, old, QStringLiteral("Work")));
    // The e-mail entries reuse ids 1001 and 1002 on purpose or not, but they are unrelated to the
    // phone entries: an id counts only within its own database.
    onHandheld(kEmailDb, emailRecord(1001, old, "Cy", "Day", "cy@example.org", 2));
    onHandheld(kEmailDb, emailRecord(1002, old, "Dee", "Fox", ""));
    const QDateTime now = QDateTime::currentDateTime();
    // -2147483645 is 0x80000003 as a signed number, the id of category 3, which the entry below is
    // filed under.
    onCurrent(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, Name1st) "
                             "values (-2147483645, ?, 3, 'Clients')"),
              {now});
    // 2147483646 is 0x7FFFFFFE, the id looked for on the handheld after the session.
    onCurrent(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, Name1st, "
                             "Name2nd, NameWhole, Tel) values (2147483646, ?, 3, 'Eve', 'Gray', "
                             "'Eve Gray', '555-0106')"),
              {now});
    onCurrent(QStringLiteral("insert into Email (RecordID, ModifyDate, Category, Name1st, "
                             "Name2nd, NameWhole, Address) values (2147483646, ?, 0, 'Gil', "
                             "'Hay', 'Gil Hay', 'gil@example.org')"),
              {now});
    // The rows were inserted by plain SQL, which leaves NewPC untouched, so it is set here to the
    // id that the PC's entry took in each table.
    onAppDb(QStringLiteral("update ApplicationDB set NewPC = 2147483646 where DatabaseName in "
                           "('Phonebook', 'Email')"));

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Phonebook OK"))) << m_log.toStdString();
    EXPECT_FALSE(m_log.contains(QStringLiteral("Fail"))) << m_log.toStdString();
    // Comparing whole maps also catches a lost, doubled or renumbered record: three come from the
    // handheld, two from the PC, and each must keep its id on both sides.
    const std::map<quint32, QString> phoneNames = {{kCategory + 1, QStringLiteral("Family")},
                                                   {kCategory + 3, QStringLiteral("Clients")},
                                                   {1001, QStringLiteral("Ann")},
                                                   {1002, QStringLiteral("Bob")},
                                                   {0x7FFFFFFE, QStringLiteral("Eve")}};
    EXPECT_EQ(handheld(kPhonebookDb, 0), phoneNames);
    EXPECT_EQ(pc("Phonebook", "Name1st"), phoneNames);
    EXPECT_EQ(pc("Phonebook", "Category").at(1001), u"1");
    // The category number travels in the record's header, not among its fields, so the comparison
    // of names would not notice its loss.
    EXPECT_EQ(m_handheld.database(kPhonebookDb)->find(0x7FFFFFFE)->category, 3u);
    const std::map<quint32, QString> addresses = {{kCategory + 2, QStringLiteral("Work")},
                                                  {1001, QStringLiteral("cy@example.org")},
                                                  {1002, QString()},
                                                  {0x7FFFFFFE, QStringLiteral("gil@example.org")}};
    // A category's name is its first field, Name1st on the PC.
    std::map<quint32, QString> pdaAddresses = handheld(kEmailDb, 3);
    // Field 3 of a category record reads as empty, so its place in the map is filled with the
    // name. at() throws if the category is not there.
    pdaAddresses[kCategory + 2] = handheld(kEmailDb, 0).at(kCategory + 2);
    std::map<quint32, QString> pcAddresses = pc("Email", "Address");
    pcAddresses[kCategory + 2] = pc("Email", "Name1st").at(kCategory + 2);
    EXPECT_EQ(pdaAddresses, addresses);
    EXPECT_EQ(pcAddresses, addresses);

    // Both sides change entries after the session; phone entry 1002 and
    // address 1001 change on both sides.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    // Both dates lie ahead of the clock, so that the changes count as made after the first
    // session. They differ by a minute to give each conflict a newer side: the handheld for phone
    // entry 1002, the PC for address 1001.
    const QDateTime latest = later.addSecs(60);
    // A handheld record is replaced whole, so the category has to be given again or the entry
    // would fall back to 0.
    onHandheld(kPhonebookDb, phoneRecord(1001, later, "Ann", "Lee", "555-1101", 1));
    onHandheld(kPhonebookDb, phoneRecord(1002, latest, "Bob", "Ray", "555-1102 handheld"));
    onHandheld(kEmailDb, emailRecord(1001, later, "Cy", "Day", "cy@handheld.example", 2));
    // A plain update does not touch ModifyDate, so each statement sets it along with the value.
    onCurrent(QStringLiteral("update Phonebook set Tel = ?, ModifyDate = ? where RecordID = ?"),
              {QStringLiteral("555-1102 PC"), later, 1002});
    onCurrent(QStringLiteral("update Phonebook set Tel = ?, ModifyDate = ? where RecordID = ?"),
              {QStringLiteral("555-1106"), later, 0x7FFFFFFE});
    onCurrent(QStringLiteral("update Email set Address = ?, ModifyDate = ? where RecordID = ?"),
              {QStringLiteral("cy@pc.example"), latest, 1001});
    // Clearing a value is a change too: the Null has to empty the handheld's field.
    onCurrent(QStringLiteral("update Email set Address = Null, ModifyDate = ? where RecordID = ?"),
              {later, 0x7FFFFFFE});
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    // Answers are used in the order of the questions, phone book first. Each goes against the
    // newer side, so a result decided by date instead of by the answer would fail below.
    prompter.answer(Choice::PcOverrides).answer(Choice::PdaOverrides);
    // Declared after prompter and so destroyed before it: the reference held here never outlives
    // its object.
    const ScopedConflictPrompter scoped(prompter);
    m_handheld.clearTranscript();

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Phonebook OK"))) << m_log.toStdString();
    // Entries changed on one side only must not raise a question. This is an ASSERT because the
    // next lines index into the list.
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[0].pdaCells.at(3).at(1), u"555-1102 handheld");
    EXPECT_EQ(prompter.asked()[1].pdaCells.at(3).at(1), u"cy@handheld.example");
    // 1001 comes from the handheld, 1002 from the PC by the first answer, and 0x7FFFFFFE from the
    // PC, the only side that changed it.
    const std::map<quint32, QString> tel = {{1001, QStringLiteral("555-1101")},
                                            {1002, QStringLiteral("555-1102 PC")},
                                            {0x7FFFFFFE, QStringLiteral("555-1106")}};
    std::map<quint32, QString> pdaTel = handheld(kPhonebookDb, 15);
    std::map<quint32, QString> pcTel = pc("Phonebook", "Tel");
    // Categories 1 and 3 stand among the entries on both sides without a telephone, so they are
    // taken out before comparing.
    for (const quint32 n : {1u, 3u}) {
        pdaTel.erase(kCategory + n);
        pcTel.erase(kCategory + n);
    }
    EXPECT_EQ(pdaTel, tel);
    EXPECT_EQ(pcTel, tel);
    // The second answer keeps the handheld's address for 1001; 1002 was empty from the start, and
    // 0x7FFFFFFE was cleared on the PC.
    const std::map<quint32, QString> address = {
        {1001, QStringLiteral("cy@handheld.example")}, {1002, QString()}, {0x7FFFFFFE, QString()}};
    std::map<quint32, QString> pdaAddress = handheld(kEmailDb, 3);
    std::map<quint32, QString> pcAddress = pc("Email", "Address");
    pdaAddress.erase(kCategory + 2);
    pcAddress.erase(kCategory + 2);
    EXPECT_EQ(pdaAddress, address);
    EXPECT_EQ(pcAddress, address);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
