#pragma once
// The memo edit dialog's rules, without a window: the memo's text, category
// and picture; drawing the picture in the sketch dialog on a working copy in
// the picture folder, so the memo's own picture changes only on OK; Delete
// Sketch; OK storing the memo and its picture (named after its id) as one
// unit, and Cancel leaving memo and picture as they were.

#include "viewers/common/Attachments.h"
#include "viewers/common/CategoryList.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class MemoProgram;

namespace viewer {
class RecordDoc;
}

// The sketch dialog as the edit dialog calls it: the picture folder is the
// current directory; `name` is the file to open when `exists`, and is set to
// the file saved. True when the picture was saved.
using SketchDrawer = std::function<bool(QString& name, bool exists)>;

class MemoEdit {
public:
    // The most characters a memo's text takes.
    static constexpr int kMaxText = 32768;
    static inline const QString kNewText = QStringLiteral("Enter the content of the Memo here.");
    static inline const QString kDeleteSketchQuestion =
        QStringLiteral("Delete sketch attached in the memo?");

    // `id` 0: a new memo; otherwise the stored memo of that id.
    MemoEdit(viewer::RecordDoc& doc, MemoProgram& program, qint32 id);
    ~MemoEdit();
    MemoEdit(const MemoEdit&) = delete;
    MemoEdit& operator=(const MemoEdit&) = delete;

    bool isNew() const { return m_id == 0; }
    qint32 id() const { return m_id; }
    // The text the box starts with.
    QString text() const { return m_text; }
    // The categories of the box, in the category box's order, and the one
    // selected at first (-1: none, a memo of a category no longer listed).
    const std::vector<viewer::CategoryEntry>& categories() const { return m_categories; }
    int categoryIndex() const { return m_categoryIndex; }
    // Whether the memo has (or has been given) a picture: Delete Sketch shows.
    bool hasPicture() const { return !m_picture.isEmpty(); }
    // The picture the memo shows now: its working copy or its own file (a
    // name in the picture folder); empty when none.
    QString pictureName() const { return m_picture; }

    // Edit Sketch: the picture is drawn on a working copy. Not in a picture
    // folder that leads out of the user's folder through a link, or round in
    // a loop of links: the user is told, and the sketch dialog does not open.
    void editSketch(const SketchDrawer& draw);
    // Delete Sketch: asks; a stored memo loses its picture at once (its
    // stored text and category stay). False when nothing was deleted.
    bool deleteSketch();
    // OK with the text and the chosen category (-1: none chosen). A memo
    // another program changed or deleted since the dialog opened is not
    // written blind (viewer::saveEdit): the user overwrites, keeps the text
    // as a new memo (id() is then the new one), or goes back. False when
    // nothing was stored: the user has been told why or went back, the
    // pictures are as they were, and the dialog stays open.
    bool accept(const QString& text, qint32 category);
    // Cancel: the working picture goes; memo and picture stay as they were.
    void cancel();

private:
    QString folderPath(const QString& name) const;
    void dropWorkingPicture();
    // The copy the sketch dialog draws on: of the memo's picture or of the
    // drawing a failed save kept for it; none without either.
    std::optional<viewer::WorkingCopy> workingCopy();
    // After a failed OK: where the save kept the drawing at `drawn`, the
    // edit goes on with it.
    void followKeptDrawing(const QString& drawn);

    viewer::RecordDoc& m_doc;
    MemoProgram& m_program;
    qint32 m_id;
    QString m_text;
    std::vector<viewer::CategoryEntry> m_categories;
    int m_categoryIndex = -1;
    QString m_stored;   // the memo's own picture file as stored; empty: none
    QString m_picture;  // what the memo shows now
    QString m_working;  // a file the sketch dialog drew in, to go when the dialog ends
    QString m_fromKept; // the kept drawing (absolute) the working one was copied from
    // m_working is the drawing a failed save kept: the user's, which the
    // dialog's end leaves.
    bool m_workingKept = false;
    // The name of the stored memo's picture, or of the one it gets; none
    // for a new memo or once its sketch is deleted.
    std::optional<QString> m_ownName;
};
