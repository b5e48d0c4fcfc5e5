#pragma once
// Rosterkeep: the user manager the launch bar opens. ShowRosterkeep runs the
// modal "User Manager" dialog on the program folder `*appPath`; closed with
// Close it writes LastUser and hands back the chosen user's name and folder.

#include <QString>

// What ShowRosterkeep returns.
enum class RosterkeepResult : int {
    Cancelled = 0,  // Escape: the three texts are as they were
    Chosen = 1,     // *user and *userPath name the chosen user; LastUser too
    NoUserLeft = 2, // closed without any user: the caller has none to go on with
    CannotOpen = 3, // the profile's users cannot be read (the user was told): showing
                    // the dialog again would fail again
};

// `*appPath` is the program folder (the current directory when empty); it is
// never changed. `*user` is the user to select first. Returns a
// RosterkeepResult; after Chosen and NoUserLeft `*user` and `*userPath` hold
// the dialog's current user and user folder (both empty after the last user
// was deleted). Needs a QApplication; 0 without one.
int ShowRosterkeep(QString* user, QString* appPath, QString* userPath);
