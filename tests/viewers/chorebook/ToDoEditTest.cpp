// The "Edit To Do" rules without a window: a new to-do saved as it opens,
// the due date left out, the year bounds, which controls are enabled, a
// voice to-do the handheld marked 3, the text's length, and recording the
// voice message in the user's TodoVox folder.

#include "viewers/chorebook/ToDoEdit.h"

#include "ChorebookFixture.h"
#include "viewers/common/ViewerTexts.h"

#include <QFileInfo>
#include <optional>

using namespace chorebooktest;
using namespace chorebook;
namespace ui = platform::ui;

namespace {

const QDateTime kNow(QDate(2001, 3, 5), QTime(10, 30));

TEST_F(ChorebookTest, ANewToDoSavedUntouched) {
    viewer::RecordDoc& doc = openBook();
    ASSERT_EQ(SaveToDoForm(doc, m_book, NewToDoForm(kNow), true, 0).id, 4999);
    const QVariantMap row = toDo(4999);
    EXPECT_EQ(row.value("Content").toString(), kContentPrompt);
    EXPECT_EQ(row.value("Priority").toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value("Completed").toString(), QStringLiteral("0"));
    EXPECT_EQ(QDateTime::fromString(row.value("ToDoDate").toString(), Qt::ISODate), kNow);
    EXPECT_EQ(row.value("AlarmStatus").toString(), QStringLiteral("0"));
    EXPECT_EQ(row.value("AlarmDate").toString(), QStringLiteral("(null)"));
    EXPECT_EQ(row.value("VoiceID").toString(), QStringLiteral("0"));

    ToDoForm undated = NewToDoForm(kNow);
    undated.withDueDate = false;
    ASSERT_EQ(SaveToDoForm(doc, m_book, undated, true, 0).id, 4998);
    EXPECT_EQ(toDo(4998).value("ToDoDate").toString(), QStringLiteral("(null)"));
}

TEST_F(ChorebookTest, YearsOutsideTheBoundsAreRefused) {
    const struct {
        bool alarm;
        int year;
        bool saved;
    } cases[] = {{false, 1904, false}, {false, 1905, true}, {false, 2099, true},
                 {false, 2100, false}, {true, 1904, false}, {true, 1905, true},
                 {true, 2099, true},   {true, 2100, false}};
    viewer::RecordDoc& doc = openBook();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alarm " << c.alarm << " year " << c.year);
        ToDoForm form = NewToDoForm(kNow);
        const QDateTime date(QDate(c.year, 6, 1), QTime(9, 0));
        form.alarmOn = c.alarm;
        (c.alarm ? form.alarmDate : form.dueDate) = date;
        if (!c.saved)
            m_prompter.answer(ui::Button::Ok);
        const SaveOutcome outcome = SaveToDoForm(doc, m_book, form, true, 0);
        EXPECT_EQ(outcome.result == SaveOutcome::Result::Saved, c.saved);
        if (!c.saved) {
            EXPECT_EQ(m_prompter.asked().back().caption, kWarningCaption);
            EXPECT_EQ(m_prompter.asked().back().text, kYearBoundsText);
        }
    }
    // A due date left out is not checked.
    ToDoForm undated = NewToDoForm(kNow);
    undated.withDueDate = false;
    undated.dueDate = QDateTime(QDate(1800, 1, 1), QTime());
    EXPECT_EQ(SaveToDoForm(doc, m_book, undated, true, 0).result, SaveOutcome::Result::Saved);
}

TEST_F(ChorebookTest, ControlsFollowTheAlarmChoices) {
    const struct {
        bool alarm;
        bool voice;
        ToDoControls expected;
    } cases[] = {{false, false, {false, false}},
                 {false, true, {false, false}},
                 {true, false, {true, false}},
                 {true, true, {true, true}}};
    for (const auto& c : cases) {
        ToDoForm form;
        form.alarmOn = c.alarm;
        form.voiceAlarm = c.voice;
        const ToDoControls controls = EnabledControls(form);
        EXPECT_EQ(controls.alarmKind, c.expected.alarmKind) << c.alarm << c.voice;
        EXPECT_EQ(controls.recordVoice, c.expected.recordVoice) << c.alarm << c.voice;
    }
}

// A voice to-do the handheld marked 3 opens with "Voice alarm." checked and
// keeps its voice and recording when saved; without its row it would take
// a new one.
TEST_F(ChorebookTest, AVoiceAlarmMarked3KeepsItsVoice) {
    addToDo(100, QStringLiteral("Marked 3"), 3, 500);
    addVoiceRow(500);
    writeSample(500, "recorded");
    addToDo(101, QStringLiteral("Row gone"), 3, 600);
    viewer::RecordDoc& doc = openBook();

    ToDoForm form = ReadToDoForm(doc, m_book, 100, kNow);
    EXPECT_TRUE(form.alarmOn);
    EXPECT_TRUE(form.voiceAlarm);
    EXPECT_TRUE(m_book.voiceFlag());
    EXPECT_EQ(form.alarmDate, QDateTime(QDate(2001, 3, 9), QTime(9, 0)));
    form.completed = true;
    ASSERT_EQ(SaveToDoForm(doc, m_book, form, false, 100).id, 100);
    EXPECT_EQ(toDo(100).value("VoiceID").toLongLong(), 500);
    EXPECT_EQ(toDo(100).value("AlarmStatus").toString(), QStringLiteral("2"));
    EXPECT_EQ(newPc("ToDoVoice"), 0x3FFFFFFF);

    ReadToDoForm(doc, m_book, 101, kNow);
    EXPECT_FALSE(m_book.voiceFlag());
    ReadToDoForm(doc, m_book, 999, kNow);
    EXPECT_FALSE(m_book.voiceFlag());
}

// A voice alarm is stored only with its sample recorded: the one of the voice
// row the to-do keeps, or the one its new voice id names. Without it (no
// sound device, the dialog left unrecorded, an empty file) the save is
// refused with a word, nothing is written and the dialog stays open; a tone
// alarm needs none.
TEST_F(ChorebookTest, AVoiceAlarmIsStoredOnlyWithItsRecording) {
    addToDo(100, QStringLiteral("Sample gone"), 2, 500);
    addVoiceRow(500);
    addToDo(101, QStringLiteral("Row gone"), 2, 600);
    addToDo(102, QStringLiteral("Recorded"), 2, 502);
    addVoiceRow(502);
    const struct {
        const char* name;
        qint32 id;                      // 0: a new to-do
        std::optional<qint32> recorded; // the voice id whose sample is there
        QByteArray bytes;
        bool saved;
    } cases[] = {
        {"new, nothing recorded", 0, std::nullopt, {}, false},
        {"new, an empty file", 0, 0x3FFFFFFE, {}, false},
        {"new, recorded", 0, 0x3FFFFFFE, "sample", true},
        {"kept row, its sample gone", 100, std::nullopt, {}, false},
        {"row gone, only the old sample", 101, 600, "sample", false},
        {"kept row, recorded", 102, 502, "sample", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root() + QStringLiteral("/1/TodoVox")).removeRecursively();
        setToDoCounters(5000, 0x3FFFFFFF);
        if (c.recorded)
            writeSample(*c.recorded, c.bytes);
        viewer::RecordDoc& doc = openBook();
        const bool isNew = c.id == 0;
        ToDoForm form = isNew ? NewToDoForm(kNow) : ReadToDoForm(doc, m_book, c.id, kNow);
        form.alarmOn = true;
        form.voiceAlarm = true;
        form.content = QStringLiteral("Saved");
        if (!c.saved)
            m_prompter.answer(ui::Button::Ok);
        const std::size_t asked = m_prompter.asked().size();
        const SaveOutcome outcome = SaveToDoForm(doc, m_book, form, isNew, c.id);
        EXPECT_EQ(outcome.result == SaveOutcome::Result::Saved, c.saved);
        if (!c.saved) {
            ASSERT_EQ(m_prompter.asked().size(), asked + 1);
            EXPECT_EQ(m_prompter.asked().back().text, kNoVoiceRecorded);
            EXPECT_EQ(newPc("ToDoVoice"), 0x3FFFFFFF);
            if (isNew)
                EXPECT_EQ(newPc("ToDo"), 5000);
            else
                EXPECT_NE(toDo(c.id).value("Content").toString(), QStringLiteral("Saved"));
        }
        // The same form with a tone alarm needs no recording.
        form.voiceAlarm = false;
        EXPECT_EQ(SaveToDoForm(doc, m_book, form, isNew, c.id).result, SaveOutcome::Result::Saved);
    }
}

// Text from the handheld may be longer than the dialog takes: it is shown
// whole and kept until it is shortened.
TEST_F(ChorebookTest, ALongTextIsKeptUntilShortened) {
    viewer::RecordDoc& doc = openBook();
    ToDoForm form = NewToDoForm(kNow);
    form.content = QString(1001, QLatin1Char('x'));
    m_prompter.answer(ui::Button::Ok);
    EXPECT_EQ(SaveToDoForm(doc, m_book, form, true, 0).result, SaveOutcome::Result::Refused);
    EXPECT_EQ(m_prompter.asked().back().text, kContentTooLong);
    form.content.chop(1);
    EXPECT_EQ(SaveToDoForm(doc, m_book, form, true, 0).result, SaveOutcome::Result::Saved);
}

// The voice dialog runs in the user's TodoVox folder, made when missing, on
// the sample the save will name: a new recording first, the existing one
// after; the program's folder is current again afterwards.
TEST_F(ChorebookTest, RecordingRunsInTheVoiceFolder) {
    addToDo(100, QStringLiteral("Speaks"), 2, 500);
    addVoiceRow(500);
    viewer::RecordDoc& doc = openBook();
    const QString before = QDir::currentPath();
    const QString folder = QFileInfo(root() + QStringLiteral("/1/TodoVox")).absoluteFilePath();
    ASSERT_FALSE(QFileInfo::exists(folder));
    struct Call {
        int mode;
        QString file;
        QString current;
        QString programFolder;
    };
    std::vector<Call> calls;
    int result = 1;
    const VoiceRecorder recorder = [&](int mode, const QString& programFolder, QString* sample,
                                       QString* title, int askTitle) {
        EXPECT_TRUE(title && title->isEmpty());
        EXPECT_EQ(askTitle, 0);
        calls.push_back({mode, *sample, QDir::currentPath(), programFolder});
        QFile out(*sample);
        if (result == 1 && out.open(QIODevice::WriteOnly))
            out.write("recorded");
        return result;
    };
    bool recorded = false;
    EXPECT_EQ(RecordVoice(doc, m_book, true, 0, recorded, recorder), 1);
    EXPECT_TRUE(recorded);
    EXPECT_EQ(RecordVoice(doc, m_book, true, 0, recorded, recorder), 1);
    ReadToDoForm(doc, m_book, 100, kNow);
    bool existing = true;
    EXPECT_EQ(RecordVoice(doc, m_book, false, 100, existing, recorder), 1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].mode, 1);
    EXPECT_EQ(calls[1].mode, 2);
    EXPECT_EQ(calls[0].file, QStringLiteral("3ffffffe.alp"));
    EXPECT_EQ(calls[1].file, QStringLiteral("3ffffffe.alp"));
    // The stored to-do's sample was not there yet: a new recording.
    EXPECT_EQ(calls[2].mode, 1);
    EXPECT_EQ(calls[2].file, QStringLiteral("000001f4.alp"));
    for (const Call& call : calls) {
        EXPECT_EQ(QFileInfo(call.current).canonicalFilePath(),
                  QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(call.programFolder, root());
    }
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(readSample(0x3FFFFFFE), QByteArray("recorded"));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/3ffffffe.alp")));

    result = 0;
    m_prompter.answer(ui::Button::Ok);
    EXPECT_EQ(RecordVoice(doc, m_book, false, 100, existing, recorder), 0);
    EXPECT_EQ(calls.back().mode, 2);
    EXPECT_EQ(m_prompter.asked().back().text, kCannotGenerateVoice);
    EXPECT_EQ(QDir::currentPath(), before);
}

} // namespace
