// handfitter-open: opens the installation queue alone, as the launch bar
// does, for the current user (LastUser) of the program folder it is started
// in. `handfitter-open [program folder [user folder as stored, e.g. 1\]]`.

#include "dock/handfitter/Handfitter.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/Unattended.h"
#include "sync/records/UserLookup.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

// Exit code 2 stands for trouble found before the dialog: a missing folder, a database error, or a
// user that is ambiguous or unknown. 1 is returned without a display.
int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Handfitter", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QTextStream err(stderr);
    if (args.size() > 1 && !QDir::setCurrent(args.at(1))) {
        err << "handfitter-open: no folder " << args.at(1) << Qt::endl;
        return 2;
    }
    // Read back after setCurrent, so a relative folder argument arrives here as an absolute path.
    const QString programFolder = QDir::currentPath();
    const platform::files::ScopedProgramFolder confined(programFolder);
    // args.value(2) is empty when there is no third element, so a missing argument and an empty
    // one both lead to the LastUser lookup.
    QString userPath = args.value(2);
    if (userPath.isEmpty()) {
        const QString user = LastUserName();
        try {
            platform::db::Database profile = platform::db::openDatabase(
                platform::files::locate(programFolder, QStringLiteral("profile.mdb"))
                    .value_or(QString()));
            const UserMatch match = FindUser(profile, user);
            // Several matches are reported apart from no match, with the names that collide, so
            // this is tested before match.path is used.
            if (match.result == UserMatch::Result::Ambiguous) {
                err << "handfitter-open: " << AmbiguousUserText(match.names, profile.path())
                    << Qt::endl;
                return 2;
            }
            userPath = match.path;
        } catch (const platform::db::DbError& error) {
            err << "handfitter-open: " << error.what() << Qt::endl;
            return 2;
        }
        // FindUser reports no user through an empty path rather than an exception, which is why
        // this test follows the try block.
        if (userPath.isEmpty()) {
            err << "handfitter-open: no user \"" << user << "\" in " << programFolder << Qt::endl;
            return 2;
        }
    }
    return ShowHandfitter(programFolder, userPath) == 1 ? 0 : 1;
}
