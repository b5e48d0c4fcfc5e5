/*
 * Runs the user manager for a caller that passes its strings by pointer, and turns each ending
 * into a RosterkeepResult number. The manager must be open before the dialog is built, because the
 * dialog's constructor fills its list from it.
 */
#include "dock/rosterkeep/Rosterkeep.h"

#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/ui/UserListDlg.h"
#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QDir>
#include <clocale>

int ShowRosterkeep(QString* user, QString* appPath, QString* userPath) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !user || !appPath ||
        !userPath)
        return static_cast<int>(RosterkeepResult::Cancelled);
    std::setlocale(LC_ALL, "");
    const QString programFolder = appPath->isEmpty() ? QDir::currentPath() : *appPath;
    platform::ui::Prompter& prompter = platform::ui::prompter();
    rosterkeep::UserManager manager(programFolder, *user, *userPath, prompter);
    if (!manager.Open())
        return static_cast<int>(RosterkeepResult::CannotOpen);
    rosterkeep::UserListDlg dialog(manager, prompter);
    const int result = dialog.exec();
    // Escape ends the dialog with QDialog's own code, so a result other than these two counts as
    // Cancelled and returns before the assignments below.
    if (result != static_cast<int>(RosterkeepResult::Chosen) &&
        result != static_cast<int>(RosterkeepResult::NoUserLeft))
        return static_cast<int>(RosterkeepResult::Cancelled);
    *user = manager.CurrentUser();
    *userPath = manager.UserFolder();
    return result;
}
