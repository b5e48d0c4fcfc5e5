/*
 * Builds the entries of a category box and maps category numbers to places in it. The rows of the
 * program's query go through categoryBoxEntries, which puts the entries the descriptor asks for
 * around them. The lookups work on that finished list, while firstCategoryEntry counts the leading
 * entries from the descriptor alone, so it has to change together with the order used there.
 */
#include "viewers/common/CategoryList.h"

#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "viewers/common/RecordDoc.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace viewer {

std::vector<CategoryEntry> readCategoryEntries(RecordDoc& doc) {
    std::vector<CategoryEntry> categories;
    const QString sql = doc.descriptor().categoryQuery;
    if (!sql.isEmpty()) {
        // Holds the extra connection until the function ends, because db refers to it and rows
        // reads through db.
        std::optional<platform::db::Database> current;
        if (doc.descriptor().categoriesFromCurrent && doc.isArchive()) {
            // Current.mdb lies beside the archive in the user's folder.
            current = platform::db::openDatabase(
                platform::files::locate(QFileInfo(doc.recordDatabaseFile()).absolutePath(),
                                        QStringLiteral("Current.mdb"))
                    .value_or(QString()));
        }
        platform::db::Database& db = current ? *current : doc.recordDb();
        // The query has to give the name in its first column and the number in its second.
        platform::db::Recordset rows = db.openRecordset(platform::db::RecordsetType::Snapshot, sql);
        for (; !rows.isEof(); rows.moveNext())
            categories.push_back({rows.value(0).toString(),
                                  static_cast<qint32>(rows.value(1).toLongLong()),
                                  CategoryEntry::Kind::Category});
    }
    return categoryBoxEntries(doc, std::move(categories));
}

std::vector<CategoryEntry> categoryBoxEntries(const RecordDoc& doc,
                                              std::vector<CategoryEntry> categories) {
    const ProgramDescriptor& d = doc.descriptor();
    const bool editor = !d.categoryEditText.isEmpty();
    const CategoryEntry edit{d.categoryEditText, 0, CategoryEntry::Kind::Edit};
    std::vector<CategoryEntry> entries;
    // Room for three more at most: the edit entry goes in either first or last, never twice,
    // beside "All" and the unfiled one.
    entries.reserve(categories.size() + 3);
    if (editor && d.categoryEditFirst)
        entries.push_back(edit);
    if (d.categoryAllEntry)
        entries.push_back({kAllCategories, kAllCategoriesNumber, CategoryEntry::Kind::All});
    // A query that lists category 0 itself suppresses the descriptor's unfiled entry, so number 0
    // does not appear twice.
    const bool unfiledListed =
        std::any_of(categories.cbegin(), categories.cend(),
                    [](const CategoryEntry& entry) { return entry.number == 0; });
    if (!d.categoryUnfiledText.isEmpty() && !unfiledListed)
        entries.push_back({d.categoryUnfiledText, 0, CategoryEntry::Kind::Unfiled});
    entries.insert(entries.end(), categories.begin(), categories.end());
    if (editor && !d.categoryEditFirst)
        entries.push_back(edit);
    return entries;
}

// With "All" and an edit entry in front the result is 2; an unfiled entry counts as a category
// here, not as a leading entry.
int firstCategoryEntry(const ProgramDescriptor& d) {
    const bool editor = !d.categoryEditText.isEmpty();
    return (d.categoryAllEntry ? 1 : 0) + (editor && d.categoryEditFirst ? 1 : 0);
}

qint32 categoryOnShow(const ProgramDescriptor& d, const std::vector<CategoryEntry>& entries,
                      qint32 number) {
    // With no entry for 7 and a fall-back of 0 the result is 0; without a fall-back it stays 7.
    if (categoryEntryIndex(entries, number) >= 0 || !d.categoryFallback)
        return number;
    return *d.categoryFallback;
}

// The edit entry also carries number 0, so it is left out by kind; otherwise a box that begins
// with it would give it for category 0.
int categoryEntryIndex(const std::vector<CategoryEntry>& entries, qint32 number) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CategoryEntry& entry = entries[i];
        if ((entry.kind == CategoryEntry::Kind::All && number == kAllCategoriesNumber) ||
            (entry.kind != CategoryEntry::Kind::All && entry.kind != CategoryEntry::Kind::Edit &&
             entry.number == number))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace viewer
