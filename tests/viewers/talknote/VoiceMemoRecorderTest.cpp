// New and Edit through the voice dialog: what each result of the dialog
// leaves in table Voice, in the Vox folder and in the bookkeeping row, and
// what the user is told. A new recording never replaces or removes one that
// is already there: it steps past its id.

#include "TalknoteFixture.h"
#include "viewers/common/EditSave.h"

#include <QFileInfo>

using namespace talknotetest;
namespace ui = platform::ui;

namespace {

class VoiceMemoRecorderTest : public TalknoteTest {
protected:
    void SetUp() override {
        TalknoteTest::SetUp();
        openTalknote();
    }
    talknote::VoiceMemoRecorder recorder() { return talknote::VoiceMemoRecorder(*m_doc, dialog()); }
};

// Result 1 with a recording stores the memo under NewPC - 1; 2 and the
// failures store nothing and leave no file; 1 without a recording is no
// memo either.
TEST_F(VoiceMemoRecorderTest, NewFollowsTheDialogsResult) {
    const struct {
        const char* name;
        DialogScript script;
        bool stored;
        bool told;
    } cases[] = {
        {"saved", {1, "ADPCM", "Shopping list"}, true, false},
        {"saved without a recording", {1, {}, "Nothing"}, false, true},
        {"closed after recording", {2, "ADPCM", {}}, false, false},
        {"closed", {2, {}, {}}, false, false},
        {"failed after writing", {0, "ADPCM", {}}, false, true},
        {"failed", {0, {}, {}}, false, true},
        {"other failure", {-1, {}, {}}, false, true},
    };
    qint32 expectedId = 4999;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_script = {c.script};
        if (c.told)
            m_prompter.answer(ui::Button::Ok);
        const int before = static_cast<int>(m_prompter.asked().size());
        const qint32 id = recorder().recordNew();
        EXPECT_EQ(static_cast<int>(m_prompter.asked().size()) - before, c.told ? 1 : 0);
        if (c.told) {
            EXPECT_TRUE(m_prompter.asked().back().text.startsWith(talknote::kCannotGenerateVoice));
        }
        if (c.script.result == 1 && !c.stored) {
            // Saved, but no recording: which file and why.
            EXPECT_TRUE(m_prompter.asked().back().text.endsWith(
                QStringLiteral(".alp: no recording was saved.")))
                << m_prompter.asked().back().text.toStdString();
        }
        if (c.stored) {
            EXPECT_EQ(id, expectedId);
            EXPECT_EQ(voiceBookkeeping("NewPC"), expectedId);
            EXPECT_EQ(voiceBookkeeping("CurrRecord"), expectedId);
            EXPECT_EQ(column(id, "Notes").toString(), c.script.title);
            EXPECT_EQ(column(id, "Filename").toString(), QStringLiteral("00001387.alp"));
            EXPECT_EQ(sample(QStringLiteral("00001387.alp")), c.script.writes);
            --expectedId;
        } else {
            EXPECT_EQ(id, 0);
            EXPECT_EQ(voiceBookkeeping("NewPC"), expectedId + 1);
        }
        // Only the stored memo's sample is in the folder: no recording under
        // a temporary name, no file of the would-be id.
        EXPECT_EQ(voxFiles(), QStringList{QStringLiteral("00001387.alp")});
        EXPECT_EQ(rowCount(), 1);
    }
    // The dialog ran in the Vox folder with the program folder, a name of its
    // own and an empty title, asking for the title; the program folder is
    // the current one again.
    ASSERT_FALSE(m_calls.empty());
    const DialogCall& first = m_calls.front();
    EXPECT_EQ(first.mode, 1);
    EXPECT_EQ(first.programFolder, root());
    EXPECT_EQ(QDir(first.currentFolder).canonicalPath(),
              QDir(root() + QStringLiteral("/1/Vox")).canonicalPath());
    EXPECT_TRUE(first.title.isEmpty());
    EXPECT_EQ(first.askTitle, 1);
    EXPECT_FALSE(first.sampleFile.contains(QLatin1Char('/')));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(root()).canonicalPath());
}

// Where nothing can be recorded, New says so at once: no voice dialog, no
// title prompt, nothing stored.
TEST_F(VoiceMemoRecorderTest, NewWithoutASoundInputSaysSoFirst) {
    const QString why = QStringLiteral("No sound input was found.");
    talknote::VoiceMemoRecorder noInput(*m_doc, dialog(), [&why] { return why; });
    m_prompter.answer(ui::Button::Ok);
    EXPECT_EQ(noInput.recordNew(), 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(messages(), QStringList{why});
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(voiceBookkeeping("NewPC"), 5000);
    EXPECT_TRUE(voxFiles().isEmpty());

    // With one, the dialog runs as ever.
    talknote::VoiceMemoRecorder withInput(*m_doc, dialog(), [] { return QString(); });
    m_script.push_back({1, "sample", QStringLiteral("Heard")});
    EXPECT_EQ(withInput.recordNew(), 4999);
    EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(VoiceMemoRecorderTest, TwoRecordingsInARowTakeTheNextTwoIds) {
    m_script = {{1, "one", "First"}, {1, "two", "Second"}};
    EXPECT_EQ(recorder().recordNew(), 4999);
    EXPECT_EQ(recorder().recordNew(), 4998);
    EXPECT_EQ(voiceBookkeeping("NewPC"), 4998);
    EXPECT_EQ(sample(QStringLiteral("00001387.alp")), QByteArray("one"));
    EXPECT_EQ(sample(QStringLiteral("00001386.alp")), QByteArray("two"));
    EXPECT_EQ(column(4998, "Notes").toString(), QStringLiteral("Second"));
}

// The id NewPC - 1 is taken already (a row and its recording, or a recording
// left without a row): the new memo steps past it, and the old recording
// stays byte for byte beside the new one.
TEST_F(VoiceMemoRecorderTest, ANewMemoNeverReplacesARecordingThatIsThere) {
    const QByteArray old("\x01\x02old recording\xff", 16);
    for (const bool withRow : {true, false}) {
        SCOPED_TRACE(withRow ? "row and file" : "file only");
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Voice"));
        execOn(
            file("1/AppDB.mdb"),
            QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'Voice'"));
        for (const QString& name : voxFiles())
            QFile::remove(vox(name));
        if (withRow)
            addMemo(4999, QStringLiteral("Old memo"), QDateTime(QDate(2001, 3, 6), QTime(11, 20)),
                    old);
        else
            writeSample(QStringLiteral("00001387.alp"), old);
        m_script = {{1, "new recording", "New memo"}};
        EXPECT_EQ(recorder().recordNew(), 4998);
        EXPECT_TRUE(m_prompter.asked().empty());
        EXPECT_EQ(sample(QStringLiteral("00001387.alp")), old);
        EXPECT_EQ(rowCount(), withRow ? 2 : 1);
        EXPECT_EQ(voiceBookkeeping("NewPC"), 4998);
        EXPECT_EQ(voxFiles().size(), 2);
        EXPECT_EQ(sample(QStringLiteral("00001386.alp")), QByteArray("new recording"));
        EXPECT_EQ(column(4998, "Filename").toString(), QStringLiteral("00001386.alp"));
    }
}

// Edit: the dialog opens a working copy of the memo's file with its title.
// A saved edit moves ModifyDate and RecDate, also for the title alone, and
// only then does a new recording become the memo's; a dialog closed or
// failed, or saved with nothing changed, leaves the memo and its recording
// as they were, whatever it recorded.
TEST_F(VoiceMemoRecorderTest, EditChangesTheMemoWhenItsTitleOrRecordingChanged) {
    const struct {
        const char* name;
        DialogScript script;
        bool changed;
        QString title;
        QByteArray sampleAfter;
        bool told;
    } cases[] = {
        {"title only", {1, {}, "New title"}, true, "New title", "old", false},
        {"re-recorded", {1, "new", "Garden"}, true, "Garden", "new", false},
        {"saved with nothing changed", {1, {}, "Garden"}, false, "Garden", "old", false},
        {"saved, recorded the same again", {1, "old", "Garden"}, false, "Garden", "old", false},
        {"closed", {2, {}, {}}, false, "Garden", "old", false},
        {"closed after a new recording", {2, "newer", {}}, false, "Garden", "old", false},
        {"failed", {0, {}, {}}, false, "Garden", "old", true},
        {"failed after a new recording", {0, "newest", {}}, false, "Garden", "old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Voice"));
        addMemo(144, QStringLiteral("Garden"), QDateTime(QDate(2001, 3, 6), QTime(11, 20)), "old");
        // A time no write now can give the file, so a rewrite of the same bytes shows.
        const QDateTime fileTime(QDate(2001, 3, 6), QTime(11, 20));
        {
            QFile memoFile(vox(QStringLiteral("00000090.alp")));
            ASSERT_TRUE(memoFile.open(QIODevice::ReadWrite));
            ASSERT_TRUE(memoFile.setFileTime(fileTime, QFileDevice::FileModificationTime));
        }
        m_script = {c.script};
        if (c.told)
            m_prompter.answer(ui::Button::Ok);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        EXPECT_EQ(recorder().edit(144), c.changed);
        const DialogCall& call = m_calls.back();
        EXPECT_EQ(call.mode, 2);
        EXPECT_EQ(call.sampleFile, QStringLiteral("~00000090.alp"));
        EXPECT_EQ(call.title, QStringLiteral("Garden"));
        EXPECT_EQ(column(144, "Notes").toString(), c.title);
        EXPECT_EQ(column(144, "Filename").toString(), QStringLiteral("00000090.alp"));
        EXPECT_EQ(sample(QStringLiteral("00000090.alp")), c.sampleAfter);
        const QDateTime modified = column(144, "ModifyDate").toDateTime();
        const QDateTime recorded = column(144, "RecDate").toDateTime();
        if (c.changed) {
            EXPECT_GE(modified, before);
            EXPECT_GE(recorded, before);
        } else {
            EXPECT_EQ(modified, QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
            EXPECT_EQ(recorded, QDateTime(QDate(2001, 3, 6), QTime(11, 20)));
            EXPECT_EQ(QFileInfo(vox(QStringLiteral("00000090.alp"))).lastModified(), fileTime);
        }
        if (c.told) {
            EXPECT_TRUE(m_prompter.asked().back().text.startsWith(talknote::kCannotGenerateVoice));
        }
        EXPECT_EQ(rowCount(), 1);
        // No working copy stays beside the memos.
        EXPECT_EQ(voxFiles(), QStringList{QStringLiteral("00000090.alp")});
    }
}

// The memo changed by another program while the voice dialog recorded: each
// answer of the question leaves the other program's memo its recording
// unless the user overwrites it, and the new recording goes only where the
// answer stores it.
TEST_F(VoiceMemoRecorderTest, ARecordingMadeWhileAnotherProgramChangedTheMemo) {
    const struct {
        const char* name;
        ui::Button answer;
        bool changed;
        QString title;        // memo 144's, afterwards
        QByteArray recording; // its sample, afterwards
        bool newMemo;         // the edit is kept as memo 4999
    } cases[] = {
        {"overwrite", ui::Button::Yes, true, "Mine", "new recording", false},
        {"save as new", ui::Button::No, true, "Theirs", "old recording", true},
        {"cancel", ui::Button::Cancel, false, "Theirs", "old recording", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execOn(file("1/Current.mdb"), QStringLiteral("delete from Voice"));
        for (const QString& name : voxFiles())
            QFile::remove(vox(name));
        execOn(
            file("1/AppDB.mdb"),
            QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'Voice'"));
        addMemo(144, QStringLiteral("Garden"), QDateTime(QDate(2001, 3, 6), QTime(11, 20)),
                "old recording");
        talknote::VoiceMemoRecorder recorder(
            *m_doc, [this](int, QString, QString* sampleFile, QString* title, int, QString) {
                QFile out(*sampleFile);
                EXPECT_TRUE(out.open(QIODevice::WriteOnly));
                out.write("new recording");
                out.close();
                execOn(file("1/Current.mdb"),
                       QStringLiteral("update Voice set Notes = 'Theirs', ModifyDate = ? where "
                                      "RecordID = 144"),
                       {QDateTime::currentDateTime()});
                *title = QStringLiteral("Mine");
                return 1;
            });
        m_prompter.expect(viewer::kRecordChangedPrompt, c.answer);
        EXPECT_EQ(recorder.edit(144), c.changed);
        EXPECT_EQ(m_prompter.unanswered(), 0);
        EXPECT_EQ(column(144, "Notes").toString(), c.title);
        EXPECT_EQ(sample(QStringLiteral("00000090.alp")), c.recording);
        EXPECT_EQ(rowCount(), c.newMemo ? 2 : 1);
        QStringList expected{QStringLiteral("00000090.alp")};
        if (c.newMemo) {
            EXPECT_EQ(column(4999, "Notes").toString(), QStringLiteral("Mine"));
            EXPECT_EQ(sample(QStringLiteral("00001387.alp")), QByteArray("new recording"));
            expected.append(QStringLiteral("00001387.alp"));
        }
        // The working copy went with the edit, wherever it was stored.
        EXPECT_EQ(voxFiles(), expected);
    }
}

// The dialog records into a working copy ("~00000090.alp"), a name the user
// never saw: what it says of the recording names the file the copy was made
// from, the memo's own or the one a failed save kept for it. A new memo's
// dialog works on its own file.
TEST_F(VoiceMemoRecorderTest, TheDialogsMessagesNameTheMemosOwnFile) {
    addMemo(144, QStringLiteral("Garden"), QDateTime(QDate(2001, 3, 6), QTime(11, 20)), "old");
    m_script = {{2, {}, {}}};
    EXPECT_FALSE(recorder().edit(144));
    EXPECT_EQ(m_calls.back().sampleFile, QStringLiteral("~00000090.alp"));
    EXPECT_EQ(QFileInfo(m_calls.back().shownFile).canonicalFilePath(),
              QFileInfo(vox(QStringLiteral("00000090.alp"))).canonicalFilePath());

    // A recording a failed save kept, newer than the memo's.
    writeSample(QStringLiteral("00000090-kept.alp"), "kept");
    m_script = {{2, {}, {}}};
    EXPECT_FALSE(recorder().edit(144));
    EXPECT_EQ(m_calls.back().sampleFile, QStringLiteral("~00000090.alp"));
    EXPECT_EQ(QFileInfo(m_calls.back().shownFile).canonicalFilePath(),
              QFileInfo(vox(QStringLiteral("00000090-kept.alp"))).canonicalFilePath());

    m_script = {{2, {}, {}}};
    EXPECT_EQ(recorder().recordNew(), 0);
    EXPECT_TRUE(m_calls.back().shownFile.isEmpty());
    EXPECT_TRUE(m_prompter.asked().empty());
}

// A name from the databases that reaches out of the Vox folder is never
// handed to the dialog, which would write there.
TEST_F(VoiceMemoRecorderTest, EditRefusesASampleNameOutsideTheVoxFolder) {
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Voice (RecordID, ModifyDate, RecDate, Filename, Notes) "
                          "values (7, ?, ?, ?, 'Odd')"),
           {QDateTime::currentDateTime(), QDateTime::currentDateTime(),
            QStringLiteral("..\\Current.mdb")});
    m_prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(recorder().edit(7));
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_prompter.asked().back().text, talknote::kCannotGenerateVoice);
}

} // namespace
