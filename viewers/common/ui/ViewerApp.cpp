/*
 * Starts a viewer and runs its event loop until it ends. The order counts: the display is checked
 * before QApplication is built, the prompter exists before the document that is given it, and the
 * document must open before the frame is made over it. A refused display or a document that does
 * not open ends the program with 1.
 */
#include "viewers/common/ui/ViewerApp.h"

#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/Unattended.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/LeftoverClearing.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QThreadPool>

namespace viewer {

void preparePainting() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

int runViewer(int argc, char** argv, RecordProgram& program,
              const std::function<void(MainFrame&, RecordDoc&)>& addOwnControls) {
    if (!platform::ui::prepareDisplay(program.descriptor().word.toLocal8Bit().constData(),
                                      platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(program.descriptor().word);
    preparePainting();
    platform::ui::QtPrompter prompter;
    platform::ui::ScopedPrompter installed(prompter);

    namespace settings = platform::settings;
    // A missing value reaches open() as an empty user name, with the fault of the read handed over
    // beside it.
    const settings::ValueRead lastUser = settings::readValueChecked(
        settings::Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser"));
    RecordDoc doc(program, prompter);
    // The program folder is the settings' AppPath, as for Pivane; the launch
    // bar also starts the viewers in it, so the current folder stands in.
    const QString programFolder = settings::programFolder();
    // Named so that it lasts until runViewer returns; a temporary would be gone before the
    // document opens.
    const platform::files::ScopedProgramFolder confined(programFolder);
    if (!doc.open(programFolder, lastUser.value.value_or(QString()), lastUser.fault))
        return 1;
    MainFrame frame(doc);
    if (addOwnControls)
        addOwnControls(frame, doc);
    new LeftoverClearing(frame, doc);
    frame.showMaximized();
    return QApplication::exec();
}

} // namespace viewer
