#pragma once
// The memo edit dialog: the memo's category and text, Edit Sketch and Delete
// Sketch for its picture, OK and Cancel; the edit toolbar acts on the text.
// The rules are MemoEdit's; the picture is drawn in Inkpane's sketch dialog.

#include "viewers/memo/MemoEdit.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class EditMemoDlg : public QDialog {
    Q_OBJECT
public:
    // `id` 0: a new memo. `draw` is the sketch dialog (tests give their own).
    EditMemoDlg(viewer::RecordDoc& doc, MemoProgram& program, qint32 id, SketchDrawer draw,
                QWidget* parent = nullptr);

    MemoEdit& edit() { return m_edit; }
    QComboBox* categoryBox() const { return m_category; }
    QPlainTextEdit* textBox() const { return m_text; }
    QPushButton* deleteSketchButton() const { return m_deleteSketch; }
    QPushButton* editSketchButton() const { return m_editSketch; }

    void accept() override;
    void reject() override;

    // Inkpane's sketch dialog, as the memo program calls it.
    static bool drawWithInkpane(QString& name, bool exists);

private:
    void limitText();

    MemoEdit m_edit;
    SketchDrawer m_draw;
    QComboBox* m_category;
    QPlainTextEdit* m_text;
    QPushButton* m_editSketch;
    QPushButton* m_deleteSketch;
};
