/*
 * Wraps the two dialogs for callers that pass plain ints and string pointers. Each export checks
 * its pointers and the application, builds a controller from the values, runs the dialog over it
 * modally, and lets the controller's finish decide what goes back through the pointers.
 */
#include "libraries/inkpane/Inkpane.h"

#include "libraries/inkpane/NoteDlg.h"
#include "libraries/inkpane/QtPictureClipboard.h"
#include "libraries/inkpane/SketchDlg.h"
#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QDir>

using namespace inkpane;

extern "C" int ShowSketchDlg(int bNoteEnabled, int* pbNote, QString* pNote, int* pbFileExists,
                             int bAskTitle, QString* pFileName, QString* pTitle) {
    // Widgets need a real QApplication, not just a QCoreApplication; without one the call returns
    // 0 and leaves the caller's values untouched.
    if (!pbNote || !pNote || !pbFileExists || !pFileName || !pTitle ||
        !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    SketchArgs args;
    args.noteEnabled = bNoteEnabled != 0;
    args.note = *pbNote != 0;
    args.noteText = *pNote;
    // This flag and askTitle count only when exactly 1, so a 2 means no file, whereas the two note
    // flags take anything but 0 as set.
    args.fileExists = *pbFileExists == 1;
    args.askTitle = bAskTitle == 1;
    args.fileName = *pFileName;
    args.title = *pTitle;

    platform::ui::Prompter& prompter = platform::ui::prompter();
    QtPictureClipboard clipboard;
    SketchDlgController controller(args, QDir::currentPath(), prompter);
    controller.open();
    SketchDlg dialog(controller, clipboard, prompter, QApplication::activeWindow());
    dialog.exec();

    const int result = controller.finish(args);
    *pbNote = args.note ? 1 : 0;
    *pNote = args.noteText;
    *pbFileExists = args.fileExists ? 1 : 0;
    *pFileName = args.fileName;
    *pTitle = args.title;
    return result;
}

extern "C" int ShowNoteDlg(int* pbNote, QString* pText) {
    if (!pbNote || !pText || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    NoteDlgController controller(*pbNote == 1, *pText, platform::ui::prompter());
    NoteDlg dialog(controller, QApplication::activeWindow());
    dialog.exec();
    bool note = false;
    const int result = controller.finish(note, *pText);
    *pbNote = note ? 1 : 0;
    return result;
}
