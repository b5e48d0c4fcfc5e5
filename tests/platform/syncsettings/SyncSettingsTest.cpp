/*
 * Tests the synchronization settings editor and its dialog against a real SQLite file and a real
 * settings store, both in a temporary folder. The fixture copies a template database for each test
 * and points the settings at its own store; a test then loads an editor, changes it directly or
 * through the dialog, and saves. Results are read back past the editor, with raw SQL for the
 * database and shared() for the port values, so an error in the editor cannot hide itself. Later
 * tests add folder holds and session locks to see when loading or saving is refused.
 */
#include "platform/syncsettings/SyncSettings.h"

#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/settings/Settings.h"
#include "platform/syncsettings/SyncSettingsDialog.h"
#include "platform/ui/ScriptedPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sqlite3.h>

using namespace platform::syncsettings;
namespace settings = platform::settings;

namespace {

// The environment variable wins over the folder compiled in, and an empty variable counts the same
// as an unset one.
QString templateFolder() {
    const QString folder = qEnvironmentVariable("KAVRI_TEST_DATA");
    return folder.isEmpty() ? QStringLiteral(KAVRI_TEST_DATA_DIR) : folder;
}

// Straight SQL on the file, beside the code under test.
void rawExec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    // A fatal assertion leaves just this helper. The calling test runs on, though it is already
    // marked as failed.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    // Runs the semicolon-separated statements in turn and stops at the first that fails, so one
    // call can prepare several rows.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// DatabaseName -> SyncOption (nullopt for Null), in table order.
std::vector<std::pair<QString, std::optional<qint64>>> rawOptions(const QString& path) {
    std::vector<std::pair<QString, std::optional<qint64>>> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return out;
    sqlite3_stmt* st = nullptr;
    // If the statement cannot be prepared, st stays null, the loop is skipped and the result is
    // empty. Ordering by rowid gives a stable order, which lets tests compare two snapshots index
    // by index.
    sqlite3_prepare_v2(db, "select DatabaseName, SyncOption from ApplicationDB order by rowid", -1,
                       &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        std::optional<qint64> option;
        // The type is asked for before the value because SQLite reads a NULL as the integer 0,
        // which would look like a stored Skip.
        if (sqlite3_column_type(st, 1) != SQLITE_NULL)
            option = sqlite3_column_int64(st, 1);
        out.emplace_back(name, option);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Gives nullopt for a missing row as well as for a NULL option, so a comparison with a number
// fails in both cases. The file is opened anew on each call and therefore shows what has been
// committed, not what an editor holds in memory.
std::optional<qint64> optionOf(const QString& path, const QString& name) {
    for (const auto& [rowName, option] : rawOptions(path))
        if (rowName == name)
            return option;
    return std::nullopt;
}

// Gives -1 for an unknown name. Several callers use the result as an index straight away, so the
// names they pass must exist in the template or be inserted first.
int rowIndex(const SyncSettingsEditor& editor, const QString& name) {
    for (int i = 0; i < static_cast<int>(editor.rows().size()); ++i)
        if (editor.rows()[static_cast<size_t>(i)].name == name)
            return i;
    return -1;
}

// A program folder with user folder "3\" holding an AppDB.mdb made from the
// template, and a settings store of the test's own.
class SyncSettingsTest : public ::testing::Test {
protected:
    // Fatal assertions here keep the test body from running on a half-built folder. The settings
    // root is moved before any editor exists, so no test reads or writes the real user's settings.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("store")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("program/3")));
        settings::setRootFolder(root.filePath(QStringLiteral("store")));
        m_program = root.filePath(QStringLiteral("program"));
        m_appDb = root.filePath(QStringLiteral("program/3/AppDB.mdb"));
        ASSERT_TRUE(QFile::copy(templateFolder() + QStringLiteral("/AppDB.def"), m_appDb))
            << "no template in " << templateFolder().toStdString();
        // QFile::copy carries the source's permissions over, so a read-only template would give a
        // database that cannot be updated.
        QFile::setPermissions(m_appDb, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Runs before the fixture's members are destroyed, so the settings stop pointing at the
    // temporary folder before it is deleted.
    void TearDown() override { settings::setRootFolder(QString()); }

    // Loads as the user Ann Lee, whose name shows up in the error texts. The message is kept in
    // m_error for the test to check, and each call replaces the one before. The default folder is
    // the one SetUp fills, written with a trailing backslash as a relative path.
    bool load(SyncSettingsEditor& editor, QString folder = QStringLiteral("3\\")) {
        QString error;
        const bool ok = editor.load(QStringLiteral("Ann Lee"), m_program, folder, &error);
        m_error = error;
        return ok;
    }
    // Reads the store afresh, so it shows what was saved and not what an editor still holds. A
    // value that was never written comes back as nullopt.
    std::optional<QString> shared(const QString& name) {
        return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, name);
    }

    // Removes the whole tree when the fixture goes. GoogleTest builds a new fixture for each test,
    // so changes to the database do not carry over.
    QTemporaryDir m_dir;
    QString m_program;
    QString m_appDb;
    QString m_error;
};

TEST(SyncChoice, StoredOptionsMapToTheFourChoices) {
    struct Case {
        QVariant stored;
        SyncChoice choice;
    };
    // Numbers outside 0 to 3 count as BothWays, on either side of the range, while a NULL is
    // HandheldOverrides. Several stored values thus share one choice, and a choice alone does not
    // tell which number was stored.
    const Case cases[] = {
        {0, SyncChoice::Skip},
        {1, SyncChoice::DesktopOverrides},
        {2, SyncChoice::HandheldOverrides},
        {3, SyncChoice::BothWays},
        {7, SyncChoice::BothWays},
        {-1, SyncChoice::BothWays},
        {QVariant(), SyncChoice::HandheldOverrides},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choiceForOption(c.stored), c.choice) << c.stored.toString().toStdString();
}

TEST_F(SyncSettingsTest, LoadsEveryRowInTableOrderWithItsChoice) {
    rawExec(
        m_appDb,
        QStringLiteral("update ApplicationDB set SyncOption = 0 where DatabaseName = 'Memo';"
                       "update ApplicationDB set SyncOption = 1 where DatabaseName = 'Expense';"
                       "update ApplicationDB set SyncOption = 7 where DatabaseName = 'Voice';"
                       "update ApplicationDB set SyncOption = NULL where DatabaseName = 'ToDo';"));
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor)) << m_error.toStdString();
    ASSERT_TRUE(editor.hasDatabase());
    const auto raw = rawOptions(m_appDb);
    // Fatal because the loop below indexes the editor's rows by the raw row count.
    ASSERT_EQ(editor.rows().size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        EXPECT_EQ(editor.rows()[i].name, raw[i].first);
    EXPECT_EQ(editor.rows()[rowIndex(editor, "Memo")].choice, SyncChoice::Skip);
    EXPECT_EQ(editor.rows()[rowIndex(editor, "Expense")].choice, SyncChoice::DesktopOverrides);
    EXPECT_EQ(editor.rows()[rowIndex(editor, "Voice")].choice, SyncChoice::BothWays);
    EXPECT_EQ(editor.rows()[rowIndex(editor, "ToDo")].choice, SyncChoice::HandheldOverrides);
    // This row was not touched by the SQL above, so it shows the template's own value.
    EXPECT_EQ(editor.rows()[rowIndex(editor, "Scheduler")].choice, SyncChoice::BothWays);
}

TEST_F(SyncSettingsTest, SavesOnlyTheRowsChangedAndThePortSettings) {
    // Voice gets 7 because it reads as BothWays just like 3: if saving rewrote unchanged rows from
    // their choice, the 7 would be lost and the check below would see it. The inserted name holds
    // both kinds of quote, to prove that a save finds its row whatever the name contains. The
    // doubled apostrophe is SQL's escape for a single one.
    rawExec(
        m_appDb,
        QStringLiteral(
            "update ApplicationDB set SyncOption = 7 where DatabaseName = 'Voice';"
            "insert into ApplicationDB (DatabaseName, SyncOption) values ('Bob''s \"DB\"', 3);"));
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    ASSERT_TRUE(editor.setChoice(rowIndex(editor, "Memo"), SyncChoice::Skip));
    ASSERT_TRUE(editor.setChoice(rowIndex(editor, "Phonebook"), SyncChoice::HandheldOverrides));
    ASSERT_TRUE(editor.setChoice(rowIndex(editor, "Bob's \"DB\""), SyncChoice::DesktopOverrides));
    ASSERT_TRUE(editor.setPort(3));
    ASSERT_TRUE(editor.setBaudRate(38400));
    // Refused values must leave the accepted ones in place: the checks at the end still expect
    // COM3 and 38400.
    EXPECT_FALSE(editor.setPort(5));
    EXPECT_FALSE(editor.setBaudRate(115200));
    const auto before = rawOptions(m_appDb);

    QString error;
    ASSERT_TRUE(editor.save(&error)) << error.toStdString();
    EXPECT_EQ(optionOf(m_appDb, "Memo"), 0);
    EXPECT_EQ(optionOf(m_appDb, "Phonebook"), 2);
    EXPECT_EQ(optionOf(m_appDb, "Bob's \"DB\""), 1);
    EXPECT_EQ(optionOf(m_appDb, "Voice"), 7) << "an unchanged 'both ways' value was rewritten";
    const auto after = rawOptions(m_appDb);
    // Comparing by index is sound because an update keeps a row's rowid, and with it its place in
    // both snapshots.
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].first != "Memo" && before[i].first != "Phonebook" &&
            before[i].first != "Bob's \"DB\"") {
            EXPECT_EQ(after[i], before[i]) << before[i].first.toStdString();
        }
    }
    EXPECT_EQ(shared(QStringLiteral("SerialPort")), QStringLiteral("COM3"));
    EXPECT_EQ(shared(QStringLiteral("ComSetting")), QStringLiteral("38400"));
}

TEST_F(SyncSettingsTest, ARefusedSaveChangesNothingAnywhere) {
    // The database refuses the second of two changes.
    rawExec(m_appDb, QStringLiteral("create trigger refuse before update on ApplicationDB "
                                    "when new.DatabaseName = 'Voice' "
                                    "begin select raise(abort, 'refused'); end;"));
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    const auto before = rawOptions(m_appDb);
    editor.setChoice(rowIndex(editor, "Anniversary"), SyncChoice::Skip);
    // The trigger's abort undoes just the statement that failed. An update of Anniversary made
    // before it would therefore stay in the file unless the editor puts both changes in one
    // transaction and rolls it back.
    editor.setChoice(rowIndex(editor, "Voice"), SyncChoice::Skip);
    editor.setPort(4);

    QString error;
    EXPECT_FALSE(editor.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(rawOptions(m_appDb), before);
    // The port belongs to the same save, so a database refusal must keep it out of the settings
    // too.
    EXPECT_FALSE(shared(QStringLiteral("SerialPort")).has_value());
    EXPECT_TRUE(editor.rows()[rowIndex(editor, "Anniversary")].changed()) << "the choice was lost";
}

TEST_F(SyncSettingsTest, AUserWithoutADatabaseStillGetsThePortSettings) {
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("SerialPort"), QStringLiteral("COM4"));
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("ComSetting"), QStringLiteral("9600"));
    SyncSettingsEditor editor;
    // SetUp made no such folder. Its absence is not an error: loading succeeds with no rows and
    // the port settings remain usable.
    ASSERT_TRUE(load(editor, QStringLiteral("Ann Lee\\")));
    EXPECT_FALSE(editor.hasDatabase());
    EXPECT_TRUE(editor.rows().empty());
    EXPECT_EQ(editor.port(), 4);
    EXPECT_EQ(editor.baudRate(), 9600);
    editor.setPort(1);
    QString error;
    EXPECT_TRUE(editor.save(&error)) << error.toStdString();
    EXPECT_EQ(shared(QStringLiteral("SerialPort")), QStringLiteral("COM1"));
    // Saving must not create a database for a user who has none.
    EXPECT_FALSE(QFile::exists(m_program + QStringLiteral("/Ann Lee/AppDB.mdb")));
}

TEST_F(SyncSettingsTest, UnusablePortSettingsGiveTheDefaults) {
    struct Case {
        const char* port;
        const char* rate;
        int expectedPort;
        int expectedRate;
    };
    // Port and rate fall back separately: "COMX" with "28800" gives port 2 but keeps 28800, and
    // "COM9" with "abc" keeps 9 but gives 57600. The rate 115200 is a valid number yet not one the
    // editor accepts, so it counts as unusable.
    const Case cases[] = {
        {"COM", "115200", 2, 57600},
        // A port beyond COM4 is Pivane's port all the same (mapped to a device).
        {"COM9", "abc", 9, 57600},
        {"COMX", "28800", 2, 28800},
        {"COM1", "19200", 1, 19200},
    };
    for (const Case& c : cases) {
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("SerialPort"), QString::fromLatin1(c.port));
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("ComSetting"), QString::fromLatin1(c.rate));
        // A new editor for each case, so that nothing but the values just written can decide the
        // result.
        SyncSettingsEditor editor;
        ASSERT_TRUE(load(editor));
        EXPECT_EQ(editor.port(), c.expectedPort) << c.port;
        EXPECT_EQ(editor.baudRate(), c.expectedRate) << c.rate;
    }
}

TEST_F(SyncSettingsTest, OkKeepsWhatTheUserLeftAsItIsAndStoresWhatTheyChanged) {
    struct Case {
        // In the stored fields nullopt means the value is absent; in the choose fields it means
        // the user leaves that box alone.
        std::optional<QString> port, rate;         // stored before
        int shownPort, shownRate;                  // in the dialog
        std::optional<int> choosePort, chooseRate; // what the user changes
        std::optional<QString> portAfter, rateAfter;
    };
    const QString usb = QStringLiteral("COM5");
    const QString mode = QStringLiteral("57600,n,8,1");
    // Each value is kept or replaced on its own. In the second case choosing port 3 stores COM3
    // while the rate keeps its ",n,8,1". In the third, choosing 19200 replaces the whole rate
    // text, mode included, and COM5 stays.
    const Case cases[] = {
        // The port make run and the USB-adapter advice use, and a rate with its mode.
        {usb, mode, 5, 57600, {}, {}, usb, mode},
        {usb, mode, 5, 57600, 3, {}, QStringLiteral("COM3"), mode},
        {usb, mode, 5, 57600, {}, 19200, usb, QStringLiteral("19200")},
        {QStringLiteral("COM1"),
         QStringLiteral("9600"),
         1,
         9600,
         {},
         {},
         QStringLiteral("COM1"),
         QStringLiteral("9600")},
        // Nothing Pivane can use: what the dialog showed is stored.
        {{}, {}, 2, 57600, {}, {}, QStringLiteral("COM2"), QStringLiteral("57600")},
        {QStringLiteral("COMX"),
         QStringLiteral("115200"),
         2,
         57600,
         {},
         {},
         QStringLiteral("COM2"),
         QStringLiteral("57600")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.value_or("(none)").toStdString() + " " +
                     c.rate.value_or("(none)").toStdString());
        // All cases share one store, so the values of the case before must go first. Otherwise the
        // case with nothing stored would see leftovers.
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                              QStringLiteral("SerialPort"));
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                              QStringLiteral("ComSetting"));
        if (c.port)
            settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                 QStringLiteral("SerialPort"), *c.port);
        if (c.rate)
            settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                 QStringLiteral("ComSetting"), *c.rate);
        SyncSettingsEditor editor;
        ASSERT_TRUE(load(editor));
        SyncSettingsDialog dialog(editor);
        EXPECT_EQ(dialog.portBox()->currentText(), QStringLiteral("COM%1").arg(c.shownPort));
        // The rate is compared through the item's data, the plain number, and not through its
        // visible text.
        EXPECT_EQ(dialog.rateBox()->currentData().toInt(), c.shownRate);
        if (c.choosePort)
            dialog.portBox()->setCurrentIndex(dialog.portBox()->findData(*c.choosePort));
        if (c.chooseRate)
            dialog.rateBox()->setCurrentIndex(dialog.rateBox()->findData(*c.chooseRate));
        // Called directly in place of a click on OK. It saves and closes without the dialog ever
        // being shown or an event loop running.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(shared(QStringLiteral("SerialPort")), c.portAfter);
        EXPECT_EQ(shared(QStringLiteral("ComSetting")), c.rateAfter);
    }
}

TEST_F(SyncSettingsTest, APortBeyondTheListIsOfferedWithTheDeviceItIsMappedTo) {
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("SerialPort"), QStringLiteral("COM5"));
    settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM5"),
                         QStringLiteral("/dev/ttyUSB0"));
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    // The list is COM1 to COM4 plus the stored port when that lies beyond them. With COM5 stored,
    // 5 becomes a valid choice while 6 is still refused; without it, setPort(5) fails, as the save
    // test above shows.
    EXPECT_EQ(editor.portChoices(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(editor.setPort(6));
    SyncSettingsDialog dialog(editor);
    EXPECT_EQ(dialog.portBox()->count(), 5);
    EXPECT_EQ(dialog.deviceLabel()->text(), QStringLiteral("/dev/ttyUSB0"));
    dialog.portBox()->setCurrentIndex(dialog.portBox()->findData(2));
    // COM2 has no entry in the port map, so the label falls back to the built-in device name.
    // Those count from zero, which makes COM2 ttyS1. The label must also follow the selection at
    // once, before anything is saved.
    EXPECT_EQ(dialog.deviceLabel()->text(), QStringLiteral("/dev/ttyS1"));
}

TEST_F(SyncSettingsTest, TheDialogWithEveryDatabaseFitsAnEightHundredBySixHundredScreen) {
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    // With few rows the dialog would fit trivially, so the template must supply a long enough list
    // for the size checks to mean something.
    ASSERT_GE(editor.rows().size(), 15u) << "the template's databases";
    SyncSettingsDialog dialog(editor);
    // Room left on 800 x 600 by a window manager's frame and a panel.
    const QSize room(800 - 16, 600 - 48);
    // The limits come to 784 by 552 pixels.
    EXPECT_LE(dialog.sizeHint().width(), room.width());
    EXPECT_LE(dialog.sizeHint().height(), room.height());
    dialog.resize(dialog.sizeHint());
    dialog.show();
    // Lets Qt deliver the pending show and layout events, because the positions read below are not
    // final before that.
    QCoreApplication::processEvents();
    for (QWidget* control :
         {static_cast<QWidget*>(dialog.portBox()), static_cast<QWidget*>(dialog.rateBox())}) {
        // A widget's own position is relative to its parent, so the corner is mapped to the
        // dialog's coordinates before the two rectangles are compared.
        const QRect at(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        EXPECT_TRUE(dialog.rect().contains(at)) << control->objectName().toStdString();
    }
    // The database list scrolls up and down only: each direction box whole.
    const auto* list = dialog.findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < static_cast<int>(editor.rows().size()); ++row) {
        const QComboBox* box = dialog.directionBox(row);
        // Maps the point just past the box's right edge into the viewport. A box that ends exactly
        // at the border gives x equal to the viewport's width, hence "less than or equal". The
        // vertical position is left out, since rows further down may be scrolled out of sight.
        const QPoint right = box->mapTo(list->viewport(), QPoint(box->width(), 0));
        EXPECT_LE(right.x(), list->viewport()->width()) << box->objectName().toStdString();
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        // A hidden button takes no room on the screen, so its geometry proves nothing.
        if (!button->isVisible())
            continue;
        const QRect at(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(at)) << button->text().toStdString();
    }
}

TEST_F(SyncSettingsTest, AUserFolderOutsideTheProgramFolderIsRefused) {
    SyncSettingsEditor editor;
    // From the program folder this path climbs two levels, which leads out of the temporary folder
    // altogether. It must be refused with a message and not treated like a user who merely has no
    // database.
    EXPECT_FALSE(load(editor, QStringLiteral("..\\..\\")));
    EXPECT_FALSE(m_error.isEmpty());
    EXPECT_FALSE(editor.hasDatabase());
}

TEST_F(SyncSettingsTest, TheDialogEditsTheChoicesAndSavesThemOnOk) {
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    SyncSettingsDialog dialog(editor);
    const int memo = rowIndex(editor, "Memo");
    QComboBox* box = dialog.directionBox(memo);
    ASSERT_NE(box, nullptr);
    // The item data holds the SyncChoice as an int, so choices are found by value and do not
    // depend on the order or wording of the items.
    EXPECT_EQ(box->currentData().toInt(), static_cast<int>(SyncChoice::BothWays));
    box->setCurrentIndex(box->findData(static_cast<int>(SyncChoice::DesktopOverrides)));
    dialog.rateBox()->setCurrentIndex(dialog.rateBox()->findData(19200));
    // Read from the file while the dialog is still open: the new choice so far lives in memory,
    // and the template's 3 must still stand.
    EXPECT_EQ(optionOf(m_appDb, "Memo"), 3) << "saved before OK";

    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(optionOf(m_appDb, "Memo"), 1);
    EXPECT_EQ(shared(QStringLiteral("ComSetting")), QStringLiteral("19200"));
}

// The editor passes the user's folder's gate: a restore under way keeps it
// out with the gate's message, and from opening to closing (OK's write
// included) the folder is held, so a restore cannot take it away.
TEST_F(SyncSettingsTest, ARestoreAndTheEditorKeepEachOtherOut) {
    const QString folder = m_program + QStringLiteral("/3");
    const auto before = rawOptions(m_appDb);
    {
        // The inner block limits the life of this hold. It ends at the closing brace, and the load
        // further down can then succeed.
        platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
        ASSERT_TRUE(restore.takeAlone(folder));
        SyncSettingsEditor editor;
        EXPECT_FALSE(load(editor));
        EXPECT_FALSE(editor.hasDatabase());
        EXPECT_TRUE(editor.rows().empty());
        // The text names the user, the folder and the program that holds it. The folder is written
        // with the platform's separators, so the expected text has to be built the same way.
        EXPECT_EQ(m_error, QStringLiteral("Cannot open the synchronization settings of Ann Lee. "
                                          "%1: Rosterkeep has this user's files in use.")
                               .arg(QDir::toNativeSeparators(folder)));
    }
    EXPECT_EQ(rawOptions(m_appDb), before);

    // Lives until the end of the test, so its hold on the folder spans the save and the last
    // attempt to take the folder alone.
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor)) << m_error.toStdString();
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    EXPECT_FALSE(restore.takeAlone(folder));
    // After a failed attempt the hold can tell who is in the way, here the editor under its own
    // program name.
    EXPECT_EQ(restore.holders(), QStringList{SyncSettingsEditor::kProgramName});
    ASSERT_TRUE(editor.setChoice(rowIndex(editor, "Memo"), SyncChoice::Skip));
    QString error;
    ASSERT_TRUE(editor.save(&error)) << error.toStdString();
    EXPECT_EQ(optionOf(m_appDb, "Memo"), 0);
    EXPECT_FALSE(restore.takeAlone(folder)) << "let go only when the editor closes";
}

// A session of the user reads each database's choice as it reaches it: OK
// during one writes nothing and keeps the choices in the dialog for later.
TEST_F(SyncSettingsTest, OkDuringASessionOfTheUserWritesNothingAndKeepsTheChoices) {
    SyncSettingsEditor editor;
    ASSERT_TRUE(load(editor));
    SyncSettingsDialog dialog(editor);
    QComboBox* memo = dialog.directionBox(rowIndex(editor, "Memo"));
    memo->setCurrentIndex(memo->findData(static_cast<int>(SyncChoice::Skip)));
    dialog.portBox()->setCurrentIndex(dialog.portBox()->findData(4));
    const auto before = rawOptions(m_appDb);

    // Whatever message reaches this callback fails the test, so a question without a prepared
    // answer cannot pass unnoticed.
    platform::ui::ScriptedPrompter prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    // Declared after the prompter and therefore destroyed before it, so the installed prompter is
    // never a dangling one.
    const platform::ui::ScopedPrompter scope(prompter);
    // Held through a pointer so that the session can be ended in the middle of the test by
    // resetting it.
    auto session = std::make_unique<platform::instance::FolderLock>(
        platform::instance::kSessionLock, QStringLiteral("Pivane"));
    ASSERT_TRUE(session->tryTake(m_program + QStringLiteral("/3")));
    // Must be queued before accept(), which shows the error and needs the answer while it is still
    // running.
    prompter.answer(platform::ui::Button::Ok);
    dialog.accept();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text,
              QStringLiteral("ERROR: Cannot save the synchronization settings now. "
                             "%1: Pivane has a session of this user under way.")
                  .arg(QDir::toNativeSeparators(m_program + QStringLiteral("/3"))));
    // The refusal covers the whole save: the database rows and the port stay as they were, and the
    // dialog keeps both edits.
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open";
    EXPECT_EQ(rawOptions(m_appDb), before);
    EXPECT_FALSE(shared(QStringLiteral("SerialPort")).has_value());

    // Ends the session by releasing its lock. The second accept() then saves the choices made
    // before the refusal, with nothing entered again.
    session.reset();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(optionOf(m_appDb, "Memo"), 0);
    EXPECT_EQ(shared(QStringLiteral("SerialPort")), QStringLiteral("COM4"));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Runs without a display unless the caller has picked a platform. It has to come before
    // QApplication, which loads the platform plugin when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication is needed because the tests build widgets.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
