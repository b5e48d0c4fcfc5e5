#pragma once
// The note a move of a record between Current.mdb and Archive.mdb leaves in
// the user's folder while it makes its two commits: which record went into
// which database, and the stamps of its rows before and after (RecordStamp).
// Two database files cannot commit as one; a move cut short between them
// (the program killed, the machine down) leaves the record in both. The note
// tells the next start which copy is the move's: the move is then finished,
// or undone when the record was changed where it came from meanwhile (a
// synchronisation), so that nothing anyone changed is lost.

#include "viewers/common/StepNote.h"

#include <QString>
#include <optional>

namespace platform::files {
struct WriteFailure;
}

namespace viewer {

class MoveJournal {
public:
    struct Entry {
        qint32 id = 0;
        QString target; // the database the record went to: "Archive.mdb" or "Current.mdb"
        QString before; // the stamp of its rows where it came from, before the move
        QString after;  // the stamp of the rows written in the target
    };

    // The note of the moves of `table`'s records in `userFolder` (absolute).
    MoveJournal(QString userFolder, QString table);

    QString path() const { return m_note.path(); }
    // Written whole before the first commit; false (with where and why) when
    // it could not be, and the move must not go on.
    bool write(const Entry& entry, platform::files::WriteFailure* failure = nullptr) const;
    // The move noted and not known to be over; nullopt when there is none or
    // the note cannot be read (`why` then says why).
    std::optional<Entry> read(QString* why = nullptr) const;
    bool exists() const { return m_note.exists(); }
    void remove() const { m_note.remove(); }
    // A note that cannot be read, kept under a name of its own
    // (StepNote::setAside): where it is now.
    QString setAside() const { return m_note.setAside(); }

    enum class Resolution {
        Done,     // the record is in one database only: nothing to do
        Finish,   // the copy left where it came from goes
        Undo,     // the copy in the target goes: the source was changed since
        KeepBoth, // both were changed since: both stay
    };
    // What becomes of a cut move, from the stamps of the record's rows now in
    // the database it came from and in the target (empty: no rows there).
    static Resolution resolve(const Entry& entry, const QString& sourceNow,
                              const QString& targetNow);

private:
    StepNote m_note;
};

} // namespace viewer
