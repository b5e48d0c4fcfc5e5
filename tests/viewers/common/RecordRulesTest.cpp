// The document's rules for the rows it writes, run over programs that differ
// in them: Anniversaries with the defaults, and two programs on one record
// table with categories, one keeping Secret and Lock on a change and
// restoring into the category on show, one clearing them and restoring
// unfiled. One table of cases per rule, every program in each.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"

#include <QDir>
#include <QFile>
#include <functional>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

// A program on the Memo table with the rules a subsystem's viewers set.
class RuledProgram : public ChoresProgram {
public:
    enum class Kind { Keeping, Clearing };
    explicit RuledProgram(Kind kind) : ChoresProgram(Files::Pictures) {
        viewer::RecordRules& r = m_descriptor.rules;
        r.exactlyOneRow = true;
        r.firstSelection = viewer::FirstSelection::FirstRow;
        r.categoryColumn = QStringLiteral("Category");
        r.addedValues = {{QStringLiteral("Secret"), 0}, {QStringLiteral("Lock"), 0}};
        r.archivedCategory = viewer::MovedCategory::Unfiled;
        if (kind == Kind::Keeping) {
            r.restoredCategory = viewer::MovedCategory::Current;
        } else {
            r.updatedValues = r.addedValues;
            r.restoredCategory = viewer::MovedCategory::Unfiled;
        }
    }
};

enum class Program { Anniversaries, Keeping, Clearing };

struct Expected {
    Program program;
    const char* name;
    qint32 firstSelected;  // the record selected at start (CurrRecord names 2)
    int secretAfterUpdate; // a secret record changed
    int archivedCategory;  // a record of category 5 archived
    int restoredCategory;  // ... and restored while category 3 is on show
    qint32 addedOverTaken; // NewPC 5000, 4999 taken in Archive.mdb
};

void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.name;
}

class RecordRulesTest : public ViewerTest, public ::testing::WithParamInterface<Expected> {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        const bool anniversaries = GetParam().program == Program::Anniversaries;
        m_row = anniversaries ? QStringLiteral("Anniversary") : QStringLiteral("Memo");
        m_table = m_row;
        if (GetParam().program == Program::Keeping)
            m_ruled = std::make_unique<RuledProgram>(RuledProgram::Kind::Keeping);
        else if (GetParam().program == Program::Clearing)
            m_ruled = std::make_unique<RuledProgram>(RuledProgram::Kind::Clearing);
        app("update ApplicationDB set NewPC = 5000, CurrRecord = 2, CurrCat = 3 "
            "where DatabaseName = ?");
    }
    void app(const char* sql) { execOn(file("1/AppDB.mdb"), QString::fromLatin1(sql), {m_row}); }
    // A stored record of the id and category, secret and locked.
    void store(qint32 id, int category, const char* db = "1/Current.mdb") {
        if (!m_ruled) {
            addAnniversary(id, QStringLiteral("r%1").arg(id), QDate(kShownYear, 3, id % 28 + 1),
                           false, db);
            execOn(
                file(db),
                QStringLiteral(
                    "update Anniversary set Category = ?, Secret = 1, Lock = 1 where RecordID = ?"),
                {category, id});
            return;
        }
        execOn(file(db),
               QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Secret, Lock, "
                              "Content, Filename) values (?, ?, ?, 1, 1, ?, '')"),
               {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), category,
                QStringLiteral("r%1").arg(id)});
    }
    viewer::RecordDoc& open() {
        if (!m_ruled)
            return openDoc();
        m_doc = std::make_unique<viewer::RecordDoc>(*m_ruled, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }
    QVariantMap record(const QString& text) const {
        QVariantMap r{{QStringLiteral("Content"), text}};
        if (!m_ruled)
            r.insert(QStringLiteral("AnniDate"), QDateTime(QDate(kShownYear, 6, 1), QTime()));
        return r;
    }
    QVariant stored(const char* column, qint32 id, const char* db = "1/Current.mdb") const {
        return scalarOn(file(db),
                        QStringLiteral("select %1 from %2 where RecordID = ?")
                            .arg(QLatin1String(column), m_table),
                        {id});
    }

    QString m_row;
    QString m_table;
    std::unique_ptr<RuledProgram> m_ruled;
};

TEST_P(RecordRulesTest, FirstSelection) {
    store(1, 3);
    store(2, 3);
    viewer::RecordDoc& doc = open();
    viewer::RecordList list(doc);
    list.initialFill();
    EXPECT_EQ(list.selectedId(), GetParam().firstSelected);
    EXPECT_EQ(doc.currRecord(), GetParam().firstSelected);
}

// One name is one user: a profile naming the user twice opens neither
// folder, whatever the program's rules, and its one box says which names it holds.
TEST_P(RecordRulesTest, AUserNamedTwice) {
    execOn(file("Profile.mdb"),
           QStringLiteral("insert into UserData (UserName, Path) values ('Ann Lee', '2\\')"));
    m_prompter.answer(ui::Button::Ok);
    viewer::RecordDoc doc(m_ruled ? static_cast<viewer::RecordProgram&>(*m_ruled) : m_program,
                          m_prompter);
    EXPECT_FALSE(doc.open(root(), QStringLiteral("Ann Lee")));
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_TRUE(m_prompter.asked()[0].text.contains(QStringLiteral("\"Ann Lee\", \"Ann Lee\"")))
        << m_prompter.asked()[0].text.toStdString();
}

TEST_P(RecordRulesTest, AnUpdateAndTheFlags) {
    store(7, 3);
    viewer::RecordDoc& doc = open();
    ASSERT_TRUE(doc.updateRecord(7, record(QStringLiteral("changed"))));
    EXPECT_EQ(stored("Secret", 7).toInt(), GetParam().secretAfterUpdate);
    EXPECT_EQ(stored("Lock", 7).toInt(), GetParam().secretAfterUpdate);
    EXPECT_EQ(stored("Category", 7).toInt(), 3); // not named: kept
}

TEST_P(RecordRulesTest, ArchiveAndRestoreCategories) {
    store(9, 5);
    viewer::RecordDoc& doc = open();
    ASSERT_TRUE(doc.archiveRecord(9));
    EXPECT_EQ(stored("Category", 9, "1/Archive.mdb").toInt(), GetParam().archivedCategory);
    EXPECT_FALSE(stored("RecordID", 9).isValid());
    doc.setArchiveView(true);
    ASSERT_TRUE(doc.archiveRecord(9));
    EXPECT_EQ(stored("Category", 9).toInt(), GetParam().restoredCategory);
    EXPECT_FALSE(stored("RecordID", 9, "1/Archive.mdb").isValid());
}

TEST_P(RecordRulesTest, AnAddOverATakenId) {
    store(4999, 0, "1/Archive.mdb");
    viewer::RecordDoc& doc = open();
    const qint32 id = doc.addRecord(record(QStringLiteral("new")));
    EXPECT_EQ(id, GetParam().addedOverTaken);
    EXPECT_EQ(scalarOn(file("1/AppDB.mdb"),
                       QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
                       {m_row})
                  .toInt(),
              id);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from %1 where RecordID = ?").arg(m_table),
                       {id})
                  .toInt(),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RecordRulesTest,
    ::testing::Values(Expected{Program::Anniversaries, "Anniversaries", 2, 1, 5, 5, 4998},
                      Expected{Program::Keeping, "KeepsFlagsRestoresIntoCategory", 1, 1, 0, 3,
                               4998},
                      Expected{Program::Clearing, "ClearsFlagsRestoresUnfiled", 1, 0, 0, 0, 4998}),
    [](const ::testing::TestParamInfo<Expected>& info) { return std::string(info.param.name); });

// A record's category is never "All": an add while "All" is on show files
// the record unfiled, one that brings its own category keeps it, and one
// without a category while a category is on show gets that one.
class RecordCategoryRule : public ViewerTest {};

TEST_F(RecordCategoryRule, AllIsNeverStored) {
    struct Case {
        const char* name;
        int onShow;
        std::optional<int> given;
        int stored;
    };
    const Case cases[] = {
        {"AllOnShow", -1, std::nullopt, 0},
        {"CategoryOnShow", 4, std::nullopt, 4},
        {"OwnCategoryKept", -1, 6, 6},
        {"GivenAllBecomesUnfiled", 4, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuledProgram program(RuledProgram::Kind::Keeping);
        viewer::RecordDoc doc(program, m_prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        doc.setCurrCat(c.onShow);
        QVariantMap r{{QStringLiteral("Content"), QStringLiteral("x")}};
        if (c.given)
            r.insert(QStringLiteral("Category"), *c.given);
        const qint32 id = doc.addRecord(r);
        ASSERT_NE(id, 0);
        EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                           QStringLiteral("select Category from Memo where RecordID = ?"), {id})
                      .toInt(),
                  c.stored);
        EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                           QStringLiteral("select Secret + Lock from Memo where RecordID = ?"),
                           {id})
                      .toInt(),
                  0);
    }
}

TEST(ToolbarWidthBands, ButtonWidthFollowsTheScreen) {
    const std::pair<int, int> cases[] = {{640, 40},  {799, 40},  {800, 50},
                                         {1023, 50}, {1024, 70}, {1920, 70}};
    for (const auto& [screen, width] : cases)
        EXPECT_EQ(viewer::toolbarButtonWidth(screen), width) << screen;
}

} // namespace

namespace {

// The one-record report of a program that has one, with the record's picture
// beside the program for the run only; Anniversaries prints one record with
// its only layout and no picture.
class OneRecordPrintTest : public ViewerTest {
protected:
    struct Runner : platform::report::ReportRunner {
        int run(const platform::report::ReportJob& job) override {
            jobs.push_back(job);
            pictureDuringRun = QFile::exists(QDir(job.pictureFolder).filePath(pictureName))
                                   ? QFile(QDir(job.pictureFolder).filePath(pictureName)).size()
                                   : -1;
            return 0;
        }
        QString pictureName;
        std::vector<platform::report::ReportJob> jobs;
        qint64 pictureDuringRun = -1;
    };
    void layouts() {
        for (const char* name : {"All.rpt", "One.rpt"}) {
            QFile f(file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
};

TEST_F(OneRecordPrintTest, HighlightedRecordWithItsPicture) {
    layouts();
    struct Printing : RuledProgram {
        Printing() : RuledProgram(Kind::Keeping) {
            m_descriptor.reportLayout = QStringLiteral("All.rpt");
            m_descriptor.reportLayoutOne = QStringLiteral("One.rpt");
            m_descriptor.reportPicture = QStringLiteral("Memo.bmp");
        }
    } printing;
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/memo")));
    {
        QFile picture(file("1/memo/0000000c.skt"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("BM-picture");
    }
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, Filename) "
                          "values (12, ?, 0, 'pictured', '0000000c.skt'), "
                          "(13, ?, 0, 'plain', '')"),
           {QDateTime::currentDateTime(), QDateTime::currentDateTime()});
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("update ApplicationDB set CurrCat = -1 where DatabaseName = 'Memo'"));
    viewer::RecordDoc doc(printing, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    Runner runner;
    runner.pictureName = QStringLiteral("Memo.bmp");
    // A picture left from an earlier run is no picture of a plain memo (the
    // all-records layout prints none and leaves it).
    QFile stale(file("Memo.bmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    struct Case {
        qint32 current;
        int choice;
        const char* layout;
        qint64 pictureSize;
    };
    for (const Case c :
         {Case{12, 1, "All.rpt", 0}, Case{12, 2, "One.rpt", 10}, Case{13, 2, "One.rpt", -1}}) {
        SCOPED_TRACE(c.current * 10 + c.choice);
        doc.setCurrRecord(c.current);
        m_prompter.choose(c.choice - 1, platform::ui::Button::Ok);
        EXPECT_EQ(viewer::printRecords(doc, runner, platform::report::Destination::Printer, root()),
                  viewer::PrintOutcome::Printed);
        EXPECT_TRUE(runner.jobs.back().layoutFile.endsWith(QLatin1String(c.layout)));
        EXPECT_EQ(runner.pictureDuringRun, c.pictureSize);
        if (c.choice == 2) {
            EXPECT_FALSE(QFile::exists(file("Memo.bmp")));
        }
    }
    EXPECT_TRUE(QFile::exists(file("1/memo/0000000c.skt")));
}

} // namespace
