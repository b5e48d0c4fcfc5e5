// A paired handheld loses its memory, and before its next session its owner
// makes categories on it, numbered anew from the bottom: "Clients" takes
// number 1, which the PC keeps for its "Family", and "Work" takes 3, while
// the PC keeps its "Work" under 2. The owner files new entries in both, one
// of them under an id the PC keeps for its own entry in Family.
//
// Whatever way the session meets the handheld (the real "Pivane /S" on a
// paired user, 176 answered Yes, a restore cut at any step and asked again,
// or cut and then given up to the handheld with No and OK), "Clients" is
// another category than "Family": it takes a number of its own on both
// sides, with its entries, and "Family" keeps its name, its number and its
// entries. "Work" is one category, on both sides. Two ordinary sessions
// follow, weeks apart, with an entry filed in each category on each side
// between them; the first, with nothing changed, leaves the PC's files as
// they were.

#include "PivaneProgram.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/Expense.h"
#include "sync/conduits/Memo.h"
#include "sync/conduits/Phonebook.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/link/PdaRecord.h"
#include "tests/sync/conduits/ExpenseSimRecords.h"

#include <functional>
#include <map>
#include <set>

namespace sessiontest {
namespace {

const QString kSyncId = QStringLiteral("123456789ABCDEFGHIJK");
const QString kFamily = QStringLiteral("Family");
const QString kClients = QStringLiteral("Clients");
const QString kWork = QStringLiteral("Work");
constexpr quint32 kCategoryBase = 0x80000000;
// The number every new category of the handheld must take: the lowest that
// neither side uses (the PC: 1 and 2; the handheld: 1 and 3).
constexpr quint8 kOwnNumber = 4;
// The currencies of the expense folders Family (the PC's) and Clients (the
// handheld's).
constexpr int kFamilyCurrency = 3;
constexpr int kClientsCurrency = 7;

// Field `index` of a handheld record, as the PC reads it.
QByteArray fieldOf(const sim::SimRecord& r, int index) {
    const sim::Bytes body = r.body();
    QByteArray out;
    GetRecordField(index, QByteArrayView(body.data(), static_cast<qsizetype>(body.size())), &out);
    return out;
}

// One table with categories and its handheld database: how an entry named
// `mark` is made on either side, and how its mark is read back.
struct Shelf {
    const char* table;
    const char* handheld;
    const char* nameColumn; // of the category rows
    const char* markColumn;
    std::function<QVariantMap(const QString& mark)> columns;
    std::function<std::vector<QByteArray>(const QVariantMap& row)> fields;
    std::function<QString(const sim::SimRecord&)> markOf;
    // The handheld's records marked for archiving go to Archive.mdb.
    bool archives = true;
};

// An expense is known by its amount: each mark the test gives one of its
// own, in whole cents.
double expenseAmount(const QString& mark) {
    return static_cast<double>(qHash(mark, 7) % 100000) / 100.0;
}

// Every mark the test gives an entry.
const QStringList& allMarks() {
    static const QStringList marks = [] {
        QStringList m{QStringLiteral("Ann"),  QStringLiteral("Bob"), QStringLiteral("Carl"),
                      QStringLiteral("Dora"), QStringLiteral("Eve"), QStringLiteral("Fred")};
        for (const char* side : {"PC ", "PDA "})
            for (const char* name : {"Family", "Clients", "Work"})
                m << QString::fromLatin1(side) + QString::fromLatin1(name);
        return m;
    }();
    return marks;
}

QString expenseMark(double amount) {
    for (const QString& mark : allMarks())
        if (expenseAmount(mark) == amount)
            return mark;
    return QString::number(amount, 'f', 2);
}

const std::vector<Shelf>& shelves() {
    static const std::vector<Shelf> all = [] {
        std::vector<Shelf> s;
        s.push_back({"Phonebook", "Phonebook Database", "Name1st", "Name1st",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Name1st"), m},
                                            {QStringLiteral("Name2nd"), QStringLiteral("Doe")}};
                     },
                     PhonebookFieldsFromRow,
                     [](const sim::SimRecord& r) { return TextFromPda(fieldOf(r, 0)); }});
        s.push_back({"Email", "Email Database", "Name1st", "Name1st",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Name1st"), m},
                                            {QStringLiteral("Address"),
                                             m.toLower() + QStringLiteral("@example.org")}};
                     },
                     EmailFieldsFromRow,
                     [](const sim::SimRecord& r) { return TextFromPda(fieldOf(r, 0)); }});
        s.push_back({"Memo", "Memo Database", "Filename", "Content",
                     [](const QString& m) {
                         return QVariantMap{
                             {QStringLiteral("Content"), m},
                             {QStringLiteral("MemoDate"), QStringLiteral("2026/03/01")}};
                     },
                     [](const QVariantMap& row) { return MemoFieldsFromRow(row, std::nullopt); },
                     [](const sim::SimRecord& r) { return TextFromPda(fieldOf(r, 1)); }});
        s.push_back({"Expense", "ExpenseDatabase", "CategoryName", "Amt",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Amt"), expenseAmount(m)},
                                            {QStringLiteral("Type"), 0},
                                            {QStringLiteral("ExpenseDate"),
                                             QDateTime(QDate(2026, 3, 2), QTime(0, 0))}};
                     },
                     ExpenseFieldsFromRow,
                     [](const sim::SimRecord& r) {
                         return expenseMark(ExpenseAmountFromField(fieldOf(r, 2)));
                     },
                     false});
        return s;
    }();
    return all;
}

enum class Route {
    Paired,          // "Pivane /S" on a paired user: no question
    AnsweredYes,     // a user never paired answers 176 Yes
    CutAndAskedAgain // a restore cut where the case says, then 176 Yes
};

struct CategoryCase {
    const char* name;
    Route route;
    // CutAndAskedAgain: the handheld falls silent once it has done (or not
    // done, at the acknowledgement) the command naming this record.
    sim::Command cutAt = sim::Command::Unknown;
    quint32 cutRecord = 0;
    const char* cutIn = "";
    sim::FaultPoint cutPoint = sim::FaultPoint::Result;
    // Asked again, the handheld is let override the PC (176 No, 179 OK).
    bool noThenOk = false;
    // The handheld database that refuses the category under its new number.
    const char* refusedIn = "";
};

void PrintTo(const CategoryCase& c, std::ostream* os) {
    *os << c.name;
}

// A category record as the handheld keeps it: its name in field 0.
sim::SimRecord categoryRecord(quint8 number, const QString& name, const QDateTime& date) {
    sim::SimRecord r;
    r.id = kCategoryBase + number;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    r.category = number;
    const QByteArray text = TextToPda(name);
    r.fields = {sim::Bytes(text.begin(), text.end())};
    return r;
}

class LostMemoryCategories : public PivaneProgramTest,
                             public ::testing::WithParamInterface<CategoryCase> {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName in "
                               "('Phonebook', 'Email', 'Memo', 'Expense')"));
        pairWithEveryDatabase(kSyncId);
    }

    static void insertCategory(platform::db::Database& db, const Shelf& shelf, quint8 number,
                               const QString& name, const QDateTime& date) {
        QVariantMap row = headerColumns(static_cast<qint32>(kCategoryBase + number), date, number);
        row.insert(QString::fromLatin1(shelf.nameColumn), name);
        insertRow(db, QString::fromLatin1(shelf.table), row);
    }

    static void insertEntry(platform::db::Database& db, const Shelf& shelf, qint64 id,
                            const QString& mark, int category, const QDateTime& date,
                            const QString& categoryName) {
        QVariantMap row = headerColumns(id, date, category);
        row.insert(shelf.columns(mark));
        if (QLatin1String(shelf.table) == QLatin1String("Expense"))
            row.insert(QStringLiteral("CategoryName"), categoryName);
        insertRow(db, QString::fromLatin1(shelf.table), row);
    }

    static sim::SimRecord handheldEntry(const Shelf& shelf, quint32 id, const QString& mark,
                                        quint8 category, const QDateTime& date) {
        QVariantMap row = headerColumns(id, date, category);
        row.insert(shelf.columns(mark));
        sim::SimRecord r;
        r.id = id;
        r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
        r.category = category;
        for (const QByteArray& f : shelf.fields(row))
            r.fields.emplace_back(f.begin(), f.end());
        return r;
    }

    // The PC's side, weeks old: "Family" (1) holding Ann under 1001, "Work"
    // (2) holding Bob.
    void arrangePc() {
        const QDateTime made = QDateTime::currentDateTime().addDays(-40);
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        for (const Shelf& shelf : shelves()) {
            insertCategory(db, shelf, 1, kFamily, made);
            insertCategory(db, shelf, 2, kWork, made);
            insertEntry(db, shelf, 1001, QStringLiteral("Ann"), 1, made, kFamily);
            insertEntry(db, shelf, 1500, QStringLiteral("Bob"), 2, made, kWork);
        }
        // Family's expenses are in currency 3.
        db.execute(QStringLiteral("update ExpenseCurrency set CurNum = ?, ModifyDate = ? where "
                                  "CatNum = 1"),
                   {kFamilyCurrency, made});
    }

    // The handheld after the reset: "Clients" (1) holding Carl under the id
    // of the PC's Ann, Dora, and Fred, deleted keeping an archive copy;
    // "Work" (3) holding Eve.
    void arrangeHandheld() {
        resetHandheld();
        if (HasFatalFailure())
            return;
        const QDateTime now = QDateTime::currentDateTime().addSecs(-600);
        for (const Shelf& shelf : shelves()) {
            ASSERT_TRUE(m_handheld.addRecord(shelf.handheld, categoryRecord(1, kClients, now)));
            ASSERT_TRUE(m_handheld.addRecord(shelf.handheld, categoryRecord(3, kWork, now)));
            ASSERT_TRUE(m_handheld.addRecord(
                shelf.handheld, handheldEntry(shelf, 1001, QStringLiteral("Carl"), 1, now)));
            ASSERT_TRUE(m_handheld.addRecord(
                shelf.handheld, handheldEntry(shelf, 1002, QStringLiteral("Dora"), 1, now)));
            ASSERT_TRUE(m_handheld.addRecord(
                shelf.handheld, handheldEntry(shelf, 1003, QStringLiteral("Eve"), 3, now)));
            if (shelf.archives) {
                sim::SimRecord fred = handheldEntry(shelf, 1004, QStringLiteral("Fred"), 1, now);
                fred.flags = sim::kFlagArchive;
                ASSERT_TRUE(m_handheld.addRecord(shelf.handheld, fred));
            }
        }
        // The handheld's Clients are in currency 7.
        std::vector<int> folders(kExpenseFolderCount, kNoExpenseCurrency);
        folders[1] = kClientsCurrency;
        ASSERT_TRUE(m_handheld.addRecord(kExpenseDb, currencies(folders)));
    }

    void meetTheHandheld() {
        const CategoryCase& c = GetParam();
        switch (c.route) {
        case Route::Paired:
            if (*c.refusedIn)
                m_handheld.injectFault(sim::Command::WriteCategory,
                                       sim::Fault::refuse(0x08, sim::FaultPoint::Result)
                                           .forRecord(kCategoryBase + kOwnNumber, c.refusedIn));
            // What could not be done counts the session's conduit as failed.
            ASSERT_EQ(runPivane(), *c.refusedIn ? static_cast<int>(SessionStatus::Failures) : 0)
                << m_stderr.toStdString() << commandLog();
            return;
        case Route::AnsweredYes:
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
                .execute(QStringLiteral("update UserData set SyncID = ''"));
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            return;
        case Route::CutAndAskedAgain:
            m_handheld.injectFault(c.cutAt,
                                   sim::Fault::silence(c.cutPoint).forRecord(c.cutRecord, c.cutIn));
            runSessionHere(false);
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(m_log.contains(QStringLiteral(" Fail")))
                << "the session was not cut: " << m_log.toStdString() << commandLog();
            m_handheld.clearFaults();
            if (c.noThenOk) {
                m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                                  platform::ui::Button::No);
                m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
            } else {
                m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                                  platform::ui::Button::Yes);
            }
            runSessionHere(false);
            ASSERT_EQ(m_prompter.unanswered(), 0) << "not asked again: " << m_log.toStdString();
            return;
        }
    }

    // --- what each side holds -------------------------------------------------------

    // Category number -> name.
    std::map<int, QString> pcCategories(const Shelf& shelf) const {
        std::map<int, QString> out;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, %1 from %2 where RecordID > ? and RecordID <= ?")
                     .arg(QString::fromLatin1(shelf.nameColumn), QString::fromLatin1(shelf.table)),
                 {static_cast<qint32>(kCategoryBase), static_cast<qint32>(0x800000FE)});
             !rows.isEof(); rows.moveNext()) {
            const int number =
                static_cast<int>(static_cast<quint32>(rows.value(0).toLongLong()) - kCategoryBase);
            EXPECT_EQ(out.count(number), 0u) << shelf.table << " category " << number;
            out[number] = rows.value(1).toString();
        }
        return out;
    }
    std::map<int, QString> pdaCategories(const Shelf& shelf) const {
        std::map<int, QString> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(shelf.handheld);
        for (const sim::SimRecord& r : db ? db->records : std::vector<sim::SimRecord>{}) {
            if (r.id > kCategoryBase && r.id <= 0x800000FE)
                out[static_cast<int>(r.id - kCategoryBase)] = TextFromPdaCut(fieldOf(r, 0));
        }
        return out;
    }
    // Mark -> the category number, of each entry.
    std::multimap<QString, int> pcEntries(const Shelf& shelf, const char* file) const {
        std::multimap<QString, int> out;
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        const bool expense = QLatin1String(shelf.table) == QLatin1String("Expense");
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select %1, Category from %2 where RecordID >= 0")
                     .arg(QString::fromLatin1(shelf.markColumn), QString::fromLatin1(shelf.table)));
             !rows.isEof(); rows.moveNext()) {
            out.emplace(expense ? expenseMark(rows.value(0).toDouble()) : rows.value(0).toString(),
                        rows.value(1).toInt());
        }
        return out;
    }
    std::multimap<QString, int> pdaEntries(const Shelf& shelf) const {
        std::multimap<QString, int> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(shelf.handheld);
        for (const sim::SimRecord& r : db ? db->records : std::vector<sim::SimRecord>{}) {
            if (r.id < kCategoryBase)
                out.emplace(shelf.markOf(r), r.category);
        }
        return out;
    }

    // Every row of every record table (those that begin with RecordID) of the
    // three files, in an order of their own; without `categories`, the
    // category rows left out.
    QStringList pcFiles(bool categories = true) const {
        QStringList out;
        for (const char* name : {"Current.mdb", "Archive.mdb", "Recycle.mdb"}) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(name)));
            QStringList tables;
            for (platform::db::Recordset rows = db.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select name from sqlite_master where type = 'table' and "
                                    "name not like 'sqlite%' order by name"));
                 !rows.isEof(); rows.moveNext())
                tables << rows.value(0).toString();
            for (const QString& table : tables) {
                QStringList lines;
                platform::db::Recordset rows =
                    db.openRecordset(platform::db::RecordsetType::Snapshot,
                                     QStringLiteral("select * from [%1]").arg(table));
                if (rows.fieldCount() == 0 ||
                    rows.fieldName(0).compare(QLatin1String("RecordID"), Qt::CaseInsensitive) != 0)
                    continue;
                for (; !rows.isEof(); rows.moveNext()) {
                    const qint64 id = rows.value(0).toLongLong();
                    if (!categories && id < 0 && id >= static_cast<qint32>(kCategoryBase))
                        continue;
                    QStringList values;
                    for (int i = 0; i < rows.fieldCount(); ++i)
                        values << rows.value(i).toString();
                    lines << values.join(QLatin1Char('|'));
                }
                lines.sort();
                for (const QString& line : lines)
                    out << QString::fromLatin1(name) + QLatin1Char(' ') + table + QLatin1Char(' ') +
                               line;
            }
        }
        return out;
    }

    // The rows one side of a comparison holds and the other does not.
    static std::string changed(const QStringList& before, const QStringList& after) {
        std::string out;
        for (const QString& line : before)
            if (!after.contains(line))
                out += "- " + line.toStdString() + "\n";
        for (const QString& line : after)
            if (!before.contains(line))
                out += "+ " + line.toStdString() + "\n";
        return out;
    }

    // An id of the PC's own, taken as a viewer takes it.
    qint64 takePcId(const Shelf& shelf) {
        platform::db::Database app =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
        const platform::db::Recordset row = app.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
            {QString::fromLatin1(shelf.table)});
        qint64 id = row.value(0).toLongLong() - 1;
        for (;; --id) {
            bool taken = false;
            for (const char* name : {"Current.mdb", "Archive.mdb", "Recycle.mdb"}) {
                platform::db::Database db =
                    platform::db::openDatabase(userFile(QString::fromLatin1(name)));
                taken = taken || !db.openRecordset(platform::db::RecordsetType::Snapshot,
                                                   QStringLiteral("select RecordID from %1 "
                                                                  "where RecordID = ?")
                                                       .arg(QString::fromLatin1(shelf.table)),
                                                   {id})
                                      .isEof();
            }
            if (!taken)
                break;
        }
        app.execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
                    {id, QString::fromLatin1(shelf.table)});
        return id;
    }

    // An entry filed in each category on each side: "PC <name>" on the PC,
    // "PDA <name>" on the handheld.
    void editBothSides() {
        const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        for (const Shelf& shelf : shelves()) {
            for (const auto& [number, name] : pcCategories(shelf)) {
                const QString mark = QStringLiteral("PC ") + name;
                m_added[QString::fromLatin1(shelf.table)][mark] = name;
                insertEntry(db, shelf, takePcId(shelf), mark, number, now, name);
            }
            for (const auto& [number, name] : pdaCategories(shelf)) {
                const QString mark = QStringLiteral("PDA ") + name;
                m_added[QString::fromLatin1(shelf.table)][mark] = name;
                std::optional<sim::SimDatabase> pda = m_handheld.database(shelf.handheld);
                ASSERT_TRUE(pda);
                ASSERT_TRUE(m_handheld.addRecord(shelf.handheld,
                                                 handheldEntry(shelf, pda->nextRecordId(), mark,
                                                               static_cast<quint8>(number), now)));
            }
        }
    }

    // What editBothSides added: table -> mark -> category name.
    std::map<QString, std::map<QString, QString>> m_added;
};

TEST_P(LostMemoryCategories, EachCategoryStandsOnceOnBothSidesWithItsEntries) {
    const CategoryCase& c = GetParam();
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    arrangePc();
    arrangeHandheld();
    if (HasFatalFailure())
        return;
    meetTheHandheld();
    if (HasFatalFailure())
        return;
    const QString routeLog = logFile();

    // The first ordinary session, weeks later: nothing changed on either side.
    // (Given up to the handheld, the PC's categories the handheld does not
    // hold are emptied and kept, and this session takes them for deleted on
    // the handheld, as after any session the handheld overrides.)
    letDaysPass(21);
    const QStringList before = pcFiles(!c.noThenOk);
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << newestLog(userFolder()).toStdString();
    const QString quietLog = newestLog(userFolder());
    EXPECT_EQ(changed(before, pcFiles(!c.noThenOk)), std::string()) << quietLog.toStdString();

    // An entry in each category on each side, and the next session weeks later.
    editBothSides();
    if (HasFatalFailure())
        return;
    letDaysPass(21);
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << newestLog(userFolder()).toStdString();
    const std::string log = (logFile()).toStdString();

    for (const Shelf& shelf : shelves()) {
        SCOPED_TRACE(shelf.table);
        // Each category once on each side, under the same number on both.
        const std::map<int, QString> pc = pcCategories(shelf);
        const std::map<int, QString> pda = pdaCategories(shelf);
        EXPECT_EQ(pc, pda) << log << commandLog();
        std::map<QString, int> numberOf;
        for (const auto& [number, name] : pc) {
            EXPECT_EQ(numberOf.count(name), 0u) << name.toStdString() << " twice\n" << log;
            numberOf[name] = number;
        }
        // Where the handheld would not take it under a number of its own,
        // the handheld's category is the PC's, with its entries, and the log
        // says so.
        const bool refused = QLatin1String(c.refusedIn) == QLatin1String(shelf.handheld);
        const QString clients = refused ? kFamily : kClients;
        ASSERT_EQ(numberOf.count(kClients), refused ? 0u : 1u) << log;
        ASSERT_EQ(numberOf.count(kWork), 1u) << log;
        if (!refused) {
            EXPECT_EQ(numberOf[kClients], kOwnNumber) << log;
        }
        EXPECT_EQ(numberOf[kWork], 3) << log;
        // Restored, the PC's category keeps its name and its number.
        if (!c.noThenOk) {
            ASSERT_EQ(numberOf.count(kFamily), 1u) << log;
            EXPECT_EQ(numberOf[kFamily], 1) << log;
        }
        // The session says which category of the handheld took which number.
        const QString said =
            QStringLiteral("%1 category \"Clients\" of the handheld is another category than "
                           "the PC's \"Family\" of number 1")
                .arg(QString::fromLatin1(shelf.table)) +
            (refused ? QStringLiteral(", and the handheld did not take it as category 4: its "
                                      "entries are filed under \"Family\"")
                     : QString());
        EXPECT_NE(routeLog.indexOf(said), -1) << routeLog.toStdString();

        // Every entry once on each side, in its category.
        std::map<QString, QString> expected{{QStringLiteral("Carl"), clients},
                                            {QStringLiteral("Dora"), clients},
                                            {QStringLiteral("Eve"), kWork}};
        for (const auto& [mark, name] : m_added[QString::fromLatin1(shelf.table)])
            expected[mark] = name;
        const std::multimap<QString, int> onPc = pcEntries(shelf, "Current.mdb");
        const std::multimap<QString, int> onPda = pdaEntries(shelf);
        const std::multimap<QString, int> recycled = pcEntries(shelf, "Recycle.mdb");
        // The PC's own entries stand where the route leaves them: restored,
        // on both sides; given up to the handheld (No, then OK), either on
        // both sides, where the cut session had written them, or in
        // Recycle.mdb alone.
        for (const auto& [mark, name] :
             {std::pair{QStringLiteral("Ann"), kFamily}, std::pair{QStringLiteral("Bob"), kWork}}) {
            if (!c.noThenOk || onPda.count(mark) != 0)
                expected[mark] = name;
            else
                EXPECT_EQ(recycled.count(mark), 1u) << mark.toStdString() << "\n" << log;
        }
        for (const auto& [mark, name] : expected) {
            SCOPED_TRACE(mark.toStdString());
            ASSERT_EQ(onPc.count(mark), 1u) << log;
            ASSERT_EQ(onPda.count(mark), 1u) << log << commandLog();
            EXPECT_EQ(pc.count(onPc.find(mark)->second) ? pc.at(onPc.find(mark)->second)
                                                        : QStringLiteral("none"),
                      name)
                << log;
            EXPECT_EQ(pda.count(onPda.find(mark)->second) ? pda.at(onPda.find(mark)->second)
                                                          : QStringLiteral("none"),
                      name)
                << log << commandLog();
        }
        EXPECT_EQ(onPc.size(), expected.size()) << log;
        EXPECT_EQ(onPda.size(), expected.size()) << log << commandLog();
        // Nothing the user did not delete is in Recycle.mdb, and Archive.mdb
        // holds what the owner archived, in its category.
        if (!c.noThenOk) {
            EXPECT_TRUE(recycled.empty()) << log;
        }
        const std::multimap<QString, int> archived = pcEntries(shelf, "Archive.mdb");
        if (shelf.archives) {
            EXPECT_EQ(archived,
                      (std::multimap<QString, int>{{QStringLiteral("Fred"), numberOf[clients]}}))
                << log;
        } else {
            EXPECT_TRUE(archived.empty()) << log;
        }

        // An expense folder keeps its currency, on both sides, and its
        // expenses are in it.
        if (QLatin1String(shelf.table) == QLatin1String("Expense")) {
            std::map<int, int> currencyOf{{numberOf[kClients], kClientsCurrency}};
            if (!c.noThenOk)
                currencyOf[numberOf[kFamily]] = kFamilyCurrency;
            const std::optional<sim::SimDatabase> expenses = m_handheld.database(kExpenseDb);
            ASSERT_TRUE(expenses);
            const sim::SimRecord* onHandheld = expenses->find(kExpenseCurrencyRecordId);
            ASSERT_NE(onHandheld, nullptr);
            platform::db::Database db =
                platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
            for (const auto& [folder, currency] : currencyOf) {
                SCOPED_TRACE(folder);
                const platform::db::Recordset row = db.openRecordset(
                    platform::db::RecordsetType::Snapshot,
                    QStringLiteral("select CurNum from ExpenseCurrency where CatNum = ?"),
                    {folder});
                ASSERT_FALSE(row.isEof());
                EXPECT_EQ(row.value(0).toInt(), currency) << log;
                EXPECT_EQ(fieldOf(*onHandheld, folder), QByteArray(1, static_cast<char>(currency)))
                    << commandLog();
                const platform::db::Recordset rows = db.openRecordset(
                    platform::db::RecordsetType::Snapshot,
                    QStringLiteral("select count(*) from Expense where RecordID >= 0 and "
                                   "Category = ? and Currencies <> ?"),
                    {folder, currency});
                EXPECT_EQ(rows.value(0).toInt(), 0) << log;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostMemoryCategories,
    ::testing::Values(
        CategoryCase{"Paired", Route::Paired}, CategoryCase{"AnsweredYes", Route::AnsweredYes},
        // The handheld will not take the phone book's new category.
        CategoryCase{"PairedRefusingTheNewNumber", Route::Paired, sim::Command::Unknown, 0, "",
                     sim::FaultPoint::Result, false, "Phonebook Database"},
        // Cut at each step of giving "Clients" its own number, then asked again.
        CategoryCase{"CutWritingTheNewNumber", Route::CutAndAskedAgain, sim::Command::WriteCategory,
                     kCategoryBase + kOwnNumber, "Phonebook Database"},
        CategoryCase{"CutBeforeTheNewNumberIsWritten", Route::CutAndAskedAgain,
                     sim::Command::WriteCategory, kCategoryBase + kOwnNumber, "Memo Database",
                     sim::FaultPoint::Prefix},
        CategoryCase{"CutRefilingAnEntry", Route::CutAndAskedAgain, sim::Command::WriteRecord, 1001,
                     "Phonebook Database"},
        CategoryCase{"CutRefilingALargeEntry", Route::CutAndAskedAgain,
                     sim::Command::WriteLargeRecord, 1001, "Memo Database"},
        CategoryCase{"CutArchivingAnEntry", Route::CutAndAskedAgain, sim::Command::DeleteRecord,
                     1004, "Memo Database"},
        CategoryCase{"CutDeletingTheOldNumber", Route::CutAndAskedAgain, sim::Command::DeleteRecord,
                     kCategoryBase + 1, "Email Database"},
        CategoryCase{"CutSendingThePcsCategoryBack", Route::CutAndAskedAgain,
                     sim::Command::WriteCategory, kCategoryBase + 1, "Phonebook Database"},
        CategoryCase{"CutRefilingAnExpense", Route::CutAndAskedAgain, sim::Command::WriteRecord,
                     1002, "ExpenseDatabase"},
        // Cut, then given up to the handheld.
        CategoryCase{"CutWritingTheNewNumberThenNoThenOk", Route::CutAndAskedAgain,
                     sim::Command::WriteCategory, kCategoryBase + kOwnNumber, "Email Database",
                     sim::FaultPoint::Result, true},
        CategoryCase{"CutRefilingAnEntryThenNoThenOk", Route::CutAndAskedAgain,
                     sim::Command::WriteRecord, 1002, "Phonebook Database", sim::FaultPoint::Result,
                     true}),
    [](const ::testing::TestParamInfo<CategoryCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
