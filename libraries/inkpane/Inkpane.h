#pragma once
// Inkpane's two exports, the modal sketch and note dialogs that the Memo and
// Sketch programs call. Texts are passed by address and copied back when the
// dialog closes with Save. Both need a QApplication, and open over the
// window that calls them (the application's active window), as the voice
// dialog does. The sketch dialog works in the current directory: the caller
// makes its picture folder current and passes names relative to it.

#include <QString>
#include <QtGlobal>

#if defined(INKPANE_LIBRARY)
#define INKPANE_EXPORT Q_DECL_EXPORT
#else
#define INKPANE_EXPORT Q_DECL_IMPORT
#endif

extern "C" {

// Draws a sketch. *pbFileExists 1 opens *pFileName, 0 starts a blank picture;
// bAskTitle 1 asks for the title on saving and offers Rename; bNoteEnabled 0
// clears the note. Saved: returns 1 with *pbFileExists 1, the note flag and
// note, the file name (a new picture is "Bitmap<n>.bmp") and the title.
// Otherwise returns 0 with *pbFileExists 0, no note and *pFileName and
// *pTitle as they were.
INKPANE_EXPORT int ShowSketchDlg(int bNoteEnabled, int* pbNote, QString* pNote, int* pbFileExists,
                                 int bAskTitle, QString* pFileName, QString* pTitle);

// Edits a note: 1 saved (*pbNote 1, *pText the note), 2 detached, 0
// cancelled (both: *pbNote 0, *pText empty).
INKPANE_EXPORT int ShowNoteDlg(int* pbNote, QString* pText);
}
