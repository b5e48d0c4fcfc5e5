#include "viewers/common/ui/CategoryBand.h"

#include "platform/db/DbError.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/MainFrame.h"

#include <QComboBox>

namespace viewer {

CategoryBand::CategoryBand(MainFrame& frame, RecordDoc& doc, const QString& label)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_box(new QComboBox) {
    m_box->setFixedWidth(200);
    m_box->setMaxVisibleItems(20);
    frame.addComboBand(label, m_box);
    // The list was filled for CurrCat before the box was there.
    const qint32 stored = doc.currCat();
    if (fill(stored) != stored)
        frame.list().refill(0);
    connect(m_box, &QComboBox::activated, this, &CategoryBand::choose);
    connect(&frame, &MainFrame::reloading, this, [this] { fill(m_doc.currCat()); });
}

qint32 CategoryBand::fill(qint32 number) {
    m_filling = true;
    bool read = true;
    try {
        m_entries = readCategoryEntries(m_doc);
    } catch (const platform::db::DbError&) {
        m_entries = categoryBoxEntries(m_doc);
        read = false;
    }
    // Only categories read whole tell that one has gone.
    const qint32 shown = read ? categoryOnShow(m_doc.descriptor(), m_entries, number) : number;
    m_box->clear();
    for (const CategoryEntry& entry : m_entries)
        m_box->addItem(entry.name, entry.number);
    m_box->setCurrentIndex(categoryEntryIndex(m_entries, shown));
    m_doc.setCurrCat(shown);
    m_filling = false;
    return shown;
}

void CategoryBand::fillAt(int position) {
    fill(m_doc.currCat());
    // The categories stand after "All", an editor's entry that comes first
    // and the program's own unfiled entry.
    int first = firstCategoryEntry(m_doc.descriptor());
    if (first < static_cast<int>(m_entries.size()) &&
        m_entries[static_cast<std::size_t>(first)].kind == CategoryEntry::Kind::Unfiled)
        ++first;
    const int index = position + first;
    if (position < 0 || index >= static_cast<int>(m_entries.size()) ||
        m_entries[static_cast<std::size_t>(index)].kind != CategoryEntry::Kind::Category) {
        m_box->setCurrentIndex(-1);
        return;
    }
    m_filling = true;
    m_box->setCurrentIndex(index);
    m_doc.setCurrCat(m_entries[static_cast<std::size_t>(index)].number);
    m_filling = false;
}

void CategoryBand::choose(int index) {
    if (m_filling || index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    const CategoryEntry& entry = m_entries[static_cast<std::size_t>(index)];
    if (entry.kind == CategoryEntry::Kind::Edit) {
        // The box shows the current category again until the editor says otherwise.
        m_box->setCurrentIndex(categoryEntryIndex(m_entries, m_doc.currCat()));
        emit editRequested();
        return;
    }
    m_doc.setCurrCat(entry.number);
    m_frame.list().refill(0);
}

} // namespace viewer
