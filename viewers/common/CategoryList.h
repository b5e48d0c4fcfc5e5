#pragma once
// The entries of a category box: "All", the categories of the open record
// database in the program's order, "Edit Category" (or the program's own
// first and last entries, an unfiled entry, or no editor's entry, as its
// descriptor says). The box in ui/ shows
// them; choosing one sets the bookkeeping row's CurrCat.

#include <QString>
#include <vector>

namespace viewer {

class RecordDoc;
struct ProgramDescriptor;

inline const QString kAllCategories = QStringLiteral("All");
inline const QString kEditCategory = QStringLiteral("Edit Category");
// The number that stands for "All".
inline constexpr int kAllCategoriesNumber = -1;

struct CategoryEntry {
    QString name;
    qint32 number = 0;
    // Unfiled: the program's own entry for category 0, which has no row.
    enum class Kind { All, Category, Unfiled, Edit } kind = Kind::Category;
};

// The box's entries, read now through the program's category query.
std::vector<CategoryEntry> readCategoryEntries(RecordDoc& doc);
// The box's own entries alone, around `categories` (what is left when the
// categories cannot be read).
std::vector<CategoryEntry> categoryBoxEntries(const RecordDoc& doc,
                                              std::vector<CategoryEntry> categories = {});

// The index of the first category's entry (after "All" and an editor's
// entry that comes first).
int firstCategoryEntry(const ProgramDescriptor& d);

// The entry of the category `number` (kAllCategoriesNumber: "All"); -1 when
// there is none.
int categoryEntryIndex(const std::vector<CategoryEntry>& entries, qint32 number);

// The category the box shows for CurrCat `number`: that number, or the
// program's fall-back when the box has no entry of it.
qint32 categoryOnShow(const ProgramDescriptor& d, const std::vector<CategoryEntry>& entries,
                      qint32 number);

} // namespace viewer
