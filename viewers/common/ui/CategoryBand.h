#pragma once
// The category box as a band of the main window: "All", the categories and
// "Edit Category". Choosing a category makes it the bookkeeping row's
// CurrCat and refills the list; "Edit Category" asks the program to open its
// editor. After a synchronisation the box is filled again, keeping the
// category that was chosen.

#include "viewers/common/CategoryList.h"

#include <QObject>

class QComboBox;

namespace viewer {

class MainFrame;
class RecordDoc;

class CategoryBand : public QObject {
    Q_OBJECT
public:
    CategoryBand(MainFrame& frame, RecordDoc& doc, const QString& label);

    QComboBox* box() const { return m_box; }
    // Fills the box and chooses the category `number` (kAllCategoriesNumber:
    // "All"), or the program's fall-back when the box has no entry of it;
    // the one chosen becomes the current one and is returned.
    qint32 fill(qint32 number);
    // Fills the box and chooses the category at `position` among the
    // categories (0: the first; the category editor's list has the same
    // order), which becomes the current one; -1 chooses none and the current
    // category stays.
    void fillAt(int position);
    // What the user chose in the box at `index`.
    void choose(int index);

signals:
    void editRequested();

private:
    MainFrame& m_frame;
    RecordDoc& m_doc;
    QComboBox* m_box;
    std::vector<CategoryEntry> m_entries;
    bool m_filling = false;
};

} // namespace viewer
