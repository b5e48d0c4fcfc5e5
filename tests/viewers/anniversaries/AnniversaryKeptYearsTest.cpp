// The years built stay beside the year on show: going back to one builds
// nothing, while each stays what building it afresh gives after the
// program's own writes (New, Edit, Delete, one that fails), after a change
// by another program, and printing reads the year on show alone.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "platform/report/ReportRunner.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/ListCount.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <optional>

using namespace viewertest;
using namespace anniversaries;
using platform::db::Database;

namespace {

const QString kYearRows =
    QStringLiteral("SELECT RecordID, Content, AnniDate, AlarmDate, AlarmStatus, AnniYear, "
                   "Sequence, AnniWeek, InputYear FROM Anniversary1 WHERE AnniYear = ? "
                   "ORDER BY RecordID, AnniDate");

class AnniversaryKeptYearsTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(1, QStringLiteral("May"), QDate(2001, 5, 5));
        addAnniversary(2, QStringLiteral("August"), QDate(2003, 8, 1));
        addAnniversary(3, QStringLiteral("Leap"), QDate(2000, 2, 29));
        execOn(file("1/Current.mdb"),
               QStringLiteral("update Anniversary set AnniWeek = 19, InputYear = 2001 where "
                              "RecordID = 1"));
        openDoc();
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
    }

    void show(int year) {
        m_program.setYear(year);
        m_list->refill(m_doc->currRecord());
        QCoreApplication::processEvents();
    }

    QStringList shown() const {
        QStringList titles;
        for (int row = 0; row < m_list->model()->rowCount(); ++row)
            titles.append(m_list->model()->rowAt(row).texts.value(0));
        return titles;
    }

    std::vector<int> keptYears() {
        std::vector<int> years;
        for (const Projection& made : CurrentProjections(m_doc->recordDb()))
            years.push_back(made.year);
        return years;
    }

    // A year's rows as Anniversary1 holds them, and as building that year
    // afresh from the anniversaries gives them.
    std::string yearRows(int year) { return rowsOf(m_doc->recordDb(), kYearRows, {year}); }
    std::string builtAfresh(int year) {
        Database db = platform::db::openDatabase(file("1/Current.mdb"));
        platform::db::Transaction undone(db);
        ProjectYear(db, year, m_doc->readStartOfWeek());
        const std::string rows = rowsOf(db, kYearRows, {year});
        undone.rollback();
        return rows;
    }
    // The length of a year's list as its marks keep it; none where they
    // keep none.
    std::optional<qint64> keptLength(int year) {
        const platform::db::Recordset kept = m_doc->recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot, KeptListLengthSql(year));
        if (kept.isEof() || kept.value(0).isNull())
            return std::nullopt;
        return kept.value(0).toLongLong();
    }
    qint64 countedLength(int year) {
        return m_doc->recordDb()
            .openRecordset(platform::db::RecordsetType::Snapshot,
                           QStringLiteral("SELECT count(*) FROM Anniversary1 WHERE ") +
                               YearListCondition(year))
            .value(0)
            .toLongLong();
    }
    // Every kept year holds what building it afresh gives, and its list's
    // length kept is what counting its rows gives.
    void expectKeptYearsTrue(const std::string& where) {
        const std::vector<int> years = keptYears();
        EXPECT_FALSE(years.empty()) << where;
        for (const int year : years) {
            EXPECT_EQ(yearRows(year), builtAfresh(year)) << where << ", year " << year;
            EXPECT_EQ(keptLength(year), countedLength(year)) << where << ", year " << year;
        }
        // No row of a year no longer kept.
        Database& db = m_doc->recordDb();
        const qint64 listed =
            db.openRecordset(platform::db::RecordsetType::Snapshot,
                             QStringLiteral("SELECT count(*) FROM Anniversary1 WHERE AnniYear "
                                            "NOT IN (SELECT AnniYear FROM Anniversary1Made)"))
                .value(0)
                .toLongLong();
        EXPECT_EQ(listed, 0) << where;
    }
    std::string everything() {
        Database& db = m_doc->recordDb();
        return rowsOf(db, QStringLiteral("SELECT * FROM Anniversary ORDER BY rowid")) +
               rowsOf(db, QStringLiteral("SELECT * FROM Anniversary1 ORDER BY rowid")) +
               rowsOf(db, QStringLiteral("SELECT * FROM Anniversary1Made ORDER BY rowid"));
    }
    // Marks every row of the list's table: a year built again has none.
    void markRows() {
        m_doc->recordDb().execute(QStringLiteral("UPDATE Anniversary1 SET strAnniDate = 'old'"));
    }
    bool builtAgain(int year) {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("select count(*) from Anniversary1 where AnniYear = ? and "
                                       "strAnniDate = 'old'"),
                        {year})
                   .toInt() == 0;
    }

    // How the document's connection commits (2: waiting for the disk).
    qint64 synchronous() {
        return m_doc->recordDb()
            .openRecordset(platform::db::RecordsetType::Snapshot,
                           QStringLiteral("PRAGMA synchronous"))
            .value(0)
            .toLongLong();
    }

    // An edit of anniversary 1 into 2003, as the dialog gives it.
    static QVariantMap movedTo2003() {
        const QDateTime day(QDate(2003, 9, 9), QTime());
        return {{QStringLiteral("Content"), QStringLiteral("Moved")},
                {QStringLiteral("AnniDate"), day},
                {QStringLiteral("AlarmDate"), day},
                {QStringLiteral("AlarmStatus"), 0},
                {QStringLiteral("YearlyRepeat"), 1},
                {QStringLiteral("AnniWeek"), 0},
                {QStringLiteral("InputYear"), 2003},
                {QStringLiteral("Sequence"), 0}};
    }

    std::unique_ptr<viewer::RecordList> m_list;
};

// Each year shown is built once and kept; a year that holds no day (typed
// digit by digit into the year box) builds nothing; the one built first
// goes once more years are shown than are kept.
TEST_F(AnniversaryKeptYearsTest, AYearShownAgainIsNotBuiltAgain) {
    const struct {
        int year;
        bool built;
        QStringList shown;
        std::vector<int> kept;
    } steps[] = {
        {2004, true, {"Leap", "May", "August"}, {2004}},
        {2002, true, {"May"}, {2004, 2002}},
        {2004, false, {"Leap", "May", "August"}, {2004, 2002}},
        {2002, false, {"May"}, {2004, 2002}},
        {2, false, {}, {2004, 2002}},
        {20, false, {}, {2004, 2002}},
        {2003, true, {"May", "August"}, {2004, 2002, 2003}},
        {2002, false, {"May"}, {2004, 2002, 2003}},
        {2008, true, {"Leap", "May", "August"}, {2002, 2003, 2008}},
        {2004, true, {"Leap", "May", "August"}, {2003, 2008, 2004}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.year);
        markRows();
        show(step.year);
        EXPECT_EQ(shown(), step.shown);
        if (!step.shown.isEmpty()) {
            EXPECT_EQ(builtAgain(step.year), step.built);
        }
        EXPECT_EQ(keptYears(), step.kept);
        expectKeptYearsTrue(std::to_string(step.year));
    }
}

// The program's New, Edit (one that moves an anniversary into another
// year, one that changes its rule) and Delete leave every kept year as
// building it afresh gives, none built again, the list as a fresh read.
TEST_F(AnniversaryKeptYearsTest, TheProgramsWritesKeepEveryYearUpToDate) {
    show(2002);
    show(2004);
    show(2001);
    auto anniversary = [](const char* content, QDate date, int week = 0, int sequence = 0,
                          bool yearly = true) {
        const QDateTime day(date, QTime());
        return QVariantMap{{QStringLiteral("Content"), QString::fromLatin1(content)},
                           {QStringLiteral("AnniDate"), day},
                           {QStringLiteral("AlarmDate"), day.addDays(-1)},
                           {QStringLiteral("AlarmStatus"), 1},
                           {QStringLiteral("YearlyRepeat"), yearly ? 1 : 0},
                           {QStringLiteral("AnniWeek"), week},
                           {QStringLiteral("InputYear"), date.year()},
                           {QStringLiteral("Sequence"), sequence}};
    };
    qint32 added = 0;
    const struct {
        const char* what;
        std::function<void()> write;
    } writes[] = {
        {"New, once in 2002",
         [&] { added = m_doc->addRecord(anniversary("Once", QDate(2002, 6, 1), 0, 0, false)); }},
        {"Edit into 2004",
         [&] {
             ASSERT_TRUE(
                 m_doc->updateRecord(added, anniversary("Once", QDate(2004, 6, 1), 0, 0, false)));
         }},
        {"Edit to the last Friday of March from 1999",
         [&] {
             ASSERT_TRUE(m_doc->updateRecord(
                 added, anniversary("Friday", QDate(1999, 3, 26), kWeekOfMonth, 0)));
         }},
        {"Edit to a week of the year",
         [&] { ASSERT_TRUE(m_doc->updateRecord(2, anniversary("Week", QDate(2000, 1, 3), 1))); }},
        {"Delete", [&] { m_doc->deleteRecord(added); }},
        {"Delete the leap day", [&] { m_doc->deleteRecord(3); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        markRows();
        write.write();
        m_list->refill(m_doc->currRecord());
        QCoreApplication::processEvents();
        EXPECT_EQ(keptYears(), (std::vector<int>{2002, 2004, 2001}));
        for (const int year : {2002, 2004, 2001}) {
            // The rows the write did not touch are the ones built before.
            const int untouched =
                scalarOn(file("1/Current.mdb"),
                         QStringLiteral("select count(*) from Anniversary1 where AnniYear = ? "
                                        "and strAnniDate = 'old'"),
                         {year})
                    .toInt();
            EXPECT_GT(untouched, 0) << year;
        }
        expectKeptYearsTrue(write.what);
        EXPECT_EQ(listedOn(file("1/Current.mdb"), *m_doc).size(),
                  static_cast<std::size_t>(m_list->model()->rowCount()));
    }
}

// A write that fails at any step leaves the anniversaries, every kept year
// and their marks as they were; the same write then goes through.
TEST_F(AnniversaryKeptYearsTest, AFailedWriteLeavesEveryKeptYearAsItWas) {
    show(2004);
    show(2002);
    const char* faults[] = {"BEFORE DELETE ON Anniversary1", "BEFORE INSERT ON Anniversary1",
                            "BEFORE INSERT ON Anniversary1Changed",
                            "BEFORE DELETE ON Anniversary1Changed"};
    const QVariantMap edit = movedTo2003();
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const std::string before = everything();
        m_doc->recordDb().execute(
            QStringLiteral("CREATE TRIGGER Fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END")
                .arg(QLatin1String(fault)));
        m_prompter.answer(platform::ui::Button::Ok);
        EXPECT_FALSE(m_doc->updateRecord(1, edit));
        EXPECT_EQ(m_prompter.unanswered(), 0);
        m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(keptYears(), (std::vector<int>{2004, 2002}));
    }
    // Adding a year that fails at any step (the year built first going,
    // its mark, the new year's days, its mark) leaves the years kept as
    // they were.
    show(2003);
    for (const char* fault :
         {"BEFORE DELETE ON Anniversary1", "BEFORE DELETE ON Anniversary1Made",
          "BEFORE INSERT ON Anniversary1", "BEFORE INSERT ON Anniversary1Made"}) {
        SCOPED_TRACE(fault);
        const std::string before = everything();
        m_doc->recordDb().execute(
            QStringLiteral("CREATE TRIGGER Fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END")
                .arg(QLatin1String(fault)));
        EXPECT_THROW(ProjectYearWhenChanged(m_doc->recordDb(), 2008, m_doc->readStartOfWeek()),
                     platform::db::DbError);
        m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
        EXPECT_EQ(everything(), before);
    }
    ASSERT_TRUE(m_doc->updateRecord(1, edit));
    EXPECT_EQ(keptYears(), (std::vector<int>{2004, 2002, 2003}));
    expectKeptYearsTrue("after the write went through");
}

// Another program (the sync, another viewer on the file) changes
// anniversaries, with this viewer closed (true) or open (false): the next
// year shown writes those anniversaries' days anew in every kept year,
// builds none again, and each holds what building it afresh gives.
class AnotherProgramsChangeTest : public AnniversaryKeptYearsTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherProgramsChangeTest, IsMendedIntoEveryKeptYear) {
    const QString current = file("1/Current.mdb");
    const bool closed = GetParam();
    const struct {
        const char* what;
        std::vector<const char*> sql;
        QStringList in2004;
    } changes[] = {
        {"added",
         {"insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, "
          "AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values (9, '2020-01-01 08:00:00', 0, "
          "'June', '2002-06-01 00:00:00', '2002-05-31 00:00:00', 1, 1, 2002)"},
         {"Leap", "May", "June", "August"}},
        {"moved to once in 2004",
         {"update Anniversary set Content = 'July', AnniDate = '2004-07-01 00:00:00', "
          "YearlyRepeat = 0, AnniYear = 2004 where RecordID = 9"},
         {"Leap", "May", "July", "August"}},
        {"a rule changed to a week of the year",
         {"update Anniversary set AnniWeek = 1, InputYear = 2000, AnniDate = "
          "'2000-01-03 00:00:00' where RecordID = 2"},
         {"August", "Leap", "May", "July"}},
        {"the id changed",
         {"update Anniversary set RecordID = 19 where RecordID = 9"},
         {"August", "Leap", "May", "July"}},
        {"removed", {"delete from Anniversary where RecordID = 1"}, {"August", "Leap", "July"}},
        {"a sync's several writes",
         {"delete from Anniversary where RecordID = 19",
          "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, "
          "AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values (10, '2020-01-01 08:00:00', 0, "
          "'Ten', '2001-10-10 00:00:00', '2001-10-10 00:00:00', 0, 1, 2001)",
          "update Anniversary set Content = 'Leap day' where RecordID = 3",
          "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, "
          "AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values (-2147483647, "
          "'2020-01-01 08:00:00', 0, 'A category', NULL, NULL, 0, 0, 0)"},
         {"August", "Leap day", "Ten"}},
    };
    show(2002);
    show(2001);
    show(2004);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        markRows();
        if (closed) {
            m_list.reset();
            m_doc.reset();
        }
        for (const char* sql : change.sql)
            execOn(current, QString::fromLatin1(sql));
        if (closed) {
            openDoc();
            m_list = std::make_unique<viewer::RecordList>(*m_doc);
        }
        show(2004);
        EXPECT_EQ(shown(), change.in2004);
        EXPECT_EQ(keptYears(), (std::vector<int>{2002, 2001, 2004}));
        for (const int year : {2002, 2001, 2004})
            EXPECT_FALSE(builtAgain(year)) << year;
        EXPECT_EQ(
            scalarOn(current, QStringLiteral("select count(*) from Anniversary1Changed")).toInt(),
            0);
        expectKeptYearsTrue(change.what);
    }
    // A change of the start of the week: the years kept were counted by
    // the weeks of the other, and an anniversary changed meanwhile is not
    // mended into them but built with the year.
    execOn(current, QStringLiteral("update Anniversary set Content = 'Ten!' where RecordID = 10"));
    setSetting("STARTOFWEEK", "1");
    markRows();
    show(2002);
    EXPECT_EQ(keptYears(), std::vector<int>{2002});
    EXPECT_TRUE(builtAgain(2002));
    expectKeptYearsTrue("another start of the week");
}

INSTANTIATE_TEST_SUITE_P(ViewerClosedOrOpen, AnotherProgramsChangeTest, ::testing::Bool());

// Changes to many of the anniversaries cost less built anew than mended:
// the year shown is built alone, and right. Past the ids worth keeping at
// all, the writer stops keeping them and marks the years stale.
TEST_F(AnniversaryKeptYearsTest, ManyChangesByAnotherProgramBuildTheYearAnew) {
    const QString current = file("1/Current.mdb");
    auto sync = [&](int from, int to) {
        Database other = platform::db::openDatabase(current);
        platform::db::Transaction write(other);
        for (int id = from; id < to; ++id)
            other.execute(
                QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, Content, "
                               "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) VALUES "
                               "(?, '2020-01-01 08:00:00', 0, ?, ?, ?, 0, 1, 1990)"),
                {id, QStringLiteral("Day %1").arg(id),
                 QDateTime(QDate(1990, 1, 1).addDays(id % 3000), QTime()),
                 QDateTime(QDate(1990, 1, 1).addDays(id % 3000), QTime())});
        write.commit();
    };
    auto changedIds = [&] {
        return scalarOn(current, QStringLiteral("select count(*) from Anniversary1Changed"))
            .toInt();
    };
    const struct {
        const char* what;
        int from, to;
        int keptAfterTheWrite; // ids kept by the writer
    } steps[] = {
        {"nearly all of them", 100, 250, 150},
        {"more than are worth keeping", 1000, 7000, 5001},
    };
    show(2002);
    show(2004);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        sync(step.from, step.to);
        EXPECT_EQ(changedIds(), step.keptAfterTheWrite);
        markRows();
        show(2004);
        EXPECT_EQ(keptYears(), std::vector<int>{2004});
        EXPECT_TRUE(builtAgain(2004));
        EXPECT_EQ(static_cast<std::size_t>(m_list->model()->rowCount()),
                  listedOn(current, *m_doc).size());
        expectKeptYearsTrue(step.what);
        EXPECT_EQ(changedIds(), 0);
        show(2002);
    }
}

// Mending fails at any step (the changed anniversaries' days removed, their
// days written, the years' lengths moved, the ids cleared, and a year added
// in the same go): the kept years, their marks and the changed ids stay as
// they were, to be mended by the next year shown. Another program's write
// whose id cannot be kept fails whole, the anniversary as it was.
TEST_F(AnniversaryKeptYearsTest, AMendThatFailsLeavesEverythingAsItWas) {
    const QString current = file("1/Current.mdb");
    show(2004);
    show(2002);
    execOn(current, QStringLiteral("update Anniversary set Content = 'Mayday', AnniDate = "
                                   "'2002-05-01 00:00:00' where RecordID = 1"));
    auto everythingAndChanged = [&] {
        return everything() +
               rowsOf(m_doc->recordDb(),
                      QStringLiteral("SELECT * FROM Anniversary1Changed ORDER BY rowid"));
    };
    const struct {
        const char* fault;
        int year;
    } faults[] = {
        {"BEFORE DELETE ON Anniversary1", 2004},        {"BEFORE INSERT ON Anniversary1", 2004},
        {"BEFORE DELETE ON Anniversary1Changed", 2004}, {"BEFORE UPDATE ON Anniversary1Made", 2004},
        {"BEFORE INSERT ON Anniversary1Made", 2008},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.fault);
        const std::string before = everythingAndChanged();
        m_doc->recordDb().execute(
            QStringLiteral("CREATE TRIGGER Fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END")
                .arg(QLatin1String(fault.fault)));
        EXPECT_THROW(
            ProjectYearWhenChanged(m_doc->recordDb(), fault.year, m_doc->readStartOfWeek()),
            platform::db::DbError);
        m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
        EXPECT_EQ(everythingAndChanged(), before);
        // The records' own writes wait for the disk again.
        EXPECT_EQ(synchronous(), 2);
    }
    markRows();
    show(2004);
    EXPECT_EQ(synchronous(), 2);
    EXPECT_FALSE(builtAgain(2004));
    EXPECT_EQ(shown(), (QStringList{"Leap", "Mayday", "August"}));
    expectKeptYearsTrue("mended after the failures");

    // The other program's write and its bookkeeping are one.
    const std::string before = everythingAndChanged();
    m_doc->recordDb().execute(
        QStringLiteral("CREATE TRIGGER Fault BEFORE INSERT ON Anniversary1Changed BEGIN SELECT "
                       "RAISE(ABORT, 'disk I/O'); END"));
    EXPECT_THROW(execOn(current, QStringLiteral("delete from Anniversary where RecordID = 2")),
                 platform::db::DbError);
    m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
    EXPECT_EQ(everythingAndChanged(), before);
}

// A year's length is kept with its rows and read for its list instead of a
// count: a writer that keeps no lengths (rows of Anniversary1 added or
// removed by another program, the marks of an earlier version) leaves the
// list counted, never given a length its rows do not have, until the next
// year shown counts the kept years again.
TEST_F(AnniversaryKeptYearsTest, AListsLengthIsReadOnlyWhileNoOtherWriterChangedItsRows) {
    const QString current = file("1/Current.mdb");
    show(2002);
    show(2004);
    const auto listCounted = [&] {
        return viewer::countListRows(m_doc->recordDb(), m_doc->listQuery(), true);
    };
    ASSERT_EQ(keptLength(2004), 3);
    EXPECT_EQ(listCounted(), 3);
    const struct {
        const char* what;
        const char* sql;
        qint64 listed;
    } writes[] = {
        {"a day removed", "delete from Anniversary1 where AnniYear = 2004 and RecordID = 2", 2},
        {"a day added",
         "insert into Anniversary1 (RecordID, Content, AnniDate, AnniYear) values "
         "(9, 'By hand', '2004-06-06 00:00:00', 2004)",
         3},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        show(2004);
        execOn(current, QString::fromLatin1(write.sql));
        EXPECT_EQ(keptLength(2004), std::nullopt);
        EXPECT_EQ(listCounted(), write.listed);
        // The next year shown counts each kept year once, and keeps it.
        markRows();
        show(2002);
        EXPECT_FALSE(builtAgain(2004));
        EXPECT_EQ(keptLength(2004), write.listed);
        EXPECT_EQ(keptLength(2002), countedLength(2002));
    }
    // The marks an earlier version made, without lengths: the year shown is
    // built anew, and its length kept from then on.
    m_doc->recordDb().execute(QStringLiteral("DROP TABLE Anniversary1Made"));
    m_doc->recordDb().execute(QStringLiteral(
        "CREATE TABLE Anniversary1Made (AnniYear INTEGER, StartOfWeek INTEGER, Stale INTEGER)"));
    m_doc->recordDb().execute(QStringLiteral("INSERT INTO Anniversary1Made VALUES (2004, ?, 0)"),
                              {m_doc->readStartOfWeek()});
    EXPECT_TRUE(keptYears().empty());
    markRows();
    show(2004);
    EXPECT_TRUE(builtAgain(2004));
    EXPECT_EQ(keptLength(2004), 3);
    EXPECT_EQ(listCounted(), 3);
    expectKeptYearsTrue("built anew over an earlier version's marks");
}

// The program's own write while another program's change waits to be
// mended: the write follows its anniversary at once, the other change is
// mended by the next year shown.
TEST_F(AnniversaryKeptYearsTest, AnOwnWriteLeavesAnotherProgramsChangeToBeMended) {
    show(2004);
    show(2002);
    execOn(file("1/Current.mdb"),
           QStringLiteral("update Anniversary set Content = 'Aug' where RecordID = 2"));
    const QVariantMap edit = movedTo2003();
    ASSERT_TRUE(m_doc->updateRecord(1, edit));
    markRows();
    show(2004);
    EXPECT_EQ(shown(), (QStringList{"Leap", "Aug", "Moved"}));
    EXPECT_FALSE(builtAgain(2004));
    EXPECT_EQ(keptYears(), (std::vector<int>{2004, 2002}));
    expectKeptYearsTrue("after both");
}

// A year holds many more rows than an anniversary: SQLite is told so, and
// finds an anniversary's days (a record's place in the list) by its id, not
// by walking the year along the list's index; the list's pages still walk it.
TEST_F(AnniversaryKeptYearsTest, AnAnniversarysDaysAreFoundByItsId) {
    {
        platform::db::Transaction fill(m_doc->recordDb());
        for (int id = 100; id < 600; ++id)
            m_doc->recordDb().execute(
                QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, Content, "
                               "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) VALUES "
                               "(?, ?, 0, ?, ?, ?, 0, 1, 1990)"),
                {id, QDateTime(QDate(2020, 1, 1), QTime()), QStringLiteral("Day %1").arg(id),
                 QDateTime(QDate(1990, 1, 1).addDays(id), QTime()),
                 QDateTime(QDate(1990, 1, 1).addDays(id), QTime())});
        fill.commit();
    }
    for (const int code : {2, 1}) {
        m_doc->setSortCode(code);
        for (const int year : {2004, 2002, 2004}) {
            SCOPED_TRACE(QStringLiteral("year %1, order %2").arg(year).arg(code).toStdString());
            show(year);
            EXPECT_TRUE(m_list->readByIndex());
            // Counted with the other years' rows in the table.
            EXPECT_FALSE(m_list->countPending());
            EXPECT_EQ(static_cast<std::size_t>(m_list->model()->rowCount()),
                      listedOn(file("1/Current.mdb"), *m_doc).size());
            const QString text = m_doc->listQueryText();
            const QString order = text.mid(text.indexOf(QLatin1String(" ORDER BY")));
            QStringList plan;
            for (platform::db::Recordset rows = m_doc->recordDb().openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM Anniversary1 WHERE "
                                    "(%1) AND RecordID = 300")
                             .arg(m_doc->listQuery().where) +
                         order);
                 !rows.isEof(); rows.moveNext())
                plan.append(rows.value(QStringLiteral("detail")).toString());
            EXPECT_TRUE(plan.join(u'\n').contains(QLatin1String("Anniversary1_RecordID")))
                << plan.join(u'\n').toStdString();
        }
    }
}

// What the report reads when it runs.
class TableReader : public platform::report::ReportRunner {
public:
    explicit TableReader(QString path) : m_path(std::move(path)) {}
    int run(const platform::report::ReportJob&) override {
        Database db = platform::db::openDatabase(m_path);
        read = rowsOf(db, QStringLiteral("SELECT DISTINCT AnniYear FROM Anniversary1"));
        return 0;
    }
    std::string read;

private:
    QString m_path;
};

// Printing reads the list's table whole: it holds the year on show alone,
// and the year left goes on being kept.
TEST_F(AnniversaryKeptYearsTest, PrintingReadsTheYearOnShowAlone) {
    show(2002);
    show(2004);
    TableReader report(file("1/Current.mdb"));
    for (const int choice : {0, 1}) {
        m_prompter.choose(choice, platform::ui::Button::Ok);
        ASSERT_EQ(viewer::printRecords(*m_doc, report, platform::report::Destination::Printer,
                                       templateFolder()),
                  viewer::PrintOutcome::Printed);
        EXPECT_EQ(report.read, "2004\n");
        EXPECT_EQ(keptYears(), std::vector<int>{2004});
    }
    show(2002);
    EXPECT_EQ(shown(), QStringList{"May"});
    EXPECT_EQ(keptYears(), (std::vector<int>{2004, 2002}));
    expectKeptYearsTrue("after printing");
    // A run whose table cannot be brought to the year on show fails as a
    // whole: nothing printed, the table and its marks as they were.
    const std::string before = everything();
    m_doc->recordDb().execute(QStringLiteral(
        "CREATE TRIGGER Fault BEFORE DELETE ON Anniversary1 BEGIN SELECT RAISE(ABORT, 'disk "
        "I/O'); END"));
    report.read.clear();
    m_prompter.choose(0, platform::ui::Button::Ok);
    m_prompter.answer(platform::ui::Button::Ok);
    EXPECT_EQ(viewer::printRecords(*m_doc, report, platform::report::Destination::Printer,
                                   templateFolder()),
              viewer::PrintOutcome::Failed);
    EXPECT_EQ(m_prompter.unanswered(), 0);
    m_doc->recordDb().execute(QStringLiteral("DROP TRIGGER Fault"));
    EXPECT_TRUE(report.read.empty());
    EXPECT_EQ(everything(), before);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
