// Expense's main window: the framework's frame without panes, archive and
// search, the folder box with "Edit Folder" first and the folder dialog
// behind it, and the edit dialog with its keypad.

#include "viewers/expense/ui/ExpenseWindow.h"

#include "ExpenseFixture.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/expense/ui/EditAmountDlg.h"
#include "viewers/expense/ui/EditExpenseDlg.h"
#include "viewers/expense/ui/NamedListDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace expensetest;
using namespace expense;

namespace {

// The program's window on the fixture's user, opened as the program opens it.
class ExpenseWindowBase : public ExpenseTest {
protected:
    void openWindow() {
        m_frame.reset();
        openExpense();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_window = new ExpenseWindow(*m_frame, *m_doc, m_expense);
    }
    QStringList boxTexts() const {
        QStringList out;
        const QComboBox* box = m_window->folderBox().box();
        for (int i = 0; i < box->count(); ++i)
            out.append(box->itemText(i));
        return out;
    }
    QStringList menuTexts(const QString& title) const {
        QStringList out;
        for (QAction* menu : m_frame->menuBar()->actions()) {
            if (menu->text() != title || !menu->menu())
                continue;
            for (QAction* item : menu->menu()->actions()) {
                if (!item->isSeparator())
                    out.append(item->text());
            }
        }
        return out;
    }
    // Runs `act` on the modal dialog of type T as soon as it is open.
    template <typename T> void whenOpen(std::function<void(T&)> act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }

    std::unique_ptr<viewer::MainFrame> m_frame;
    ExpenseWindow* m_window = nullptr;
};

class ExpenseWindowTest : public ExpenseWindowBase {
protected:
    void SetUp() override {
        ExpenseWindowBase::SetUp();
        addTwoFolders();
        setSetting("DATEFORMAT", "1");
        setCurrCat(2);
        openWindow();
    }
};

// The first start: a user who never synchronised, and a user whose database
// was made without the Unfiled folder row.
class ExpenseFirstStartTest : public ExpenseWindowBase {};

TEST_F(ExpenseFirstStartTest, ANewUserOpensOnTheUnfiledFolder) {
    openWindow();
    EXPECT_EQ(boxTexts(), (QStringList{"Edit Folder", "Unfiled"}));
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(m_doc->currCat(), 0);
    EXPECT_EQ(m_frame->list().model()->rowCount(), 0) << "no items, so no total either";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense")), 1) << "nothing added";
}

TEST_F(ExpenseFirstStartTest, ADatabaseWithoutTheUnfiledFolderGetsItBackOnce) {
    execOn(file("1/Current.mdb"), QStringLiteral("delete from Expense"));
    execOn(file("1/Current.mdb"),
           QStringLiteral("update ExpenseCurrency set CurNum = 1 where Category = 0"));
    addType(1101, QStringLiteral("Hotel"));
    addFolder(1, QStringLiteral("Business"));
    addItem(10, 0, 1101, 12.5, QDate(2001, 3, 5), 25);
    setSetting("DATEFORMAT", "1");

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        openWindow();
        EXPECT_EQ(boxTexts(), (QStringList{"Edit Folder", "Business", "Unfiled"}));
        EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Unfiled"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where RecordID = ?"),
                        {folderRowId(0)}),
                  1);
        EXPECT_EQ(expenseValue(folderRowId(0), "CategoryName").toString(),
                  QStringLiteral("Unfiled"));
        EXPECT_EQ(expenseValue(folderRowId(0), "Category").toInt(), 0);
        EXPECT_EQ(expenseValue(folderRowId(0), "ModifyDate").toDateTime(),
                  QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        // The folder's currency, and the list shows it already.
        EXPECT_EQ(expenseValue(folderRowId(0), "Currencies").toInt(), 1);
        ASSERT_EQ(m_frame->list().model()->rowCount(), 2);
        EXPECT_EQ(m_frame->list().model()->rowAt(0).texts,
                  (QStringList{"Hotel", "05/03/01", "12.50", "EUR"}));
    }
}

TEST_F(ExpenseWindowTest, TheFrameAsExpenseHasIt) {
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Expense"));
    EXPECT_FALSE(m_doc->sidePaneVisible());
    EXPECT_FALSE(m_doc->previewPaneVisible());
    EXPECT_EQ(m_frame->action(viewer::Command::SidePane), nullptr);
    EXPECT_EQ(m_frame->action(viewer::Command::PreviewPane), nullptr);
    EXPECT_EQ(menuTexts(QStringLiteral("&View")), (QStringList{"&Status Bar"}));
    for (const viewer::Command off : {viewer::Command::Search, viewer::Command::ArchiveRecord,
                                      viewer::Command::ArchiveView, viewer::Command::EmptyArchive})
        EXPECT_FALSE(m_frame->action(off)->isEnabled());
    EXPECT_TRUE(m_frame->action(viewer::Command::New)->isEnabled());
    // Date, Type, Currency, Amount from left to right.
    const QHeaderView* header = m_frame->listView()->horizontalHeader();
    EXPECT_EQ(header->logicalIndex(0), 1);
    EXPECT_EQ(header->logicalIndex(1), 0);
    EXPECT_EQ(header->logicalIndex(2), 3);
    EXPECT_EQ(header->logicalIndex(3), 2);

    // The folder box: "Edit Folder", then the folders by name; choosing one
    // lists its items.
    EXPECT_EQ(boxTexts(), (QStringList{"Edit Folder", "Business", "Travel", "Unfiled"}));
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Travel"));
    EXPECT_EQ(m_frame->list().model()->rowAt(0).texts,
              (QStringList{"Taxi", "01/04/01", "3.00", "GBP"}));
    m_window->folderBox().choose(1);
    EXPECT_EQ(m_doc->currCat(), 1);
    ASSERT_EQ(m_frame->list().model()->rowCount(), 2);
    EXPECT_EQ(m_frame->list().model()->rowAt(1).texts.at(2), QStringLiteral("12.50"));

    // After a synchronisation the box is filled again, keeping the folder.
    addFolder(3, QStringLiteral("Asia"));
    m_frame->reload();
    EXPECT_EQ(boxTexts(), (QStringList{"Edit Folder", "Asia", "Business", "Travel", "Unfiled"}));
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Business"));
}

// "Edit Folder" opens the dialog; Esc makes the first folder by name the
// current one, Close the folder selected in the dialog.
TEST_F(ExpenseWindowTest, EditFolderChoosesTheFolderToShow) {
    whenOpen<NamedListDlg>([](NamedListDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Folder"));
        EXPECT_EQ(dialog.listBox()->count(), 3);
        EXPECT_EQ(dialog.listBox()->currentRow(), 1); // Travel
        dialog.reject();
    });
    m_window->folderBox().choose(0);
    EXPECT_EQ(m_doc->currCat(), 1);
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Business"));

    whenOpen<NamedListDlg>([](NamedListDlg& dialog) {
        dialog.listBox()->setCurrentRow(2); // Unfiled
        dialog.accept();
    });
    m_window->folderBox().choose(0);
    EXPECT_EQ(m_doc->currCat(), 0);
    EXPECT_EQ(m_frame->list().model()->rowCount(), 0);
}

TEST_F(ExpenseWindowTest, NewAndEditThroughTheDialog) {
    {
        EditExpenseDlg edit(*m_doc, false, 20);
        ASSERT_TRUE(edit.readable());
        EXPECT_EQ(edit.typeBox()->currentText(), QStringLiteral("Taxi"));
        EXPECT_EQ(edit.currencyBox()->currentText(), QStringLiteral("GBP"));
        EXPECT_EQ(edit.amountEdit()->text(), QStringLiteral("3.00"));
        EXPECT_TRUE(edit.amountEdit()->isReadOnly());
        EXPECT_EQ(edit.datePicker()->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(edit.datePicker()->date(), QDate(2001, 4, 1));
    }
    // New: the folder's currency, the first type by name, the keypad's amount.
    m_doc->setCurrRecord(20);
    whenOpen<EditExpenseDlg>([this](EditExpenseDlg& dialog) {
        EXPECT_EQ(dialog.currencyBox()->currentText(), QStringLiteral("GBP"));
        EXPECT_EQ(dialog.typeBox()->currentText(), QStringLiteral("Hotel"));
        EXPECT_EQ(dialog.amountEdit()->text(), QStringLiteral("0.00"));
        EditAmountDlg keypad(*m_doc, dialog.amountEdit()->text(), QLatin1Char('.'), &dialog);
        EXPECT_TRUE(keypad.edit()->text().isEmpty());
        EXPECT_EQ(keypad.edit()->focusPolicy(), Qt::NoFocus);
        for (int digit : {4, 2})
            keypad.digitButton(digit)->click();
        keypad.pointButton()->click();
        keypad.digitButton(5)->click();
        keypad.accept();
        dialog.amountEdit()->setText(keypad.amountText());
        dialog.datePicker()->setDate(QDate(2001, 4, 2));
        dialog.accept();
    });
    m_frame->action(viewer::Command::New)->trigger();
    const qint32 made = m_frame->list().selectedId();
    ASSERT_NE(made, 20);
    EXPECT_EQ(m_frame->list().model()->rowAt(m_frame->list().selectedRow()).texts,
              (QStringList{"Hotel", "02/04/01", "42.50", "GBP"}));
    EXPECT_EQ(m_frame->list().model()->rowAt(2).texts.at(2), QStringLiteral("45.50"));
    EXPECT_EQ(m_doc->currRecord(), made);
}

// A folder the current one no longer is (a session removed it, or CurrCat
// names none) gives way to Unfiled, at start and after a session: new items
// never go where no box entry lists them.
TEST_F(ExpenseWindowTest, AFolderThatIsGoneGivesWayToUnfiled) {
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Travel"));
    // As a session that removed the folder on the handheld leaves it.
    execOn(file("1/Current.mdb"), QStringLiteral("delete from Expense where Category = 2"));
    m_frame->reload();
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(m_doc->currCat(), 0);
    whenOpen<EditExpenseDlg>([](EditExpenseDlg& dialog) {
        dialog.amountEdit()->setText(QStringLiteral("5.00"));
        dialog.accept();
    });
    m_frame->action(viewer::Command::New)->trigger();
    const qint32 made = m_frame->list().selectedId();
    ASSERT_GT(made, 0);
    EXPECT_EQ(expenseValue(made, "Category").toInt(), 0);
    EXPECT_EQ(m_frame->list().model()->rowCount(), 2); // the item and the total

    // At start: CurrCat names no folder.
    setCurrCat(9);
    openWindow();
    EXPECT_EQ(m_window->folderBox().box()->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(m_doc->currCat(), 0);
    ASSERT_EQ(m_frame->list().model()->rowCount(), 2);
    EXPECT_EQ(m_frame->list().model()->rowAt(0).id, made);
}

// A type deleted in "Edit Expense Type" is no longer offered in "Edit
// Expense", however the list was left (Close or Esc), and OK stores a type
// that is there.
TEST_F(ExpenseWindowTest, ATypeDeletedInTheListIsNotOfferedHoweverTheListCloses) {
    // A type for each deletion to move the items to.
    addType(1102, QStringLiteral("Meals"));
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "Close" : "Esc");
        EditExpenseDlg edit(*m_doc, false, 20);
        ASSERT_TRUE(edit.readable());
        const QString deleted = edit.typeBox()->currentText();
        ASSERT_FALSE(deleted.isEmpty());
        whenOpen<NamedListDlg>([&](NamedListDlg& list) {
            const QList<QListWidgetItem*> found =
                list.listBox()->findItems(deleted, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            list.listBox()->setCurrentItem(found.front());
            m_prompter.choose(0, platform::ui::Button::Ok); // its items move to the first other
            list.remove();
            if (closed)
                list.accept();
            else
                list.reject();
        });
        QPushButton* modifyType = nullptr;
        for (QPushButton* button : edit.findChildren<QPushButton*>()) {
            if (!modifyType && button->text() == QStringLiteral("Modify"))
                modifyType = button; // the first: the type's
        }
        ASSERT_NE(modifyType, nullptr);
        modifyType->click();
        QStringList offered;
        for (int i = 0; i < edit.typeBox()->count(); ++i)
            offered.append(edit.typeBox()->itemText(i));
        EXPECT_FALSE(offered.contains(deleted)) << offered.join(u',').toStdString();
        edit.accept();
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from ExpenseTypeNumberName where "
                                 "RecordID = (select Type from Expense where RecordID = 20)")),
            1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
