/*
 * Runs the given exchange under a wait cursor with dialog progress, in the caller's QApplication
 * or a temporary one.
 */
#include "mailer/ui/MailruneWindows.h"

#include "mailer/ui/MailProgressDlg.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <memory>

extern "C" __attribute__((visibility("default"))) bool
MailruneWithWindows(int* argc, char** argv, MailRunner run, MailRunResult* result) {
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
        if (!platform::ui::prepareDisplay("Mailrune", platform::ui::WithoutDisplay::Refuse))
            return false;
        own = std::make_unique<QApplication>(*argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A plain QCoreApplication cannot show widgets, and Qt allows no second application object
        // beside it.
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // The inner scope deletes any progress window still open before `own` is destroyed.
        DialogProgress progress;
        *result = run(&progress);
    }
    QApplication::restoreOverrideCursor();
    return true;
}
