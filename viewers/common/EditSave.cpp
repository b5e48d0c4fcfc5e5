/*
 * Stores an edit and lets the user decide when the record was changed or deleted since it was
 * opened. saveEdit tries the change against the stamp taken at opening, and as long as the answer
 * is a conflict it asks and acts on the choice. The result tells the caller whether the edit was
 * written, stored as a new record, sent back to the user or failed.
 */
#include "viewers/common/EditSave.h"

#include "platform/ui/Prompter.h"
#include "viewers/common/RecordDoc.h"

namespace viewer {

namespace ui = platform::ui;

namespace {

enum class Choice { Overwrite, AsNew, Back };

// Escape and the close box go back: the safe answer loses nothing.
Choice ask(RecordDoc& doc, bool vanished, bool newOffered) {
    ui::PromptRequest request;
    request.icon = ui::Icon::Warning;
    request.escapeButton = ui::Button::Cancel;
    request.defaultButton = ui::Button::Cancel;
    if (vanished) {
        request.id = kRecordDeletedPrompt;
        request.caption = texts::kRecordDeletedCaption;
        // With nothing to choose, the prompt only informs: its answer is ignored and the edit goes
        // back.
        if (!newOffered) {
            request.text = texts::kRecordDeletedNoNewText;
            request.buttons = {{ui::Button::Ok, QString()}};
            request.defaultButton = request.escapeButton = ui::Button::Ok;
            doc.prompter().ask(request);
            return Choice::Back;
        }
        // Overwrite is not offered here, since there is no row left to write over.
        request.text = texts::kRecordDeletedText;
        request.buttons = {{ui::Button::No, texts::kSaveAsNewButton},
                           {ui::Button::Cancel, QString()}};
    } else {
        request.id = kRecordChangedPrompt;
        request.caption = texts::kRecordChangedCaption;
        request.text = texts::kRecordChangedText;
        request.buttons.push_back({ui::Button::Yes, texts::kOverwriteButton});
        if (newOffered)
            request.buttons.push_back({ui::Button::No, texts::kSaveAsNewButton});
        request.buttons.push_back({ui::Button::Cancel, QString()});
    }
    switch (doc.prompter().ask(request).button) {
    case ui::Button::Yes:
        return Choice::Overwrite;
    case ui::Button::No:
        // No means "save as new" in both prompts, and counts as going back where that button was
        // not shown.
        return newOffered ? Choice::AsNew : Choice::Back;
    default:
        return Choice::Back;
    }
}

} // namespace

EditSaved saveEdit(RecordDoc& doc, qint32 id, QVariantMap changes,
                   const std::optional<RecordFile>& file, const std::optional<NewRecord>& asNew) {
    // The stamp makes this first attempt report a change made since opening; the call after
    // Overwrite leaves it out, as the user has accepted that change.
    RecordDoc::Update update = doc.changeRecord(id, changes, file, doc.openedStamp(id));
    // Overwriting can find the record deleted in the meantime, and is asked
    // about again.
    while (update == RecordDoc::Update::Changed || update == RecordDoc::Update::Vanished) {
        switch (ask(doc, update == RecordDoc::Update::Vanished, asNew.has_value())) {
        case Choice::Overwrite:
            update = doc.changeRecord(id, changes, file);
            break;
        case Choice::AsNew: {
            // asNew has a value here, because ask returns AsNew only when newOffered is true. An
            // id of 0 from addRecord means nothing was added.
            const qint32 added = doc.addRecord(asNew->record, asNew->file);
            if (added == 0)
                return {EditSaved::Result::Failed, 0};
            return {EditSaved::Result::AsNew, added};
        }
        case Choice::Back:
            return {EditSaved::Result::Back, 0};
        }
    }
    // The loop ends only on an outcome that is not a conflict, so whatever is not Failed counts as
    // written under the original id.
    if (update == RecordDoc::Update::Failed)
        return {EditSaved::Result::Failed, 0};
    return {EditSaved::Result::Written, id};
}

} // namespace viewer
