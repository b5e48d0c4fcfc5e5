// The record document over a user's databases: what start-up tells the user
// when something is missing, the ids it hands out, and archiving.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/settings/Settings.h"
#include "tests/FullDiskVfs.h"
#include "viewers/common/RecordList.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

const QString kCorrupted = QStringLiteral("ERROR: Database corrupted! Please add a new user.");

struct StartCase {
    const char* name;
    std::function<void(ViewerTest&)> damage;
    QString user;
    bool opens;
    QStringList messages;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class StartupTest : public ViewerTest, public ::testing::WithParamInterface<StartCase> {
public:
    void applyDamage() { GetParam().damage(*this); }
};

TEST_P(StartupTest, TellsTheUserWhatIsMissing) {
    const StartCase& c = GetParam();
    applyDamage();
    for (int i = 0; i < c.messages.size(); ++i)
        m_prompter.answer(ui::Button::Ok);
    viewer::RecordDoc doc(m_program, m_prompter);
    EXPECT_EQ(doc.open(root(), c.user), c.opens);
    // The program's texts, each first in its box (what follows names the
    // file and the reason: DatabaseFailuresNameTheFileAndWhy).
    QStringList shown;
    for (const ui::PromptRequest& request : m_prompter.asked()) {
        shown.append(request.text.section(QStringLiteral("\n\n"), 0, 0));
        EXPECT_EQ(request.caption, texts::kError);
    }
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(doc.isOpen(), c.opens);
}

const QString kAnn = QStringLiteral("Ann Lee");
const auto kNothing = [](ViewerTest&) {};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartupTest,
    ::testing::Values(
        StartCase{"AllThere", kNothing, kAnn, true, {}},
        StartCase{"ProfileMissing",
                  [](ViewerTest& t) { QFile::remove(t.file("Profile.mdb")); },
                  kAnn,
                  false,
                  {texts::kCannotFindDatabases}},
        StartCase{"UserMissing",
                  kNothing,
                  QStringLiteral("Bob Gray"),
                  false,
                  {texts::kUserNotFound, texts::kCannotFindDatabases}},
        StartCase{"LastUserEmpty",
                  kNothing,
                  QString(),
                  false,
                  {texts::kUserNotFound, texts::kCannotFindDatabases}},
        StartCase{"BookkeepingRowMissing",
                  [](ViewerTest& t) {
                      execOn(t.file("1/AppDB.mdb"),
                             QStringLiteral(
                                 "delete from ApplicationDB where DatabaseName = 'Anniversary'"));
                  },
                  kAnn,
                  false,
                  {kCorrupted, texts::kCannotFindDatabases}},
        StartCase{"CurrentMissing",
                  [](ViewerTest& t) { QFile::remove(t.file("1/Current.mdb")); },
                  kAnn,
                  false,
                  {texts::kCannotFindDatabases}},
        StartCase{"NameWithApostrophe",
                  [](ViewerTest& t) {
                      execOn(t.file("Profile.mdb"),
                             QStringLiteral("update UserData set UserName = ?"),
                             {QStringLiteral("Ann O'Neil")});
                  },
                  QStringLiteral("Ann O'Neil"),
                  true,
                  {}},
        StartCase{"QuoteCannotWidenTheLookup",
                  kNothing,
                  QStringLiteral("Bob' OR '1'='1"),
                  false,
                  {texts::kUserNotFound, texts::kCannotFindDatabases}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

class RecordDocTest : public ViewerTest {};

// The current user comes from the settings file: when that file is damaged
// or unreadable, "User not found!" is followed by which file and what is
// wrong with it, not left to look like a user nobody added.
TEST_F(RecordDocTest, ASettingsFileThatLostTheUserIsNamedAfterUserNotFound) {
    namespace settings = platform::settings;
    QTemporaryDir store;
    settings::setRootFolder(store.path());
    const QString hive = settings::hivePath(settings::Hive::CurrentUser);
    const struct {
        const char* what;
        QByteArray text;
        QString after; // what follows the program's text; empty: nothing
    } cases[] = {
        {"a whole file without LastUser", "[Other]\nA=1\n", QString()},
        {"garbage", QByteArray("\x7f\x00ELF\x02\x01", 7),
         QStringLiteral("The settings file %1 is damaged: line 1 holds bytes that are not text.")
             .arg(QDir::toNativeSeparators(hive))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::files::writeFile(hive, c.text));
        const settings::ValueRead lastUser = settings::readValueChecked(
            settings::Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser"));
        ui::ScriptedPrompter prompter(failOnSurprise());
        prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
        viewer::RecordDoc doc(m_program, prompter);
        EXPECT_FALSE(doc.open(root(), lastUser.value.value_or(QString()), lastUser.fault));
        ASSERT_EQ(prompter.asked().size(), 2u);
        EXPECT_EQ(prompter.asked()[0].text,
                  c.after.isEmpty() ? texts::kUserNotFound
                                    : texts::kUserNotFound + QStringLiteral("\n\n") + c.after);
        EXPECT_EQ(prompter.asked()[1].text, texts::kCannotFindDatabases);
    }
    settings::setRootFolder(QString());
}

// A database that cannot be used is named with the reason, after the
// program's own text: missing, damaged, held by another program past the
// busy wait, the disk full.
TEST_F(RecordDocTest, DatabaseFailuresNameTheFileAndWhy) {
    auto native = [this](const char* name) {
        return QDir::toNativeSeparators(QFileInfo(file(name)).absoluteFilePath());
    };
    {
        QFile damaged(file("1/Current.mdb"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray("not a database\n").repeated(400));
        damaged.close();
        m_prompter.answer(ui::Button::Ok);
        viewer::RecordDoc doc(m_program, m_prompter);
        EXPECT_FALSE(doc.open(root(), QStringLiteral("Ann Lee")));
        ASSERT_EQ(m_prompter.asked().size(), 1u);
        EXPECT_EQ(m_prompter.asked()[0].text,
                  texts::kCannotFindDatabases + QStringLiteral("\n\n") + native("1/Current.mdb") +
                      QStringLiteral(": damaged (not a database, or its contents are broken)."));
    }
    ASSERT_TRUE(QFile::remove(file("1/Current.mdb")));
    ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/db.def"),
                                          file("1/Current.mdb")));
    viewer::RecordDoc& doc = openDoc();
    const QVariantMap record{{QStringLiteral("Content"), QStringLiteral("Party")},
                             {QStringLiteral("AnniDate"), QDateTime(QDate(2003, 4, 5), QTime())}};
    {
        platform::db::ScopedCommitFault full([](const QString& path) {
            return path.endsWith(QLatin1String("Current.mdb")) ? SQLITE_FULL : SQLITE_OK;
        });
        m_prompter.answer(ui::Button::Ok);
        EXPECT_EQ(doc.addRecord(record), 0);
    }
    EXPECT_EQ(m_prompter.asked().back().text, texts::kCannotAdd + QStringLiteral("\n\n") +
                                                  native("1/Current.mdb") +
                                                  QStringLiteral(": the disk is full."));
}

// The disk full under the user's folder while a record is added to
// Current.mdb: the first file that cannot grow is the shared memory of
// Archive.mdb, made as that database is opened to read the ids it holds. The
// message still names the database the record was going into, and why; once
// there is room the same record goes in.
TEST_F(RecordDocTest, AFullDiskWhileAddingNamesTheDatabaseTheRecordGoesInto) {
    viewer::RecordDoc& doc = openDoc();
    const QVariantMap record{{QStringLiteral("Content"), QStringLiteral("Party")},
                             {QStringLiteral("AnniDate"), QDateTime(QDate(2003, 4, 5), QTime())}};
    const auto stored = [this] {
        return scalarOn(file("1/Current.mdb"), QStringLiteral("select count(*) from Anniversary"))
            .toInt();
    };
    const int before = stored();
    {
        kavritest::FullDiskVfs full(file("1"));
        ASSERT_TRUE(full.installed());
        m_prompter.answer(ui::Button::Ok);
        EXPECT_EQ(doc.addRecord(record), 0);
    }
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked().back().text.toStdString(),
              (texts::kCannotAdd + QStringLiteral("\n\n") +
               QDir::toNativeSeparators(QFileInfo(file("1/Current.mdb")).absoluteFilePath()) +
               QStringLiteral(": the disk is full."))
                  .toStdString());
    EXPECT_EQ(stored(), before);
    EXPECT_NE(doc.addRecord(record), 0);
    EXPECT_EQ(stored(), before + 1);
}

// While open, the document holds the user's folder, so the user manager
// neither restores nor deletes the user under it; while the user manager is
// changing the folder, the document does not open, and says why, alone.
TEST_F(RecordDocTest, TheUsersFolderIsHeldWhileTheDocumentIsOpen) {
    const QString folder = file("1");
    {
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        ASSERT_TRUE(restore.takeAlone(folder));
        m_prompter.answer(ui::Button::Ok);
        viewer::RecordDoc doc(m_program, m_prompter);
        EXPECT_FALSE(doc.open(root(), kAnn));
        ASSERT_EQ(m_prompter.asked().size(), 1u);
        EXPECT_EQ(m_prompter.asked()[0].text,
                  QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()) +
                      QStringLiteral(": Rosterkeep has this user's files in use."));
    }
    {
        viewer::RecordDoc& doc = openDoc();
        ASSERT_TRUE(doc.isOpen());
        EXPECT_EQ(platform::instance::folderHolders(folder).size(), 1);
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        EXPECT_FALSE(restore.takeAlone(folder));
        m_doc.reset();
    }
    EXPECT_TRUE(platform::instance::folderHolders(folder).isEmpty());
}

// Someone removes the locks folder while the document is open: a restore
// started then is refused all the same (the folder itself is held), the
// document's next write puts its hold back first, and its record goes into
// the user's folder in place.
TEST_F(RecordDocTest, ARestoreStaysOutWhenTheHoldFilesWereRemoved) {
    const QString folder = QFileInfo(file("1")).absoluteFilePath();
    viewer::RecordDoc& doc = openDoc();
    ASSERT_TRUE(QDir(file(".locks")).removeRecursively());
    EXPECT_TRUE(platform::instance::folderHolders(folder).isEmpty());
    // The user manager's restore, in a program of its own, holding the
    // folder alone for as long as it would replace it.
    auto restoreRefused = [&] {
        QProcess rosterkeep;
        rosterkeep.start(QStringLiteral(KAVRI_FOLDER_HOLDER),
                         {QStringLiteral("alone"), folder, QStringLiteral("Rosterkeep")});
        EXPECT_TRUE(rosterkeep.waitForReadyRead(10000));
        const bool held = rosterkeep.readLine().trimmed() == "held";
        rosterkeep.closeWriteChannel();
        EXPECT_TRUE(rosterkeep.waitForFinished(10000));
        return !held;
    };
    EXPECT_TRUE(restoreRefused());

    const qint32 id =
        doc.addRecord({{QStringLiteral("Content"), QStringLiteral("Party")},
                       {QStringLiteral("AnniDate"), QDateTime(QDate(2003, 4, 5), QTime())}});
    ASSERT_NE(id, 0);
    EXPECT_EQ(platform::instance::folderHolders(folder).size(), 1);
    EXPECT_TRUE(restoreRefused());
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from Anniversary where RecordID = ?"), {id})
                  .toInt(),
              1);
    EXPECT_TRUE(m_prompter.asked().empty());
}

// One name is one user: with "ann lee" beside "Ann Lee" neither opens, and
// the one message names both; a database that is a link leading outside the
// program folder is not opened either, and is named.
TEST_F(RecordDocTest, NeitherATwiceHeldNameNorADatabaseLeadingOutsideIsOpened) {
    execOn(file("Profile.mdb"),
           QStringLiteral("insert into UserData (UserName, Name1st, Name2nd, Path) values "
                          "('ann lee', 'ann', 'lee', '2\\')"));
    m_prompter.answer(ui::Button::Ok);
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        EXPECT_FALSE(doc.open(root(), QStringLiteral("ANN LEE")));
    }
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_TRUE(m_prompter.asked()[0].text.contains(QStringLiteral("\"Ann Lee\", \"ann lee\"")))
        << m_prompter.asked()[0].text.toStdString();
    execOn(file("Profile.mdb"), QStringLiteral("delete from UserData where UserName = 'ann lee' "
                                               "collate binary"));

    // As the viewer runs: confined to its program folder. The records
    // database, and the settings database in the spelling the viewers use
    // beside the one the session uses.
    QTemporaryDir outside;
    const platform::files::ScopedProgramFolder confined(root());
    for (const char* name : {"1/Current.mdb", "1/Appdb.mdb"}) {
        SCOPED_TRACE(name);
        const QString planted = file(name);
        const QString away = outside.filePath(QFileInfo(planted).fileName());
        ASSERT_TRUE(QFile::exists(planted) ? QFile::rename(planted, away)
                                           : QFile::copy(file("1/AppDB.mdb"), away));
        ASSERT_TRUE(QFile::link(away, planted));
        const QByteArray before = [&away] {
            QFile f(away);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_prompter.answer(ui::Button::Ok);
        {
            viewer::RecordDoc doc(m_program, m_prompter);
            EXPECT_FALSE(doc.open(root(), kAnn));
        }
        EXPECT_EQ(m_prompter.asked().back().text,
                  ui::fileFailureText(texts::kCannotFindDatabases, planted,
                                      QStringLiteral("it leads to %1 through a link, outside the "
                                                     "program folder %2; it is not opened")
                                          .arg(away, root())));
        QFile written(away);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), before);
        ASSERT_TRUE(QFile::remove(planted));
        if (QByteArray(name) == "1/Current.mdb") {
            ASSERT_TRUE(QFile::rename(away, planted));
        }
    }
}

// Ids count down from NewPC one by one, also across a restart of the
// program, and a value another program stored meanwhile is the one used.
TEST_F(RecordDocTest, IdsCountDownFromNewPcAsStoredNow) {
    execOn(file("1/AppDB.mdb"),
           QStringLiteral(
               "update ApplicationDB set NewPC = 2000000 where DatabaseName = 'Anniversary'"));
    const QVariantMap record{{QStringLiteral("Content"), QStringLiteral("Party")},
                             {QStringLiteral("AnniDate"), QDateTime(QDate(2003, 4, 5), QTime())}};
    {
        viewer::RecordDoc& doc = openDoc();
        EXPECT_EQ(doc.addRecord(record), 1999999);
        EXPECT_EQ(bookkeeping("NewPC"), 1999999);
        EXPECT_EQ(bookkeeping("CurrRecord"), 1999999);
        m_doc.reset();
    }
    viewer::RecordDoc& doc = openDoc();
    EXPECT_EQ(doc.addRecord(record), 1999998);
    EXPECT_EQ(doc.currRecord(), 1999998);

    // A second program hands out ids while this one stays open.
    execOn(file("1/AppDB.mdb"),
           QStringLiteral(
               "update ApplicationDB set NewPC = 1500000 where DatabaseName = 'Anniversary'"));
    EXPECT_EQ(doc.addRecord(record), 1499999);
    EXPECT_EQ(bookkeeping("NewPC"), 1499999);

    EXPECT_EQ(
        scalarOn(
            file("1/Current.mdb"),
            QStringLiteral(
                "select count(*) from Anniversary where RecordID in (1999999, 1999998, 1499999)"))
            .toInt(),
        3);
    // The derived columns follow the date: 5 April 2003 was a Saturday.
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral(
                           "select AnniYear * 10000 + AnniMonth * 100 + AnniDay from Anniversary "
                           "where RecordID = 1499999"))
                  .toInt(),
              20030406);
}

// Where the highlight rests is stored at once for every other connection,
// without waiting for the disk; the connection's next commits wait for it
// again, also when the highlight moved inside a transaction of its own.
TEST_F(RecordDocTest, TheHighlightsRecordIsStoredAtOnceAndLaterWritesStayDurable) {
    viewer::RecordDoc& doc = openDoc();
    const auto synchronous = [&doc] {
        return doc.appDb()
            .openRecordset(platform::db::RecordsetType::Snapshot,
                           QStringLiteral("SELECT synchronous FROM pragma_synchronous"))
            .value(0)
            .toInt();
    };
    const int durable = synchronous();
    ASSERT_EQ(durable, 2); // FULL
    doc.setCurrRecord(4711);
    EXPECT_EQ(bookkeeping("CurrRecord"), 4711);
    EXPECT_EQ(synchronous(), durable);
    doc.setCurrCat(3);
    EXPECT_EQ(bookkeeping("CurrCat"), 3);
    EXPECT_EQ(synchronous(), durable);
    {
        platform::db::Transaction both(doc.appDb());
        doc.setCurrRecord(4712);
        both.commit();
    }
    EXPECT_EQ(bookkeeping("CurrRecord"), 4712);
    EXPECT_EQ(synchronous(), durable);
}

// A refused insert gives no id away twice: NewPC stays where it was.
TEST_F(RecordDocTest, AFailedAddLeavesNewPcAlone) {
    viewer::RecordDoc& doc = openDoc();
    const qlonglong before = bookkeeping("NewPC");
    execOn(file("1/Current.mdb"), QStringLiteral("drop table Anniversary"));
    m_prompter.answer(ui::Button::Ok);
    EXPECT_EQ(doc.addRecord({{QStringLiteral("Content"), QStringLiteral("x")},
                             {QStringLiteral("AnniDate"), QDateTime(QDate(2003, 4, 5), QTime())}}),
              0);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked().back().text.section(QStringLiteral("\n\n"), 0, 0),
              texts::kCannotAdd);
    EXPECT_TRUE(m_prompter.asked().back().text.contains(
        QDir::toNativeSeparators(QFileInfo(file("1/Current.mdb")).absoluteFilePath()) +
        QStringLiteral(": ")));
    EXPECT_EQ(bookkeeping("NewPC"), before);
}

// What moves to the archive is the stored anniversary, not the row the list
// made of it: archiving and restoring keeps its id and its own date.
TEST_F(RecordDocTest, ArchiveMovesTheStoredRowAndRestoreBringsItBack) {
    addAnniversary(42, QStringLiteral("Wedding"), QDate(2001, 5, 12));
    viewer::RecordDoc& doc = openDoc();
    // The list's row of it falls on another day (as a yearly occurrence does).
    execOn(file("1/Current.mdb"),
           QStringLiteral(
               "update Anniversary1 set AnniDate = '2026-05-12 00:00:00' where RecordID = 42"));

    ASSERT_TRUE(doc.archiveRecord(42));
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from Anniversary where RecordID = 42"))
                  .toInt(),
              0);
    EXPECT_EQ(scalarOn(file("1/Archive.mdb"),
                       QStringLiteral("select AnniDate from Anniversary where RecordID = 42"))
                  .toDateTime()
                  .date(),
              QDate(2001, 5, 12));

    doc.setArchiveView(true);
    ASSERT_TRUE(doc.listHolds(42));
    ASSERT_TRUE(doc.archiveRecord(42));
    doc.setArchiveView(false);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select AnniDate from Anniversary where RecordID = 42"))
                  .toDateTime()
                  .date(),
              QDate(2001, 5, 12));
    EXPECT_EQ(
        scalarOn(file("1/Archive.mdb"), QStringLiteral("select count(*) from Anniversary")).toInt(),
        0);
    EXPECT_TRUE(doc.listHolds(42));
}

TEST_F(RecordDocTest, EmptyArchiveLeavesTheCurrentRecords) {
    addAnniversary(1, QStringLiteral("Kept"), QDate(2001, 5, 12));
    addAnniversary(2, QStringLiteral("Old"), QDate(1999, 5, 12), false, "1/Archive.mdb");
    viewer::RecordDoc& doc = openDoc();
    doc.emptyArchive();
    EXPECT_EQ(
        scalarOn(file("1/Archive.mdb"), QStringLiteral("select count(*) from Anniversary")).toInt(),
        0);
    EXPECT_EQ(doc.recordCount(), 1);
    EXPECT_FALSE(doc.isArchive());
}

// The list shows dates in the handheld's format, read when it refills.
TEST_F(RecordDocTest, ListDatesFollowDateFormat) {
    addAnniversary(7, QStringLiteral("Ides"), QDate(2001, 3, 5));
    viewer::RecordDoc& doc = openDoc();
    viewer::RecordList list(doc);
    const struct {
        const char* setting;
        QString shown;
    } cases[] = {{"0", QStringLiteral("01/03/05")},
                 {"1", QStringLiteral("05/03/01")},
                 {"2", QStringLiteral("03/05/01")},
                 {"x", QStringLiteral("01/03/05")}};
    for (const auto& c : cases) {
        setSetting("DATEFORMAT", c.setting);
        list.refill(0);
        ASSERT_EQ(list.model()->rowCount(), 1);
        EXPECT_EQ(list.model()->rowAt(0).texts.at(1), c.shown) << c.setting;
    }
}

} // namespace
