/*
 * Builds the option menu from the kOptions table and starts the installer that a click stands for.
 * Each row becomes an IconPushButton whose click brings its id to choose(), and choose() hands a
 * program name to start(). The folder marker is written while the dialog is being constructed, the
 * start marker just before the suite's installer is started. Failures to write the first or to
 * start a program end in showError().
 */
#include "OptionDlg.h"

#include "platform/ui/Prompter.h"
#include "tools/setup/SetupMarkers.h"
#include "tools/setup/SetupPrograms.h"
#include "tools/setup/ui/IconPushButton.h"

#include <QIcon>
#include <QTimer>

namespace setup {

namespace {

// Dialog units of the menu's font in pixels.
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;

// Each value is cut to whole pixels by itself: (23, 7, 187, 28) becomes (34, 11, 280, 45).
QRect fromUnits(int x, int y, int w, int h) {
    return QRect(int(x * kUnitX), int(y * kUnitY), int(w * kUnitX), int(h * kUnitY));
}

// `icon` is the number in the resource's name and `y` is in dialog units; the other measures are
// the same for each row.
struct OptionButton {
    OptionDlg::Id id;
    const char* text;
    int icon;
    int y;
    bool shown;
};
// The two hidden rows share y 107 with the exit button, so showing one means moving it first.
constexpr OptionButton kOptions[] = {
    {OptionDlg::InstallSuite, "Install Kavri Desktop 2.0", 148, 7, true},
    {OptionDlg::InstallReader, "Install Adobe Acrobat Reader", 147, 40, true},
    {OptionDlg::InstallCompanion, "Install Bridgepost", 151, 73, true},
    {OptionDlg::ExitMenu, "Exit to Windows", 150, 107, true},
    // Kept for the layout's sake; the disc offers neither.
    {OptionDlg::ConvertDatabase, "Convert Database", 152, 107, false},
    {OptionDlg::UpdateHandheld, "Update Kavri PDA Operating System", 153, 107, false},
};

void showError(const QString& text) {
    platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"), text,
                             platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
}

} // namespace

OptionDlg::OptionDlg(QString folder, QWidget* parent)
    : QDialog(parent), m_folder(std::move(folder)) {
    setWindowTitle(QStringLiteral("Choose An Option"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(fromUnits(0, 0, 233, 142).size());
    for (const OptionButton& option : kOptions) {
        auto* button = new IconPushButton(this);
        button->setText(QString::fromLatin1(option.text));
        const QIcon icon(QStringLiteral(":/setup/icon%1.png").arg(option.icon));
        // The one icon goes in as the hover icon; the empty second one makes SetIcon use it for
        // both states.
        button->SetIcon(icon, QIcon(), QSize(32, 32));
        button->setGeometry(fromUnits(23, option.y, 187, 28));
        button->setVisible(option.shown);
        connect(button, &QAbstractButton::clicked, this, [this, id = option.id] { choose(id); });
        m_buttons.insert(option.id, button);
    }
    if (parent)
        move(parent->geometry().center() - rect().center());

    const MarkerResult ini = writeIniMarker(markerFolder(), m_folder);
    // The message waits for the event loop, so it does not hold up the constructor. The error text
    // is copied because `ini` is gone by then.
    if (!ini.ok)
        QTimer::singleShot(0, this, [error = ini.error] { showError(error); });
}

IconPushButton* OptionDlg::button(Id id) const {
    // Hidden buttons are in the map too; an id that is not there gives null.
    return m_buttons.value(id);
}

void OptionDlg::start(const char* program) {
    const StartOutcome outcome = startProgram(m_folder, QString::fromLatin1(program));
    if (!outcome.started)
        showError(outcome.message);
}

void OptionDlg::choose(Id id) {
    switch (id) {
    case InstallSuite:
        // The installer runs either way; it only misses the hint that the menu started it.
        writeDatMarker(markerFolder());
        start(kSuiteInstaller);
        // The menu closes even when the installer did not start, after that error was reported.
        // The reader and the companion leave it open for another choice.
        QTimer::singleShot(0, this, &QDialog::reject);
        break;
    case InstallReader:
        start(kReaderInstaller);
        break;
    case InstallCompanion:
        start(kCompanionInstaller);
        break;
    case ExitMenu:
        QTimer::singleShot(0, this, &QDialog::reject);
        break;
    case ConvertDatabase:
    case UpdateHandheld:
        break;
    }
}

} // namespace setup
