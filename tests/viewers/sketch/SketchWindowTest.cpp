// Sketch's window: the picture pane follows the list's selection and shows
// the picture at its own size, the note pane starts hidden and nothing shows
// it, and New and Edit go through the sketch dialog.

#include "viewers/sketch/ui/SketchWindow.h"

#include "SketchFixture.h"
#include "libraries/inkpane/PictureImage.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/sketch/ui/SketchPreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <array>

using namespace sketchtest;

namespace {

class SketchWindowTest : public SketchTest {
protected:
    void open() {
        openSketch();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_window = new sketch::SketchWindow(*m_frame, *m_doc, scriptedDialog());
    }
    QImage shownPicture() const { return m_window->picturePane()->image(); }
    static QImage imageOf(const picture::Picture& p) { return inkpane::toImage(p); }

    std::unique_ptr<viewer::MainFrame> m_frame;
    sketch::SketchWindow* m_window = nullptr;
};

TEST_F(SketchWindowTest, ThePicturePaneFollowsTheSelection) {
    addSketch(0x21, QStringLiteral("A"), QStringLiteral("00000021.skt"), 0, "1/Current.mdb",
              QStringLiteral("first note"));
    addSketch(0x22, QStringLiteral("B"), QStringLiteral("00000022.skt"));
    addSketch(0x23, QStringLiteral("C"), QString());
    open();
    EXPECT_EQ(m_frame->list().selectedId(), 0x21);
    EXPECT_EQ(shownPicture(), imageOf(drawing(0x21 % 100)));
    EXPECT_EQ(shownPicture().size(), QSize(153, 122));
    EXPECT_EQ(m_window->notePane()->text(), QStringLiteral("first note"));

    m_frame->list().selectRow(1);
    EXPECT_EQ(shownPicture(), imageOf(drawing(0x22 % 100)));
    EXPECT_EQ(m_window->notePane()->text(), QString());
    // No picture: the pane shows nothing.
    m_frame->list().selectRow(2);
    EXPECT_TRUE(shownPicture().isNull());
    EXPECT_TRUE(m_window->picturePane()->text().isEmpty());
}

// A record whose picture file is gone, cannot be read or is no picture: the
// pane says so, with the file and why, rather than look like a record
// without a picture or keep showing the one selected before.
TEST_F(SketchWindowTest, ThePicturePaneSaysWhenAPictureCannotBeShown) {
    addSketch(0x21, QStringLiteral("A"), QStringLiteral("00000021.skt"));
    addSketch(0x22, QStringLiteral("B"), QStringLiteral("00000022.skt"));
    addSketch(0x23, QStringLiteral("C"), QStringLiteral("00000023.skt"));
    addSketch(0x24, QStringLiteral("D"), QStringLiteral("..\\Current.mdb"));
    addSketch(0x25, QStringLiteral("E"), QStringLiteral("00000025.skt"));
    ASSERT_TRUE(QFile::remove(pictureFile(QStringLiteral("00000022.skt"))));
    write(pictureFile(QStringLiteral("00000023.skt")), "BM but no picture");
    write(pictureFile(QStringLiteral("00000025.skt")), QByteArray(2000, 'x'));
    open();
    EXPECT_FALSE(shownPicture().isNull());
    const struct {
        int row;
        QString text;
    } cases[] = {
        {1, QStringLiteral("The picture cannot be shown.\n\n00000022.skt: no such file.")},
        {2,
         QStringLiteral("The picture cannot be shown.\n\n00000023.skt: too short for a picture.")},
        {3, QStringLiteral("The picture cannot be shown.\n\n..\\Current.mdb: not a file of the "
                           "folder ") +
                QDir::toNativeSeparators(root() + QStringLiteral("/1/Sketch")) + QLatin1Char('.')},
        {4, QStringLiteral("The picture cannot be shown.\n\n00000025.skt: not a picture.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        m_frame->list().selectRow(c.row);
        EXPECT_TRUE(shownPicture().isNull());
        EXPECT_EQ(m_window->picturePane()->text(), c.text);
    }
    m_frame->list().selectRow(0);
    EXPECT_FALSE(shownPicture().isNull());
    EXPECT_TRUE(m_window->picturePane()->text().isEmpty());
}

// A record may name any file of the folder: the pane reads no more of it than
// a picture can be, as Memo's pane does, so a huge file costs nothing on a
// selection; a picture at the cap is shown.
TEST_F(SketchWindowTest, ThePicturePaneReadsNoFileLargerThanAPictureCanBe) {
    addSketch(0x25, QStringLiteral("At the cap"), QStringLiteral("00000025.skt"));
    addSketch(0x26, QStringLiteral("Beyond it"), QStringLiteral("00000026.skt"));
    for (const auto& [name, size] :
         {std::pair{"00000025.skt", viewer::Attachments::kMaxShownBytes},
          std::pair{"00000026.skt", viewer::Attachments::kMaxShownBytes + 1}}) {
        QFile grown(pictureFile(QString::fromLatin1(name)));
        ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
        ASSERT_TRUE(grown.resize(size));
    }
    open();
    EXPECT_EQ(m_frame->list().selectedId(), 0x25);
    EXPECT_EQ(shownPicture(), imageOf(drawing(0x25 % 100)));
    m_frame->list().selectRow(1);
    EXPECT_TRUE(shownPicture().isNull());
    EXPECT_EQ(
        m_window->picturePane()->text(),
        QStringLiteral("The picture cannot be shown.\n\n00000026.skt: too large to be shown."));
}

TEST_F(SketchWindowTest, PanesAndTheirCommands) {
    open();
    QAction* picturePane = m_frame->action(viewer::Command::SidePane);
    ASSERT_NE(picturePane, nullptr);
    EXPECT_EQ(picturePane->text(), QStringLiteral("&Preview Window"));
    EXPECT_TRUE(picturePane->isChecked());
    EXPECT_TRUE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    // The note pane starts hidden and no command shows it.
    EXPECT_EQ(m_frame->action(viewer::Command::PreviewPane), nullptr);
    EXPECT_FALSE(m_window->notePane()->isVisibleTo(m_frame.get()));
    picturePane->trigger();
    EXPECT_FALSE(picturePane->isChecked());
    EXPECT_FALSE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    picturePane->trigger();
    EXPECT_TRUE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Sketch"));
}

TEST_F(SketchWindowTest, NewAndEditGoThroughTheSketchDialog) {
    addSketch(0x24, QStringLiteral("Zebra"), QStringLiteral("00000024.skt"));
    setNewPc(0x30);
    open();
    m_script.title = QStringLiteral("Apple");
    m_frame->action(viewer::Command::New)->trigger();
    EXPECT_EQ(m_frame->list().selectedId(), 0x2F);
    EXPECT_EQ(shownPicture(), imageOf(m_script.drawn));

    m_script.title = QStringLiteral("Yak");
    m_script.drawn = drawing(70);
    m_frame->list().selectRow(1);
    m_frame->action(viewer::Command::Edit)->trigger();
    // The dialog draws on a copy of the sketch's picture.
    EXPECT_EQ(m_script.givenName, QStringLiteral("~00000024.skt"));
    EXPECT_EQ(m_frame->list().selectedId(), 0x24);
    EXPECT_EQ(column(0x24, "Notes").toString(), QStringLiteral("Yak"));
    EXPECT_EQ(shownPicture(), imageOf(drawing(70)));
}

// The modal dialog the window opens next, once it shows.
void whenModal(std::function<void(QDialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

QPushButton* button(QDialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text().remove(QLatin1Char('&')) == text)
            return b;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QStringList boxEntries(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries.append(box.itemText(i));
    return entries;
}

// The box lists the categories by name with Unfiled first, shows the current
// one and files into the one chosen; it offers no category edits, as the
// categories are the handheld's and every session writes them anew.
TEST_F(SketchWindowTest, TheCategoryBoxChoosesAmongTheCategoriesAndEditsNone) {
    addCategory(2, QStringLiteral("Maps"));
    // From the handheld: the name only in Notes.
    addCategory(1, QStringLiteral("Drawings"), true);
    addSketch(0x25, QStringLiteral("A"), QString(), 1);
    addSketch(0x26, QStringLiteral("B"), QString(), 2);
    setCurrCat(2);
    open();
    QComboBox* box = m_window->categoryBand().box();
    EXPECT_EQ(boxEntries(*box), (QStringList{QStringLiteral("Unfiled"), QStringLiteral("Drawings"),
                                             QStringLiteral("Maps")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("Maps"));
    // Choosing a category files into it and leaves every record listed;
    // nothing opens.
    for (int entry = 0; entry < box->count(); ++entry) {
        SCOPED_TRACE(entry);
        m_window->categoryBand().choose(entry);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(sketchBookkeeping("CurrCat"), (std::array{0, 1, 2}[entry]));
        EXPECT_EQ(m_frame->list().model()->rowCount(), 2);
        EXPECT_EQ(m_frame->list().selectedRow(), 0);
    }
    // The archive view keeps Current.mdb's categories in the box.
    m_frame->list().toggleArchiveView();
    m_window->categoryBand().fill(1);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Drawings"));
}

// Unfiled, CurrCat 0, shows at start; after a session the box shows the
// categories as the handheld now has them, Unfiled once also when the
// handheld sent a row of its own for it.
TEST_F(SketchWindowTest, TheBoxShowsUnfiledAtStartAndTheHandheldsCategoriesAfterASession) {
    addCategory(1, QStringLiteral("Drawings"), true);
    setCurrCat(0);
    open();
    QComboBox* box = m_window->categoryBand().box();
    EXPECT_EQ(box->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(sketchBookkeeping("CurrCat"), 0);

    // As the session's archive pass writes the handheld's categories.
    execOn(file("1/Current.mdb"),
           QStringLiteral("update Sketch set Notes = 'Art' where RecordID = ?"),
           {static_cast<qint32>(0x80000001u)});
    addCategory(0, QStringLiteral("Unfiled"), true);
    addCategory(4, QStringLiteral("Plans"), true);
    m_frame->reload();
    EXPECT_EQ(boxEntries(*box), (QStringList{QStringLiteral("Art"), QStringLiteral("Plans"),
                                             QStringLiteral("Unfiled")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(sketchBookkeeping("CurrCat"), 0);
}

TEST_F(SketchWindowTest, ASearchHitInAnotherCategoryMakesItCurrentAndSelectsIt) {
    addCategory(1, QStringLiteral("Drawings"));
    addCategory(2, QStringLiteral("Maps"));
    addSketch(0x27, QStringLiteral("Apple"), QString(), 1);
    addSketch(0x28, QStringLiteral("Car"), QString(), 2, "1/Current.mdb",
              QStringLiteral("parked by the river"));
    setCurrCat(1);
    open();
    whenModal([](QDialog& search) {
        search.findChild<QLineEdit*>()->setText(QStringLiteral("river"));
        button(search, QStringLiteral("Search"))->click();
        auto* hits = search.findChild<QListWidget*>();
        ASSERT_EQ(hits->count(), 1);
        EXPECT_EQ(hits->item(0)->text(), QStringLiteral("Car"));
        hits->setCurrentRow(0);
        button(search, QStringLiteral("OK"))->click();
    });
    m_frame->search();
    EXPECT_EQ(m_frame->list().selectedId(), 0x28);
    EXPECT_EQ(sketchBookkeeping("CurrCat"), 2);
    EXPECT_EQ(m_window->categoryBand().box()->currentText(), QStringLiteral("Maps"));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
