#pragma once
// The files of a viewer's records, by the program's AttachmentPolicy: where a
// record's file is, the copy that Cut and Copy keep and Paste hands on, and
// removing the files of removed records. A name a record holds is only ever
// taken as a plain file name in the attachment folder: an empty name, a name
// with a folder in it or one that leaves the folder names no file, and
// nothing is copied or removed for it.

#include "viewers/common/RecordProgram.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}
namespace platform::files {
struct WriteFailure;
}

namespace viewer {

// A file ready in the attachment folder (a drawing, a recording, the copy
// file of Paste) that is to become a record's own file, named after its id,
// as one unit with the row that names it.
struct RecordFile {
    QString path;            // absolute
    bool keepSource = false; // copied, the source staying (Paste's copy file); else moved
    // A file a failed save kept for the user (Attachments::keep) that this
    // content was drawn from: once the row and this file are stored, it has
    // served and goes to the trash.
    QString supersedes{};
    // A moved source whose dialog has closed: when the change fails, it is
    // kept for the user (Attachments::keep) instead of going with the edit.
    bool keptOnFailure = false;
};

// An edit's working copy of a record's file.
struct WorkingCopy {
    QString name; // in the attachment folder
    // The kept file (absolute) it was copied from, instead of the record's
    // own; empty when from the record's.
    QString fromKept{};
    // No copy: the edit's dialog cannot open the record's file, and the user
    // chose to leave that file as it is rather than start a new one in its
    // place. The edit does not go on.
    bool declined = false;
};

// A file as it is on disk at one moment: the same file (not one made anew
// under its name) with the same content, when two stamps are equal.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file the clean-up found (Attachments::leftovers), as it was then.
struct Leftover {
    QString name; // in the attachment folder
    // Named after a record id, and no row named it.
    bool recordFile = false;
    FileStamp stamp;
};

class Attachments {
public:
    // `userFolder` is the user's folder (absolute, ending in '/'), empty when
    // none is known.
    Attachments(const AttachmentPolicy& policy, QString recordTable, QString userFolder);

    bool active() const { return m_policy.active(); }
    const AttachmentPolicy& policy() const { return m_policy; }
    // The attachment folder (absolute), with the spelling found on disk;
    // empty when it leads out of the user's folder through a link, or its
    // links lead round in a loop.
    QString folder() const;
    // Why the attachment folder found at `located` is none of the user's,
    // as "<folder>: <the files layer's refusal of the link>" (it leads out
    // of the user's folder through a link, or its links lead round in a
    // loop and so nowhere); empty when it is.
    QString leadsAway(const QString& located) const;
    // The same of the attachment folder as it is now.
    QString leadsAway() const;
    // The file of a name a record holds; nullopt when the name is empty or
    // is not a plain name in the folder.
    std::optional<QString> pathOf(const QString& name) const;
    // The name the record of `id` holds in `db` (through its voice row with
    // voice rows); empty when it names none.
    QString nameOf(platform::db::Database& db, qint32 id) const;

    // Whether a record of `db` (RecordID >= 0; with voice rows, a voice row)
    // names the file `name`, without regard to case.
    bool namedIn(platform::db::Database& db, const QString& name) const;

    // Voice rows: the id of the record's voice row in `db`, 0 for none (or
    // without voice rows).
    qint32 linkOf(platform::db::Database& db, qint32 id) const;
    // Voice rows: writes the voice row `link` of `from` into `to` (ModifyDate
    // now), in place of a row of that id `to` holds already (a voice shared
    // by records moved one by one); false when `from` has none.
    bool copyRow(platform::db::Database& from, platform::db::Database& to, qint32 link) const;
    // Voice rows: removes the voice row `link` from `db`.
    void deleteRow(platform::db::Database& db, qint32 link) const;
    // Voice rows: whether a record of `db` other than `id` names the voice
    // row `link` (records may share one).
    bool linkShared(platform::db::Database& db, qint32 link, qint32 id) const;
    // The names the records of `db` hold (RecordID >= 0), read at once.
    QStringList namesOfAll(platform::db::Database& db) const;
    // Voice rows: removes the voice rows the records of `db` name, in one
    // statement.
    void deleteAllRows(platform::db::Database& db) const;

    // Cut and Copy: the record's file becomes the copy file. False (and the
    // copy then counts as none) when the record names no file, a name that
    // is no file of the folder, or a file that is missing; the copy file is
    // then removed.
    bool keepCopy(const QString& name) const;
    // Paste: the copy file becomes the file `name` of the new record. False
    // when there is no copy file or the name is no plain name.
    bool giveCopy(const QString& name) const;

    // An edit dialog draws on a copy of the record's file ("~" before its
    // name, beside it), so the record's own file changes only when its OK
    // stores it. With `kept` (a file a failed save kept for the record,
    // absolute) the copy is of that one. Nullopt when the file is not there
    // or the copy cannot be made.
    std::optional<WorkingCopy> workingCopy(const QString& name,
                                           const std::optional<QString>& kept = {}) const;

    // A drawing or recording that a failed save could not make the record's
    // file stays the user's under a name of its own beside it, which no
    // edit writes over and no start clears: "<name>-kept<extension>"
    // ("0000000c-kept.skt").
    static QString keptName(const QString& name);
    // The kept file of the record file `name` (absolute); nullopt when
    // there is none.
    std::optional<QString> keptFile(const QString& name) const;
    // Keeps the moved source of `file`, which could not become the file
    // `name`, under keptName(name): a rename, which a full disk does not
    // refuse. A kept file there before goes to the trash first; where the
    // trash cannot take it (the same full disk), it steps aside under a
    // name of its own (asideName of the kept name), which `before` then
    // gives (absolute). Where the new one stays (absolute); its old path
    // when the rename failed.
    QString keep(const RecordFile& file, const QString& name, QString* before = nullptr) const;
    // The kept file `file` was drawn from, once the record holds its
    // content: to the trash.
    void releaseKept(const RecordFile& file) const;
    // A name no file has yet beside the record file `name`, for the
    // record's former file while a new one takes its place: the user's,
    // which no start clears ("0000000c-replaced.skt", numbered where taken).
    // Nullopt when the name names no file of the folder.
    std::optional<QString> asideName(const QString& name) const;
    // The file of an aside name, as spelled (pathOf otherwise). The name is
    // this program's own making, spelled after the record file's name: it
    // is looked for and made only so (platform::files::takenAsSpelled and
    // moveToOwnName), never looked up without regard to case, which lists
    // the folder, a file for each record, for a name no file has.
    std::optional<QString> asidePath(const QString& aside) const;
    // Whether `aside` is a name asideName gives for `name`.
    static bool isAsideName(const QString& aside, const QString& name);

    // What a kill of the program left in the folder (clearLeftovers), in
    // one pass over it: working copies (of a file named after a record id
    // or in `named`), the files its dialogs make before a record takes them,
    // and files named after a record id that are not in
    // `named` (the names the rows hold, lower case) and were last written
    // before `writtenBefore` (one written just now may be a
    // synchronisation's, whose row comes next). Never a kept file, the copy
    // file or anything else the user may have put there.
    std::vector<Leftover> leftovers(const QSet<QString>& named,
                                    const QDateTime& writtenBefore) const;
    // Whether the leftover is still the file that was found: a command may
    // have made its name anew, or written it, since.
    bool stillAsFound(const Leftover& found) const;

    // Makes a copy of `file` the file `name` of a record, whole (a
    // temporary file and a rename). Without `replace` a file of that name
    // must not be there yet; with it, the file there is replaced, or kept as
    // it was on any failure. False when the file could not be placed:
    // `failure` then says where and why. The source stays until settle().
    bool place(const RecordFile& file, const QString& name, bool replace,
               platform::files::WriteFailure* failure = nullptr) const;
    // The row naming the placed file is stored: a moved source goes.
    void settle(const RecordFile& file, const QString& name) const;
    // A file placed for a row that was then not stored goes again; the
    // source is still there.
    void unplace(const QString& name) const;

    // At most this many bytes of a record's file are read to show it; a
    // larger file is no picture or sample the handheld made.
    static constexpr qint64 kMaxShownBytes = 4 * 1024 * 1024;
    // A record's file as a pane reads it.
    struct Shown {
        QString path; // the file read; empty when the name names none
        std::optional<QByteArray> content;
        // Why there is no content ("no such file"); empty without content
        // when the record names no file.
        QString problem;
    };
    // The content of the file `name` for a pane; none when the name is
    // empty, the file is not there or cannot be read, or it is larger than
    // kMaxShownBytes.
    Shown readShown(const QString& name) const;

    enum class Removal { Removed, Kept, Missing, Failed, NoFile };
    // Delete and Empty Archive: the file goes as the policy says.
    Removal remove(const QString& name) const;

private:
    enum class Spelling { Found, AsSpelled };
    std::optional<QString> fileOf(const QString& name, Spelling spelling) const;

    AttachmentPolicy m_policy;
    QString m_recordTable;
    QString m_userFolder;
};

} // namespace viewer
