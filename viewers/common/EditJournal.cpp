/*
 * Writes, finds and reads back the notes that describe a file replacement in progress. The
 * record's table and id give a note its file name, so pending can find a table's notes by pattern
 * without knowing the ids. The values pass through StepNote as named texts, and read accepts them
 * only after checking that they can describe such a replacement. Names used in write and read have
 * to stay the same.
 */
#include "viewers/common/EditJournal.h"

#include "platform/files/Files.h"

#include <QDir>

namespace viewer {

namespace files = platform::files;

namespace {

const QString kSuffix = QStringLiteral(".edit");

QString notePrefix(const QString& table) {
    return table + QLatin1Char('-');
}

// A name the note may give: a file of the attachment folder itself.
bool plainName(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// The id is taken as unsigned to give eight hexadecimal digits without a minus sign: -2147483643
// in table Memo becomes Memo-80000005.edit. An empty folder gives an empty path instead of one at
// the root.
EditJournal::EditJournal(const QString& userFolder, const QString& table, qint32 id)
    : m_note(userFolder.isEmpty()
                 ? QString()
                 : QDir::cleanPath(
                       userFolder + QLatin1Char('/') + notePrefix(table) +
                       QStringLiteral("%1").arg(static_cast<quint32>(id), 8, 16, QLatin1Char('0')) +
                       kSuffix)) {
}

std::vector<EditJournal> EditJournal::pending(const QString& userFolder, const QString& table) {
    std::vector<EditJournal> notes;
    if (userFolder.isEmpty())
        return notes;
    // Whatever stands under a note's name is one: a folder or a link there
    // is read as a damaged note, said and set aside, never passed over.
    const QString pattern = notePrefix(table) + QStringLiteral("*") + kSuffix;
    for (const QString& name :
         QDir(userFolder)
             .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDir::Name | QDir::IgnoreCase)) {
        // The note is made from the name as found, not from an id parsed out of it, so a name with
        // something other than eight digits is listed too.
        if (files::matchesWildcard(name, pattern))
            notes.push_back(EditJournal(QDir::cleanPath(userFolder + QLatin1Char('/') + name)));
    }
    return notes;
}

// The id is written as a signed decimal, unlike in the file name, which is what toInt takes back
// in read.
bool EditJournal::write(const Entry& entry, files::WriteFailure* failure) const {
    return m_note.write(
        {{"id", QString::number(entry.id)},
         {"database", entry.database},
         {"name", entry.name},
         {"source", entry.source},
         {"keepSource", entry.keepSource ? QStringLiteral("1") : QStringLiteral("0")},
         {"aside", entry.aside},
         {"trashFormer", entry.trashFormer ? QStringLiteral("1") : QStringLiteral("0")},
         {"supersedes", entry.supersedes},
         {"before", entry.before},
         {"after", entry.after}},
        failure);
}

std::optional<EditJournal::Entry> EditJournal::read(QString* why) const {
    const std::optional<StepNote::Values> values = m_note.read(why);
    if (!values)
        return std::nullopt;
    Entry entry;
    bool haveId = false;
    entry.id = values->value("id").toInt(&haveId);
    entry.database = values->value("database");
    entry.name = values->value("name");
    entry.source = values->value("source");
    // Anything other than "1" reads as false, here and for trashFormer.
    entry.keepSource = values->value("keepSource") == QLatin1String("1");
    entry.aside = values->value("aside");
    entry.trashFormer = values->value("trashFormer") == QLatin1String("1");
    entry.supersedes = values->value("supersedes");
    entry.before = values->value("before");
    entry.after = values->value("after");
    // Only the two database names pass, in whatever letter case, so a note cannot point to another
    // file.
    const bool database =
        entry.database.compare(QLatin1String("Current.mdb"), Qt::CaseInsensitive) == 0 ||
        entry.database.compare(QLatin1String("Archive.mdb"), Qt::CaseInsensitive) == 0;
    // The record's file and the new content must be named; aside and supersedes may be empty,
    // which plainName lets through. A name such as ../x is refused because of its slash.
    const bool names = !entry.name.isEmpty() && !entry.source.isEmpty() && plainName(entry.name) &&
                       plainName(entry.source) && plainName(entry.aside) &&
                       plainName(entry.supersedes);
    // An empty before is accepted, but without after there would be no stamp of the rows the edit
    // wrote to compare with.
    if (!haveId || !database || !names || entry.after.isEmpty()) {
        if (why)
            *why = QStringLiteral("it does not say which record's file was being replaced");
        return std::nullopt;
    }
    return entry;
}

} // namespace viewer
