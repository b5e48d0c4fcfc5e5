// Tracereader: the current user's synchronisation log, read-only, with Close
// and Delete. Takes no command line.

#include "platform/instance/InstanceLock.h"
#include "platform/ui/Prompter.h"
#include "tools/tracereader/SyncLogFile.h"
#include "tools/tracereader/ui/TracereaderWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tracereader"));
    // A second copy ends without a word; the first keeps its window.
    platform::instance::InstanceLock single(QStringLiteral("Tracereader"));
    if (!single.tryAcquire()) {
        return 0;
    }
    const tracereader::SyncLog log = tracereader::locateSyncLog();
    if (log.problem != tracereader::LogProblem::None) {
        namespace ui = platform::ui;
        ui::messageBox(ui::prompter(), QStringLiteral("Error"),
                       tracereader::problemText(log.problem), ui::ButtonSet::Ok, ui::Icon::Warning);
        return 0;
    }
    FormTracereader form(log.path, tracereader::readLogText(log.path));
    form.show();
    return QApplication::exec();
}
