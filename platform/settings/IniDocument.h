#pragma once
// The INI text behind the settings store. A small reader and writer of our own
// rather than QSettings: QSettings treats "\" as its own group separator, keeps
// keys case-sensitive on Linux and caches files between reads, while the store
// needs registry key paths verbatim, names matched without regard to case, a
// fresh read on every call and exact round trips of any text.
//
// On disk: "[section]" lines and "name=value" lines, UTF-8. Bytes that would be
// misread (%, control characters, blanks at either end, a leading byte order
// mark, "=" in a name, a name starting with "[", ";" or "#") are written as
// %XX, so a value with newlines or quotes comes back exactly while the file
// stays readable and editable by hand. The byte order marks before the first
// line are the file's, not text. Lines the reader does not understand (comments, stray text) are
// kept as they are when the file is rewritten.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::settings {

class IniDocument {
public:
    struct Entry {
        QString name;
        QString value;
    };

    // nullopt for text that is not an entry; such lines are kept verbatim.
    struct Line {
        std::optional<Entry> entry;
        QByteArray raw;
    };

    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    static IniDocument parse(const QByteArray& text);
    // Why the text is not a file the store would write or a person would
    // edit: the first line that holds bytes that are not text, or that is
    // neither a section header, a name=value line, a comment nor blank.
    // nullopt when every line is one of those. parse() takes such a file all
    // the same; this tells a damaged file from one that lacks a value.
    static std::optional<QString> damage(const QByteArray& text);
    QByteArray serialize() const;

    // Sections are found by a caller-given comparison so that the registry can
    // match key paths and WIN.INI plain section names with one document type.
    template <typename Same> Section* findSection(Same same) {
        for (Section& s : m_sections) {
            if (same(s.name))
                return &s;
        }
        return nullptr;
    }
    template <typename Same> const Section* findSection(Same same) const {
        for (const Section& s : m_sections) {
            if (same(s.name))
                return &s;
        }
        return nullptr;
    }
    Section& addSection(const QString& name);
    const std::vector<Section>& sections() const { return m_sections; }

    // Value names compare without regard to case; the first of duplicates wins,
    // as it does for the Windows profile functions.
    static const Entry* findEntry(const Section& section, const QString& name);
    static Entry* findEntry(Section& section, const QString& name);
    // Replaces the value and keeps the stored spelling of the name.
    static void setEntry(Section& section, const QString& name, const QString& value);
    static bool removeEntry(Section& section, const QString& name);
    static QStringList entryNames(const Section& section);

private:
    std::vector<Line> m_preamble; // text before the first section header
    std::vector<Section> m_sections;
};

} // namespace platform::settings
