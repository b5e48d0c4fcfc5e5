#include "mailer/ui/MailruneWindows.h"

#include "mailer/ui/MailProgressDlg.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/Unattended.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) void
MailruneWithWindows(int* argc, char** argv, MailRunner run, MailRunResult* result) {
    // Without a display the run does not start: the result keeps saying so.
    if (!platform::ui::prepareDisplay("Mailrune", platform::ui::WithoutDisplay::Refuse))
        return;
    QApplication app(*argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
    platform::ui::QtPrompter prompter;
    platform::ui::ScopedPrompter installed(prompter);
    DialogProgress progress;
    *result = run(&progress);
}
