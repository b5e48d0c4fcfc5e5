#pragma once
// The rules of the sketch dialog without its window: what is loaded when it
// opens, the edit commands that ask first, and how Save, Rename and Cancel
// name, write and hand back the picture. The dialog only shows this.
//
// Files are named relative to the folder the caller works in (its memo or
// sketch folder) and matched there without regard to case; a name that would
// lead out of that folder is never opened or written.

#include "libraries/inkpane/SketchModel.h"

#include <QString>

namespace platform::ui {
class Prompter;
}

namespace inkpane {

// What ShowSketchDlg is given, and what it hands back.
struct SketchArgs {
    bool noteEnabled = false;
    bool note = false;
    QString noteText;
    bool fileExists = false;
    bool askTitle = false;
    QString fileName;
    QString title;
};

inline constexpr int kMaxTitleLength = 14;

// What the dialog says of a picture file it cannot open.
inline const QString kLoadError = QStringLiteral("ERROR: Load error.");
// Asked by a caller that has the dialog draw on a copy, of the picture file
// the copy would be made of, before the dialog starts a new picture.
inline const QString kNewPictureQuestion = QStringLiteral("Draw a new picture to replace it?");

// Why the dialog cannot open the picture file at `path` ("not a picture");
// empty when it can.
QString pictureLoadDefect(const QString& path);

class SketchDlgController {
public:
    enum class Outcome { Stay, Saved, Cancelled };

    SketchDlgController(const SketchArgs& args, const QString& folder,
                        platform::ui::Prompter& prompter);

    // Loads the picture (a blank one for a new sketch, or after telling the
    // user the file could not be loaded).
    void open();

    SketchModel& model() { return m_model; }
    const SketchModel& model() const { return m_model; }
    bool offersRename() const { return m_args.askTitle; }

    void chooseTool(Tool tool) { m_model.setTool(tool); }
    void clear(); // asks first
    void undo();  // asks first
    void deleteSelection() { m_model.deleteSelection(); }

    // Save: asks for the title when titles are asked for, names a new picture
    // "Bitmap<n>.bmp" and writes it whole. A failed write says so and keeps
    // the dialog open with the drawing; nothing is handed back as saved that
    // was not written. A file that could not be loaded is only overwritten
    // when the user agrees.
    Outcome save();
    // The same under the title question that Rename always asks.
    Outcome rename();
    Outcome cancel();

    // Puts the result into the caller's values as the dialog closed and gives
    // ShowSketchDlg's result: 1 saved, 0 otherwise.
    int finish(SketchArgs& caller) const;

    // "Bitmap1.bmp", or the first "Bitmap<n>.bmp" after it that names nothing
    // in `folder` in any spelling.
    static QString nextBitmapName(const QString& folder);

private:
    Outcome write(bool renaming);

    SketchArgs m_args;
    QString m_folder;
    platform::ui::Prompter& m_prompter;
    SketchModel m_model;
    bool m_loadFailed = false;
    bool m_saved = false;
};

} // namespace inkpane
