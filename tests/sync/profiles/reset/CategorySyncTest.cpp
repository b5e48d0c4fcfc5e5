// Category synchronisation against the simulated handheld: the mode matrix
// with its three date thresholds, the name match with its renumbering, the
// flags both ways, and the deletion queue.

#include "ResetFixture.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecordCommands.h"

#include <QCoreApplication>
#include <QDateTime>

namespace resettest {
namespace {

const char* const kMemoDb = "Memo Database";
// Category n is the record kBase + n on both sides, and kBase itself is Unfiled. In the desktop's
// signed column the same bits are negative: category 1 is stored as -2147483647.
constexpr quint32 kBase = 0x80000000;

// Each test puts records on the simulated handheld, adds desktop rows and memos, runs
// syncMemoCategories and then compares both sides, the deletion queue and the commands served.
// Categories and memos share the desktop's Memo table and are told apart by their ids alone.
class CategorySyncTest : public ResetPassTest {
protected:
    void SetUp() override {
        ResetPassTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the lines below must
        // not go on with databases that may not be there.
        if (HasFatalFailure())
            return;
        // The recycle file gets the table too, because the mode matrix checks what becomes of rows
        // there. NOCASE lets SQL compare names without regard to case, so home equals Home.
        for (Database* db : {g_pCurrentDb.get(), g_pRecycleDb.get()})
            makeRecordTable(*db, QStringLiteral("Memo"),
                            QStringLiteral("Filename TEXT COLLATE NOCASE"));
        // Makes m_last the last sync of the memos, the zero point for the second offsets in the
        // tests.
        g_pAppDb->execute(
            QStringLiteral("update ApplicationDB set LastDate = ? where DatabaseName = 'Memo'"),
            {m_last});
    }

    // Takes the same route from desktop time to packed handheld date for set-up and expectations.
    // Odd seconds are lost on the way: packedAt(3) equals packedAt(2).
    quint32 packedAt(int offset) const {
        return PackPdaDateTime(OleDateToPdaDateTime(m_last.addSecs(offset)));
    }

    // The date is expected already packed, usually from packedAt. The number n sets both the
    // record id and the category byte, so it must stay within 0 to 255.
    static sim::SimRecord handheldCategory(int n, const std::string& name, quint32 date,
                                           std::uint8_t flags = 0) {
        sim::SimRecord r;
        r.id = kBase + static_cast<quint32>(n);
        r.date = date;
        r.category = static_cast<std::uint8_t>(n);
        r.flags = flags;
        r.fields = {text(name)};
        return r;
    }

    // Without a database the row goes to the current one. Secret and Lock start at 0, and a test
    // that needs a flag sets it afterwards. The id is cast to signed here and in pcValue alike, or
    // the lookup would miss the row.
    void addPcCategory(int n, const QString& name, int offset, Database* db = nullptr) {
        (db ? db : g_pCurrentDb.get())
            ->execute(QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Secret, "
                                     "Lock, Filename) values (?, ?, ?, 0, 0, ?)"),
                      {static_cast<qint32>(kBase + static_cast<quint32>(n)), m_last.addSecs(offset),
                       n, name});
    }
    // A memo filed in category n: RecordID 1000 + n.
    void addMemo(int n) {
        // The low id keeps the memo clear of the category rows, so it can be followed by RecordID
        // after its Category has changed.
        g_pCurrentDb->execute(
            QStringLiteral("insert into Memo (RecordID, Category, Filename) values (?, ?, 'memo')"),
            {1000 + n, n});
    }

    void putHandheld(std::vector<sim::SimRecord> records) {
        sim::SimDatabase db;
        db.name = kMemoDb;
        db.records = std::move(records);
        m_handheld.addDatabase(db);
    }

    // Opens the memos and lists their categories, as the conduit does, then syncs them.
    void syncMemoCategories(int mode) {
        quint32 handle = 0;
        QByteArray info;
        // An assertion that fails here returns to the test without syncing, and the test then goes
        // on to its own checks.
        ASSERT_EQ(PdaCmdOpenDatabase(QByteArrayView(kMemoDb), &handle, &info), kPdaCmdDone);
        int count = 0;
        std::vector<PdaRecordHeader> listed;
        // The listing supplies record headers only. SyncCategories gets them together with the
        // open handle, through which it can read the records themselves.
        ASSERT_EQ(PdaCmdListArchived(handle, &count, &listed), kPdaCmdDone);
        SyncCategories(QStringLiteral("Memo"), QStringLiteral("Filename"), handle, listed, mode);
        // Kept for the tests that flush the queue later or hand this number to another database.
        m_handle = handle;
    }

    // Column `name` of the current database's row `id`, "<none>" without a row.
    QString pcValue(quint32 id, const char* name = "Filename") {
        // A column name cannot be bound as a parameter, so it is put into the SQL text, while the
        // id is bound.
        Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select %1 from Memo where RecordID = ?").arg(QLatin1String(name)),
            {static_cast<qint32>(id)});
        return rows.isEof() ? QStringLiteral("<none>") : rows.value(0).toString();
    }
    std::string handheldName(quint32 id) {
        // The record pointer below points into this local copy of the database, so the copy must
        // live until the name has been taken out.
        const std::optional<sim::SimDatabase> db = m_handheld.database(kMemoDb);
        const sim::SimRecord* r = db ? db->find(id) : nullptr;
        if (!r || r->fields.empty())
            return "<none>";
        const sim::Bytes& f = r->fields[0];
        // The name ends at the first zero byte, or with the field if it has none.
        return std::string(f.begin(), std::find(f.begin(), f.end(), 0));
    }

    // The seconds are even, so offset 0 survives the packing unchanged and offset 2 is the next
    // step the handheld can tell apart.
    const QDateTime m_last{QDate(2020, 6, 1), QTime(12, 0, 10)};
    quint32 m_handle = 0;
};

// Decides which sides ModeMatrix fills for a case, and with that the names it expects when nothing
// happens.
enum class Where { HandheldOnly, DesktopOnly, Both };
// Each value stands for a set of changes to the state before the sync. What an outcome does not
// name must stay as it was, and ModeMatrix checks that too.
enum class Outcome {
    Nothing,        // both sides as they were
    Stored,         // the desktop took the handheld's category
    Sent,           // the handheld took the desktop's category
    Queued,         // queued for deletion on the handheld
    DeletedOnPc,    // the desktop row is gone, its memos keep their number
    MovedToUnfiled, // the desktop row stays, its memos went to category 0
};

// The position among the cases of the same mode becomes the category number. The second case of
// mode 2 is category 2, with hh2 as its name on the handheld. An offset for a side that lacks the
// category has no effect.
struct MatrixCase {
    int mode;
    Where where;
    int pcOffset;  // seconds after the last sync
    int pdaOffset; // likewise; the handheld keeps even seconds only
    Outcome outcome;
};

// clang-format off
const MatrixCase kMatrix[] = {
    // Desktop overrides: handheld-only categories are queued, nothing is written.
    {1, Where::HandheldOnly, 0, 0, Outcome::Queued},
    {1, Where::HandheldOnly, 0, 3, Outcome::Queued},
    {1, Where::DesktopOnly, 0, 0, Outcome::Nothing},
    {1, Where::DesktopOnly, 3, 0, Outcome::Nothing},
    {1, Where::Both, 3, 4, Outcome::Nothing},
    // Handheld overrides: the desktop takes every new category; desktop-only
    // categories lose their memos to Unfiled.
    {2, Where::HandheldOnly, 0, 0, Outcome::Stored},
    {2, Where::HandheldOnly, 0, 3, Outcome::Stored},
    {2, Where::DesktopOnly, 0, 0, Outcome::MovedToUnfiled},
    {2, Where::DesktopOnly, 3, 0, Outcome::MovedToUnfiled},
    {2, Where::Both, 3, 4, Outcome::Nothing},
    // Two ways: handheld-only counts as new above 0 s (1 s packs as 0 s) ...
    {3, Where::HandheldOnly, 0, 0, Outcome::Queued},
    {3, Where::HandheldOnly, 0, 1, Outcome::Queued},
    {3, Where::HandheldOnly, 0, 2, Outcome::Stored},
    {3, Where::HandheldOnly, 0, 3, Outcome::Stored},
    // ... desktop-only from 2 s ...
    {3, Where::DesktopOnly, 0, 0, Outcome::DeletedOnPc},
    {3, Where::DesktopOnly, 1, 0, Outcome::DeletedOnPc},
    {3, Where::DesktopOnly, 2, 0, Outcome::Sent},
    {3, Where::DesktopOnly, 3, 0, Outcome::Sent},
    // ... and a category on both sides only above 2 s.
    {3, Where::Both, 0, 0, Outcome::Nothing},
    {3, Where::Both, 1, 1, Outcome::Nothing},
    {3, Where::Both, 2, 2, Outcome::Nothing},
    {3, Where::Both, 3, 0, Outcome::Sent},
    {3, Where::Both, 0, 3, Outcome::Nothing},
    {3, Where::Both, 0, 4, Outcome::Stored},
    {3, Where::Both, 3, 4, Outcome::Stored},
    {3, Where::Both, 5, 4, Outcome::Sent},
    // The restore's desktop-overrides treats categories as two-way.
    {4, Where::HandheldOnly, 0, 0, Outcome::Queued},
    {4, Where::HandheldOnly, 0, 2, Outcome::Stored},
    {4, Where::DesktopOnly, 1, 0, Outcome::DeletedOnPc},
    {4, Where::DesktopOnly, 2, 0, Outcome::Sent},
    {4, Where::Both, 3, 0, Outcome::Sent},
};
// clang-format on

TEST_F(CategorySyncTest, ModeMatrix) {
    // All cases of a mode go through one sync together, so a case also shows that its neighbours
    // do not disturb it.
    for (const int mode : {1, 2, 3, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Category numbers start at 1 again in each mode, so rows of the mode before would collide
        // with the new ones.
        g_pCurrentDb->execute(QStringLiteral("delete from Memo"));
        g_pRecycleDb->execute(QStringLiteral("delete from Memo"));
        std::vector<const MatrixCase*> cases;
        std::vector<sim::SimRecord> handheld;
        for (const MatrixCase& c : kMatrix) {
            if (c.mode != mode)
                continue;
            cases.push_back(&c);
            // Counting starts at 1 because category 0 is Unfiled, where the memos of a
            // MovedToUnfiled case end up.
            const int n = static_cast<int>(cases.size());
            const std::string number = std::to_string(n);
            // The names differ by side, hh1 against pc1, so the name found afterwards tells which
            // side won. The packing matters here: {3, Both, 0, 3} arrives as 2 s, which is not
            // above the threshold, so nothing happens, while 4 s is stored.
            if (c.where != Where::DesktopOnly)
                handheld.push_back(handheldCategory(n, "hh" + number, packedAt(c.pdaOffset)));
            if (c.where != Where::HandheldOnly) {
                addPcCategory(n, QStringLiteral("pc%1").arg(n), c.pcOffset);
                // A row with the same id in the recycle file. It has to survive each outcome
                // except MovedToUnfiled.
                addPcCategory(n, QStringLiteral("recycled"), 0, g_pRecycleDb.get());
            }
            // Handheld-only cases get a memo as well, which must keep its number although the
            // desktop has no such category yet.
            addMemo(n);
        }
        putHandheld(handheld);

        syncMemoCategories(mode);
        // A session that broke off would make the cases below fail for the wrong reason, so the
        // test stops here and shows the commands.
        ASSERT_EQ(g_bSessionAlive, 1) << m_handheld.formatCommandLog();

        const std::vector<quint32> queued = PendingCategoryDeletions();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const MatrixCase& c = *cases[i];
            // Gives back the number the case had during set-up, where it was counted after the
            // push.
            const int n = static_cast<int>(i) + 1;
            const quint32 id = kBase + static_cast<quint32>(n);
            SCOPED_TRACE("case " + std::to_string(n) + " pc +" + std::to_string(c.pcOffset) +
                         " pda +" + std::to_string(c.pdaOffset));
            const QString pcName = QStringLiteral("pc%1").arg(n);
            const std::string hhName = "hh" + std::to_string(n);
            // The expectations begin as the state before the sync, which is the Nothing outcome.
            // The switch then changes only what the outcome touches.
            QString expectPc = c.where == Where::HandheldOnly ? QStringLiteral("<none>") : pcName;
            std::string expectHh = c.where == Where::DesktopOnly ? "<none>" : hhName;
            int expectMemoCategory = n;
            bool expectQueued = false;
            QString expectRecycled = c.where == Where::HandheldOnly ? QStringLiteral("<none>")
                                                                    : QStringLiteral("recycled");
            switch (c.outcome) {
            case Outcome::Nothing:
                break;
            // For a handheld-only category this means a new row, for one on both sides a new name.
            // The handheld keeps its own name either way.
            case Outcome::Stored:
                expectPc = QString::fromStdString(hhName);
                break;
            case Outcome::Sent:
                expectHh = pcName.toStdString();
                break;
            // The handheld record is still expected, because the sync only fills the queue and no
            // flush runs in this test.
            case Outcome::Queued:
                expectQueued = true;
                break;
            case Outcome::DeletedOnPc:
                expectPc = QStringLiteral("<none>");
                break;
            // The opposite of DeletedOnPc: the desktop row stays and the memo loses its number,
            // and the row in the recycle file goes.
            case Outcome::MovedToUnfiled:
                expectMemoCategory = 0;
                expectRecycled = QStringLiteral("<none>");
                break;
            }
            EXPECT_EQ(pcValue(id), expectPc);
            EXPECT_EQ(handheldName(id), expectHh);
            // Counting, not just finding, also catches an id that was queued twice.
            EXPECT_EQ(std::count(queued.begin(), queued.end(), id), expectQueued ? 1 : 0);
            EXPECT_EQ(pcValue(static_cast<quint32>(1000 + n), "Category").toInt(),
                      expectMemoCategory);
            // pcValue reads the current database only, so the recycle file is asked directly.
            Recordset recycled = g_pRecycleDb->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select Filename from Memo where RecordID = ?"),
                {static_cast<qint32>(id)});
            EXPECT_EQ(recycled.isEof() ? QStringLiteral("<none>") : recycled.value(0).toString(),
                      expectRecycled);
        }
        // The checks above look only at ids of this mode's cases. The total shows that no other id
        // got into the queue: two are expected in modes 1 and 3, one in mode 4, none in mode 2.
        EXPECT_EQ(queued.size(), static_cast<std::size_t>(std::count_if(
                                     cases.begin(), cases.end(), [](const MatrixCase* c) {
                                         return c->outcome == Outcome::Queued;
                                     })));
        nextCase();
    }
}

TEST_F(CategorySyncTest, NamesMatchAcrossNumbersAndTheMemosFollowTheirCategory) {
    // Eleven characters longer than the 149 expected on the desktop. Category 5 can match the
    // desktop's 9 only if the handheld's name is cut before the two are compared.
    const std::string longName(160, 'x');
    // The dates equal the last sync, so no category counts as new and the changes below come from
    // the names alone.
    putHandheld({
        handheldCategory(1, "Work", packedAt(0)),
        handheldCategory(2, "Home", packedAt(0)),
        handheldCategory(3, "Travel", packedAt(0)),
        // An empty name takes the category out of the list.
        handheldCategory(4, "", packedAt(0)),
        handheldCategory(5, longName, packedAt(0)),
    });
    // The desktop has Work and Home the other way round, Travel and the long
    // name under numbers of their own, and an Unfiled row that shares a name.
    addPcCategory(0, QStringLiteral("home"), 0);
    // Numbers 1 and 2 have to change places, so neither row can simply take its new number while
    // the other still holds it.
    addPcCategory(1, QStringLiteral("Home"), 0);
    addPcCategory(2, QStringLiteral("Work"), 0);
    // The handheld's category 4 has no name and so cannot keep this row alive. With offset 0 it is
    // not new either, which leaves deletion.
    addPcCategory(4, QStringLiteral("Old"), 0);
    addPcCategory(7, QStringLiteral("Travel"), 0);
    addPcCategory(9, QString::fromStdString(longName.substr(0, 149)), 0);
    // One memo for each desktop category, to see where each of them ends up.
    for (int n : {0, 1, 2, 4, 7, 9})
        addMemo(n);

    syncMemoCategories(3);
    ASSERT_EQ(g_bSessionAlive, 1);

    EXPECT_EQ(pcValue(kBase + 1), QStringLiteral("Work"));
    EXPECT_EQ(pcValue(kBase + 2), QStringLiteral("Home"));
    EXPECT_EQ(pcValue(kBase + 3), QStringLiteral("Travel"));
    // The length is enough here: the row must have come under number 5 with the shortened name.
    EXPECT_EQ(pcValue(kBase + 5).size(), 149);
    // Unfiled keeps its row and its number although its name equals Home when case is ignored.
    EXPECT_EQ(pcValue(kBase), QStringLiteral("home"));
    // Not listed any more and not newer than the last sync: gone from the desktop.
    EXPECT_EQ(pcValue(kBase + 4), QStringLiteral("<none>"));
    // The old numbers 7 and 9 must be free after the move, and no row may be left under the swap
    // id when 1 and 2 have been exchanged.
    for (quint32 gone : {kBase + 7, kBase + 9, kCategorySwapId})
        EXPECT_EQ(pcValue(gone), QStringLiteral("<none>"));
    // memo of: Unfiled, old Home (now 2), old Work (now 1), Old (kept), Travel, long name.
    const struct {
        // RecordID of the memo, which is 1000 plus the category number it had before the sync.
        int memo;
        int category;
    } memos[] = {{1000, 0}, {1001, 2}, {1002, 1}, {1004, 4}, {1007, 3}, {1009, 5}};
    for (const auto& m : memos)
        EXPECT_EQ(pcValue(static_cast<quint32>(m.memo), "Category").toInt(), m.category)
            << "memo " << m.memo;
    // Each named handheld category found its desktop row, and the one without a name is not queued
    // for deletion either.
    EXPECT_TRUE(PendingCategoryDeletions().empty());
    // The handheld's numbers win, so the renumbering is done on the desktop and no category has to
    // be sent.
    EXPECT_EQ(countOf("WriteCategory"), 0u);
}

TEST_F(CategorySyncTest, FlagsAndDatesCrossInBothDirections) {
    // Ten seconds is above the thresholds and even, so the category is stored and its date comes
    // through the packing exact. The flags 0x18 are expected to set both Secret and Lock.
    putHandheld({handheldCategory(1, "Private", packedAt(10), 0x18)});
    addPcCategory(2, QStringLiteral("Shared"), 10);
    // Only Secret is set, so the 0x10 checked below belongs to it and the 0x08 left over from 0x18
    // to Lock.
    g_pCurrentDb->execute(QStringLiteral("update Memo set Secret = 1 where RecordID = ?"),
                          {static_cast<qint32>(kBase + 2)});

    syncMemoCategories(3);
    ASSERT_EQ(g_bSessionAlive, 1);

    EXPECT_EQ(pcValue(kBase + 1, "Secret"), QStringLiteral("true"));
    EXPECT_EQ(pcValue(kBase + 1, "Lock"), QStringLiteral("true"));
    EXPECT_EQ(pcValue(kBase + 1, "Category"), QStringLiteral("1"));
    // The desktop row takes the handheld's date, not the time of the sync.
    EXPECT_EQ(QDateTime::fromString(pcValue(kBase + 1, "ModifyDate"), Qt::ISODate),
              m_last.addSecs(10));

    const std::optional<sim::SimDatabase> db = m_handheld.database(kMemoDb);
    const sim::SimRecord* sent = db->find(kBase + 2);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->flags, 0x10);
    EXPECT_EQ(sent->category, 2);
    // The date travels with the category in this direction too, packed from the desktop row's
    // ModifyDate.
    EXPECT_EQ(sent->date, packedAt(10));
    EXPECT_EQ(sent->fields, (std::vector<sim::Bytes>{text("Shared")}));
    EXPECT_EQ(sent->announcedBodyLength, std::optional<std::uint32_t>(8));
}

TEST_F(CategorySyncTest, DeletionQueueBelongsToTheDatabaseThatFilledIt) {
    // In mode 1 the two categories without a desktop row are queued, and Two is spared by its
    // match.
    putHandheld({handheldCategory(1, "One", packedAt(0)), handheldCategory(2, "Two", packedAt(0)),
                 handheldCategory(3, "Three", packedAt(0))});
    addPcCategory(2, QStringLiteral("Two"), 0);

    syncMemoCategories(1);
    EXPECT_EQ(PendingCategoryDeletions(), (std::vector<quint32>{kBase + 1, kBase + 3}));

    // Another database's flush sends nothing and drops the queue.
    FlushPdaCategoryDeletions(m_handle + 1);
    EXPECT_TRUE(PendingCategoryDeletions().empty());
    EXPECT_EQ(countOf("DeleteRecord"), 0u);

    // The first flush deleted nothing on the handheld, so the same two categories are found and
    // queued again.
    syncMemoCategories(1);
    FlushPdaCategoryDeletions(m_handle);
    EXPECT_TRUE(PendingCategoryDeletions().empty());
    EXPECT_EQ(handheldName(kBase + 1), "<none>");
    EXPECT_EQ(handheldName(kBase + 2), "Two");
    EXPECT_EQ(handheldName(kBase + 3), "<none>");
    // Counted over the whole test: both deletions come from the second flush.
    EXPECT_EQ(countOf("DeleteRecord"), 2u);
}

// The handheld may give the same handle to another database once the first
// is done with; the queue belongs to the database, not to the number.
TEST_F(CategorySyncTest, AHandleGivenOutAgainDoesNotInheritTheQueue) {
    putHandheld({handheldCategory(1, "One", packedAt(0))});
    // Leaves kBase + 1 in the queue, filled under the memo database's handle.
    syncMemoCategories(1);
    ASSERT_EQ(PendingCategoryDeletions(), (std::vector<quint32>{kBase + 1}));

    // The memos move to another handle; the phone book gets theirs.
    sim::SimDatabase memo = *m_handheld.database(kMemoDb);
    memo.handle = m_handle + 0x100;
    m_handheld.addDatabase(memo);
    sim::SimDatabase phonebook;
    phonebook.name = "Phonebook Database";
    // The phone book now answers to the number the queue was filled under, and its category has
    // the very id that is queued. A flush that compared numbers only would delete Friends.
    phonebook.handle = m_handle;
    phonebook.records = {handheldCategory(1, "Friends", packedAt(0))};
    m_handheld.addDatabase(phonebook);
    quint32 handle = 0;
    QByteArray info;
    ASSERT_EQ(PdaCmdOpenDatabase(QByteArrayView("Phonebook Database"), &handle, &info),
              kPdaCmdDone);
    // Without the same number the flush below would be the simpler case of the test before.
    ASSERT_EQ(handle, m_handle);

    FlushPdaCategoryDeletions(handle);
    EXPECT_TRUE(PendingCategoryDeletions().empty());
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
    EXPECT_EQ(m_handheld.database("Phonebook Database")->records.size(), 1u);
}

TEST_F(CategorySyncTest, ListingsThatAreNoCategoryListIgnoreTheRest) {
    putHandheld({handheldCategory(1, "One", packedAt(0))});
    quint32 handle = 0;
    QByteArray info;
    ASSERT_EQ(PdaCmdOpenDatabase(QByteArrayView(kMemoDb), &handle, &info), kPdaCmdDone);
    // The same category twice, a plain record, and more entries than a
    // handheld can hold.
    std::vector<PdaRecordHeader> entries;
    PdaRecordHeader entry;
    entry.recordId = kBase + 1;
    entries.push_back(entry);
    entries.push_back(entry);
    // An id below kBase is an ordinary record and must not be taken for a category.
    entry.recordId = 1500;
    entries.push_back(entry);
    // The remainder runs from 2 to 254, then gives 0 for n = 255 and 1 to 44 for the rest. That
    // adds Unfiled once and more repeats.
    for (quint32 n = 2; n < 300; ++n) {
        entry.recordId = kBase + (n % 255);
        entries.push_back(entry);
    }

    // Called directly, because the list is made up by hand and is not what the handheld would
    // return.
    SyncCategories(QStringLiteral("Memo"), QStringLiteral("Filename"), handle, entries, 1);

    ASSERT_EQ(g_bSessionAlive, 1);
    const std::vector<quint32> queued = PendingCategoryDeletions();
    // Every category 1..254 once; Unfiled never.
    EXPECT_EQ(queued.size(), 254u);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), kBase + 1), 1);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), kBase), 0);
}

TEST_F(CategorySyncTest, WithoutTheDesktopTableNoHandheldCategoryIsTouched) {
    putHandheld({handheldCategory(1, "One", packedAt(0)), handheldCategory(2, "Two", packedAt(0))});
    g_pCurrentDb->execute(QStringLiteral("drop table Memo"));
    // In both modes a missing table taken for an empty one would queue the two categories: mode 1
    // queues what the desktop lacks, and in mode 3 they are no newer than the last sync.
    for (const int mode : {1, 3}) {
        syncMemoCategories(mode);
        EXPECT_EQ(g_bSessionAlive, 1);
        EXPECT_TRUE(PendingCategoryDeletions().empty()) << "mode " << mode;
    }
    // The sync has to give up before it reads a single name.
    EXPECT_EQ(countOf("ReadRecord") + countOf("WriteCategory"), 0u);
}

TEST_F(CategorySyncTest, ALostLinkStopsTheCategories) {
    // Four seconds is above the thresholds, so without the fault both categories would be stored
    // and Three would be sent.
    putHandheld({handheldCategory(1, "One", packedAt(4)), handheldCategory(2, "Two", packedAt(4))});
    addPcCategory(3, QStringLiteral("Three"), 4);
    expectNoAnswer();
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::silence());

    syncMemoCategories(3);

    EXPECT_EQ(g_bSessionAlive, 0);
    // The first read gets no answer, and the second category is not asked for any more.
    EXPECT_EQ(countOf("ReadRecord"), 1u);
    EXPECT_EQ(countOf("WriteCategory"), 0u);
    // A list that was only partly read must not count as proof that the handheld lacks this
    // category.
    EXPECT_EQ(pcValue(kBase + 3), QStringLiteral("Three"));
}

} // namespace
} // namespace resettest

int main(int argc, char** argv) {
    // Qt expects its application object before parts such as database drivers are used, and it has
    // to outlive the tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
