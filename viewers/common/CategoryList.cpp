#include "viewers/common/CategoryList.h"

#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"

namespace viewer {

std::vector<CategoryEntry> readCategoryEntries(RecordDoc& doc) {
    std::vector<CategoryEntry> entries{
        {kAllCategories, kAllCategoriesNumber, CategoryEntry::Kind::All}};
    const QString sql = doc.descriptor().categoryQuery;
    if (!sql.isEmpty()) {
        platform::db::Recordset rows =
            doc.recordDb().openRecordset(platform::db::RecordsetType::Snapshot, sql);
        for (; !rows.isEof(); rows.moveNext())
            entries.push_back({rows.value(0).toString(),
                               static_cast<qint32>(rows.value(1).toLongLong()),
                               CategoryEntry::Kind::Category});
    }
    entries.push_back({kEditCategory, 0, CategoryEntry::Kind::Edit});
    return entries;
}

int categoryEntryIndex(const std::vector<CategoryEntry>& entries, qint32 number) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CategoryEntry& entry = entries[i];
        if ((entry.kind == CategoryEntry::Kind::All && number == kAllCategoriesNumber) ||
            (entry.kind == CategoryEntry::Kind::Category && entry.number == number))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace viewer
