#include "viewers/common/CategoryList.h"

#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "viewers/common/RecordDoc.h"

#include <QFileInfo>
#include <optional>

namespace viewer {

std::vector<CategoryEntry> readCategoryEntries(RecordDoc& doc) {
    const CategoryBoxSpec& box = doc.descriptor().categoryBox;
    std::vector<CategoryEntry> entries;
    if (box.allEntry)
        entries.push_back({kAllCategories, kAllCategoriesNumber, CategoryEntry::Kind::All});
    if (box.editFirst)
        entries.push_back({kEditCategory, 0, CategoryEntry::Kind::Edit});
    const QString sql = doc.descriptor().categoryQuery;
    if (!sql.isEmpty()) {
        std::optional<platform::db::Database> current;
        if (box.currentDatabase && doc.isArchive()) {
            // Current.mdb lies beside the archive in the user's folder.
            current = platform::db::openDatabase(
                platform::files::locate(QFileInfo(doc.recordDatabaseFile()).absolutePath(),
                                        QStringLiteral("Current.mdb"))
                    .value_or(QString()));
        }
        platform::db::Database& db = current ? *current : doc.recordDb();
        platform::db::Recordset rows = db.openRecordset(platform::db::RecordsetType::Snapshot, sql);
        for (; !rows.isEof(); rows.moveNext())
            entries.push_back({rows.value(0).toString(),
                               static_cast<qint32>(rows.value(1).toLongLong()),
                               CategoryEntry::Kind::Category});
    }
    if (!box.editFirst)
        entries.push_back({kEditCategory, 0, CategoryEntry::Kind::Edit});
    return entries;
}

int firstCategoryEntry(const ProgramDescriptor& d) {
    return (d.categoryBox.allEntry ? 1 : 0) + (d.categoryBox.editFirst ? 1 : 0);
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
