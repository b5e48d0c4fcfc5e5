#include "mailer/ui/MailruneWindows.h"

#include "mailer/ui/MailProgressDlg.h"
#include "platform/ui/QtPrompter.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) void
MailruneWithWindows(int* argc, char** argv, MailRunner run, MailRunResult* result) {
    QApplication app(*argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
    platform::ui::QtPrompter prompter;
    platform::ui::ScopedPrompter installed(prompter);
    DialogProgress progress;
    *result = run(&progress);
}
