// Whole sessions with the anniversary conduit wired into the dispatcher: a
// handheld with anniversaries and a PC with its own synchronise both ways,
// then again after each side changed one.

#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"
#include "tests/sync/session/SessionFixture.h"

#include <map>

namespace sessiontest {
namespace {

// Drives complete sessions between a simulated handheld and database files on disk, then compares
// what the two sides hold by record id and text. A test seeds the handheld and Current.mdb, runs a
// session and reads both back through pdaRecords() and pcRows(), whose maps have the same shape so
// that one expected map can serve both sides. Replaced, deleted and archived records are looked
// for in Recycle.mdb and Archive.mdb. The parameterised part makes one record fail at a chosen
// place, lifts the refusal and runs again. This constant names the handheld's database; the
// desktop's ApplicationDB row is called 'Anniversary'.
const std::string kAnniversaryDb = "Anniversaries Database";

// The id, date and text are what the tests vary; the remaining fields are the same in each record
// built here. The text has to stay at index 1, because pdaRecords() reads it from there.
sim::SimRecord anniversary(quint32 id, const QDateTime& date, const QString& content) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    // QByteArray(1, 1) takes a size and a fill value, so it is one byte of value 1, and
    // QByteArray(1, 0) is one zero byte rather than an empty field.
    const QByteArray fields[] = {
        QByteArray(1, 1), TextToPda(content), TextToPda(u"03/05/2024"), TextToPda(u"2024/03/04"),
        QByteArray(1, 1), TextToPda(u"1980"), TextToPda(u"3"),          TextToPda(u"5"),
        TextToPda(u"0"),  TextToPda(u"2"),    QByteArray(1, 0),         QByteArray("\xC4\x07", 2)};
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

class AnniversarySessionTest : public SessionTest {
protected:
    // Keyed by id, so the handheld's own record order plays no part in a comparison. A missing
    // database gives the same empty map as one without records.
    std::map<quint32, QString> pdaRecords() const {
        std::map<quint32, QString> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kAnniversaryDb);
        if (!db)
            return out;
        for (const sim::SimRecord& r : db->records) {
            // at() throws for a record with fewer than two fields. A category record carries its
            // name at this index too, so it is read the same way as an anniversary's text.
            const sim::Bytes& f = r.fields.at(1);
            out[r.id] = TextFromPda(QByteArray(reinterpret_cast<const char*>(f.data()),
                                               static_cast<qsizetype>(f.size())));
        }
        return out;
    }
    // Opens the named file of the user afresh on each call, so it sees what the session left on
    // disk. It serves Current.mdb, Archive.mdb and Recycle.mdb alike because the query names the
    // same table in each.
    std::map<quint32, QString> pcRows(const char* file) const {
        std::map<quint32, QString> out;
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        auto rows = db.openRecordset(platform::db::RecordsetType::Snapshot,
                                     QStringLiteral("select RecordID, Content from Anniversary"));
        // The cast to quint32 brings an id stored as a signed number back to the handheld's form:
        // -2147483646 becomes 0x80000002.
        for (; !rows.isEof(); rows.moveNext())
            out[static_cast<quint32>(rows.value(0).toLongLong())] = rows.value(1).toString();
        return out;
    }
    void onCurrent(const QString& sql, const QVariantList& params) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        db.execute(sql, params);
    }
    // Only the anniversaries synchronise, both ways; the handheld holds `records`.
    void anniversariesOnly(std::vector<sim::SimRecord> records) {
        // The options are cleared first and the one row set afterwards; in the other order the
        // clearing would take the 3 away again.
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = "
                               "'Anniversary'"));
        sim::SimDatabase database;
        database.name = kAnniversaryDb;
        database.records = std::move(records);
        m_handheld.addDatabase(database);
    }
    // The id is signed here, as RecordID is bound on the desktop side. Only id, date and text
    // matter to the comparisons, so the remaining columns get fixed values.
    void addPcRow(qint32 id, const QDateTime& date, const QString& content) const {
        onCurrent(
            QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, Content, "
                           "AnniYear, AnniMonth, AnniDay, InputYear) values (?, ?, 0, ?, "
                           "1990, 7, 8, 1990)"),
            {id, date, content});
    }
};

TEST_F(AnniversarySessionTest, AnniversariesCrossBothWaysAndStayInStep) {
    // Held in a named variable so that it lasts through both sessions of the test.
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    anniversariesOnly({anniversary(1001, old, QStringLiteral("Ann's birthday")),
                       anniversary(1002, old, QStringLiteral("Wedding day"))});
    // Ids made on the desktop lie near the top of the positive range while the handheld's are
    // small, so 0x7FFFFFFE cannot collide with 1001 or 1002.
    addPcRow(0x7FFFFFFE, old, QStringLiteral("Made on the PC"));

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
    const std::map<quint32, QString> expected = {{1001, QStringLiteral("Ann's birthday")},
                                                 {1002, QStringLiteral("Wedding day")},
                                                 {0x7FFFFFFE, QStringLiteral("Made on the PC")}};
    EXPECT_EQ(pdaRecords(), expected);
    EXPECT_EQ(pcRows("Current.mdb"), expected);

    // Each side changes one record after the session; the handheld drops one.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    // database() hands back a copy, so the edits below reach the handheld only through the
    // addDatabase() call that follows them. The new date is a minute ahead of the clock, which
    // puts it after the session just run and well past the 2 s within which the two-way rules
    // treat a desktop record as unchanged.
    sim::SimDatabase changed = *m_handheld.database(kAnniversaryDb);
    // Same id as before, so this replaces the record instead of adding one.
    changed.put(anniversary(1001, later, QStringLiteral("Ann's 40th birthday")));
    // The desktop's row 1002 is untouched since the first session, so its absence here counts as a
    // deletion and not as a record still to be sent.
    changed.remove(1002);
    m_handheld.addDatabase(changed);
    onCurrent(QStringLiteral("update Anniversary set Content = ?, ModifyDate = ? where RecordID "
                             "= ?"),
              {QStringLiteral("Changed on the PC"), later, 0x7FFFFFFE});
    m_handheld.clearTranscript();

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
    // 1001 travels to the desktop, 0x7FFFFFFE to the handheld, and 1002 is gone from both.
    // Recycle.mdb receives the old desktop texts of 1001 and 1002 but nothing for 0x7FFFFFFE,
    // whose replaced version was the handheld's.
    const std::map<quint32, QString> after = {{1001, QStringLiteral("Ann's 40th birthday")},
                                              {0x7FFFFFFE, QStringLiteral("Changed on the PC")}};
    EXPECT_EQ(pdaRecords(), after);
    EXPECT_EQ(pcRows("Current.mdb"), after);
    // The replaced and the deleted desktop versions are kept.
    EXPECT_EQ(pcRows("Recycle.mdb"),
              (std::map<quint32, QString>{{1001, QStringLiteral("Ann's birthday")},
                                          {1002, QStringLiteral("Wedding day")}}));
}

// A handheld that lists its category records with its anniversaries, and
// holds one anniversary marked for archiving without the flag that takes it
// off the handheld: the category reaches the PC, the archived anniversary
// lies in Archive.mdb alone, and the handheld keeps all three, session after
// session.
TEST_F(AnniversarySessionTest, CategoriesAndArchivedAnniversariesLandWhereTheyBelong) {
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    // The text is left empty because the next line replaces the whole field list. The 2 in the id
    // is the same number that the category members below use.
    sim::SimRecord family = anniversary(0x80000002, old, QString());
    family.fields = {{0}, sim::Bytes{'F', 'a', 'm', 'i', 'l', 'y', 0}};
    family.category = 2;
    sim::SimRecord birthday = anniversary(1001, old, QStringLiteral("Ann's birthday"));
    birthday.category = 2;
    sim::SimRecord archived = anniversary(1002, old, QStringLiteral("Old friend's birthday"));
    archived.archived = true;
    anniversariesOnly({family, birthday, archived});
    // anniversariesOnly() builds a database without the listing flag, so the stored copy is taken
    // out, flagged and put back.
    sim::SimDatabase listed = *m_handheld.database(kAnniversaryDb);
    listed.categoriesInPlainListing = true;
    m_handheld.addDatabase(listed);

    // The second round matters because 1002 is then on the handheld and missing from Current.mdb.
    // By the plain two-way rules an old, already known record in that state would be deleted from
    // the handheld, so this shows that an archived one is exempt.
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_TRUE(runSession());
        EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
        EXPECT_EQ(pcRows("Current.mdb"),
                  (std::map<quint32, QString>{{1001, QStringLiteral("Ann's birthday")},
                                              {0x80000002, QStringLiteral("Family")}}));
        EXPECT_EQ(pcRows("Archive.mdb"),
                  (std::map<quint32, QString>{{1002, QStringLiteral("Old friend's birthday")}}));
        // Neither the category nor the archived record may pass for a replaced or deleted desktop
        // row.
        EXPECT_TRUE(pcRows("Recycle.mdb").empty());
        EXPECT_EQ(pdaRecords(),
                  (std::map<quint32, QString>{{0x80000002, QStringLiteral("Family")},
                                              {1001, QStringLiteral("Ann's birthday")},
                                              {1002, QStringLiteral("Old friend's birthday")}}))
            << commandLog();
        m_handheld.clearTranscript();
    }
}

// One anniversary the handheld will not give, will not take, or the desktop
// database refuses: the session goes on through every later step and ends
// normally, with the record named and Anniversaries saying Fail; the next
// session carries the record and says OK; nothing is deleted on either side
// meanwhile.
enum class Refusal { HandheldRead, HandheldWrite, DesktopRow };

struct BadRecord {
    const char* what;
    Refusal refusal;
};

// The parameter picks the place of the refusal. arm() sets it up after the records are in place
// and disarm() removes it between the two sessions.
class OneBadAnniversary : public AnniversarySessionTest,
                          public ::testing::WithParamInterface<BadRecord> {
protected:
    // The bad record depends on the direction: 1002 has to come from the handheld, so it fails on
    // reading there or on insertion here, while 0x7FFFFFFD has to go to the handheld and fails on
    // writing.
    void arm() {
        switch (GetParam().refusal) {
        case Refusal::HandheldRead:
            m_handheld.injectFault(sim::Command::ReadRecord,
                                   sim::Fault::refuse(0x1D).forRecord(1002), 0);
            break;
        case Refusal::HandheldWrite:
            m_handheld.injectFault(
                sim::Command::WriteRecord,
                sim::Fault::refuse(0x08, sim::FaultPoint::Lengths).forRecord(0x7FFFFFFD), 0);
            break;
        case Refusal::DesktopRow:
            // The trigger is stored in Current.mdb itself, so the session meets it on its own
            // connection. raise(abort) fails the one insert and leaves earlier statements
            // standing, and other ids pass.
            onCurrent(QStringLiteral("create trigger RefuseOne before insert on Anniversary "
                                     "when new.RecordID = 1002 begin select raise(abort, "
                                     "'refused'); end"),
                      {});
            break;
        }
    }
    void disarm() {
        m_handheld.clearFaults();
        // Dropping a trigger that does not exist is an SQL error, so this runs only for the case
        // that created it.
        if (GetParam().refusal == Refusal::DesktopRow)
            onCurrent(QStringLiteral("drop trigger RefuseOne"), {});
    }
    bool statusSent(const std::string& byte) const { return countCommand("Status", byte) > 0; }
};

TEST_P(OneBadAnniversary, TheSessionGoesOnAndTheNextOneCarriesIt) {
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old(QDate(2026, 6, 1), QTime(12, 0, 0));
    // The record that may be refused sits between two good ones, so 1003 arrives only if the
    // session carries on past 1002.
    anniversariesOnly({anniversary(1001, old, QStringLiteral("First")),
                       anniversary(1002, old, QStringLiteral("Second")),
                       anniversary(1003, old, QStringLiteral("Third"))});
    // The ids count downwards: 0x7FFFFFFE is 2147483646 and 0x7FFFFFFD is 2147483645, so NewPC
    // below is set to the next one, 2147483644. The texts contain the decimal form.
    for (const qint32 id : {0x7FFFFFFE, 0x7FFFFFFD})
        addPcRow(id, old, QStringLiteral("PC %1").arg(id));
    // The viewer handed those two ids out.
    onAppDb(QStringLiteral("update ApplicationDB set NewPC = 2147483644 where DatabaseName = "
                           "'Anniversary'"));
    arm();

    ASSERT_TRUE(runSession());
    expectCommonTail();
    // One session has run so far, so the whole log can be searched; after the second one it has to
    // be cut first.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries Fail"))) << m_log.toStdString();
    EXPECT_FALSE(m_log.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversary record "))) << m_log.toStdString();
    EXPECT_TRUE(statusSent("0x69")) << commandLog();
    EXPECT_TRUE(statusSent("0x6D")) << "the System step ran last\n" << commandLog();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_EQ(m_connectionLosses, 0);
    const std::map<quint32, QString> all = {{1001, QStringLiteral("First")},
                                            {1002, QStringLiteral("Second")},
                                            {1003, QStringLiteral("Third")},
                                            {0x7FFFFFFE, QStringLiteral("PC 2147483646")},
                                            {0x7FFFFFFD, QStringLiteral("PC 2147483645")}};
    // Four of the five records should be on both sides now. A refused write leaves out 0x7FFFFFFD;
    // a refused read or row leaves out 1002.
    std::map<quint32, QString> onBothNow = all;
    if (GetParam().refusal == Refusal::HandheldWrite)
        onBothNow.erase(0x7FFFFFFD);
    else
        onBothNow.erase(1002);
    // Everything else crossed; the bad record is where it was.
    for (const auto& [id, content] : onBothNow) {
        EXPECT_EQ(pdaRecords().count(id), 1u) << id;
        EXPECT_EQ(pcRows("Current.mdb").count(id), 1u) << id;
    }
    // The source copy must survive the failure, whichever side it is on.
    EXPECT_EQ(pdaRecords().count(1002), 1u);
    EXPECT_EQ(pcRows("Current.mdb").count(0x7FFFFFFD), 1u);

    disarm();
    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    // The log keeps the newest session first.
    const QString newest = m_log.left(m_log.indexOf(QStringLiteral("Pi-Vane"), 1));
    // The search for the next heading starts at index 1 to pass over the one at the very start, so
    // the text cut out ends before the first session's entry and its Fail line cannot disturb
    // these checks.
    EXPECT_FALSE(newest.contains(QStringLiteral("Anniversary record "))) << m_log.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("Anniversaries OK"))) << m_log.toStdString();
    // The record that failed is still dated before the first session. Unless it is remembered as
    // pending, the two-way rules could take its absence on the other side for a deletion, which
    // would show here or in Recycle.mdb.
    EXPECT_EQ(pdaRecords(), all);
    EXPECT_EQ(pcRows("Current.mdb"), all);
    EXPECT_TRUE(pcRows("Recycle.mdb").empty());
}

// The `what` text becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, OneBadAnniversary,
                         ::testing::Values(BadRecord{"HandheldRead", Refusal::HandheldRead},
                                           BadRecord{"HandheldWrite", Refusal::HandheldWrite},
                                           BadRecord{"DesktopRow", Refusal::DesktopRow}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
