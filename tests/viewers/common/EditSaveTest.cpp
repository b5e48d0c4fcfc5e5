// Two writers of one record: an edit whose record another viewer (or another
// program) changed or deleted after the dialog opened is not written blind.
// First the framework's rule alone (viewer::saveEdit) as a table of what
// happened meanwhile and what the user answers; then the OK of each of the
// six viewers' edit dialogs on a record changed under it.

#include "viewers/common/EditSave.h"

#include "../ViewerFixture.h"
#include "sync/records/picture/PictureFiles.h"
#include "viewers/anniversaries/AnniversaryEdit.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/chorebook/ToDoEdit.h"
#include "viewers/expense/ExpenseAmount.h"
#include "viewers/expense/ExpenseEdit.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/memo/MemoEdit.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchEditor.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"
#include "viewers/talknote/VoiceMemoRecorder.h"

#include <QDir>
#include <QFile>

using namespace viewertest;
namespace ui = platform::ui;
namespace texts = viewer::texts;

namespace {

// Results are read straight from the database file and not through the document under test.
// addAnniversary is made public because the store callbacks below call it through an EditSaveTest
// reference, which a derived test class may not do with a protected member.
class EditSaveTest : public ViewerTest {
public:
    using ViewerTest::addAnniversary;

protected:
    QVariant stored(const QString& table, const QString& column, qint32 id) const {
        // Only the id is bound as a parameter. Table and column names cannot be bound in SQL, so
        // they are put into the text, column first.
        return scalarOn(
            file("1/Current.mdb"),
            QStringLiteral("select [%1] from [%2] where RecordID = ?").arg(column, table), {id});
    }
    // The condition goes into the statement as it stands, so callers write complete SQL with their
    // own quotes.
    int count(const QString& table, const QString& where) const {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("select count(*) from [%1] where %2").arg(table, where))
            .toInt();
    }
};

// Changed and Deleted go through a separate connection to the file, while OwnWrite goes through
// the document that has the edit open. That difference is what the rule must tell apart.
enum class Meanwhile { Nothing, Changed, Deleted, OwnWrite, ChangedThenOwnWrite };
// None means that no choice is scripted. The switch in the test maps the others to Yes, No and
// Cancel.
enum class Answer { None, Overwrite, SaveAsNew, Cancel };

// Each case starts from a fresh database with record 7 reading "opened", lets something happen to
// it, and then saves "mine". The three texts "mine", "theirs" and "own" show afterwards whose
// write survived.
TEST_F(EditSaveTest, AnEditIsWrittenOnlyOverTheRecordAsItOpened) {
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool newOffered;
        Answer answer;
        const char* question; // the prompt asked, empty: none
        viewer::EditSaved::Result result;
        const char* stored; // the record of the id afterwards, "" when gone
        bool added;         // a new record holds the edit
    };
    using R = viewer::EditSaved::Result;
    // Read a row as situation, offer, answer, then outcome. ChangedKeptAsNew, for example, changes
    // record 7 to "theirs" and answers No, so 7 keeps "theirs" and a second record holds "mine".
    const Case cases[] = {
        {"Unchanged", Meanwhile::Nothing, true, Answer::None, "", R::Written, "mine", false},
        {"ChangedOverwritten", Meanwhile::Changed, true, Answer::Overwrite, "record-changed",
         R::Written, "mine", false},
        {"ChangedKeptAsNew", Meanwhile::Changed, true, Answer::SaveAsNew, "record-changed",
         R::AsNew, "theirs", true},
        {"ChangedCancelled", Meanwhile::Changed, true, Answer::Cancel, "record-changed", R::Back,
         "theirs", false},
        {"ChangedNoNewOffered", Meanwhile::Changed, false, Answer::Cancel, "record-changed",
         R::Back, "theirs", false},
        {"DeletedKeptAsNew", Meanwhile::Deleted, true, Answer::SaveAsNew, "record-deleted",
         R::AsNew, "", true},
        {"DeletedCancelled", Meanwhile::Deleted, true, Answer::Cancel, "record-deleted", R::Back,
         "", false},
        {"DeletedNoNewOffered", Meanwhile::Deleted, false, Answer::None, "record-deleted", R::Back,
         "", false},
        // The dialog's own change (Memo's Delete Sketch) is no other writer.
        {"OwnWriteMeanwhile", Meanwhile::OwnWrite, true, Answer::None, "", R::Written, "mine",
         false},
        // ... but it does not hide another program's change made before it.
        {"ChangedThenOwnWrite", Meanwhile::ChangedThenOwnWrite, true, Answer::Cancel,
         "record-changed", R::Back, "own", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        addAnniversary(7, QStringLiteral("opened"), QDate(kShownYear, 5, 1));
        // Declared before the document, which uses it and therefore has to be destroyed first. A
        // prompt that no case has scripted ends in failOnSurprise.
        ui::ScriptedPrompter prompter(failOnSurprise());
        m_program.setYear(kShownYear);
        viewer::RecordDoc doc(m_program, prompter);
        ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
        // Sets the state the later save is compared with. It has to come before the other writer's
        // change; called after it, that change would count as what the user had opened.
        doc.editOpened(7);
        // The other writer has a connection of its own, as another program does.
        if (c.meanwhile == Meanwhile::Changed || c.meanwhile == Meanwhile::ChangedThenOwnWrite)
            execOn(file("1/Current.mdb"),
                   QStringLiteral("update Anniversary set Content = 'theirs' where RecordID = 7"));
        // The statement has no condition, so the whole table is emptied. A row reading "mine"
        // afterwards can then come only from the save.
        if (c.meanwhile == Meanwhile::Deleted)
            execOn(file("1/Current.mdb"), QStringLiteral("delete from Anniversary"));
        // Runs after the foreign update, so in ChangedThenOwnWrite "theirs" is already replaced by
        // "own" when the save comes. The question must still be asked, and Cancel leaves "own"
        // stored.
        if (c.meanwhile == Meanwhile::OwnWrite || c.meanwhile == Meanwhile::ChangedThenOwnWrite) {
            ASSERT_TRUE(doc.updateRecord(
                7, {{QStringLiteral("Content"), QStringLiteral("own")},
                    {QStringLiteral("AnniDate"), QDateTime(QDate(kShownYear, 5, 1), QTime())}}));
        }
        switch (c.answer) {
        case Answer::None:
            // With the record gone and no new record on offer, there is nothing to choose, but the
            // message still needs its Ok. In the cases without a question nothing is queued, so a
            // prompt there fails the test.
            if (QString::fromLatin1(c.question) == viewer::kRecordDeletedPrompt)
                prompter.answer(ui::Button::Ok);
            break;
        case Answer::Overwrite:
            prompter.answer(ui::Button::Yes);
            break;
        case Answer::SaveAsNew:
            prompter.answer(ui::Button::No);
            break;
        case Answer::Cancel:
            prompter.answer(ui::Button::Cancel);
            break;
        }
        const QVariantMap edit{
            {QStringLiteral("Content"), QStringLiteral("mine")},
            {QStringLiteral("AnniDate"), QDateTime(QDate(kShownYear, 5, 1), QTime())}};
        // The last argument decides whether saving as new is offered at all: with a NewRecord the
        // prompt has that button, with nullopt it does not.
        const viewer::EditSaved saved =
            viewer::saveEdit(doc, 7, edit, std::nullopt,
                             c.newOffered ? std::optional(viewer::NewRecord{edit}) : std::nullopt);

        EXPECT_EQ(saved.result, c.result);
        // Tests the first character, so an empty question means that no prompt may have appeared.
        if (*c.question) {
            ASSERT_EQ(prompter.asked().size(), 1u);
            const ui::PromptRequest& asked = prompter.asked()[0];
            EXPECT_EQ(asked.id, QString::fromLatin1(c.question));
            // The button is looked up by its label, since the label is what tells the user that No
            // keeps the edit as a new record.
            bool offersNew = false;
            for (const ui::PromptButton& button : asked.buttons)
                offersNew = offersNew || button.label == texts::kSaveAsNewButton;
            EXPECT_EQ(offersNew, c.newOffered);
            // Escape has to be tied to a button in each question, including the one that has just
            // Ok.
            EXPECT_EQ(asked.escapeButton.has_value(), true);
        } else {
            EXPECT_TRUE(prompter.asked().empty());
        }
        // For a deleted record the query finds no row and the value reads as an empty string,
        // which is what the table expects there.
        EXPECT_EQ(stored(QStringLiteral("Anniversary"), QStringLiteral("Content"), 7).toString(),
                  QString::fromLatin1(c.stored));
        // Record 7 is left out because it reads "mine" itself after an overwrite. What remains
        // counts the added records: one for the save-as-new cases, otherwise none.
        EXPECT_EQ(count(QStringLiteral("Anniversary"), QStringLiteral("Content = 'mine' and "
                                                                      "RecordID <> 7")),
                  c.added ? 1 : 0);
        if (c.added) {
            // The result must carry the id of the added record and not the one that was edited, so
            // that a caller can go on with the right record.
            EXPECT_NE(saved.id, 7);
            EXPECT_EQ(stored(QStringLiteral("Anniversary"), QStringLiteral("Content"), saved.id)
                          .toString(),
                      QStringLiteral("mine"));
        }
    }
}

// The OK of each viewer's edit dialog, opened on a record another program
// then changes: the user is asked, and the other program's change stays
// unless the user overwrites it; kept as a new record, the edit is stored
// beside it. Expense's item deleted under its dialog is asked about too
// instead of closing as if saved.
TEST_F(EditSaveTest, EveryViewersDialogAsksBeforeWritingOverAnotherChange) {
    // A fixed date keeps the stored rows the same on each run. Its year, 2003, is also the year
    // the Anniversaries program is set to below.
    const QDateTime day(QDate(2003, 4, 5), QTime(9, 0));
    // One viewer as the loop needs it: a column both writers change, the two values, and callbacks
    // that hide how differently the dialogs are driven.
    struct Viewer {
        const char* name;
        QString table;
        QString column;  // what the dialog and the other program change
        QVariant theirs; // the other program's value
        QVariant mine;   // the dialog's
        // Stores record 77; opens the dialog on it, lets `meanwhile` happen,
        // then presses OK with the user's value: whether it was stored.
        std::function<void(EditSaveTest&)> store;
        // The callback must read the record before it calls `meanwhile` and save after it. In
        // another order there would be no conflict to notice.
        std::function<bool(viewer::RecordDoc&, const std::function<void()>& meanwhile)> edit;
        std::function<std::unique_ptr<viewer::RecordProgram>()> make;
    };
    // Filled by the make callbacks and read by the edit callbacks, which capture them by
    // reference. So make has to run first, and the pointers are valid only while the program it
    // returned is alive.
    CAnniversariesProgram* anniversaries = nullptr;
    chorebook::ChorebookProgram* chores = nullptr;
    MemoProgram* memos = nullptr;
    // The order matters at one place: the deleted-item check at the end takes Expense as
    // viewers[2].
    const Viewer viewers[] = {
        {"Anniversaries", QStringLiteral("Anniversary"), QStringLiteral("Content"),
         QStringLiteral("theirs"), QStringLiteral("mine"),
         [day](EditSaveTest& t) { t.addAnniversary(77, QStringLiteral("opened"), day.date()); },
         [&](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             // The form keeps the values as opened. Only its content is changed after the other
             // program has written, as when a user types while the dialog is open.
             anniversaries::AnniversaryForm form = anniversaries::ReadAnniversaryForm(doc, 77);
             meanwhile();
             form.content = QStringLiteral("mine");
             return anniversaries::SaveAnniversaryForm(doc, *anniversaries, form, false, 77)
                        .result == anniversaries::SaveOutcome::Result::Saved;
         },
         [&] {
             auto p = std::make_unique<CAnniversariesProgram>();
             p->setYear(2003);
             anniversaries = p.get();
             return p;
         }},
        {"Chorebook", QStringLiteral("ToDo"), QStringLiteral("Content"), QStringLiteral("theirs"),
         QStringLiteral("mine"),
         [day](EditSaveTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                   "Completed, AlarmStatus, Priority, ToDoDate) values (77, ?, 0, "
                                   "'opened', 0, 0, 1, ?)"),
                    {day, day});
         },
         [&](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             chorebook::ToDoForm form =
                 chorebook::ReadToDoForm(doc, *chores, 77, QDateTime::currentDateTime());
             meanwhile();
             form.content = QStringLiteral("mine");
             return chorebook::SaveToDoForm(doc, *chores, form, false, 77).result ==
                    chorebook::SaveOutcome::Result::Saved;
         },
         [&] {
             auto p = std::make_unique<chorebook::ChorebookProgram>();
             chores = p.get();
             return p;
         }},
        {"Expense", QStringLiteral("Expense"), QStringLiteral("Amt"), 9.75, 4.5,
         [day](EditSaveTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, "
                                   "ExpenseDate, Type, Amt, Currencies) values (77, ?, 0, ?, 1, "
                                   "2.5, 25)"),
                    {day, day});
         },
         [](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             const QChar separator(QLatin1Char('.'));
             std::optional<expense::ExpenseForm> form =
                 expense::ReadExpenseForm(doc, 77, separator);
             // Returning early leaves the scripted question unanswered, so the loop reports the
             // failed read even in the Cancel round, where false is the expected result.
             if (!form)
                 return false;
             meanwhile();
             // The form holds the amount as text, so 4.5 is formatted with the same separator that
             // reading and saving use. The values 2.5, 9.75 and 4.5 are exact in binary, which
             // allows comparing them for equality.
             form->amountText = expense::FormatAmount(4.5, separator);
             return expense::SaveExpenseForm(doc, *form, false, 77, form->currency, separator)
                        .result == expense::ExpenseSave::Result::Saved;
         },
         [] { return std::make_unique<expense::ExpenseProgram>(); }},
        {"Memo", QStringLiteral("Memo"), QStringLiteral("Content"), QStringLiteral("theirs"),
         QStringLiteral("mine"),
         [day](EditSaveTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, "
                                   "Filename) values (77, ?, 0, 'opened', '')"),
                    {day});
         },
         [&](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             // The edit object takes in the record when it is constructed, so this line has to
             // stay above the call to meanwhile.
             MemoEdit edit(doc, *memos, 77);
             meanwhile();
             return edit.accept(QStringLiteral("mine"), 0);
         },
         [&] {
             auto p = std::make_unique<MemoProgram>();
             memos = p.get();
             return p;
         }},
        {"Sketch", QStringLiteral("Sketch"), QStringLiteral("Notes"), QStringLiteral("theirs"),
         QStringLiteral("mine"),
         [day](EditSaveTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, Secret, "
                                   "Lock, Notes, Filename, bNote, NoteContent) values (77, ?, 0, "
                                   "0, 0, 'opened', '0000004d.skt', 0, '')"),
                    {day});
             // The row names a file, so that file has to exist too. Its name is the record id in
             // eight hexadecimal digits: 77 is 4 * 16 + 13, hence 0000004d.
             ASSERT_TRUE(QDir().mkpath(t.file("1/Sketch")));
             ASSERT_TRUE(picture::SavePictureFile(t.file("1/Sketch/0000004d.skt"),
                                                  picture::Picture::blankSketch()));
         },
         [](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             // editSketch opens the record, shows the dialog and saves in one call. The callback
             // standing in for the dialog is therefore the one place where the other program's
             // change can fall between opening and saving.
             sketch::SketchEditor editor(
                 doc, [&](int, int*, QString*, int* exists, int, QString* name, QString* title) {
                     // The sketch dialog draws and saves while the other
                     // program changes the record.
                     writeBytes(QDir::current().filePath(*name), "BM-mine");
                     *exists = 1;
                     *title = QStringLiteral("mine");
                     meanwhile();
                     return 1;
                 });
             return editor.editSketch(77) != 0;
         },
         [] { return std::make_unique<sketch::SketchProgram>(); }},
        {"Talknote", QStringLiteral("Voice"), QStringLiteral("Notes"), QStringLiteral("theirs"),
         QStringLiteral("mine"),
         [day](EditSaveTest& t) {
             execOn(t.file("1/Current.mdb"),
                    QStringLiteral("insert into Voice (RecordID, ModifyDate, RecDate, Filename, "
                                   "Notes) values (77, ?, ?, '0000004d.alp', 'opened')"),
                    {day, day});
             ASSERT_TRUE(QDir().mkpath(t.file("1/Vox")));
             // The bytes are no real recording; the test changes only the notes and never plays
             // the file.
             writeBytes(t.file("1/Vox/0000004d.alp"), "a recording");
         },
         [](viewer::RecordDoc& doc, const std::function<void()>& meanwhile) {
             // As with the sketch, the whole edit is one call, so the change by the other program
             // has to happen inside the dialog callback.
             talknote::VoiceMemoRecorder recorder(
                 doc, [&](int, QString, QString*, QString* title, int, QString) {
                     *title = QStringLiteral("mine");
                     meanwhile();
                     return 1;
                 });
             return recorder.edit(77);
         },
         [] { return std::make_unique<talknote::TalknoteProgram>(); }},
    };
    for (const Viewer& v : viewers) {
        // Overwrite is left to the table test above. These two answers are the ones after which
        // the other program's value must still be in record 77.
        for (const Answer answer : {Answer::Cancel, Answer::SaveAsNew}) {
            SCOPED_TRACE(std::string(v.name) + (answer == Answer::Cancel ? " Cancel" : " New"));
            // Both rounds use id 77 and count rows, so the first round's data must be gone before
            // the second stores its record.
            reseed();
            v.store(*this);
            std::unique_ptr<viewer::RecordProgram> program = v.make();
            ui::ScriptedPrompter prompter(failOnSurprise());
            viewer::RecordDoc doc(*program, prompter);
            ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
            // Names the expected question along with the answer. The check of unanswered() below
            // then fails if a dialog saved without asking.
            prompter.expect(viewer::kRecordChangedPrompt,
                            answer == Answer::Cancel ? ui::Button::Cancel : ui::Button::No);
            const bool saved = v.edit(doc, [&] {
                // The value is bound as a parameter because its type varies: a text for five of
                // the viewers, an amount for Expense.
                execOn(file("1/Current.mdb"),
                       QStringLiteral("update [%1] set [%2] = ? where RecordID = 77")
                           .arg(v.table, v.column),
                       {v.theirs});
            });
            // Cancel must report the edit as not stored, so that a dialog can stay open with the
            // user's input; saving as new counts as stored.
            EXPECT_EQ(saved, answer == Answer::SaveAsNew);
            EXPECT_EQ(prompter.unanswered(), 0);
            EXPECT_EQ(stored(v.table, v.column, 77), v.theirs);
            // The condition leaves out rows with negative ids, which are not records of the list.
            // One record means that nothing was added, two that the edit was stored beside 77.
            EXPECT_EQ(count(v.table, QStringLiteral("RecordID >= 0")),
                      answer == Answer::SaveAsNew ? 2 : 1);
            if (answer == Answer::SaveAsNew) {
                // The count above allows one record besides 77, so this query has a single row to
                // find and needs no id from the dialog.
                EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                                   QStringLiteral("select [%1] from [%2] where RecordID >= 0 and "
                                                  "RecordID <> 77")
                                       .arg(v.column, v.table)),
                          v.mine);
            }
        }
    }

    // Expense's item deleted by another window: asked, kept as a new item
    // of the folder on show.
    reseed();
    // Reuses the Expense entry, but the callback now deletes the item where the loop changed it,
    // so the other question is expected.
    viewers[2].store(*this);
    expense::ExpenseProgram program;
    ui::ScriptedPrompter prompter(failOnSurprise());
    viewer::RecordDoc doc(program, prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    prompter.expect(viewer::kRecordDeletedPrompt, ui::Button::No);
    // True is required here: answering No stores the amount as a new item, and the save counts as
    // done although item 77 no longer exists.
    EXPECT_TRUE(viewers[2].edit(doc, [&] {
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Expense where RecordID = 77"));
    }));
    // Item 77 is deleted and held 2.5, so a row with 4.5 can only be the new one. Category 0 shows
    // that it went into the folder on show.
    EXPECT_EQ(count(QStringLiteral("Expense"), QStringLiteral("RecordID >= 0 and Amt = 4.5 and "
                                                              "Category = 0")),
              1);
}

} // namespace
