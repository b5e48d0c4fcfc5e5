#pragma once
// Soundpane: the voice recording dialog that the to-do and voice memo viewers
// call. The caller makes its attachment folder the current directory first;
// the dialog keeps its working files ("KavriX.wav", "voxset.tmp") there and
// writes the sample file under the name given, relative to it.

#include <QString>
#include <QtGlobal>

#if defined(SOUNDPANE_LIBRARY)
#define SOUNDPANE_EXPORT Q_DECL_EXPORT
#else
#define SOUNDPANE_EXPORT Q_DECL_IMPORT
#endif

class QWidget;

namespace platform::ui {
class Prompter;
}

namespace soundpane {

class MediaDevice;
class SampleCodec;
struct SoundpaneRequest;

// nMode 1 records a new note; any other mode opens the existing sample file
// *pAlpFile. strAppDir is the program folder, which may hold its own
// "KavriX.dat". bAskTitle nonzero asks for the title on "Save && Close".
// Returns 1 when closed with "Save && Close" (*pAlpFile and *pTitle then hold
// the sample file name and the title), 0 when that save failed (the old sample
// is kept) or no dialog can be shown, 2 when the dialog was closed otherwise
// (the arguments are left alone).
int ShowSoundpane(int nMode, QString strAppDir, QString* pAlpFile, QString* pTitle, int bAskTitle);
// The same, on a working copy of the file `shownFile` (absolute): what the
// dialog says of the sample (it cannot be opened, holds no sound, cannot be
// saved) names that file, the one the user knows.
SOUNDPANE_EXPORT int ShowSoundpaneFor(int nMode, QString strAppDir, QString* pAlpFile,
                                      QString* pTitle, int bAskTitle, QString shownFile);

// Why no new recording can be made on this computer (it has no sound
// input), to be told before a caller asks for one; empty when one can.
SOUNDPANE_EXPORT QString recordingUnavailable();

// The same with the sound device, the codec and the prompts given, in
// `folder`: what ShowSoundpane runs with the real ones and the current
// directory.
int runSoundpane(const SoundpaneRequest& request, const QString& folder, MediaDevice& media,
                 SampleCodec& codec, platform::ui::Prompter& prompter, QString* sampleFile,
                 QString* title, QWidget* parent = nullptr);

} // namespace soundpane

// soundpane::ShowSoundpane by its plain name, with C linkage like Inkpane's
// exports, for a caller that looks the entry up in the library by name.
extern "C" SOUNDPANE_EXPORT int ShowSoundpane(int nMode, QString strAppDir, QString* pAlpFile,
                                              QString* pTitle, int bAskTitle);
