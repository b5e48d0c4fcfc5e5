#include "libraries/soundpane/Soundpane.h"

#include "libraries/soundpane/QtMediaDevice.h"
#include "libraries/soundpane/SampleCodec.h"
#include "libraries/soundpane/VoiceEngine.h"
#include "libraries/soundpane/VoiceEngineDlg.h"
#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QDir>

namespace soundpane {

int runSoundpane(const SoundpaneRequest& request, const QString& folder, MediaDevice& media,
                 SampleCodec& codec, platform::ui::Prompter& prompter, QString* sampleFile,
                 QString* title, QWidget* parent) {
    VoiceEngine engine(request, folder, media, codec, prompter);
    if (!engine.start())
        return engine.result();
    VoiceEngineDlg dialog(engine, parent);
    dialog.exec();
    // The title prompt and the dialog close one right after the other: a
    // window manager that falls back on the dialog as the prompt goes finds
    // it gone too and leaves the keyboard with no window. The window that
    // called asks for it back, after both.
    if (parent && parent->isVisible())
        parent->activateWindow();
    if (engine.outcome() == Outcome::Saved || engine.outcome() == Outcome::SaveFailed) {
        if (sampleFile)
            *sampleFile = engine.sampleFile();
        if (title)
            *title = engine.title();
    }
    return engine.result();
}

int ShowSoundpane(int nMode, QString strAppDir, QString* pAlpFile, QString* pTitle, int bAskTitle) {
    return ShowSoundpaneFor(nMode, std::move(strAppDir), pAlpFile, pTitle, bAskTitle, QString());
}

int ShowSoundpaneFor(int nMode, QString strAppDir, QString* pAlpFile, QString* pTitle,
                     int bAskTitle, QString shownFile) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !pAlpFile || !pTitle)
        return 0;
    SoundpaneRequest request;
    request.mode = nMode;
    request.programFolder = std::move(strAppDir);
    request.sampleFile = *pAlpFile;
    request.shownFile = std::move(shownFile);
    request.title = *pTitle;
    request.askTitle = bAskTitle != 0;
    QtMediaDevice media;
    VoxSampleCodec codec;
    return runSoundpane(request, QDir::currentPath(), media, codec, platform::ui::prompter(),
                        pAlpFile, pTitle, QApplication::activeWindow());
}

QString recordingUnavailable() {
    return QtMediaDevice().canRecord() ? QString() : kNoSoundInputText;
}

} // namespace soundpane

extern "C" int ShowSoundpane(int nMode, QString strAppDir, QString* pAlpFile, QString* pTitle,
                             int bAskTitle) {
    return soundpane::ShowSoundpane(nMode, std::move(strAppDir), pAlpFile, pTitle, bAskTitle);
}
