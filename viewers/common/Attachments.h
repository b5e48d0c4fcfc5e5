#pragma once
// The files of a viewer's records, by the program's AttachmentPolicy: where a
// record's file is, the copy that Cut and Copy keep and Paste hands on, and
// removing the files of removed records. A name a record holds is only ever
// taken as a plain file name in the attachment folder: an empty name, a name
// with a folder in it or one that leaves the folder names no file, and
// nothing is copied or removed for it.

#include "viewers/common/RecordProgram.h"

#include <QString>
#include <optional>

namespace platform::db {
class Database;
}

namespace viewer {

class Attachments {
public:
    // `userFolder` is the user's folder (absolute, ending in '/'), empty when
    // none is known.
    Attachments(const AttachmentPolicy& policy, QString recordTable, QString userFolder);

    bool active() const { return m_policy.active(); }
    const AttachmentPolicy& policy() const { return m_policy; }
    // The attachment folder (absolute), with the spelling found on disk.
    QString folder() const;
    // The file of a name a record holds; nullopt when the name is empty or
    // is not a plain name in the folder.
    std::optional<QString> pathOf(const QString& name) const;
    // The name the record of `id` holds in `db` (through its voice row with
    // voice rows); empty when it names none.
    QString nameOf(platform::db::Database& db, qint32 id) const;

    // Voice rows: the id of the record's voice row in `db`, 0 for none (or
    // without voice rows).
    qint32 linkOf(platform::db::Database& db, qint32 id) const;
    // Voice rows: writes the voice row `link` of `from` into `to` (ModifyDate
    // now); false when `from` has none.
    bool copyRow(platform::db::Database& from, platform::db::Database& to, qint32 link) const;
    // Voice rows: removes the voice row `link` from `db`.
    void deleteRow(platform::db::Database& db, qint32 link) const;

    // Cut and Copy: the record's file becomes the copy file. False (and the
    // copy then counts as none) when the record names no file, a name that
    // is no file of the folder, or a file that is missing; the copy file is
    // then removed.
    bool keepCopy(const QString& name) const;
    // Paste: the copy file becomes the file `name` of the new record. False
    // when there is no copy file or the name is no plain name.
    bool giveCopy(const QString& name) const;

    enum class Removal { Removed, Kept, Missing, Failed, NoFile };
    // Delete and Empty Archive: the file goes as the policy says.
    Removal remove(const QString& name) const;

private:
    AttachmentPolicy m_policy;
    QString m_recordTable;
    QString m_userFolder;
};

} // namespace viewer
