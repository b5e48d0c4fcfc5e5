// Tracereader: shows the current user's synchronisation log and deletes it on
// request. Pivane and the launch bar start it in the program folder.

#include "platform/files/Files.h"
#include "platform/instance/InstanceLock.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/Unattended.h"
#include "tools/tracereader/TraceLog.h"
#include "tools/tracereader/ui/LogViewerDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Tracereader", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    platform::instance::InstanceLock lock(QStringLiteral("Tracereader"));
    if (!lock.tryAcquire()) {
        // Another copy shows the log already.
        if (lock.heldByAnother())
            return 0;
        platform::ui::messageBox(
            platform::ui::prompter(), QStringLiteral("Error"),
            QStringLiteral("The log viewer cannot start: %1.").arg(lock.unavailableReason()),
            platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
        return 1;
    }

    // The log is deleted where it lies, never through a link that leads out.
    const platform::files::ScopedProgramFolder confined(platform::settings::programFolder());
    tracereader::TraceLog log = tracereader::LoadTraceLog();
    if (log.status != tracereader::TraceLog::Status::Shown) {
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"), log.message,
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
        // Nothing was shown: a script can tell the log was not there.
        return 1;
    }
    tracereader::LogViewerDlg viewer(std::move(log));
    viewer.show();
    viewer.exec();
    return 0;
}
