// What a kill left in a viewer's folder is cleared only after the window's
// first paint, and not while a dialog is open; once over, the window says
// which files went to the trash.

#include "viewers/common/ui/LeftoverClearing.h"

#include "../ViewerFixture.h"
#include "viewers/memo/MemoProgram.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

class LeftoverClearingTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        m_xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", file("xdg").toUtf8());
        ASSERT_TRUE(QDir().mkpath(file("1/memo")));
        for (const char* name : {"~0000000c.skt", "Bitmap1.bmp"})
            writeBytes(file("1/memo/") + QLatin1String(name), name);
        m_doc = std::make_unique<viewer::RecordDoc>(m_memo, m_prompter);
        ASSERT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_xdg); }

    bool left() const {
        return QFileInfo::exists(file("1/memo/~0000000c.skt")) ||
               QFileInfo::exists(file("1/memo/Bitmap1.bmp"));
    }
    // The files the one box after the clean-up names, sorted.
    QStringList saidTrashed() const {
        EXPECT_EQ(m_prompter.asked().size(), 1u);
        if (m_prompter.asked().empty())
            return {};
        const ui::PromptRequest& box = m_prompter.asked()[0];
        EXPECT_EQ(box.caption, m_memo.descriptor().word);
        const QString head = viewer::texts::kLeftoversTrashed.arg(
            QDir::toNativeSeparators(file("xdg/Trash")), QString());
        EXPECT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
        QStringList lines = box.text.mid(head.size()).split(QLatin1Char('\n'));
        lines.sort();
        return lines;
    }
    QStringList shownPaths(const QStringList& names) const {
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir::toNativeSeparators(file("1/memo/") + name));
        paths.sort();
        return paths;
    }
    static void waitFor(const viewer::LeftoverClearing& clearing) {
        const QDeadlineTimer deadline(10000);
        while (!clearing.done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    MemoProgram m_memo;
    QByteArray m_xdg;
};

TEST_F(LeftoverClearingTest, NothingGoesBeforeTheWindowHasPainted) {
    QWidget window;
    auto* clearing = new viewer::LeftoverClearing(window, *m_doc);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(left());
    EXPECT_FALSE(clearing->done());
    EXPECT_TRUE(m_prompter.asked().empty());

    m_prompter.answer(ui::Button::Ok);
    window.resize(300, 200);
    window.grab();
    waitFor(*clearing);
    ASSERT_TRUE(clearing->done());
    EXPECT_FALSE(left());
    EXPECT_TRUE(QFileInfo::exists(file("xdg/Trash/files/~0000000c.skt")));
    EXPECT_EQ(saidTrashed(),
              shownPaths({QStringLiteral("~0000000c.skt"), QStringLiteral("Bitmap1.bmp")}));
}

TEST_F(LeftoverClearingTest, AnOpenDialogKeepsItsFilesUntilItCloses) {
    QWidget window;
    auto* clearing = new viewer::LeftoverClearing(window, *m_doc);
    QDialog dialog(&window);
    bool leftWhileOpen = false;
    QTimer::singleShot(0, &dialog, [&] {
        window.grab();
        // Well beyond the sweep, while the dialog is still open.
        const QDeadlineTimer deadline(1500);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        leftWhileOpen = left() && !clearing->done() && m_prompter.asked().empty();
        dialog.reject();
    });
    m_prompter.answer(ui::Button::Ok);
    dialog.exec();
    EXPECT_TRUE(leftWhileOpen);
    waitFor(*clearing);
    EXPECT_TRUE(clearing->done());
    EXPECT_FALSE(left());
}

// Much left over goes a few files at a time, each turn of the event loop
// looking again whether it may: another copy of the program that opens on
// the folder midway keeps what is left, and it all stays until a later start.
TEST_F(LeftoverClearingTest, MuchLeftOverGoesInSlicesThatStopWhenAnotherCopyOpens) {
    constexpr int kLeft = 200;
    for (int i = 0; i < kLeft; ++i)
        writeBytes(file("1/memo/Bitmap%1.bmp").arg(i + 2), "left");
    const auto remaining = [this] {
        return QDir(file("1/memo")).entryList({QStringLiteral("Bitmap*.bmp")}, QDir::Files).size();
    };
    QWidget window;
    auto* clearing = new viewer::LeftoverClearing(window, *m_doc);
    window.resize(300, 200);
    window.grab();
    const QDeadlineTimer deadline(10000);
    while (remaining() == kLeft + 1 && !clearing->done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qsizetype midway = remaining();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, kLeft + 1);
    ASSERT_FALSE(clearing->done());

    viewer::RecordDoc second(m_memo, m_prompter);
    ASSERT_TRUE(second.open(root(), QStringLiteral("Ann Lee")));
    m_prompter.answer(ui::Button::Ok);
    waitFor(*clearing);
    EXPECT_TRUE(clearing->done());
    EXPECT_EQ(remaining(), midway);
    // What went before it stopped is said, the first few by name.
    const QStringList said = saidTrashed();
    const qsizetype gone =
        kLeft + 1 - midway + (QFileInfo::exists(file("1/memo/~0000000c.skt")) ? 0 : 1);
    ASSERT_EQ(said.size(), gone > 10 ? 11 : gone);
    if (gone > 10) {
        EXPECT_TRUE(said.contains(viewer::texts::kLeftoversMore.arg(gone - 10)));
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
