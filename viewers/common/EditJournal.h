#pragma once
// The note an edit leaves in the user's folder while it replaces a record's
// file: the file is replaced before the row is stored (the former one
// aside, to come back should the row not be), two steps that cannot be one.
// A kill between them would leave the row saying one thing and the file
// another, with the former file under a name of its own and the new content
// only in a working copy that the next start clears. The note tells the
// next start which: where the row was stored the replacement is finished,
// else the former file comes back and the new content is kept for the user
// as a failed save's is (Attachments::keep).

#include "viewers/common/StepNote.h"

#include <QString>
#include <optional>
#include <vector>

namespace platform::files {
struct WriteFailure;
}

namespace viewer {

class EditJournal {
public:
    struct Entry {
        qint32 id = 0;
        QString database; // the record's: "Current.mdb" or "Archive.mdb"
        // Plain names in the attachment folder:
        QString name;   // the record's file
        QString source; // the new content
        bool keepSource = false;
        // Where the record's former file waits while the new one takes its
        // name and the row is stored (a note of an older program: only
        // where it goes to the trash afterwards).
        QString aside{};
        // The former file goes to the trash once the row is stored, rather
        // than away for good.
        bool trashFormer = false;
        // The kept file the content was drawn from, trashed once stored.
        QString supersedes{};
        QString before{}; // the stamp of the record's rows before the edit
        QString after{};  // and of the rows the edit wrote
    };

    // The note of the edit of record `id` of `table` in `userFolder`.
    EditJournal(const QString& userFolder, const QString& table, qint32 id);
    // The notes of `table`'s edits in `userFolder` now, whichever record.
    static std::vector<EditJournal> pending(const QString& userFolder, const QString& table);

    QString path() const { return m_note.path(); }
    bool write(const Entry& entry, platform::files::WriteFailure* failure = nullptr) const;
    // Nullopt when there is none or it cannot be read (`why` says why): a
    // name that is not plain, a database other than the record's two.
    std::optional<Entry> read(QString* why = nullptr) const;
    bool exists() const { return m_note.exists(); }
    void remove() const { m_note.remove(); }
    QString setAside() const { return m_note.setAside(); }

private:
    explicit EditJournal(QString path) : m_note(std::move(path)) {}
    StepNote m_note;
};

} // namespace viewer
