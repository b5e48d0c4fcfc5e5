// Two lines typed in the viewer reach the handheld with its own line end, a
// CR, and come back as the same text: the stored text has CR LF, as the
// record codec expects of PC text.

#include "platform/ui/ScriptedPrompter.h"
#include "tests/sync/session/SessionFixture.h"
#include "tests/viewers/anniversaries/Forms.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/AnniversaryEdit.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordSearch.h"

namespace sessiontest {
namespace {

using namespace anniversaries;

class TypedLineEndsSyncTest : public SessionTest {
protected:
    CAnniversariesProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(TypedLineEndsSyncTest, TwoTypedLinesArriveWithCrAndComeBackWithCrLf) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    onAppDb(QStringLiteral(
        "update ApplicationDB set SyncOption = 3 where DatabaseName = 'Anniversary'"));
    sim::SimDatabase database;
    database.name = "Anniversaries Database";
    m_handheld.addDatabase(database);

    viewer::RecordDoc doc(m_program, m_prompter);
    ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
    // What a text box gives for two lines: a bare line feed between them.
    AnniversaryForm form = formtest::byDate(QDate(2009, 8, 1));
    form.content = QStringLiteral("Mother's birthday\nbuy flowers");
    ASSERT_EQ(SaveAnniversaryForm(doc, m_program, form, true, 0).result,
              SaveOutcome::Result::Saved);
    const QString stored = platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
                               .openRecordset(platform::db::RecordsetType::Snapshot,
                                              QStringLiteral("select Content from Anniversary"))
                               .value(0)
                               .toString();
    EXPECT_EQ(stored.toUtf8(), QByteArray("Mother's birthday\r\nbuy flowers"));
    // The search lists the first line whole.
    const auto found = viewer::RecordSearch(doc).search(QStringLiteral("birth"));
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->front().text, QStringLiteral("Mother's birthday"));

    ASSERT_TRUE(runSession());
    const std::optional<sim::SimDatabase> onHandheld =
        m_handheld.database("Anniversaries Database");
    ASSERT_TRUE(onHandheld && onHandheld->records.size() == 1u);
    const sim::Bytes& content = onHandheld->records.front().fields.at(1);
    const std::string bytes(content.begin(), content.end());
    EXPECT_EQ(bytes, std::string("Mother's birthday\rbuy flowers\0", 30));
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
