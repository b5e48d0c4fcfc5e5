// Rosterkeep on its own: the user manager on the program folder that is the
// current directory, as the launch bar opens it, for a user without the bar.
// Prints the outcome; exits 1 when the dialog was cancelled, 2 when the
// profile's users could not be read.

#include "dock/rosterkeep/Rosterkeep.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Rosterkeep", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rosterkeep"));
    platform::ui::QtPrompter prompter;
    platform::ui::ScopedPrompter installed(prompter);

    namespace settings = platform::settings;
    QString user = settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                       QStringLiteral("LastUser"))
                       .value_or(QString());
    QString programFolder = QDir::currentPath();
    const platform::files::ScopedProgramFolder confined(programFolder);
    QString userPath;
    const int result = ShowRosterkeep(&user, &programFolder, &userPath);
    QTextStream out(stdout);
    switch (static_cast<RosterkeepResult>(result)) {
    case RosterkeepResult::Chosen:
        out << "User: " << user << " (folder " << userPath << ")\n";
        return 0;
    case RosterkeepResult::NoUserLeft:
        out << "No user left.\n";
        return 0;
    case RosterkeepResult::CannotOpen:
        out << "The users of profile.mdb cannot be read.\n";
        return 2;
    case RosterkeepResult::Cancelled:
        break;
    }
    out << "Cancelled.\n";
    return 1;
}
