#pragma once
// The search dialog's rules: the records whose searched columns contain what
// the user typed, in the order of the first column's text. As the program
// says, the text is matched literally (quotes, "%", "_", "*", "?", "[" and
// "#" are ordinary characters) or with the database's wildcards; it is a
// bound parameter either way.

#include "viewers/common/RecordProgram.h"

#include <QString>
#include <optional>
#include <vector>

namespace viewer {

class RecordDoc;

struct SearchResult {
    QString text; // the record's first line
    qint32 id = 0;
};

class RecordSearch {
public:
    explicit RecordSearch(RecordDoc& doc) : m_doc(doc) {}

    // nullopt for an empty text (nothing is done). Otherwise the matches, in
    // the order of their text; none tells the user "ERROR: No record found.".
    std::optional<std::vector<SearchResult>> search(const QString& text);

    // The Jet wildcard pattern that finds `text` anywhere, literally.
    static QString containsPattern(const QString& text);
    // The pattern of `text` for the program's way of matching.
    static QString pattern(const QString& text, SearchMatch match);
    // The query of a search in the program's records: the pattern bound
    // once for each searched column.
    static QString queryText(const ProgramDescriptor& d);

private:
    RecordDoc& m_doc;
};

} // namespace viewer
