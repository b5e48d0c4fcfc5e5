#pragma once
// The categories a handheld that lost its memory was given since. It numbers
// them anew from the bottom, as it does its records, so a category its owner
// made before the next session may take a number the PC keeps for another
// category. Taken by its number it would replace the PC's on both sides, and
// every entry of the PC's would be filed under it.
//
// So before the category pass weighs the categories by number, each
// category of the handheld that the PC keeps the number of under another
// name, and whose name the PC keeps nowhere, takes a number neither side
// uses: on the handheld first (the category under its new number, then its
// records, then its old number goes), then on the PC. A session cut anywhere
// in between leaves the handheld's category under its old number, its new
// one or both, and the next one goes on from there. The PC's category keeps
// its number, its name and its records, and goes back to the handheld as the
// PC's categories do. A category whose name the PC keeps is that category:
// the category pass matches it by name.

#include "ConduitPattern.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

// What a conduit keeps of a category by its number besides its records, moved
// with it on the handheld (`from` -> `to`), once the category stands under
// its new number there. False when the session ended.
using CategoryMoveHook = std::function<bool(quint32 handle, quint8 from, quint8 to)>;

// The highest number a category takes.
inline constexpr int kHighestCategoryNumber = 254;

// The categories of one handheld database that take numbers of their own, in
// two steps around the archive pass, which files the records it reads under
// numberFor(): begin() gives them their numbers on the handheld with the
// records it does not archive, finish() takes their old numbers off the
// handheld and stores them on the PC. A session cut in between leaves the
// category under both numbers on the handheld, and the next one goes on.
// The listing it is given must outlive it.
class CategoryRefiling {
public:
    // Nothing refiled: the listing as it is.
    explicit CategoryRefiling(const std::vector<PdaRecordHeader>& archived);

    // On a handheld that lost its memory (HandheldMayReuseIds), each category
    // of the archived listing `archived` of the conduit's handheld database
    // (`handle`) that is another category than the PC's of its number takes a
    // number of its own, at most `highestNumber`, and the handheld's records
    // in it outside the archived listing follow it there; what happens is
    // said in the session's log. On a handheld that kept its memory nothing
    // happens. A failure or stop shows in the session flags.
    static CategoryRefiling begin(SessionHost& host, const ConduitDesc& desc, quint32 handle,
                                  const std::vector<PdaRecordHeader>& archived,
                                  int highestNumber = kHighestCategoryNumber,
                                  const CategoryMoveHook& alsoMove = {});

    // The archived listing, each category that moves under its new number
    // only.
    const std::vector<PdaRecordHeader>& archived() const {
        return m_changed ? *m_changed : *m_listed;
    }
    // The category a record the handheld files under `category` belongs to.
    quint8 numberFor(quint8 category) const;

    // The handheld's categories that moved lose their old numbers there, and
    // stand on the PC under their new ones: only now, so that no session
    // ever finds the PC holding the name of a category the handheld still
    // holds under the PC's number of another.
    void finish();

private:
    struct Move {
        quint8 from = 0;
        quint8 to = 0;
        QString name;
        PdaRecordHeader header; // the category record under its new number
        QByteArray body;
    };
    friend class CategoryRefilingSteps;

    // What begin() was given, and once a category moves, the listing as it is
    // then.
    const std::vector<PdaRecordHeader>* m_listed;
    std::optional<std::vector<PdaRecordHeader>> m_changed;
    std::map<quint8, quint8> m_numbers;
    std::vector<Move> m_moves;
    SessionHost* m_host = nullptr;
    const ConduitDesc* m_desc = nullptr;
    quint32 m_handle = 0;
    QString m_table;
    QString m_column;
};
