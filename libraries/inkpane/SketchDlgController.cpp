/*
 * Moves a picture between a folder and the model, and keeps its own copy of the caller's arguments
 * meanwhile. open() fills the model, the edit commands change it, and save() and rename() both run
 * through write(), which differs only in the title question and the error text. The caller's
 * values stay untouched until finish() copies the result out, so finish() belongs after the last
 * save() or cancel().
 */
#include "libraries/inkpane/SketchDlgController.h"

#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "sync/records/picture/PictureFiles.h"

namespace inkpane {

namespace files = platform::files;
namespace ui = platform::ui;

namespace {

// The texts of the library's string table.
const QString kError = QStringLiteral("Error");
// Why a name the caller gave names no file here.
const QString kNotInFolder = QStringLiteral("not a file of the picture folder");

// Gives nothing when the question is cancelled; an empty text confirmed with OK is still a title.
std::optional<QString> askTitle(ui::Prompter& prompter, const QString& current) {
    ui::PromptRequest request;
    request.id = QStringLiteral("dialog-4039");
    request.kind = ui::PromptKind::TextEntry;
    request.caption = QStringLiteral("Edit Title");
    request.text = QStringLiteral("Enter title of the sketch.");
    request.initialText = current;
    // The field takes 14 characters as typed; a longer title given is cut on OK.
    request.maxLength = kMaxTitleLength;
    request.buttons = ui::standardButtons(ui::ButtonSet::OkCancel);
    request.defaultButton = ui::Button::Ok;
    request.escapeButton = ui::Button::Cancel;
    const ui::PromptAnswer answer = prompter.ask(request);
    if (answer.button != ui::Button::Ok)
        return std::nullopt;
    // The field has always taken 14 characters.
    return answer.text.left(kMaxTitleLength);
}

bool yes(ui::Prompter& prompter, const QString& caption, const QString& text) {
    return ui::messageBox(prompter, caption, text, ui::ButtonSet::YesNo, ui::Icon::Question) ==
           ui::Button::Yes;
}

} // namespace

// Runs the same load as open() and throws the picture away, so both agree on what can be opened.
QString pictureLoadDefect(const QString& path) {
    QString why;
    return picture::LoadPictureFile(path, &why) ? QString() : why;
}

SketchDlgController::SketchDlgController(const SketchArgs& args, const QString& folder,
                                         ui::Prompter& prompter)
    : m_args(args), m_folder(folder), m_prompter(prompter) {
    // Without notes the flag and text are emptied here, so finish() cannot hand back a note the
    // caller did not enable.
    if (!m_args.noteEnabled) {
        m_args.note = false;
        m_args.noteText.clear();
    }
    m_model.setTool(Tool::Pen);
}

void SketchDlgController::open() {
    if (!m_args.fileExists) {
        m_model.setPicture(picture::Picture::blankSketch());
        return;
    }
    const std::optional<QString> path = files::locate(m_folder, m_args.fileName);
    std::optional<picture::Picture> loaded;
    // Preset for the case where locate() finds no path and no load is tried; otherwise the loader
    // gives the reason.
    QString why = kNotInFolder;
    if (path)
        loaded = picture::LoadPictureFile(*path, &why);
    if (loaded) {
        m_model.setPicture(std::move(*loaded));
        return;
    }
    // Remembered for write(): fileExists is still true, so Save would aim at this same file
    // although the canvas now shows a blank picture.
    m_loadFailed = true;
    ui::messageBox(m_prompter, kError,
                   ui::fileFailureText(kLoadError,
                                       path.value_or(m_folder + QLatin1Char('/') + m_args.fileName),
                                       why),
                   ui::ButtonSet::Ok, ui::Icon::Warning);
    m_model.setPicture(picture::Picture::blankSketch());
}

void SketchDlgController::clear() {
    if (yes(m_prompter, QStringLiteral("Clear"), QStringLiteral("Clear screen?")))
        m_model.clear();
}

void SketchDlgController::undo() {
    if (yes(m_prompter, QStringLiteral("Undo"), QStringLiteral("Undo?")))
        m_model.undo();
}

SketchDlgController::Outcome SketchDlgController::save() {
    return write(false);
}

SketchDlgController::Outcome SketchDlgController::rename() {
    return write(true);
}

// The order matters: questions come first, then the floating pixels are put down, then the file is
// written, and m_args takes the new name only after the write succeeded. Each early return is
// Stay, so the dialog goes on with the drawing.
SketchDlgController::Outcome SketchDlgController::write(bool renaming) {
    QString title;
    if (m_args.askTitle || renaming) {
        const std::optional<QString> entered = askTitle(m_prompter, m_args.title);
        if (!entered)
            return Outcome::Stay;
        title = *entered;
    }

    // A new picture gets its name only now, so a retry after a failed write looks for a free name
    // again.
    const QString name = m_args.fileExists ? m_args.fileName : nextBitmapName(m_folder);
    const std::optional<QString> path = files::locate(m_folder, name);
    // The file that would not load may be a picture this dialog cannot read
    // rather than a broken one; it is not replaced unasked.
    if (m_loadFailed && m_args.fileExists && path && files::kindOf(*path) != files::Kind::Missing &&
        !yes(m_prompter, QStringLiteral("Save"),
             QStringLiteral("The picture file could not be loaded. Replace it with this "
                            "picture?"))) {
        // Returns before dropFloating, so a refusal leaves the selection floating as it was.
        return Outcome::Stay;
    }

    // What floats is part of the picture the user sees.
    m_model.dropFloating();
    // Filled in beforehand so that the message can name a path even when locate() gave none and
    // nothing was written.
    files::WriteFailure failure{path.value_or(m_folder + QLatin1Char('/') + name), 0};
    if (!path || !picture::SavePictureFile(*path, m_model.picture(), &failure)) {
        // Keeps the typed title, so the next title question starts with it and the user need not
        // type it again.
        if (renaming)
            m_args.title = title;
        ui::messageBox(m_prompter, kError,
                       ui::fileFailureText(renaming ? QStringLiteral("Save error")
                                                    : QStringLiteral("ERROR: Save error."),
                                           failure.path, path ? failure.reason() : kNotInFolder),
                       ui::ButtonSet::Ok, ui::Icon::Warning);
        return Outcome::Stay;
    }
    // The file now holds this picture, so a further save writes to the same name and no longer
    // asks about replacing it.
    m_args.fileExists = true;
    m_args.fileName = name;
    m_args.title = title;
    m_loadFailed = false;
    m_saved = true;
    return Outcome::Saved;
}

SketchDlgController::Outcome SketchDlgController::cancel() {
    m_saved = false;
    return Outcome::Cancelled;
}

// Without a save, fileExists comes back false even if it was true on entry, and the note is
// emptied; the caller's fileName and title are left alone.
int SketchDlgController::finish(SketchArgs& caller) const {
    if (m_saved) {
        caller.fileExists = true;
        caller.note = m_args.note;
        caller.noteText = m_args.noteText;
        caller.fileName = m_args.fileName;
        caller.title = m_args.title;
        return 1;
    }
    caller.fileExists = false;
    caller.note = false;
    caller.noteText.clear();
    return 0;
}

// Takes the lowest free number: with Bitmap1.bmp and Bitmap3.bmp present it gives Bitmap2.bmp. The
// name is only looked up here, and no file is created to reserve it.
QString SketchDlgController::nextBitmapName(const QString& folder) {
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Bitmap%1.bmp").arg(n);
        const std::optional<QString> path = files::locate(folder, name);
        if (path && files::kindOf(*path) == files::Kind::Missing)
            return name;
    }
}

} // namespace inkpane
