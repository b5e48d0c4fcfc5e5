// The sample files of the framework's record commands as Talknote has them:
// Cut, Copy and Paste through "copy.alp", Delete, archive and restore (the
// file stays, ModifyDate too) and Empty Archive.

#include "TalknoteFixture.h"
#include "viewers/common/RecordList.h"

using namespace talknotetest;
namespace ui = platform::ui;

namespace {

const QDateTime kRecorded(QDate(2001, 3, 6), QTime(11, 20));
// addMemo is not given this time, so it has to equal the ModifyDate the fixture writes for a memo,
// or the comparisons in the archive test fail.
const QDateTime kModified(QDate(2020, 1, 1), QTime(8, 0));

class VoiceMemoFilesTest : public TalknoteTest {
protected:
    void SetUp() override {
        TalknoteTest::SetUp();
        // A recording is named after its memo's id in eight hex digits: 144 is 0x90, hence
        // 00000090.alp, and 145 is 0x91, hence 00000091.alp.
        addMemo(144, QStringLiteral("Garden"), kRecorded, "garden");
        addMemo(145, QStringLiteral("Kitchen"), kRecorded.addDays(1), "kitchen");
        openTalknote();
        m_list = std::make_unique<viewer::RecordList>(*m_doc);
        m_list->refill(144);
    }
    // Refilling with an id makes that record the selected one, and the check ensures the next
    // command acts on it. A failed ASSERT returns from this helper only; the test body goes on.
    void select(qint32 id) {
        m_list->refill(id);
        ASSERT_EQ(m_list->selectedId(), id);
    }

    std::unique_ptr<viewer::RecordList> m_list;
};

// After the cut, neither row nor file 144 is left, so both pastes have to draw on the copy, and
// the first must not use it up. Each paste takes the id below NewPC: from 5000 that gives 4999
// (0x1387), then 4998 (0x1386).
TEST_F(VoiceMemoFilesTest, CutThenTwoPastesMakeTwoMemosWithTheirOwnRecordings) {
    select(144);
    m_list->cutSelected();
    EXPECT_TRUE(column(144, "Notes").isNull());
    EXPECT_FALSE(hasSample(QStringLiteral("00000090.alp")));
    // The second of slack lets a stored time that lost its fraction of a second still pass the
    // comparisons below.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    m_list->paste();
    m_list->paste();
    EXPECT_EQ(column(4999, "Notes").toString(), QStringLiteral("Garden"));
    EXPECT_EQ(column(4998, "Notes").toString(), QStringLiteral("Garden"));
    EXPECT_EQ(column(4998, "Filename").toString(), QStringLiteral("00001386.alp"));
    // A pasted memo is dated by the paste: RecDate does not carry over kRecorded from the memo
    // that was cut.
    EXPECT_GE(column(4998, "RecDate").toDateTime(), before);
    EXPECT_GE(column(4998, "ModifyDate").toDateTime(), before);
    EXPECT_EQ(sample(QStringLiteral("00001387.alp")), QByteArray("garden"));
    EXPECT_EQ(sample(QStringLiteral("00001386.alp")), QByteArray("garden"));
    EXPECT_EQ(voiceBookkeeping("NewPC"), 4998);
}

// A memo whose recording is missing leaves nothing to paste: Paste then
// makes a memo without a recording, never one with the recording copied
// before.
TEST_F(VoiceMemoFilesTest, CopyingAMemoWithoutItsRecordingClearsTheCopy) {
    // Memo 145 is copied first so that copy.alp holds "kitchen"; without it the later check that
    // the file is gone would prove nothing.
    select(145);
    m_list->copySelected();
    EXPECT_EQ(sample(QStringLiteral("copy.alp")), QByteArray("kitchen"));
    ASSERT_TRUE(QFile::remove(vox(QStringLiteral("00000090.alp"))));
    select(144);
    m_list->copySelected();
    EXPECT_FALSE(hasSample(QStringLiteral("copy.alp")));
    m_list->paste();
    EXPECT_EQ(column(4999, "Notes").toString(), QStringLiteral("Garden"));
    EXPECT_FALSE(hasSample(QStringLiteral("00001387.alp")));
}

// A paste whose id a recording left behind takes steps past it and
// overwrites nothing.
TEST_F(VoiceMemoFilesTest, PasteNeverOverwritesARecordingThatIsThere) {
    // This is the file name of id 4999, the first one a paste would take from NewPC 5000. No row
    // has that id, so only the file can make the paste step on to 4998.
    writeSample(QStringLiteral("00001387.alp"), "left behind");
    select(144);
    m_list->copySelected();
    m_list->paste();
    EXPECT_TRUE(m_prompter.asked().empty());
    EXPECT_EQ(m_list->selectedId(), 4998);
    EXPECT_EQ(sample(QStringLiteral("00001387.alp")), QByteArray("left behind"));
    EXPECT_EQ(sample(QStringLiteral("00001386.alp")), QByteArray("garden"));
    // The two memos from SetUp and the pasted one; the skipped id 4999 got no row.
    EXPECT_EQ(rowCount(), 3);
}

// A copy.alp on disk is not enough for Paste: something must have been copied or cut in this run.
// NewPC staying at 5000 shows that no id was used up either.
TEST_F(VoiceMemoFilesTest, PasteWithNothingCopiedSinceTheStartDoesNothing) {
    writeSample(QStringLiteral("copy.alp"), "from an earlier run");
    m_list->paste();
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(voiceBookkeeping("NewPC"), 5000);
}

TEST_F(VoiceMemoFilesTest, DeleteRemovesTheRowAndItsRecording) {
    select(145);
    // Answers are queued before the command, because the question is asked while deleteSelected
    // runs.
    m_prompter.answer(ui::Button::Yes);
    m_list->deleteSelected();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(hasSample(QStringLiteral("00000091.alp")));
    EXPECT_TRUE(hasSample(QStringLiteral("00000090.alp")));
}

TEST_F(VoiceMemoFilesTest, ArchiveAndRestoreKeepTheMemoAsItWasAndItsFileWhereItIs) {
    select(144);
    m_prompter.answer(ui::Button::Yes);
    m_list->archiveSelected();
    EXPECT_TRUE(column(144, "Notes").isNull());
    EXPECT_EQ(column(144, "ModifyDate", "1/Archive.mdb").toDateTime(), kModified);
    EXPECT_EQ(column(144, "RecDate", "1/Archive.mdb").toDateTime(), kRecorded);
    // archiveSelected works both ways: called in the archive view, it moves the selected memo back
    // to the current list. Hence the switch of view and the new selection before the second call.
    m_list->toggleArchiveView();
    select(144);
    m_prompter.answer(ui::Button::Yes);
    m_list->archiveSelected();
    EXPECT_EQ(rowCount("1/Archive.mdb"), 0);
    EXPECT_EQ(column(144, "ModifyDate").toDateTime(), kModified);
    EXPECT_EQ(column(144, "RecDate").toDateTime(), kRecorded);
    EXPECT_EQ(column(144, "Filename").toString(), QStringLiteral("00000090.alp"));
    EXPECT_EQ(column(144, "Notes").toString(), QStringLiteral("Garden"));
    EXPECT_EQ(sample(QStringLiteral("00000090.alp")), QByteArray("garden"));
}

// Table Voice has no unique key, so the move itself checks: a memo whose id
// the archive holds already stays in the current list, and the user hears
// which database holds it.
TEST_F(VoiceMemoFilesTest, ArchivingAnIdTheArchiveHoldsIsRefused) {
    addMemo(144, QStringLiteral("Archived garden"), kRecorded, QByteArray(), "1/Archive.mdb");
    select(144);
    // Yes answers the question whether to archive, Ok closes the refusal, which is why the text is
    // checked on the last prompt.
    m_prompter.answer(ui::Button::Yes).answer(ui::Button::Ok);
    m_list->archiveSelected();
    EXPECT_EQ(m_prompter.asked().back().text,
              viewer::texts::kCannotAdd + QStringLiteral("\n\n") +
                  QDir::toNativeSeparators(QFileInfo(file("1/Archive.mdb")).absoluteFilePath()) +
                  QStringLiteral(": already holds a record with this id."));
    // The two rows with id 144 differ in their titles, so "Garden" here shows that the current row
    // stayed and was not swapped for the archived one.
    EXPECT_EQ(column(144, "Notes").toString(), QStringLiteral("Garden"));
    EXPECT_EQ(rowCount("1/Archive.mdb"), 1);
    EXPECT_EQ(m_list->selectedId(), 144);
}

TEST_F(VoiceMemoFilesTest, EmptyArchiveRemovesTheArchivedRecordingsOnly) {
    select(145);
    m_prompter.answer(ui::Button::Yes);
    m_list->archiveSelected();
    // Recordings of current and archived memos lie in the same Vox folder, so emptying has to go
    // by the archive's rows: 145 loses its file, 144 keeps it. It is run from the current list,
    // which stays in view with its selection.
    select(144);
    m_prompter.answer(ui::Button::Yes);
    m_list->emptyArchive();
    EXPECT_EQ(rowCount("1/Archive.mdb"), 0);
    EXPECT_FALSE(hasSample(QStringLiteral("00000091.alp")));
    EXPECT_TRUE(hasSample(QStringLiteral("00000090.alp")));
    EXPECT_FALSE(m_doc->isArchive());
    EXPECT_EQ(m_list->selectedId(), 144);
}

} // namespace
