// The archive pass of the conduit pattern: the records the handheld marked
// for archiving move into Archive.mdb.

#include "CategoriesMadeSince.h"
#include "ConduitRun.h"
#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>

using platform::db::Database;

namespace conduit_detail {

bool archivesEntry(const ConduitDesc& desc, quint32 id) {
    return id < kCategoryRecordBase || (!desc.archiveRecordsOnly && isCategoryId(id));
}

std::optional<std::vector<PdaRecordHeader>> listArchived(const ConduitDesc& desc, quint32 handle,
                                                         bool* overCap) {
    *overCap = false;
    int count = 0;
    std::vector<PdaRecordHeader> archived;
    // Without the listing nothing is known of the handheld's categories
    // either: an empty list would look like a handheld that has none.
    if (PdaCmdListArchived(handle, &count, &archived) != kPdaCmdDone)
        return std::nullopt;
    if (count > desc.archiveCap || static_cast<int>(archived.size()) > desc.archiveCap) {
        *overCap = true;
        return std::nullopt;
    }
    if (count == 0)
        archived.clear();
    return archived;
}

void archiveListed(const ConduitDesc& desc, quint32 handle,
                   const std::vector<PdaRecordHeader>& listed, int mode, SessionHost* host,
                   ConduitRun* run) {
    // A category made since the handheld lost its memory may take a number of
    // its own first; the records read below are filed where it goes.
    CategoryRefiling refiled = run && desc.syncCategories
                                   ? CategoryRefiling::begin(run->host, desc, handle, listed)
                                   : CategoryRefiling(listed);
    const std::vector<PdaRecordHeader>& archived = refiled.archived();
    std::vector<PdaRecordHeader> categories;
    for (const PdaRecordHeader& entry : archived) {
        const quint32 id = entry.recordId;
        if (!archivesEntry(desc, id)) {
            if (desc.syncCategories && isCategoryId(id))
                categories.push_back(entry);
            continue;
        }
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        PdaRecordHeader header;
        QByteArray body;
        const int rc = readRecord(desc, handle, id, header, body);
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        if (host)
            hostCountDown(*host);
        if (rc != kPdaCmdDone) {
            // Still marked on the handheld: the next archive pass takes it.
            qWarning().noquote() << desc.table << "record" << idText(id) << "not archived";
            continue;
        }
        header.category = refiled.numberFor(header.category);
        // Filed under the id the PC knows the record by: one another entry
        // keeps the id of on the PC takes an id of its own, and the other
        // entry is neither written over nor taken out of Current.mdb.
        quint32 fileAs = id;
        bool storedAlready = false;
        if (run && id < kCategoryRecordBase) {
            if (const std::optional<QByteArray> renamed = run->namingAsMeant(id, header, body))
                body = *renamed;
            const Identity who = run->identify(id, header, body);
            if (who.kind == HandheldRecord::Leftover) {
                // Marked for archiving but kept on the handheld: its note
                // stays while it stands there under its old id.
                run->renumberedListed.insert(id);
                fileAs = who.pcId;
            } else if (who.kind == HandheldRecord::Another) {
                const UserFile& other = who.otherIn.front();
                const QString theirs = run->titled(other.database, id);
                const std::optional<quint32> own =
                    run->storeUnderOwnId(g_pArchiveDb.get(), id, header, body);
                if (!own)
                    continue; // still marked: the next archive pass takes it
                fileAs = *own;
                storedAlready = true;
                hostLog(run->host,
                        QStringLiteral("%1 record %2 of the handheld (%3), archived there, is "
                                       "another entry than the PC's %4 in %5: it is archived as "
                                       "record %6")
                            .arg(desc.table, idText(id),
                                 recordTitle(desc, g_pArchiveDb.get(), fileAs), theirs, other.name,
                                 idText(fileAs)));
            }
        }
        const bool sameVersion =
            desc.archiveDeletesSameVersion &&
            RecordExists(g_pCurrentDb.get(), desc.table, fileAs) &&
            CompareModifyDate(g_pCurrentDb.get(), desc.table, fileAs, entry.modifyDate) == 0;
        const bool archivedBefore = desc.archiveCopies == ArchiveCopies::WhenAlreadyArchived &&
                                    RecordExists(g_pArchiveDb.get(), desc.table, fileAs);
        // The other copies go only once the archive holds the record.
        if (!storedAlready && StoreConduitRecord(desc, g_pArchiveDb.get(), fileAs, header, body) ==
                                  StoreResult::Failed)
            continue;
        // What the PC kept of its own beside a copy that goes (a note) goes
        // with the entry into Archive.mdb: the live row's first. A copy it
        // could not be carried from stays.
        const auto dropCopy = [&](Database* copy, bool overwrite) {
            if (isCategoryId(id) || carryDesktopOnly(desc, copy, g_pArchiveDb.get(), fileAs,
                                                     overwrite) != DesktopOnlyCarry::Unreadable)
                DeletePcRecord(copy, desc.table, fileAs);
        };
        // A category entry was just written where category rows live: its
        // row there is the new one. A record that took an id of the PC's own
        // has no other copies.
        switch (isCategoryId(id)
                    ? ArchiveCopies::RecycleOnly
                    : (storedAlready ? ArchiveCopies::WhenAlreadyArchived : desc.archiveCopies)) {
        case ArchiveCopies::CurrentAndRecycle:
            dropCopy(g_pCurrentDb.get(), true);
            dropCopy(g_pRecycleDb.get(), false);
            break;
        case ArchiveCopies::RecycleOnly:
            dropCopy(g_pRecycleDb.get(), false);
            break;
        case ArchiveCopies::WhenAlreadyArchived:
            if (archivedBefore) {
                dropCopy(g_pCurrentDb.get(), true);
                dropCopy(g_pRecycleDb.get(), false);
            }
            break;
        }
        if ((entry.flags & kPdaFlagArchive) || sameVersion || desc.archiveDeletesAll) {
            PdaCmdPing();
            PdaCmdBeginWrite();
            PdaDeleteRecord(handle, id);
            PdaCmdPing();
            PdaCmdBeginRead();
            // Filed under an id of its own and gone from the handheld: the
            // PC's entry of the id is the record passes' again, and goes back
            // onto the handheld as the rest of the PC's side does.
            if (run && storedAlready && fileAs != id && g_bSessionAlive && !g_bStopRequested) {
                run->leftAlone.remove(id);
                run->released.push_back(id);
            }
        }
    }
    refiled.finish();
    if (desc.syncCategories && g_bSessionAlive && !g_bStopRequested)
        SyncCategories(desc.table, desc.categoryNameColumn, handle, categories, mode);
}

} // namespace conduit_detail

using namespace conduit_detail;

int ArchiveConduitRecords(const ConduitDesc& desc, quint32 handle, int mode) {
    bool overCap = false;
    const std::optional<std::vector<PdaRecordHeader>> archived =
        listArchived(desc, handle, &overCap);
    if (overCap)
        return 1;
    if (archived)
        archiveListed(desc, handle, *archived, mode, nullptr);
    return 0;
}
