// Application packages: what makes a package readable, what each install
// result leaves behind, the session step's choices, and dialogs 196 and 197.

#include "sync/profiles/AppInstall.h"

#include "InstallFixture.h"
#include "sync/link/PdaInstallCommands.h"
#include "sync/link/PdaProtocol.h"
#include "sync/session/ui/AppSelectWindow.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace installtest;
using platform::ui::Button;
using sim::Fault;
using sim::FaultPoint;

namespace {

// A header length of 70 leaves 70 - 52 = 18 bytes for `rest`, since 52 is the shortest header the
// parser accepts. Each part is filled with a pattern of its own (1, 2 and 3), so a part cut from a
// neighbour's offset would not compare equal.
TEST(AppPackage, PartsComeFromTheirOffsets) {
    const QByteArray bytes = makePackage("Chess", 70, 3000);
    const std::optional<AppPackage> package = ParseAppPackage(bytes);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->name, QStringLiteral("Chess"));
    EXPECT_EQ(package->info, 0x00070102);
    EXPECT_EQ(package->rest, pattern(18, 1));
    EXPECT_EQ(package->block, pattern(kPdaAppBlockSize, 2));
    EXPECT_EQ(package->image, pattern(3000, 3));
}

// 23 letters go in and 19 come out, A to S. The name block keeps its full size, and its last byte
// must be zero even when the package name runs past it.
TEST(AppPackage, NameEndsAtByte19WhateverTheFileHolds) {
    const std::optional<AppPackage> package =
        ParseAppPackage(makePackage("ABCDEFGHIJKLMNOPQRSTUVW"));
    ASSERT_TRUE(package);
    EXPECT_EQ(package->name, QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
    EXPECT_EQ(package->nameBlock.size(), kPdaAppNameBlockSize);
    EXPECT_EQ(package->nameBlock.back(), '\0');
}

// One row of the table shared by two tests: the parser is checked against every row, and the
// installer is given the rows with `valid` false as files. `what` only labels a failure.
struct ValidationCase {
    const char* what;
    QByteArray bytes;
    bool valid;
};

// Overwrites the first four bytes, the header length, low byte first. The file keeps its size and
// layout, so the stated length no longer matches where the parts really lie. `bytes` is taken by
// value, so the caller's package is unchanged.
QByteArray withHeaderLength(QByteArray bytes, qint32 value) {
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

QByteArray withByte(QByteArray bytes, int at, char value) {
    bytes[at] = value;
    return bytes;
}

// With a 52-byte header everything before the image takes 462 bytes, so the fixed part beyond the
// header is 410, and the image must hold at least 492 - 462 = 30 bytes. A package with 40 image
// bytes is 502 long. Claiming a header of 65 leaves 502 - 475 = 27, too few. Claiming 1001 instead
// of 1000 would still leave 39, so only the upper limit of 1000 can reject that row; 51 tests the
// lower limit in the same way.
std::vector<ValidationCase> validationCases() {
    const QByteArray minimal = makePackage("Min", 52, kPdaAppImageHeaderSize); // 492 bytes
    const QByteArray biggest = makePackage("Big", 1000, kPdaAppImageHeaderSize);
    return {
        {"smallest whole package", minimal, true},
        {"one image byte short", minimal.chopped(1), false},
        {"shorter than 462", makePackage("Min", 52).left(461), false},
        {"462 bytes, no image", makePackage("Min", 52).left(462), false},
        {"header length 1000", biggest, true},
        {"header length 1001", withHeaderLength(makePackage("X", 1000, 40), 1001), false},
        {"header length 51", withHeaderLength(makePackage("X", 52, 40), 51), false},
        {"header length negative", withHeaderLength(makePackage("X", 52, 40), -4), false},
        {"header length past the end", withHeaderLength(makePackage("X", 52, 40), 600), false},
        {"header length leaves no image", withHeaderLength(makePackage("X", 52, 40), 65), false},
        {"bad signature", withByte(makePackage("X"), 4, 'q'), false},
        {"signature without zero byte", withByte(makePackage("X"), 31, ' '), false},
    };
}

TEST(AppPackage, ValidationTable) {
    for (const ValidationCase& c : validationCases())
        EXPECT_EQ(ParseAppPackage(c.bytes).has_value(), c.valid) << c.what;
}

class AppInstallTest : public InstallTest {
protected:
    // Puts a package in the folder under the name given and returns its full path. The .app ending
    // is what marks it as waiting: a finished install turns it into .apo, and an unreadable one
    // gets .err added.
    QString queue(const QString& file, const QByteArray& bytes) {
        writeBytes(accFile(file), bytes);
        return accFile(file);
    }
    // Names as the simulated handheld holds them, in its own order; a test that does not care
    // about the order sorts them first.
    std::vector<std::string> installedNames() const {
        std::vector<std::string> names;
        for (const sim::SimApplication& app : m_handheld.applications())
            names.push_back(app.name);
        return names;
    }
};

// The result is 0 although nothing was installed: a bad package does not count as a failed
// session. The empty command log shows that the file is judged before anything is sent to the
// handheld.
TEST_F(AppInstallTest, AnUnreadablePackageIsLoggedAndSetAsideWithoutACommand) {
    for (const ValidationCase& c : validationCases()) {
        if (c.valid)
            continue;
        m_dialog->ClearLog();
        const QString path = queue(QStringLiteral("Bad.app"), c.bytes);
        EXPECT_EQ(InstallApplicationFile(*m_dialog, path), 0);
        EXPECT_EQ(m_dialog->LogText(),
                  QLatin1Char('[') + path + QStringLiteral("] Cannot open application file\r\n"))
            << c.what;
        EXPECT_FALSE(exists(path)) << c.what;
        // Every round uses the name Bad.app, so from the second round on an older Bad.app.err is
        // already there. Matching this round's bytes shows that the newer file replaces it.
        EXPECT_EQ(readBytes(path + QStringLiteral(".err")), c.bytes) << c.what;
    }
    EXPECT_TRUE(m_handheld.commandLog().empty()) << m_handheld.formatCommandLog();
}

// The file is never written. This message puts the path after the text, while the one for an
// unreadable package puts it before, so the log tells the two cases apart.
TEST_F(AppInstallTest, APackageThatCannotBeOpenedIsLogged) {
    const QString path = accFile(QStringLiteral("Gone.app"));
    EXPECT_EQ(InstallApplicationFile(*m_dialog, path), 0);
    EXPECT_EQ(m_dialog->LogText(),
              QStringLiteral("Cannot open application file [") + path + QStringLiteral("]\r\n"));
}

TEST_F(AppInstallTest, InstalledPackageReplacesAnOlderApo) {
    // InstallApplicationFile is called directly here, so the test sends the command that begins
    // installing itself. Tests that go through InstallApplications leave it out.
    ASSERT_EQ(PdaCmdBeginInstall(), 0);
    const QByteArray package = makePackage("Chess", 60, 5000);
    // This file stands at the very name the finished package takes, so a rename that refuses an
    // existing target would fail the test.
    writeBytes(accFile(QStringLiteral("Chess.apo")), "older");
    const QString path = queue(QStringLiteral("Chess.app"), package);

    EXPECT_EQ(InstallApplicationFile(*m_dialog, path), 0);

    EXPECT_EQ(m_dialog->LogText(), QStringLiteral("Chess OK\r\n"));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readBytes(accFile(QStringLiteral("Chess.apo"))), package);
    const std::vector<sim::SimApplication> apps = m_handheld.applications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Chess");
    // The package carries 0x00070102, but the handheld ends up with 0x0102: only the low 16 bits
    // arrive.
    EXPECT_EQ(apps[0].info, 0x0102);
    EXPECT_EQ(qbytes(apps[0].image), pattern(5000, 3));
}

// `fault` is injected into `command` before the install. `logTail` is the part of the log line
// after the application's name, the only part that differs between the cases.
struct ResultCase {
    const char* what;
    Command command;
    Fault fault;
    QString logTail;
};

// The point of the exchange at which the handheld refuses decides the message, not the code alone:
// 0x08 means already there at the name, no space at the lengths, and a plain failure at the data
// or an image block.
TEST_F(AppInstallTest, RefusedInstallsAreLoggedAndStayQueued) {
    const ResultCase cases[] = {
        {"limit", Command::InstallApplication, Fault::refuse(0x28, FaultPoint::Acknowledge),
         QStringLiteral("fail - Application in PDA meets limit")},
        {"already there", Command::InstallApplication, Fault::refuse(0x08, FaultPoint::Name),
         QStringLiteral("fail - Application already in PDA")},
        {"no space", Command::InstallApplication, Fault::refuse(0x08, FaultPoint::Lengths),
         QStringLiteral("Not enough space in PDA")},
        {"blocks refused", Command::InstallApplication, Fault::refuse(0x08, FaultPoint::Data),
         QStringLiteral("Fail")},
        {"image refused", Command::InstallApplication,
         Fault::refuse(0x08, FaultPoint::Block).onBlock(0), QStringLiteral("Fail")},
    };
    const QByteArray package = makePackage("Chess", 60, 5000);
    for (const ResultCase& c : cases) {
        nextCase();
        m_dialog->ClearLog();
        ASSERT_EQ(PdaCmdBeginInstall(), 0);
        m_handheld.injectFault(c.command, c.fault);
        const QString path = queue(QStringLiteral("Chess.app"), package);
        // A refusal also returns 0, so one package the handheld will not take does not end the
        // step. The file keeps its .app name and stays queued for another try.
        EXPECT_EQ(InstallApplicationFile(*m_dialog, path), 0);
        EXPECT_EQ(m_dialog->LogText(),
                  QStringLiteral("Insatll Application Chess ") + c.logTail + QStringLiteral("\r\n"))
            << c.what;
        EXPECT_EQ(readBytes(path), package) << c.what;
        EXPECT_FALSE(exists(accFile(QStringLiteral("Chess.apo")))) << c.what;
    }
    // The last case is refused only at block 0 of the image, and even then no half-installed
    // application may be listed.
    EXPECT_TRUE(installedNames().empty());
}

// Three results share the word Fail, so the log cannot tell them apart. No answer is not among the
// injected refusals above and is covered here. The function returns the line without the \r\n that
// ends it in the log.
TEST(AppInstallLog, LinesByResult) {
    const struct {
        int result;
        const char* line;
    } cases[] = {
        {kPdaInstallDone, "Memo OK"},
        {kPdaInstallLimitReached, "Insatll Application Memo fail - Application in PDA meets limit"},
        {kPdaInstallAlreadyThere, "Insatll Application Memo fail - Application already in PDA"},
        {kPdaInstallNoSpace, "Insatll Application Memo Not enough space in PDA"},
        {kPdaInstallNoAnswer, "Insatll Application Memo Fail"},
        {kPdaInstallRefused, "Insatll Application Memo Fail"},
        {kPdaInstallImageRefused, "Insatll Application Memo Fail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppInstallLogLine(c.result, QStringLiteral("Memo")), QString::fromLatin1(c.line));
}

// --- the session step ---------------------------------------------------------

// Works dialog 196 with a function of the test's, and notes whether the port
// was closed while it was up.
class FunctionAppSelectPrompter : public AppSelectPrompter {
public:
    explicit FunctionAppSelectPrompter(std::function<int(CAppSelectDlg&)> run)
        : m_run(std::move(run)) {}
    int Run(CAppSelectDlg& dialog) override {
        ++shown;
        // Sampled before the test's function runs, while the dialog counts as up. A null port
        // counts as closed.
        portOpenWhileShown = g_pComPort && g_pComPort->IsOpen();
        return m_run(dialog);
    }
    int shown = 0;
    // Starts as true so that a check for a closed port fails if the dialog was never shown.
    bool portOpenWhileShown = true;

private:
    std::function<int(CAppSelectDlg&)> m_run;
};

// `installRow` is the stored SyncOption and `direction` the session's own choice; `installs` is
// whether the queued package must end as .apo.
struct OptionCase {
    const char* what;
    std::optional<int> installRow; // nullopt: no row
    int direction;
    bool installs;
};

// With direction 0 the stored option decides: a missing row, 1 and 3 install, 0 does not. A
// direction set for the session overrides the row both ways: 1 installs despite option 0, and 2
// does not install despite option 1.
TEST_F(AppInstallTest, TheOptionAndTheSessionDirectionDecide) {
    const OptionCase cases[] = {
        {"no row, no direction", std::nullopt, 0, true},
        {"option 1", 1, 0, true},
        {"option 3", 3, 0, true},
        {"option 0", 0, 0, false},
        {"option 0, direction 1", 0, 1, true},
        {"option 1, direction 2", 1, 2, false},
    };
    // Cancelling adds no installed package to the queue, yet the one already queued must still
    // install: the case with direction 1 shows the dialog and expects its .apo.
    FunctionAppSelectPrompter prompter([](CAppSelectDlg&) { return kDialogCancel; });
    ScopedAppSelectPrompter scoped(prompter);
    for (const OptionCase& c : cases) {
        nextCase();
        // Clears the previous case's row, so the case without a row really has none and the others
        // have just the one inserted below.
        g_pAppDb->execute(
            QStringLiteral("delete from ApplicationDB where DatabaseName = 'Install'"));
        if (c.installRow)
            g_pAppDb->execute(QStringLiteral("insert into ApplicationDB (DatabaseName, SyncOption) "
                                             "values ('Install', ?)"),
                              {*c.installRow});
        g_nSessionDirection = c.direction;
        // `c` refers to an element of `cases`, so the pointer difference is its index and the
        // names run from App0 to App5. A .apo from an earlier case cannot satisfy a later check.
        const QString name = QStringLiteral("App%1").arg(&c - cases);
        queue(name + QStringLiteral(".app"), makePackage(name.toLatin1()));

        EXPECT_EQ(InstallApplications(*m_dialog), 0) << c.what;

        EXPECT_EQ(exists(accFile(name + QStringLiteral(".apo"))), c.installs) << c.what;
        EXPECT_EQ(exists(accFile(name + QStringLiteral(".app"))), !c.installs) << c.what;
        // A case that does not install leaves its .app queued. Without this, App3.app from option
        // 0 would be installed along with App4.app in the next case.
        platform::files::removeFile(accFile(name + QStringLiteral(".app")));
    }
    // Only a restore of the handheld offers the installed packages.
    EXPECT_EQ(prompter.shown, 1);
}

TEST_F(AppInstallTest, ARestoreOffersInstalledPackagesWithThePortClosed) {
    writeBytes(accFile(QStringLiteral("b.apo")), makePackage("Chess"));
    writeBytes(accFile(QStringLiteral("a.apo")), makePackage("Words"));
    writeBytes(accFile(QStringLiteral("c.apo")), "broken");
    writeBytes(accFile(QStringLiteral("New.app")), makePackage("Fresh"));
    QStringList offered;
    FunctionAppSelectPrompter prompter([&](CAppSelectDlg& dialog) {
        for (const CAppSelectDlg::Entry& entry : dialog.Entries())
            offered << entry.text + QLatin1Char('/') + entry.appFile;
        // Entry 1 is Chess: the list follows the file names a, b, c, not the order in which they
        // were written. OnOK renames b.apo to b.app, which queues it beside New.app.
        dialog.Select(1, true);
        return dialog.OnOK();
    });
    ScopedAppSelectPrompter scoped(prompter);
    g_nSessionDirection = 1;

    EXPECT_EQ(InstallApplications(*m_dialog), 0) << m_handheld.formatCommandLog();

    EXPECT_EQ(prompter.shown, 1);
    EXPECT_FALSE(prompter.portOpenWhileShown);
    // The port is closed only while the dialog is up; the installs that follow need it open again.
    EXPECT_TRUE(m_port.IsOpen());
    // Each entry pairs the name read from inside the package with the .app name it would be queued
    // under. A broken package is still listed, as Unknown App, and New.app is not offered because
    // it is already queued.
    EXPECT_EQ(offered, QStringList({QStringLiteral("Words/a.app"), QStringLiteral("Chess/b.app"),
                                    QStringLiteral("Unknown App/c.app")}));
    std::vector<std::string> names = installedNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Chess", "Fresh"}));
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.apo"))));
    // b.apo went to b.app when it was selected and back to .apo after its install, so it ends
    // under the name it began with. a.apo was never selected and did not move.
    EXPECT_TRUE(exists(accFile(QStringLiteral("b.apo"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("New.apo"))));
}

// Silence differs from a refusal: the step returns 1 and gives up. Just one install command is
// sent, so the second package is not tried, and both stay queued.
TEST_F(AppInstallTest, ALostHandheldEndsTheStep) {
    queue(QStringLiteral("a.app"), makePackage("One"));
    queue(QStringLiteral("b.app"), makePackage("Two"));
    expectNoAnswer();
    m_handheld.injectFault(Command::InstallApplication, Fault::silence(FaultPoint::Name));

    EXPECT_EQ(InstallApplications(*m_dialog), 1);

    EXPECT_EQ(countCommands("InstallApplication"), 1) << m_handheld.formatCommandLog();
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.app"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("b.app"))));
}

// --- dialogs 196 and 197 --------------------------------------------------------

TEST_F(AppInstallTest, SelectionDialogRules) {
    // Each package carries its own file name as its application name, which is why the entry text
    // below reads a.apo. Written as d, a, c, they must be listed as a, c, d.
    for (const char* name : {"d.apo", "a.apo", "c.apo"})
        writeBytes(accFile(QString::fromLatin1(name)), makePackage(name));
    CAppSelectDlg dialog;
    dialog.m_strAccPath = accFile(QString());
    g_bAppSelectShown = 0;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(g_bAppSelectShown, 1);
    ASSERT_EQ(dialog.Entries().size(), 3u);
    EXPECT_EQ(dialog.Entries()[0].text, QStringLiteral("a.apo"));
    EXPECT_EQ(dialog.Entries()[2].appFile, QStringLiteral("d.app"));

    dialog.OnSelectAll();
    EXPECT_EQ(dialog.SelectedCount(), 3);
    dialog.OnSelectNone();
    EXPECT_EQ(dialog.SelectedCount(), 0);

    dialog.Select(0, true);
    dialog.Select(2, true);
    // OnOK renames the selected packages from .apo to .app and leaves c.apo alone. The missing
    // d.apo at the end shows a rename, not a copy.
    EXPECT_EQ(dialog.OnOK(), kDialogOk);
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.app"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("c.apo"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("d.app"))));
    EXPECT_FALSE(exists(accFile(QStringLiteral("d.apo"))));
}

// Both calls return false, so the dialog does not open, but the flag separates the reasons: it
// stays 0 when the folder is missing and becomes 1 when the folder exists but holds no packages.
TEST_F(AppInstallTest, SelectionDialogClosesWithoutPackagesOrFolder) {
    CAppSelectDlg dialog;
    dialog.m_strAccPath = accFile(QStringLiteral("missing"));
    g_bAppSelectShown = 0;
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(g_bAppSelectShown, 0);
    dialog.m_strAccPath = accFile(QString());
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(g_bAppSelectShown, 1);
}

// Each case starts with four packages: confirming three leaves 4 - 3 = 1, and cancelling leaves
// all 4. The question uses the singular for a count of 1.
TEST_F(AppInstallTest, DeletingAsksWithTheCountAndRefillsTheList) {
    const struct {
        int selected;
        Button answer;
        const char* text;
        int left;
    } cases[] = {
        {3, Button::Ok, "You are going to delete 3 Applications", 1},
        {1, Button::Ok, "You are going to delete 1 Application", 3},
        {2, Button::Cancel, "You are going to delete 2 Applications", 4},
    };
    for (const auto& c : cases) {
        // Written again for every case, because a confirmed deletion has removed some of them.
        for (const char* name : {"a.apo", "b.apo", "c.apo", "d.apo"})
            writeBytes(accFile(QString::fromLatin1(name)), makePackage(name));
        CAppSelectDlg dialog;
        dialog.m_strAccPath = accFile(QString());
        ASSERT_TRUE(dialog.OnInitDialog());
        for (int i = 0; i < c.selected; ++i)
            dialog.Select(i, true);
        // The answer must be lined up before the call, since OnDeleteSelection puts its question
        // to this prompter and acts on the reply at once.
        m_prompter.expect(QString::fromLatin1(CDeleteAppsDlg::kId), c.answer);

        // True keeps the dialog open: packages remain to choose from, whether the user confirmed
        // or cancelled.
        EXPECT_TRUE(dialog.OnDeleteSelection(m_prompter));

        // Stops the test here when nothing was asked, as back() on an empty container is
        // undefined.
        ASSERT_FALSE(m_prompter.asked().empty());
        EXPECT_EQ(m_prompter.asked().back().text, QString::fromLatin1(c.text));
        EXPECT_EQ(m_prompter.asked().back().caption, QStringLiteral("Pi-Vane"));
        EXPECT_EQ(static_cast<int>(dialog.Entries().size()), c.left) << c.text;
        EXPECT_EQ(dialog.m_bDeleting, 0);
        for (const char* name : {"a.apo", "b.apo", "c.apo", "d.apo"})
            platform::files::removeFile(accFile(QString::fromLatin1(name)));
    }
}

// An empty selection returns true without a question. Once the last package is deleted the result
// is false, because an empty list leaves nothing to choose.
TEST_F(AppInstallTest, DeletingNothingAsksNothingAndDeletingAllClosesTheDialog) {
    writeBytes(accFile(QStringLiteral("a.apo")), makePackage("A"));
    CAppSelectDlg dialog;
    dialog.m_strAccPath = accFile(QString());
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.OnDeleteSelection(m_prompter));
    EXPECT_TRUE(m_prompter.asked().empty());

    dialog.OnSelectAll();
    m_prompter.expect(QString::fromLatin1(CDeleteAppsDlg::kId), Button::Ok);
    EXPECT_FALSE(dialog.OnDeleteSelection(m_prompter));
    EXPECT_FALSE(exists(accFile(QStringLiteral("a.apo"))));
}

// The window hands the entries it shows and the user's selection to the rules.
TEST_F(AppInstallTest, TheWindowQueuesWhatTheUserSelected) {
    writeBytes(accFile(QStringLiteral("a.apo")), makePackage("Words"));
    writeBytes(accFile(QStringLiteral("b.apo")), makePackage("Chess"));
    CAppSelectDlg dialog;
    dialog.m_strAccPath = accFile(QString());
    ASSERT_TRUE(dialog.OnInitDialog());
    QStringList shown;
    // Run blocks in the modal window's event loop, so the clicks have to be scheduled first; the
    // timer fires inside that loop. Capturing `shown` by reference works because it outlives the
    // call to Run.
    QTimer::singleShot(50, [&shown] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Pi-Vane"));
        auto* list = window->findChild<QListWidget*>(QStringLiteral("list1088"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // Selects only Chess, the second row. Clicking OK then ends the modal loop, so Run returns
        // and the checks below can proceed.
        list->item(1)->setSelected(true);
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK"))
                button->click();
    });
    QtAppSelectPrompter window;

    EXPECT_EQ(window.Run(dialog), kDialogOk);

    EXPECT_EQ(shown, QStringList({QStringLiteral("Words"), QStringLiteral("Chess")}));
    // Row 1 of the widget has to map to entry 1 of the dialog: b.apo becomes b.app and the
    // unselected a.apo keeps its name.
    EXPECT_TRUE(exists(accFile(QStringLiteral("a.apo"))));
    EXPECT_TRUE(exists(accFile(QStringLiteral("b.app"))));
}

} // namespace

int main(int argc, char** argv) {
    return RunAllTests(argc, argv);
}
