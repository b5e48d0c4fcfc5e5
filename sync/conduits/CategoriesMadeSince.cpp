/*
 * Finds categories of the handheld that share a number with a differently named category of the
 * PC, and moves them to another number so that the two are not mixed up. begin() does the
 * handheld's part: it writes the category under its new number, refiles its records, and notes the
 * move, the number map and a changed copy of the archived listing. finish() later deletes the old
 * category records and stores the moved categories on the PC. Session checks after the handheld
 * commands stop the work when the link is gone, and the old category record is deleted last so
 * that a later session can pick up a half-done move.
 */
#include "CategoriesMadeSince.h"

#include "ConduitRun.h"
#include "RecordIdentity.h"
#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <algorithm>
#include <optional>
#include <set>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

// Only a pointer to the caller's listing is kept, so that vector must outlive this object.
CategoryRefiling::CategoryRefiling(const std::vector<PdaRecordHeader>& archived)
    : m_listed(&archived) {
}

// A number that was not moved maps to itself. After a move from 3 to 7, 3 gives 7; the lookup is
// made once and not followed further.
quint8 CategoryRefiling::numberFor(quint8 category) const {
    const auto it = m_numbers.find(category);
    return it == m_numbers.end() ? category : it->second;
}

namespace {

// The upper ends of two id ranges: the handheld's listing is read up to the first, the PC's rows
// up to the second, one id further.
constexpr quint32 kLastListedCategoryId = 0x800000FE;
constexpr quint32 kLastPcCategoryRowId = 0x800000FF;

quint32 categoryId(int number) {
    return kCategoryRecordBase + static_cast<quint32>(number);
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// One category of the handheld's archived listing.
struct HandheldCategory {
    quint8 number = 0;
    QString name; // empty: none, or its record could not be read
    // Set once the category was moved, was left to the PC's category of its number, or is itself
    // the target of a move; run() passes over it then.
    bool settled = false;
};

// Refused means one category or record stays where it was and the work goes on; SessionOver ends
// the whole run.
enum class Step { Done, Refused, SessionOver };

Database* current() {
    return g_pCurrentDb && g_pCurrentDb->isOpen() ? g_pCurrentDb.get() : nullptr;
}

} // namespace

// The first step of a CategoryRefiling, for one handheld database.
class CategoryRefilingSteps {
public:
    // The clamp leaves freeNumber() at least one number to try. m_table and m_column refer to
    // strings inside result, so result must have them filled in and must outlive this object.
    CategoryRefilingSteps(SessionHost& host, const ConduitDesc& desc, quint32 handle,
                          int highestNumber, const CategoryMoveHook& alsoMove,
                          CategoryRefiling& result)
        : m_host(host), m_desc(desc), m_handle(handle),
          m_highest(std::clamp(highestNumber, 1, kHighestCategoryNumber)), m_alsoMove(alsoMove),
          m_result(result), m_table(result.m_table), m_column(result.m_column) {}

    // Collects the handheld's category numbers, drops out early when no clash is possible, then
    // reads the names and refiles the clashing categories one by one. Example: the handheld has 3
    // "Friends", the PC has 3 "Work" and no "Friends" at all, so "Friends" gets another number. If
    // the PC kept "Friends" under 8, it would be left alone.
    void run() {
        for (const PdaRecordHeader& entry : m_result.archived()) {
            const quint32 id = entry.recordId;
            // Ids up to the base are records, or would give number 0, which is not treated as a
            // category here.
            if (id <= kCategoryRecordBase || id > kLastListedCategoryId)
                continue;
            const auto number = static_cast<quint8>(id - kCategoryRecordBase);
            if (std::none_of(m_categories.begin(), m_categories.end(),
                             [number](const HandheldCategory& c) { return c.number == number; }))
                m_categories.push_back({number, {}, false});
        }
        if (m_categories.empty() || !readPcCategories())
            return;
        // Only a number both sides use can be another category's.
        if (std::none_of(m_categories.begin(), m_categories.end(),
                         [this](const HandheldCategory& c) { return m_pcNames.count(c.number); }))
            return;
        // The names are all read before the first move, because begunMove() searches the whole
        // list for a second category of the same name.
        for (HandheldCategory& category : m_categories) {
            const bool read = ReadPdaCategoryName(m_handle, category.number, category.name);
            if (!SessionGoesOn())
                return;
            // A category without a readable name is not moved, but it stays in the list so that
            // freeNumber() does not give its number away.
            if (!read)
                category.name.clear();
        }
        // A category that moves is added to the end: it is settled.
        for (std::size_t i = 0, count = m_categories.size(); i < count; ++i) {
            if (!SessionGoesOn())
                return;
            // This reference is good only until refile(), which may add to m_categories and so
            // move its elements.
            const HandheldCategory& category = m_categories[i];
            if (category.settled || category.name.isEmpty() || !m_pcNames.count(category.number))
                continue;
            // A failed query counts like a match: while it is unknown whether the PC has the name,
            // nothing is moved.
            const std::optional<bool> named = pcKeepsName(category.name);
            if (!named || *named)
                continue; // the same category: the category pass matches it by name
            if (refile(i) == Step::SessionOver)
                return;
        }
    }

private:
    // The PC's categories of the table: number -> name. False, said, when
    // they cannot be read.
    bool readPcCategories() {
        Database* db = current();
        if (!db)
            return false;
        try {
            // Category ids are negative in the signed RecordID column, so the bounds go through
            // signedId() and the value read is cast back to quint32 before the base is taken off.
            // Table and column names cannot be bound as parameters, so they stand in the query
            // text; begin() goes on only with names that RecordTableName and ColumnName return.
            for (Recordset rows = db->openRecordset(
                     RecordsetType::Snapshot,
                     QStringLiteral("select RecordID, %1 from %2 where RecordID > ? and "
                                    "RecordID <= ?")
                         .arg(m_column, m_table),
                     {signedId(kCategoryRecordBase), signedId(kLastPcCategoryRowId)});
                 !rows.isEof(); rows.moveNext())
                m_pcNames[static_cast<int>(static_cast<quint32>(rows.value(0).toLongLong()) -
                                           kCategoryRecordBase)] = rows.value(1).toString();
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Categories of %1 not read").arg(m_table), e);
            return false;
        }
        return true;
    }

    // Whether the PC keeps a category of this name, as the category pass's
    // name match compares names; nullopt when that cannot be read.
    std::optional<bool> pcKeepsName(const QString& name) const {
        try {
            // The range ends at 0 rather than at kLastPcCategoryRowId, so a category row with an
            // id beyond the numbered ones still counts as keeping the name. Called only after
            // readPcCategories() has found the database open.
            return !current()
                        ->openRecordset(RecordsetType::Snapshot,
                                        QStringLiteral("select RecordID from %1 where %2 = ? and "
                                                       "RecordID > ? and RecordID < 0")
                                            .arg(m_table, m_column),
                                        {name, signedId(kCategoryRecordBase)})
                        .isEof();
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Category names of %1 not read").arg(m_table), e);
            return std::nullopt;
        }
    }

    // The handheld's records outside the archived listing, listed once.
    // nullopt when they cannot be listed.
    const std::optional<std::vector<PdaRecordHeader>>& handheldRecords() {
        if (m_listed)
            return m_records;
        // Set before the attempt, so a listing that failed is not asked for again: the result
        // stays nullopt for the rest of the run, and refile() then refuses to move categories.
        m_listed = true;
        int count = 0;
        std::vector<PdaRecordHeader> listing;
        if (PdaCmdListRecords(m_handle, &count, &listing) != kPdaCmdDone || !SessionGoesOn())
            return m_records;
        if (count == 0)
            listing.clear();
        std::set<quint32> archived;
        for (const PdaRecordHeader& entry : m_result.archived())
            archived.insert(entry.recordId);
        // Category records go, and so do the archived records: refile() rewrites only the others
        // on the handheld, while the archived ones get their new number through the map behind
        // numberFor().
        std::erase_if(listing, [&archived](const PdaRecordHeader& entry) {
            return entry.recordId >= kCategoryRecordBase || archived.count(entry.recordId);
        });
        m_records = std::move(listing);
        return m_records;
    }

    // The numbers records are filed under, on either side: a category that
    // took one would gather records that are not its own.
    std::set<int> numbersFiled() {
        // Gathers numbers from the archived listing, the handheld's other records and up to three
        // PC databases, so that a moved category does not take over entries left under an unused
        // number.
        std::set<int> filed;
        for (const PdaRecordHeader& entry : m_result.archived())
            if (entry.recordId < kCategoryRecordBase)
                filed.insert(entry.category);
        // When the listing failed, the set simply lacks these numbers. That does no harm, as
        // refile() asks for the listing again and gives up without it.
        if (const std::optional<std::vector<PdaRecordHeader>>& records = handheldRecords())
            for (const PdaRecordHeader& entry : *records)
                filed.insert(entry.category);
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
            if (!isOpen(db))
                continue;
            try {
                // Ids from 0 up are records; the category rows of the same table are negative and
                // are left out.
                for (Recordset rows = db->openRecordset(
                         RecordsetType::Snapshot,
                         QStringLiteral("select distinct Category from %1 where RecordID >= 0")
                             .arg(m_table));
                     !rows.isEof(); rows.moveNext())
                    filed.insert(rows.value(0).toInt());
            } catch (const DbError&) {
                // A file without the table files nothing under any number.
            }
        }
        return filed;
    }

    // The lowest number neither side uses for a category, and where one is
    // left, for a record either.
    std::optional<quint8> freeNumber() {
        std::set<int> used;
        for (const auto& [number, name] : m_pcNames)
            used.insert(number);
        // This list also holds the numbers given out earlier in the run, so two moved categories
        // cannot get the same one.
        for (const HandheldCategory& category : m_categories)
            used.insert(category.number);
        const std::set<int> filed = numbersFiled();
        // The first round also avoids numbers that records are filed under, the second accepts
        // them. With a highest number of 4, categories on 1 and 2 and records under 3, the answer
        // is 4; with records under 3 and 4 it is 3.
        for (const bool spareRecords : {true, false}) {
            for (int number = 1; number <= m_highest; ++number) {
                if (!used.count(number) && (!spareRecords || !filed.count(number)))
                    return static_cast<quint8>(number);
            }
        }
        return std::nullopt;
    }

    // The handheld's other category of the same name under a number the PC
    // does not use: where a session cut short began to move this one.
    HandheldCategory* begunMove(const HandheldCategory& category) {
        // If a session wrote "Friends" of number 3 again as 5 and was then cut, the listing shows
        // both. With no 5 on the PC, 5 is returned and the move goes on there instead of taking a
        // third number. The pointer holds only until m_categories grows.
        for (HandheldCategory& other : m_categories) {
            if (other.number != category.number && other.number <= m_highest &&
                !m_pcNames.count(other.number) &&
                other.name.compare(category.name, Qt::CaseInsensitive) == 0)
                return &other;
        }
        return nullptr;
    }

    // Picks the new number, reads the category record again, writes it under that number, refiles
    // its records, and only then notes the move. Leaving early therefore keeps the move out of
    // m_moves, and finish() does not delete the old category record.
    Step refile(std::size_t index) {
        // A copy: the list grows by the category's new number.
        const HandheldCategory category = m_categories[index];
        const QString pcName = m_pcNames.at(category.number);
        const QString what = QStringLiteral("%1 category %2 of the handheld is another category "
                                            "than the PC's %3 of number %4")
                                 .arg(m_desc.table, quoted(category.name), quoted(pcName))
                                 .arg(category.number);
        HandheldCategory* begun = begunMove(category);
        const std::optional<quint8> number = begun ? begun->number : freeNumber();
        // Looking for a free number may list the handheld's records, so the session can have ended
        // in the meantime.
        if (!SessionGoesOn())
            return Step::SessionOver;
        if (!number)
            return keepPcs(index, what + QStringLiteral(", and no number is free for it"));
        // Makes sure m_records is filled before the loop below uses it. When a begun move is taken
        // up, freeNumber() was not called and the listing may be made here.
        if (!handheldRecords())
            return keepPcs(index, what + QStringLiteral(", and its records cannot be listed on "
                                                        "the handheld"));

        PdaRecordHeader header;
        QByteArray body;
        // Read again because the new record needs the header and the name's raw bytes; the QString
        // in the list would have to be converted back.
        const int read = PdaCmdReadRecord(m_handle, categoryId(category.number), &header, &body);
        if (!SessionGoesOn())
            return Step::SessionOver;
        const RecordField name = ReadRecordField(body, 0);
        if (read != kPdaCmdDone || name.status != FieldStatus::Found)
            return keepPcs(index, what + QStringLiteral(", and it cannot be read again"));
        PdaRecordHeader moved = header;
        moved.recordId = categoryId(*number);
        moved.category = *number;
        // Of the old flags only these two are carried over; the rest are cleared in the record
        // under the new number.
        moved.flags = header.flags & (kPdaFlagSecret | kPdaFlagLocked);
        moved.fieldCount = 1;
        QByteArray movedBody;
        AppendRecordField(movedBody, name.bytes);
        // The length in the header is the padded one, while the write command is given the
        // unpadded size of the name.
        moved.bodyLength = PaddedBodyLength(movedBody.size());

        // The handheld first, the category before its records: a cut leaves
        // the category under its old number, its new one or both, which the
        // next session finds and goes on from.
        if (!begun) {
            if (!EnterWritePhase())
                return Step::SessionOver;
            const int written =
                PdaCmdWriteCategory(m_handle, moved.recordId,
                                    {static_cast<quint32>(name.bytes.size())}, moved, movedBody);
            // The return to the read phase comes before the write's result is looked at, so a
            // refused write does not leave the session in the write phase.
            if (!SessionGoesOn() || !EnterReadPhase())
                return Step::SessionOver;
            if (written != kPdaWriteDone)
                return keepPcs(index, what + QStringLiteral(", and the handheld did not take it as "
                                                            "category %1")
                                                 .arg(*number));
        }
        conduit_detail::hostLog(
            m_host,
            what + (begun ? QStringLiteral(": it goes on to number %1, which a session cut short "
                                           "gave it on the handheld, with its entries")
                          : QStringLiteral(": it takes number %1 on both sides, with its "
                                           "entries"))
                       .arg(*number));
        // Runs while the category exists under both numbers and before its records move. False
        // from the hook is taken as the end of the session.
        if (m_alsoMove && !m_alsoMove(m_handle, category.number, *number))
            return Step::SessionOver;
        // A refused record is logged and keeps its old number while the others go on. The entries
        // in m_records are not updated, which does not matter here: the old number is settled
        // afterwards and not refiled again.
        for (const PdaRecordHeader& entry : *m_records) {
            if (entry.category == category.number &&
                refileRecord(entry.recordId, category, *number) == Step::SessionOver)
                return Step::SessionOver;
        }
        // The archived listing shows it under its new number alone, as the
        // category pass will find it once the move is finished.
        dropFromListing(category.number);
        // From here on numberFor() gives the new number for the old one.
        m_result.m_numbers[category.number] = *number;
        m_result.m_moves.push_back({category.number, *number, category.name, moved, movedBody});
        m_categories[index].settled = true;
        if (begun) {
            begun->settled = true;
        } else {
            // dropFromListing() has just filled m_changed, so it can be used unchecked. A begun
            // move needs no new entry, because the listing already shows its target.
            m_result.m_changed->push_back(moved);
            m_categories.push_back({*number, category.name, true});
        }
        return Step::Done;
    }

    // One record the handheld files under the category's old number, filed
    // under its new one there.
    Step refileRecord(quint32 id, const HandheldCategory& category, quint8 number) {
        PdaRecordHeader header;
        QByteArray body;
        const int read = conduit_detail::readRecord(m_desc, m_handle, id, header, body);
        if (!SessionGoesOn())
            return Step::SessionOver;
        const QString stays = QStringLiteral("%1 record %2 of the handheld %3; it stays under "
                                             "number %4 there, not in %5 (number %6)");
        // A record that cannot be read is logged and skipped, so that one bad record does not hold
        // up the rest of the category.
        if (read != kPdaCmdDone) {
            LogFailedRecord(m_host,
                            stays.arg(m_desc.table, idText(id), QStringLiteral("could not be read"))
                                .arg(category.number)
                                .arg(quoted(category.name))
                                .arg(number));
            return Step::Refused;
        }
        // Only the category changes. The same id is passed twice below, so the record is written
        // again under its own id.
        header.category = number;
        switch (MoveHandheldRecord(m_handle, id, id, header, body, m_desc.largeWrites,
                                   m_desc.largeBodyThreshold)) {
        case HandheldMove::Moved:
            return Step::Done;
        case HandheldMove::NotWritten:
            LogFailedRecord(
                m_host, stays.arg(m_desc.table, idText(id), QStringLiteral("was not written again"))
                            .arg(category.number)
                            .arg(quoted(category.name))
                            .arg(number));
            return Step::Refused;
        case HandheldMove::SessionOver:
            break;
        }
        return Step::SessionOver;
    }

    // The category cannot take a number of its own: the category pass does
    // not see it, so the PC's category of its number keeps its name, on both
    // sides, and the handheld's records in it are filed there. Said.
    Step keepPcs(std::size_t index, const QString& what) {
        // The refusal may come from a step that failed because the session ended; then nothing is
        // logged and the listing stays as it was.
        if (!SessionGoesOn())
            return Step::SessionOver;
        HandheldCategory& category = m_categories[index];
        LogFailedRecord(m_host, what + QStringLiteral(": its entries are filed under %1")
                                           .arg(quoted(m_pcNames.at(category.number))));
        // No entry is made in m_numbers, so numberFor() still gives the old number and the records
        // fall to the PC's category.
        dropFromListing(category.number);
        category.settled = true;
        return Step::Refused;
    }

    // The listing without the category record of this number.
    void dropFromListing(quint8 number) {
        // The caller's listing is never altered: the first change copies it, and later ones work
        // on that copy.
        if (!m_result.m_changed)
            m_result.m_changed = *m_result.m_listed;
        std::erase_if(*m_result.m_changed, [number](const PdaRecordHeader& entry) {
            return entry.recordId == categoryId(number);
        });
    }

    SessionHost& m_host;
    const ConduitDesc& m_desc;
    quint32 m_handle;
    int m_highest;
    const CategoryMoveHook& m_alsoMove;
    CategoryRefiling& m_result;
    const QString& m_table;
    const QString& m_column;
    // The categories from the archived listing, plus an entry for each new number written in this
    // run.
    std::vector<HandheldCategory> m_categories;
    // Holds what the PC had at the start; moves do not add to it, as their numbers are in
    // m_categories.
    std::map<int, QString> m_pcNames;
    // Says that the listing was tried, not that it worked; m_records tells that.
    bool m_listed = false;
    std::optional<std::vector<PdaRecordHeader>> m_records;
};

CategoryRefiling CategoryRefiling::begin(SessionHost& host, const ConduitDesc& desc, quint32 handle,
                                         const std::vector<PdaRecordHeader>& archived,
                                         int highestNumber, const CategoryMoveHook& alsoMove) {
    CategoryRefiling result(archived);
    // When a precondition here or below fails, the result goes back with no moves and no
    // renumbering, so the caller can use it in the same way.
    if (!HandheldMayReuseIds() || !SessionGoesOn())
        return result;
    const std::optional<QString> table = RecordTableName(desc.table);
    const std::optional<QString> column = ColumnName(desc.categoryNameColumn);
    if (!table || !column || !current())
        return result;
    // host and desc are kept by address for finish(), so both must outlive the result.
    result.m_host = &host;
    result.m_desc = &desc;
    result.m_handle = handle;
    // The names must be set before the steps object is made, since it refers to them.
    result.m_table = *table;
    result.m_column = *column;
    CategoryRefilingSteps(host, desc, handle, highestNumber, alsoMove, result).run();
    return result;
}

void CategoryRefiling::finish() {
    std::vector<Move> moves;
    // Emptying the member first makes a second call do nothing. Moves left over when the session
    // ends are not tried again by this object; the next session finds them from the handheld's
    // listing.
    moves.swap(m_moves);
    for (const Move& move : moves) {
        if (!SessionGoesOn() || !EnterWritePhase())
            return;
        const int deleted = PdaDeleteRecord(m_handle, categoryId(move.from));
        if (!SessionGoesOn() || !EnterReadPhase())
            return;
        // A failed delete is only logged; the category is still stored on the PC under its new
        // number.
        if (deleted != 0)
            LogFailedRecord(*m_host, QStringLiteral("%1 category %2 of the handheld, now "
                                                    "category %3 there, was not deleted under "
                                                    "number %4")
                                         .arg(m_desc->table, quoted(move.name))
                                         .arg(move.to)
                                         .arg(move.from));
        StorePdaCategory(current(), m_table, m_column, move.header.recordId, move.header,
                         move.body);
    }
}
