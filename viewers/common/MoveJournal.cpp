/*
 * Stores the note of a move as four named values through StepNote and reads it back, taking only a
 * note that is complete. resolve() touches neither file nor database: from the noted stamps and
 * those of the rows now it decides which copy goes. A caller writes the note before the first
 * commit, and after a cut passes what read() gives to resolve().
 */
#include "viewers/common/MoveJournal.h"

#include "platform/files/Files.h"

#include <QDir>

namespace viewer {

MoveJournal::MoveJournal(QString userFolder, QString table)
    : m_note(userFolder.isEmpty() ? QString()
                                  : QDir::cleanPath(userFolder + QLatin1Char('/') + table +
                                                    QStringLiteral(".move"))) {
}

bool MoveJournal::write(const Entry& entry, platform::files::WriteFailure* failure) const {
    return m_note.write({{"id", QString::number(entry.id)},
                         {"target", entry.target},
                         {"before", entry.before},
                         {"after", entry.after}},
                        failure);
}

std::optional<MoveJournal::Entry> MoveJournal::read(QString* why) const {
    const std::optional<StepNote::Values> values = m_note.read(why);
    if (!values)
        return std::nullopt;
    Entry entry;
    bool haveId = false;
    entry.id = values->value("id").toInt(&haveId);
    entry.target = values->value("target");
    entry.before = values->value("before");
    entry.after = values->value("after");
    const bool known =
        entry.target.compare(QLatin1String("Archive.mdb"), Qt::CaseInsensitive) == 0 ||
        entry.target.compare(QLatin1String("Current.mdb"), Qt::CaseInsensitive) == 0;
    // An empty stamp stands for no rows, so a note with one could not tell the copies apart.
    if (!haveId || !known || entry.before.isEmpty() || entry.after.isEmpty()) {
        if (why)
            *why = QStringLiteral("it does not say which record went into which database");
        return std::nullopt;
    }
    return entry;
}

// The tests go in order: with both copies untouched the source's stamp matches first and the move
// is finished; the target's stamp counts only once the source has changed.
MoveJournal::Resolution MoveJournal::resolve(const Entry& entry, const QString& sourceNow,
                                             const QString& targetNow) {
    if (sourceNow.isEmpty() || targetNow.isEmpty())
        return Resolution::Done;
    // The copy the move left where it came from is the record as it was.
    if (sourceNow == entry.before)
        return Resolution::Finish;
    // Changed where it came from, and the target still holds the move's copy.
    if (targetNow == entry.after)
        return Resolution::Undo;
    return Resolution::KeepBoth;
}

} // namespace viewer
