// The framework's variation points as Memo and Anniversaries set them, one
// table over both programs (first selection, the bookkeeping rows, archive
// rules, what a change keeps), then Memo's own list, ids and record buffer.

#include "MemoFixture.h"
#include "viewers/common/RecordList.h"

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

enum class Program { Anniversaries, Memo };

struct Expected {
    Program program;
    const char* name;
    bool currentRecordFirst;        // the list opens on CurrRecord (else on its first row)
    bool opensWithTwoBookkeeping;   // ApplicationDB holds the program's row twice
    bool secretKept;                // a change keeps Secret and Lock
    int archivedCategory;           // of a record of category 5
    bool restoredIntoShownCategory; // restored while category 3 is on show
};

void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.name;
}

class MemoRulesTest : public MemoTest, public ::testing::WithParamInterface<Expected> {
protected:
    bool memoProgram() const { return GetParam().program == Program::Memo; }
    const char* table() const { return memoProgram() ? "Memo" : "Anniversary"; }
    QString row() const { return QString::fromLatin1(memoProgram() ? "Memo" : "Anniversary"); }
    void store(qint32 id, int category) {
        if (memoProgram()) {
            addMemo(id, QStringLiteral("m%1").arg(id), category);
        } else {
            addAnniversary(id, QStringLiteral("a%1").arg(id), QDate(kShownYear, 4, id));
            execOn(file("1/Current.mdb"),
                   QStringLiteral("update Anniversary set Category = ? where RecordID = ?"),
                   {category, id});
        }
        execOn(file("1/Current.mdb"),
               QStringLiteral("update %1 set Secret = 1, Lock = 1 where RecordID = ?")
                   .arg(QLatin1String(table())),
               {id});
    }
    viewer::RecordDoc& open() { return memoProgram() ? openMemo() : openDoc(); }
    viewer::RecordProgram& program() {
        return memoProgram() ? static_cast<viewer::RecordProgram&>(m_memo) : m_program;
    }
    // Opens or, told `message` and then that the databases are not found, does not.
    void expectOpening(bool opens, const QString& message) {
        if (!opens)
            m_prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
        viewer::RecordDoc doc(program(), m_prompter);
        EXPECT_EQ(doc.open(root(), QStringLiteral("Ann Lee")), opens);
        if (!opens) {
            ASSERT_EQ(m_prompter.asked().size(), 2u);
            EXPECT_EQ(m_prompter.asked()[0].text, message);
            EXPECT_EQ(m_prompter.asked()[1].text, texts::kCannotFindDatabases);
        }
    }
    QVariant value(const char* column, qint32 id, const char* db = "1/Current.mdb") const {
        return scalarOn(file(db),
                        QStringLiteral("select %1 from %2 where RecordID = ?")
                            .arg(QLatin1String(column), QLatin1String(table())),
                        {id});
    }
};

TEST_P(MemoRulesTest, FirstSelection) {
    store(1, 0);
    store(2, 0);
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("update ApplicationDB set CurrRecord = 2, CurrCat = -1 "
                          "where DatabaseName = ?"),
           {row()});
    viewer::RecordDoc& doc = open();
    viewer::RecordList list(doc);
    list.initialFill();
    const qint32 expected = GetParam().currentRecordFirst ? 2 : 1;
    EXPECT_EQ(list.selectedId(), expected);
    EXPECT_EQ(doc.currRecord(), expected);
}

// One name is one user: neither program opens a profile naming the user
// twice, and its one message says which names it holds.
TEST_P(MemoRulesTest, AUserNamedTwice) {
    execOn(file("Profile.mdb"),
           QStringLiteral("insert into UserData (UserName, Path) values ('Ann Lee', '2\\')"));
    m_prompter.answer(ui::Button::Ok);
    viewer::RecordDoc doc(program(), m_prompter);
    EXPECT_FALSE(doc.open(root(), QStringLiteral("Ann Lee")));
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_TRUE(m_prompter.asked()[0].text.contains(QStringLiteral("\"Ann Lee\", \"Ann Lee\"")))
        << m_prompter.asked()[0].text.toStdString();
}

TEST_P(MemoRulesTest, TheBookkeepingRowTwice) {
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("insert into ApplicationDB (DatabaseName, NewPC, CurrRecord, CurrCat) "
                          "select DatabaseName, NewPC, CurrRecord, CurrCat from ApplicationDB "
                          "where DatabaseName = ?"),
           {row()});
    expectOpening(GetParam().opensWithTwoBookkeeping,
                  QStringLiteral("ERROR: Database corrupted! Please add a new user."));
}

TEST_P(MemoRulesTest, AChangeAndTheFlags) {
    store(7, 3);
    viewer::RecordDoc& doc = open();
    QVariantMap changed{{QStringLiteral("Content"), QStringLiteral("changed")}};
    if (!memoProgram())
        changed.insert(QStringLiteral("AnniDate"), QDateTime(QDate(kShownYear, 6, 1), QTime()));
    ASSERT_TRUE(doc.updateRecord(7, changed));
    EXPECT_EQ(value("Secret", 7).toInt(), GetParam().secretKept ? 1 : 0);
    EXPECT_EQ(value("Lock", 7).toInt(), GetParam().secretKept ? 1 : 0);
    EXPECT_EQ(value("ModifyDate", 7).toDateTime().date(), QDate::currentDate());
    if (memoProgram()) {
        EXPECT_EQ(value("MemoDate", 7).toString(),
                  MemoProgram::memoDate(QDateTime::currentDateTime()));
    }
}

TEST_P(MemoRulesTest, ArchiveAndRestore) {
    store(9, 5);
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("update ApplicationDB set CurrCat = 3 where DatabaseName = ?"), {row()});
    viewer::RecordDoc& doc = open();
    ASSERT_TRUE(doc.archiveRecord(9));
    EXPECT_FALSE(value("RecordID", 9).isValid());
    EXPECT_EQ(value("Category", 9, "1/Archive.mdb").toInt(), GetParam().archivedCategory);
    EXPECT_EQ(value("ModifyDate", 9, "1/Archive.mdb").toDateTime().date(), QDate::currentDate());
    if (memoProgram()) {
        // Dated by its last change, neither secret nor locked any more.
        EXPECT_EQ(value("MemoDate", 9, "1/Archive.mdb").toString(), QStringLiteral("2001/03/03"));
        EXPECT_EQ(value("Secret", 9, "1/Archive.mdb").toInt(), 0);
    }
    doc.setArchiveView(true);
    ASSERT_TRUE(doc.archiveRecord(9));
    EXPECT_EQ(value("Category", 9).toInt(),
              GetParam().restoredIntoShownCategory ? 3 : GetParam().archivedCategory);
    EXPECT_FALSE(value("RecordID", 9, "1/Archive.mdb").isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MemoRulesTest,
    ::testing::Values(Expected{Program::Anniversaries, "Anniversaries", true, true, true, 5, false},
                      Expected{Program::Memo, "Memo", false, false, true, 0, true}),
    [](const ::testing::TestParamInfo<Expected>& info) { return std::string(info.param.name); });

class MemoListTest : public MemoTest {};

// The list shows the category on show ("All": every memo) in the order of
// the sort code; a header click toggles the order.
TEST_F(MemoListTest, CategoryAndOrder) {
    addMemo(1, QStringLiteral("Beta"), 2, QStringLiteral("00000001.skt"), "1/Current.mdb",
            QDateTime(QDate(2001, 3, 1), QTime()));
    addMemo(2, QStringLiteral("Alpha\r\nsecond line"), 2, QString(), "1/Current.mdb",
            QDateTime(QDate(2001, 3, 2), QTime()));
    addMemo(3, QStringLiteral("Gamma"), 0, QString(), "1/Current.mdb",
            QDateTime(QDate(2001, 3, 3), QTime()));
    setMemoBookkeeping("CurrCat", 2);
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    list.initialFill();
    const auto ids = [&list] {
        std::vector<qint32> shown;
        for (int r = 0; r < list.model()->rowCount(); ++r)
            shown.push_back(list.model()->rowAt(r).id);
        return shown;
    };
    EXPECT_EQ(ids(), (std::vector<qint32>{1, 2}));
    EXPECT_EQ(list.model()->rowAt(0).texts, (QStringList{"Beta", "01/03/01", "1"}));
    EXPECT_EQ(list.model()->rowAt(1).texts.value(2), QStringLiteral("0"));
    list.sortByColumn(0);
    EXPECT_EQ(ids(), (std::vector<qint32>{2, 1}));
    list.sortByColumn(0);
    EXPECT_EQ(ids(), (std::vector<qint32>{1, 2}));
    list.sortByColumn(1);
    EXPECT_EQ(doc.sortCode(), 2);
    doc.setCurrCat(-1);
    list.refill(0);
    EXPECT_EQ(ids(), (std::vector<qint32>{1, 2, 3}));
    doc.setCurrCat(0);
    list.refill(0);
    EXPECT_EQ(ids(), (std::vector<qint32>{3}));
}

// Paste keeps the copied memo's category, even while "All" is on show, and
// gives the pasted memo its own picture; a Copy whose picture is gone clears
// the copy file, so the paste has none (not an earlier memo's).
TEST_F(MemoListTest, PasteKeepsTheCategoryAndTheCopyFileFollowsThePicture) {
    addMemo(1, QStringLiteral("pictured"), 4, QStringLiteral("00000001.skt"));
    addMemo(2, QStringLiteral("lost picture"), 4, QStringLiteral("00000002.skt"));
    writePicture(QStringLiteral("00000001.skt"), "BM-one");
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    list.refill(1);
    list.copySelected();
    EXPECT_EQ(pictureBytes(QStringLiteral("copy.bmp")), QByteArray("BM-one"));
    list.paste();
    const qint32 pasted = doc.currRecord();
    EXPECT_EQ(pasted, 4999);
    EXPECT_EQ(memo(pasted, "Category").toInt(), 4);
    EXPECT_EQ(memo(pasted, "Filename").toString(), QStringLiteral("00001387.skt"));
    EXPECT_EQ(pictureBytes(QStringLiteral("00001387.skt")), QByteArray("BM-one"));
    EXPECT_EQ(memo(pasted, "Secret").toInt(), 0);

    list.refill(2);
    list.copySelected();
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("copy.bmp"))));
    list.paste();
    EXPECT_EQ(memo(doc.currRecord(), "Filename").toString(), QString());
}

// Paste files the memo into the category on show; only while "All" is shown
// does it keep the category it was copied with.
TEST_F(MemoListTest, PasteFilesIntoTheCategoryOnShow) {
    addCategory(2, QStringLiteral("Home"));
    addCategory(4, QStringLiteral("Work"));
    addMemo(1, QStringLiteral("copied"), 4);
    const struct {
        qint32 shown;
        int stored;
    } cases[] = {{-1, 4}, {2, 2}, {0, 0}, {4, 4}};
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    list.refill(1);
    list.copySelected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        doc.setCurrCat(c.shown);
        list.paste();
        const qint32 pasted = doc.currRecord();
        ASSERT_NE(pasted, 1);
        EXPECT_EQ(memo(pasted, "Category").toInt(), c.stored);
        EXPECT_EQ(doc.currCat(), c.shown);
        // The list on show holds it.
        EXPECT_EQ(list.selectedId(), pasted);
    }
}

// Empty Archive removes the archived memos, not the archive's categories.
TEST_F(MemoListTest, EmptyArchiveKeepsTheArchivesCategories) {
    addCategory(5, QStringLiteral("Old"), "1/Archive.mdb");
    addMemo(7, QStringLiteral("archived"), 5, QString(), "1/Archive.mdb");
    addMemo(8, QStringLiteral("current"), 0);
    viewer::RecordDoc& doc = openMemo();
    doc.emptyArchive();
    EXPECT_EQ(memoCount("1/Archive.mdb"), 0);
    EXPECT_EQ(memo(viewer::categoryRecordId(5), "Filename", "1/Archive.mdb").toString(),
              QStringLiteral("Old"));
    EXPECT_EQ(memoCount(), 1);
}

// New and Paste meet an id another memo already has (restored from the
// archive, or handed back by the handheld): they step down to the next id
// free in both databases, and nothing of the other memo is touched.
TEST_F(MemoListTest, AnAddSkipsIdsThatAreTaken) {
    addMemo(4999, QStringLiteral("restored"), 0, QStringLiteral("00001387.skt"));
    addMemo(4998, QStringLiteral("archived"), 0, QString(), "1/Archive.mdb");
    writePicture(QStringLiteral("00001387.skt"), "BM-theirs");
    addMemo(10, QStringLiteral("mine"), 0, QStringLiteral("0000000a.skt"));
    writePicture(QStringLiteral("0000000a.skt"), "BM-mine");
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    viewer::RecordList list(doc);
    list.refill(10);
    list.copySelected();
    list.paste();
    EXPECT_EQ(doc.currRecord(), 4997);
    EXPECT_EQ(memoBookkeeping("NewPC"), 4997);
    EXPECT_EQ(pictureBytes(QStringLiteral("00001387.skt")), QByteArray("BM-theirs"));
    EXPECT_EQ(memo(4999, "Content").toString(), QStringLiteral("restored"));
    EXPECT_EQ(pictureBytes(QStringLiteral("00001385.skt")), QByteArray("BM-mine"));
}

// Delete removes the row, then the picture; a memo whose picture is already
// gone is deleted all the same, and an empty Filename never names the folder.
TEST_F(MemoListTest, DeleteRemovesRowThenPicture) {
    addMemo(1, QStringLiteral("a"), 0, QStringLiteral("00000001.skt"));
    addMemo(2, QStringLiteral("b"), 0, QStringLiteral("00000002.skt"));
    addMemo(3, QStringLiteral("c"), 0, QString());
    writePicture(QStringLiteral("00000001.skt"), "BM");
    writePicture(QStringLiteral("keep.skt"), "BM");
    setMemoBookkeeping("CurrCat", -1);
    viewer::RecordDoc& doc = openMemo();
    for (const qint32 id : {1, 2, 3})
        doc.deleteRecord(id);
    EXPECT_EQ(memoCount(), 0);
    EXPECT_FALSE(QFile::exists(pictureFile(QStringLiteral("00000001.skt"))));
    EXPECT_TRUE(QFile::exists(pictureFile(QStringLiteral("keep.skt"))));
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("1/Memo"))).exists());
}

} // namespace
