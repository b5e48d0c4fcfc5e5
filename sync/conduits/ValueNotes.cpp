/*
 * Keeps live collectors as a chain linked through m_outer, so that a note reaches the innermost
 * one. Each destructor puts its predecessor back, so collectors must end in reverse order of
 * creation, as local variables do.
 */
#include "ValueNotes.h"

#include "sync/host/SessionHost.h"
#include "sync/records/RecordRows.h"

namespace {

ValueNotes*& innermost() {
    static ValueNotes* current = nullptr;
    return current;
}

} // namespace

ValueNotes::ValueNotes() : m_outer(innermost()) {
    innermost() = this;
}

ValueNotes::~ValueNotes() {
    innermost() = m_outer;
}

bool ValueNotes::collecting() {
    return innermost() != nullptr;
}

void ValueNotes::log(const QString& table, quint32 id) const {
    for (const QString& note : m_notes) {
        const QString line = QStringLiteral("%1 record %2: %3").arg(table, idText(id), note);
        LogSessionLine(line);
    }
}

void NoteImpossibleValue(const QString& note) {
    if (ValueNotes* notes = innermost())
        notes->m_notes.append(note);
}
