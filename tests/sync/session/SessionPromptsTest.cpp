// The session's small dialogs: what each button returns and leaves behind,
// answered by a script, and the clear-PC reset on a real bookkeeping database.

#include "sync/host/SessionPrompts.h"

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/ScriptedPrompter.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionState.h"
#include "sync/session/ui/PortDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using platform::ui::Button;
using platform::ui::PromptAnswer;
using platform::ui::ScriptedPrompter;

namespace {

// Turns a complaint of the scripted prompter into a test failure carrying its message. ADD_FAILURE
// is not fatal, so the remaining cases of a table still run.
ScriptedPrompter::FailureHandler failTest() {
    return [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
}

// Builds one scripted answer. The choice is a zero-based index into the dialog's list or radio
// buttons; -1 stands for nothing chosen.
PromptAnswer press(Button button, int choice = -1) {
    PromptAnswer answer;
    answer.button = button;
    answer.choice = choice;
    return answer;
}

// What a dialog returned and the one value it leaves behind for its caller.
struct Outcome {
    // What DoModal returned: kDialogOk or kDialogCancel, which need not match the wording of the
    // button pressed.
    int result;
    int effect;
};
// Marks a case whose dialog leaves no value to look at. It lies outside the effects the other
// cases expect, which run from -1 to 4.
constexpr int kNoEffect = -99;

// One row of the button table. The prompter is told to expect `id` and to give `answer`; `run`
// then builds the dialog, shows it through that prompter and reports the outcome to compare with
// `expected`.
struct Case {
    const char* what;
    const char* id;
    PromptAnswer answer;
    std::function<Outcome(ScriptedPrompter&)> run;
    Outcome expected;
};

// For dialogs whose return value is the whole result. The dialog is built anew inside the call, so
// a row of the table holds no dialog state.
template <class Dialog> std::function<Outcome(ScriptedPrompter&)> plain() {
    return [](ScriptedPrompter& p) { return Outcome{Dialog().DoModal(p), kNoEffect}; };
}

// The session direction a run of dialog 176 leaves, starting from 2.
Outcome restoreFromPc(ScriptedPrompter& p) {
    // Neither answer leaves 2: Yes gives 1 and No gives 0, so a dialog that forgot to write the
    // direction would be noticed for both.
    int direction = 2;
    const int result = CRestoreFromPcDlg(direction).DoModal(p);
    return {result, direction};
}

// For dialogs that report through m_nResult. Starting from 7 proves that both buttons write the
// member, since the expected values are 1 and 0.
template <class Dialog> Outcome withResultMember(ScriptedPrompter& p) {
    Dialog dialog;
    dialog.m_nResult = 7; // whatever the caller left there
    const int result = dialog.DoModal(p);
    return {result, dialog.m_nResult};
}

// Reports the zero-based station: Station 1 is 0 and Station 2 is 1. The member is left as the
// constructor set it, because the expected -1 after Cancel depends on that starting value.
Outcome station(ScriptedPrompter& p) {
    CStationDlg dialog;
    const int result = dialog.DoModal(p);
    return {result, dialog.m_nStation};
}

// The port reported here is an index from zero, so COM3 is 2. Cancel is expected to give 0, the
// same number COM1 would have; callers must look at the result first.
Outcome registryComPort(ScriptedPrompter& p) {
    CRegistryComPortDlg dialog;
    const int result = dialog.DoModal(p);
    return {result, dialog.m_nSelectedPort};
}

// After COM3 failed: the list is COM1, COM2, COM4.
Outcome comPortRetry(ScriptedPrompter& p) {
    CComPortRetryDlg dialog;
    dialog.m_nFailedPort = 3;
    const int result = dialog.DoModal(p);
    // The failed port is left out of the list, so an index has to be turned back into a port
    // number: with COM3 gone, index 2 means COM4. After Cancel there is no port to work out, and
    // the raw member is reported.
    return {result, result == kDialogOk ? CComPortRetryDlg::PortForIndex(dialog.m_nResult, 3)
                                        : dialog.m_nResult};
}

// The session is marked alive first, so the 0 expected afterwards can only come from the dialog.
Outcome connectionLoss(ScriptedPrompter& p) {
    g_bSessionAlive = 1;
    const int result = CConnectionLossDlg().DoModal(p);
    return {result, g_bSessionAlive};
}

TEST(SessionPrompts, EachButtonGivesItsResultAndLeavesItsValue) {
    // Each label starts with the dialog's number. The result and the left-behind value are checked
    // together, because several dialogs return one thing and store another, and 191 has its OK and
    // Cancel the opposite way to its wording.
    const std::vector<Case> cases = {
        {"147 OK ends the session",
         CConnectionLossDlg::kId,
         press(Button::Ok),
         connectionLoss,
         {kDialogOk, 0}},
        {"149 OK",
         CErrorBoxDlg::kId,
         press(Button::Ok),
         plain<CErrorBoxDlg>(),
         {kDialogOk, kNoEffect}},
        {"170 Yes",
         CStopSessionDlg::kId,
         press(Button::Yes),
         plain<CStopSessionDlg>(),
         {kDialogOk, kNoEffect}},
        {"170 No",
         CStopSessionDlg::kId,
         press(Button::No),
         plain<CStopSessionDlg>(),
         {kDialogCancel, kNoEffect}},
        {"171 Yes goes on",
         CBackupErrorDlg::kId,
         press(Button::Yes),
         plain<CBackupErrorDlg>(),
         {kDialogOk, kNoEffect}},
        {"171 No",
         CBackupErrorDlg::kId,
         press(Button::No),
         plain<CBackupErrorDlg>(),
         {kDialogCancel, kNoEffect}},
        {"172 OK",
         CFileNotFoundDlg::kId,
         press(Button::Ok),
         plain<CFileNotFoundDlg>(),
         {kDialogOk, kNoEffect}},
        {"175 OK with COM3",
         CRegistryComPortDlg::kId,
         press(Button::Ok, 2),
         registryComPort,
         {kDialogOk, 2}},
        {"175 Exit",
         CRegistryComPortDlg::kId,
         press(Button::Cancel),
         registryComPort,
         {kDialogCancel, 0}},
        {"176 Yes restores the handheld from the PC",
         CRestoreFromPcDlg::kId,
         press(Button::Yes),
         restoreFromPc,
         {kDialogOk, 1}},
        {"176 No leaves no direction",
         CRestoreFromPcDlg::kId,
         press(Button::No),
         restoreFromPc,
         {kDialogCancel, 0}},
        {"183 Yes",
         CRestorePreviousDataDlg::kId,
         press(Button::Yes),
         withResultMember<CRestorePreviousDataDlg>,
         {kDialogOk, 1}},
        {"183 No",
         CRestorePreviousDataDlg::kId,
         press(Button::No),
         withResultMember<CRestorePreviousDataDlg>,
         {kDialogCancel, 0}},
        {"184 Retry",
         CNoResponseDlg::kId,
         press(Button::Retry),
         withResultMember<CNoResponseDlg>,
         {kDialogOk, 1}},
        {"184 Abort",
         CNoResponseDlg::kId,
         press(Button::Abort),
         withResultMember<CNoResponseDlg>,
         {kDialogCancel, 0}},
        {"179 OK (its reset: BookkeepingDb below)",
         CClearPcDlg::kId,
         press(Button::Ok),
         [](ScriptedPrompter& p) {
             // With no database the reset has nothing to write to; only the button's result is
             // tested here.
             return Outcome{CClearPcDlg(nullptr, 2).DoModal(p), kNoEffect};
         },
         {kDialogOk, kNoEffect}},
        {"179 Cancel",
         CClearPcDlg::kId,
         press(Button::Cancel),
         [](ScriptedPrompter& p) {
             return Outcome{CClearPcDlg(nullptr, 2).DoModal(p), kNoEffect};
         },
         {kDialogCancel, kNoEffect}},
        {"191 No is its OK button",
         CVoiceSyncDlg::kId,
         press(Button::No),
         [](ScriptedPrompter& p) {
             // The null database keeps this row to the result alone: No must come back as
             // kDialogOk.
             return Outcome{CVoiceSyncDlg(nullptr).DoModal(p), kNoEffect};
         },
         {kDialogOk, kNoEffect}},
        {"191 Yes is its Cancel button",
         CVoiceSyncDlg::kId,
         press(Button::Yes),
         [](ScriptedPrompter& p) {
             return Outcome{CVoiceSyncDlg(nullptr).DoModal(p), kNoEffect};
         },
         {kDialogCancel, kNoEffect}},
        {"188 OK with the third entry is COM4",
         CComPortRetryDlg::kId,
         press(Button::Ok, 2),
         comPortRetry,
         {kDialogOk, 4}},
        {"188 Cancel",
         CComPortRetryDlg::kId,
         press(Button::Cancel),
         comPortRetry,
         {kDialogCancel, 0}},
        {"200 OK with Station 2", CStationDlg::kId, press(Button::Ok, 1), station, {kDialogOk, 1}},
        {"200 OK with Station 1", CStationDlg::kId, press(Button::Ok, 0), station, {kDialogOk, 0}},
        {"200 OK with neither chosen",
         CStationDlg::kId,
         press(Button::Ok),
         station,
         {kDialogOk, -1}},
        {"200 Cancel after choosing",
         CStationDlg::kId,
         press(Button::Cancel, 1),
         station,
         {kDialogCancel, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompter for each row, so an answer left over from a failed case cannot be used up
        // by the next.
        ScriptedPrompter prompter(failTest());
        // The id is scripted along with the answer, so a row also states which dialog has to ask.
        prompter.expect(QString::fromLatin1(c.id), c.answer);
        const Outcome outcome = c.run(prompter);
        EXPECT_EQ(outcome.result, c.expected.result);
        EXPECT_EQ(outcome.effect, c.expected.effect);
    }
}

// Escape and the close box give each dialog's escape button; 183 has none.
TEST(SessionPrompts, EscapeCountsAsTheCautiousAnswer) {
    // An empty `escape` means that the dialog names no button for Escape, which is different from
    // naming Cancel.
    struct EscapeCase {
        const char* what;
        platform::ui::PromptRequest request;
        std::optional<Button> escape;
    };
    // Dialog 176 writes its answer to the caller's variable, so it needs one even though it is
    // only asked for its request here.
    int direction = 0;
    // Request() describes the dialog without showing it, so no prompter or event loop is needed
    // for these checks.
    const std::vector<EscapeCase> cases = {
        {"147", CConnectionLossDlg().Request(), Button::Ok},
        {"170: No", CStopSessionDlg().Request(), Button::No},
        {"176: No", CRestoreFromPcDlg(direction).Request(), Button::No},
        {"179: Cancel", CClearPcDlg(nullptr, 1).Request(), Button::Cancel},
        {"183: nothing, the user must answer", CRestorePreviousDataDlg().Request(), std::nullopt},
        {"184: Abort", CNoResponseDlg().Request(), Button::Abort},
        {"191: Yes, which changes nothing", CVoiceSyncDlg(nullptr).Request(), Button::Yes},
        {"200: Cancel", CStationDlg().Request(), Button::Cancel},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request.escapeButton, c.escape);
    }
}

// The texts are the dialogs' own, slips included: users and the manual quote them.
TEST(SessionPrompts, TextsAreTheDialogsOwn) {
    EXPECT_EQ(CConnectionLossDlg().Request().caption, QStringLiteral("Connection Loss"));
    EXPECT_EQ(CStopSessionDlg().Request().caption, QStringLiteral("Pi-Vane"));
    EXPECT_EQ(CBackupErrorDlg().Request().text,
              QStringLiteral("Error during backup Desktop data!\nData cannot retore after this "
                             "sync session.\nContinue?"));
    EXPECT_EQ(CClearPcDlg(nullptr, 1).Request().text,
              QStringLiteral("Warning: All records in PC will be deteled!"));
    // The bracket that opens round and closes square is part of the expected text.
    EXPECT_TRUE(CRestorePreviousDataDlg().Request().text.endsWith(
        QStringLiteral("(Warning: Answer NO will destroy all data!]")));
    const platform::ui::PromptRequest stationRequest = CStationDlg().Request();
    EXPECT_EQ(stationRequest.choices,
              QStringList({QStringLiteral("Station 1"), QStringLiteral("Station 2")}));
    // -1 is no selection. It fits the 200 case above, where OK with neither button chosen leaves
    // -1.
    EXPECT_EQ(stationRequest.selected, -1) << "no radio button is on when it opens";
}

TEST(SessionPrompts, ErrorBoxShowsTheCallersTextEvenWhenEmpty) {
    // The empty string is the edge case: it must reach the prompter as it is, without a default
    // text in its place.
    for (const QString& text : {QStringLiteral("Problem with PDA's user name!"), QString()}) {
        ScriptedPrompter prompter(failTest());
        prompter.expect(QString::fromLatin1(CErrorBoxDlg::kId), Button::Ok);
        ShowErrorBox(text, prompter);
        // Fatal, because front() on an empty list in the next check would be undefined behaviour.
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked().front().text, text);
    }
}

TEST(SessionPrompts, FileNotFoundBeepsAndConnectionLossDoesNot) {
    std::vector<platform::sound::Alert> beeps;
    // The handler holds a reference to the local list, so it has to be removed again before this
    // test returns.
    SetSyncBeepHandler([&beeps](platform::sound::Alert kind) { beeps.push_back(kind); });
    ScriptedPrompter prompter(failTest());
    // Two answers without ids, used up in the order of the dialogs below.
    prompter.answer(Button::Ok).answer(Button::Ok);
    CFileNotFoundDlg().DoModal(prompter);
    CConnectionLossDlg().DoModal(prompter);
    SetSyncBeepHandler({});
    // Exactly one beep is expected from the two dialogs, so this also proves the connection loss
    // silent.
    EXPECT_EQ(beeps, std::vector<platform::sound::Alert>{platform::sound::Alert::Exclamation});
}

// Escape and the close box really do nothing to 183 on the screen: the user
// has to answer, since No throws the saved profile away.
TEST(SessionPrompts, RestorePreviousDataIgnoresEscapeOnScreen) {
    bool stillOpenAfterEscape = false;
    // DoModal blocks in an event loop of its own. The timer is queued beforehand and fires inside
    // that loop, when the dialog is already the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // sendEvent delivers the key at once, so the effects of Escape and of close() can both be
        // read straight afterwards.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
        dialog->close();
        // Only noted here and checked after DoModal has returned; the dialog must first be
        // answered, or the test would wait for ever.
        stillOpenAfterEscape = dialog->isVisible();
        // The button is found by its promptResult property rather than its label, so the text may
        // change. Clicking Yes is what finally ends DoModal.
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->property("promptResult").toInt() == static_cast<int>(Button::Yes))
                button->click();
    });
    platform::ui::QtPrompter screen;
    CRestorePreviousDataDlg dialog;
    EXPECT_EQ(dialog.DoModal(screen), kDialogOk);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_EQ(dialog.m_nResult, 1);
}

// Shows 179 on the screen and does `act` on it once it is up; what it returned.
int ClearPcOnScreen(std::function<void(QDialog&)> act) {
    // Like the test above, this relies on the timer firing inside DoModal's event loop. `act` gets
    // the real dialog, so key handling and focus are Qt's own and not simulated by a script.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
        // What answers nothing must not leave the test waiting.
        QTimer::singleShot(3000, dialog, [dialog] {
            // Reached when `act` did not close the dialog within three seconds. The timer has the
            // dialog as its context object, so Qt drops it if the dialog is destroyed earlier.
            ADD_FAILURE() << "the warning is still open";
            // Ends the modal loop, so that the failure is reported instead of the run hanging.
            dialog->done(QDialog::Rejected);
        });
    });
    platform::ui::QtPrompter screen;
    return CClearPcDlg(nullptr, 1).DoModal(screen);
}

// 179's OK empties the PC's side for the handheld's: only a click on it may
// take that. Enter, the focused button's Space and Escape on the screen, and
// a run nobody watches, take Cancel, which leaves the PC as it is.
TEST(SessionPrompts, ClearPcWarningIsConfirmedOnlyByAClickOnOk) {
    const platform::ui::PromptRequest request = CClearPcDlg(nullptr, 1).Request();
    // With Cancel as the default, a stray Enter cannot confirm the loss of data.
    EXPECT_EQ(request.defaultButton, Button::Cancel);
    // The answer taken when nobody is there to ask is worked out from the request alone, without a
    // dialog.
    EXPECT_EQ(platform::ui::unattendedAnswer(request).button, Button::Cancel);

    struct KeyCase {
        const char* what;
        Qt::Key key;
    };
    const KeyCase keys[] = {{"Return", Qt::Key_Return},
                            {"Enter on the keypad", Qt::Key_Enter},
                            {"Space", Qt::Key_Space},
                            {"Escape", Qt::Key_Escape}};
    // Each key gets a dialog of its own, because a key that is handled closes it.
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.what);
        const Qt::Key key = c.key;
        EXPECT_EQ(ClearPcOnScreen([key](QDialog& dialog) {
                      // Where the keyboard's keys go: the button with the
                      // focus, and from there to the box.
                      QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
                      // Both press and release are sent: a Qt button is clicked by Space on the
                      // release, while the dialog handles Enter and Escape on the press.
                      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                      QApplication::sendEvent(target, &press);
                      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                      QApplication::sendEvent(target, &release);
                  }),
                  kDialogCancel);
    }

    // The counterpart to the keys: without it, a dialog that could never be confirmed would pass
    // the checks above.
    EXPECT_EQ(ClearPcOnScreen([](QDialog& dialog) {
                  for (auto* button : dialog.findChildren<QPushButton*>())
                      if (button->property("promptResult").toInt() == static_cast<int>(Button::Ok))
                          button->click();
              }),
              kDialogOk);
}

// --- the two dialogs that write to the user's bookkeeping database ------------------

QString templateFolder() {
    // KAVRI_TEST_DATA takes precedence; when it is unset or empty the installed data folder
    // supplies the templates.
    const QString fromTest = qEnvironmentVariable("KAVRI_TEST_DATA");
    return fromTest.isEmpty() ? kavri::installedDataFolder() : fromTest;
}

// One row of ApplicationDB as the tests compare it. emailCounters is the sum of the six e-mail
// columns, which is enough to see them all go to zero: 45 after the setup below, 0 after a reset.
struct Marks {
    qint64 lastPc, lastPda, newPc, currRecord, emailCounters;
    QDateTime lastDate;
    qint64 syncOption;
};

// Gives each test a real copy of the template database, filled with the marks of a user who has
// synchronised before. m_before keeps the rows as they were, and tests compare a later readAll()
// with it row by row.
class BookkeepingDb : public ::testing::Test {
protected:
    void SetUp() override { prepare(QStringLiteral("AppDB.mdb")); }

    // A copy of the template under `name`, as a user's AppDB.mdb.
    void prepare(const QString& name) {
        ASSERT_TRUE(m_dir.isValid());
        // prepare() can run more than once in a test, so the connection to the previous copy is
        // closed before the next one is made.
        m_db.close();
        m_path = m_dir.filePath(name);
        ASSERT_TRUE(
            platform::files::copyFile(templateFolder() + QStringLiteral("/AppDB.def"), m_path))
            << "the generated AppDB.def is missing from " << templateFolder().toStdString();
        m_db = platform::db::openDatabase(m_path);
        // A user who has synchronised for a while.
        m_db.execute(QStringLiteral(
            "update ApplicationDB set LastPC = 2147480000, LastPDA = 812, NewPC = 2147479990, "
            "CurrRecord = 2147479995, EmailLastSyncSent = 5, EmailLastSyncOutbox = 6, "
            "EmailLastSyncDraft = 7, EmailNewPCSent = 8, EmailNewPCOutbox = 9, "
            "EmailNewPCDraft = 10, LastDate = #Mar 3 2001 14:05:09#"));
        // Read after the update, so it holds the used marks and not the template's. LastPC, for
        // instance, is 2147480000, which is 3647 below 0x7FFFFFFF, so a reset is visible even for
        // station 1.
        m_before = readAll();
        // The tests loop over these rows; an empty table would let those loops pass without
        // checking anything.
        ASSERT_GT(m_before.size(), 10u);
    }

    // The fixed order by databaseid makes index i the same row before and after a dialog, which
    // the comparisons rely on.
    std::vector<Marks> readAll() const {
        platform::db::Recordset rows(m_db);
        rows.open(platform::db::RecordsetType::Snapshot,
                  QStringLiteral("select * from ApplicationDB order by databaseid"));
        std::vector<Marks> all;
        for (; !rows.isEof(); rows.moveNext()) {
            qint64 email = 0;
            for (const char* name :
                 {"EmailLastSyncSent", "EmailLastSyncOutbox", "EmailLastSyncDraft",
                  "EmailNewPCSent", "EmailNewPCOutbox", "EmailNewPCDraft"})
                email += rows.value(QString::fromLatin1(name)).toLongLong();
            all.push_back({rows.value(QStringLiteral("LastPC")).toLongLong(),
                           rows.value(QStringLiteral("LastPDA")).toLongLong(),
                           rows.value(QStringLiteral("NewPC")).toLongLong(),
                           rows.value(QStringLiteral("CurrRecord")).toLongLong(), email,
                           rows.value(QStringLiteral("LastDate")).toDateTime(),
                           rows.value(QStringLiteral("SyncOption")).toLongLong()});
        }
        return all;
    }

    // Looks the row up by name, so the voice test does not depend on its position. It counts on
    // the template having a Voice row.
    qint64 voiceOption() const {
        platform::db::Recordset row(m_db);
        row.open(platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select SyncOption from ApplicationDB where DatabaseName = ?"),
                 {QStringLiteral("Voice")});
        return row.value(0).toLongLong();
    }

    // Members are destroyed in reverse order, so the database object goes before the temporary
    // folder that holds its file. Keep the folder declared first.
    QTemporaryDir m_dir;
    QString m_path;
    platform::db::Database m_db;
    std::vector<Marks> m_before;
};

// OK hands every row back to a user who never synchronised, with the PC marks
// at the top of this PC's own id range: a station-2 PC must keep counting
// down from 0x5FFFFFFF, or its new rows would take station 1's ids.
TEST_F(BookkeepingDb, ClearPcDataResetsEveryRowToThisStationsTop) {
    struct StationCase {
        int station;
        qint64 top;
    };
    // Station 2's top, 1610612735, lies 536870912 ids below station 1's 2147483647. Station 0,
    // where none was set, is expected to count as station 1.
    for (const StationCase& c :
         {StationCase{1, 0x7FFFFFFF}, StationCase{2, 0x5FFFFFFF}, StationCase{0, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.station);
        // A new copy for each station. On a shared one, station 0 would start from rows already
        // reset and could pass without writing anything.
        prepare(QStringLiteral("AppDB-%1.mdb").arg(c.station));
        ScriptedPrompter prompter(failTest());
        prompter.expect(QString::fromLatin1(CClearPcDlg::kId), Button::Ok);
        EXPECT_EQ(CClearPcDlg(&m_db, c.station).DoModal(prompter), kDialogOk);
        const std::vector<Marks> after = readAll();
        // Also proves that the reset changes rows and does not delete them; the loop then indexes
        // both lists with the same i.
        ASSERT_EQ(after.size(), m_before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].lastPc, c.top);
            EXPECT_EQ(after[i].newPc, c.top);
            EXPECT_EQ(after[i].currRecord, c.top);
            EXPECT_EQ(after[i].lastPda, 0);
            EXPECT_EQ(after[i].emailCounters, 0);
            // The reset date is midnight on 1 January 1900, not an empty value.
            EXPECT_EQ(after[i].lastDate, QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
            // The reset must spare this column: the sync options are compared with the row's own
            // earlier value, not with a constant.
            EXPECT_EQ(after[i].syncOption, m_before[i].syncOption) << "options are the user's";
        }
    }
}

TEST_F(BookkeepingDb, ClearPcDataCancelledChangesNothing) {
    ScriptedPrompter prompter(failTest());
    prompter.expect(QString::fromLatin1(CClearPcDlg::kId), Button::Cancel);
    // Station 2 is used because its top is far from the prepared marks, so a reset carried out by
    // mistake would be plain to see.
    EXPECT_EQ(CClearPcDlg(&m_db, 2).DoModal(prompter), kDialogCancel);
    const std::vector<Marks> after = readAll();
    ASSERT_EQ(after.size(), m_before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // A reset rewrites the PC mark and the date together, so these two columns are enough to
        // show that none took place.
        EXPECT_EQ(after[i].lastPc, m_before[i].lastPc);
        EXPECT_EQ(after[i].lastDate, m_before[i].lastDate);
    }
}

// The voice question's buttons are the wrong way round: "No" is the OK button
// and switches voice off; "Yes" (also the default and Escape) changes nothing.
TEST_F(BookkeepingDb, VoiceQuestionNoSwitchesVoiceOffAndYesLeavesIt) {
    const qint64 before = voiceOption();
    // If voice were already off, the 0 expected after No would prove nothing.
    ASSERT_NE(before, 0);
    const platform::ui::PromptRequest request = CVoiceSyncDlg(&m_db).Request();
    EXPECT_EQ(request.defaultButton, Button::Yes);

    {
        ScriptedPrompter prompter(failTest());
        prompter.expect(QString::fromLatin1(CVoiceSyncDlg::kId), Button::Yes);
        // Yes goes first, while the option still has its old value; after No there would be
        // nothing left to preserve.
        EXPECT_EQ(CVoiceSyncDlg(&m_db).DoModal(prompter), kDialogCancel);
        EXPECT_EQ(voiceOption(), before);
    }
    ScriptedPrompter prompter(failTest());
    prompter.expect(QString::fromLatin1(CVoiceSyncDlg::kId), Button::No);
    EXPECT_EQ(CVoiceSyncDlg(&m_db).DoModal(prompter), kDialogOk);
    EXPECT_EQ(voiceOption(), 0);
    const std::vector<Marks> after = readAll();
    int switchedOff = 0;
    // Each comparison adds 1 for a row whose option differs, so the sum is the number of rows
    // changed.
    for (size_t i = 0; i < after.size(); ++i)
        switchedOff += after[i].syncOption != m_before[i].syncOption;
    // Together with the check that Voice is 0, a count of one shows that the other applications
    // kept their options.
    EXPECT_EQ(switchedOff, 1) << "only the Voice row changes";
}

// A database that cannot take the statement is no reason to stop the session:
// the dialogs still answer, and nothing is half-changed.
TEST(SessionPrompts, DialogsThatWriteSurviveADatabaseWithoutTheTable) {
    // A newly created database has no ApplicationDB table, so both dialogs' statements fail for
    // real and not through a simulated error.
    QTemporaryDir dir;
    platform::db::Database empty =
        platform::db::createDatabase(dir.filePath(QStringLiteral("AppDB.mdb")));
    // Called directly, the reset does report its failure. DoModal below returns kDialogOk all the
    // same, so its result says which button was pressed and not whether the rows were changed.
    EXPECT_FALSE(CClearPcDlg::ResetBookkeeping(empty, 1));
    // The three answers are used in the order of the calls below: the reset, the voice question,
    // then the reset with no database.
    ScriptedPrompter prompter(failTest());
    prompter.expect(QString::fromLatin1(CClearPcDlg::kId), Button::Ok)
        .expect(QString::fromLatin1(CVoiceSyncDlg::kId), Button::No)
        .expect(QString::fromLatin1(CClearPcDlg::kId), Button::Ok);
    EXPECT_EQ(CClearPcDlg(&empty, 1).DoModal(prompter), kDialogOk);
    EXPECT_EQ(CVoiceSyncDlg(&empty).DoModal(prompter), kDialogOk);
    // A null database is allowed: the warning is still asked and answered, and the reset is left
    // out.
    EXPECT_EQ(CClearPcDlg(nullptr, 1).DoModal(prompter), kDialogOk) << "no user database open";
}

} // namespace

// The test has a main of its own because the on-screen cases need a QApplication before any test
// creates a widget.
int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // value already set is respected, so the dialogs can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
