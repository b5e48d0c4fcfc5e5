#include "platform/settings/IniDocument.h"

#include <QStringDecoder>
#include <algorithm>
#include <iterator>

namespace platform::settings {
namespace {

enum class Field { SectionName, EntryName, Value };

// The UTF-8 byte order mark. Editors put one before a file's first line; in a
// name or value it is a character like any other (U+FEFF), and common UTF-8
// decoders drop it when it leads a text.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype kByteOrderMarkSize = 3;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool needsEscape(const QByteArray& utf8, qsizetype i, Field field) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '%' || b < 0x20 || b == 0x7F)
        return true;
    // Bare at the start of a line it would be read as the file's mark, and at
    // the start of a field many readers drop it.
    if (i < kByteOrderMarkSize && utf8.startsWith(kByteOrderMark))
        return true;
    // The reader trims blanks around names and values, so edge blanks must not
    // appear bare.
    if (b == ' ' && (i == 0 || i == utf8.size() - 1))
        return true;
    if (field == Field::EntryName) {
        if (b == '=')
            return true;
        if (i == 0 && (b == '[' || b == ';' || b == '#'))
            return true;
    }
    return false;
}

QByteArray encode(const QString& text, Field field) {
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (needsEscape(utf8, i, field)) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 0xF];
        } else {
            out += utf8[i];
        }
    }
    return out;
}

QString decode(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A "%" not followed by two hex digits came from a hand edit; keep it.
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // A leading U+FEFF is part of the text: QString::fromUtf8 would drop it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(out);
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Each line of the text as the reader sees it: the byte order marks before
// the first line dropped, a CR before the line end too, no piece after the
// final line end. `line(number, raw)` numbers lines from 1.
template <typename Line> void forEachLine(const QByteArray& text, Line line) {
    // Windows editors start UTF-8 files with a byte order mark, and an editor
    // that did not see the mark as one may have put a second before it: left
    // there, it would hide the first section header.
    qsizetype start = 0;
    while (QByteArrayView(text).sliced(start).startsWith(kByteOrderMark))
        start += kByteOrderMarkSize;
    const QList<QByteArray> rawLines = text.mid(start).split('\n');
    for (qsizetype n = 0; n < rawLines.size(); ++n) {
        QByteArray raw = rawLines[n];
        if (raw.endsWith('\r'))
            raw.chop(1);
        // split() yields one empty piece after the final line end.
        if (n == rawLines.size() - 1 && raw.isEmpty())
            break;
        line(n + 1, raw);
    }
}

bool isComment(const QByteArray& trimmed) {
    return trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#');
}

enum class LineKind { Section, Entry, Other };

LineKind kindOf(const QByteArray& trimmed) {
    if (trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']'))
        return LineKind::Section;
    if (isComment(trimmed) || !trimmed.contains('='))
        return LineKind::Other;
    return LineKind::Entry;
}

} // namespace

IniDocument IniDocument::parse(const QByteArray& text) {
    IniDocument doc;
    std::vector<Line>* lines = &doc.m_preamble;
    forEachLine(text, [&](qsizetype, const QByteArray& raw) {
        const QByteArray line = raw.trimmed();
        switch (kindOf(line)) {
        case LineKind::Section:
            doc.m_sections.push_back(Section{decode(line.mid(1, line.size() - 2)), {}});
            lines = &doc.m_sections.back().lines;
            break;
        case LineKind::Other:
            lines->push_back(Line{std::nullopt, raw});
            break;
        case LineKind::Entry: {
            const qsizetype eq = line.indexOf('=');
            lines->push_back(Line{
                Entry{decode(line.left(eq).trimmed()), decode(line.mid(eq + 1).trimmed())}, {}});
            break;
        }
        }
    });
    return doc;
}

std::optional<QString> IniDocument::damage(const QByteArray& text) {
    std::optional<QString> found;
    forEachLine(text, [&](qsizetype number, const QByteArray& raw) {
        if (found)
            return;
        // Stateless: a character cut off at the line's end is an error too.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(raw);
        // What the store writes escapes every control character; a tab is
        // all an editor adds.
        const bool control = std::any_of(decoded.begin(), decoded.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F;
        });
        if (control || utf8.hasError()) {
            found = QStringLiteral("line %1 holds bytes that are not text").arg(number);
            return;
        }
        const QByteArray line = raw.trimmed();
        if (kindOf(line) == LineKind::Other && !isComment(line))
            found = QStringLiteral("line %1 is neither a [key] line, a name=value line nor a "
                                   "comment")
                        .arg(number);
    });
    return found;
}

QByteArray IniDocument::serialize() const {
    QByteArray out;
    auto writeLines = [&out](const std::vector<Line>& lines) {
        // Blank lines at the end of a section are dropped so that exactly one
        // separates sections however often the file is rewritten.
        auto end = lines.end();
        while (end != lines.begin() && !std::prev(end)->entry &&
               std::prev(end)->raw.trimmed().isEmpty())
            --end;
        for (auto it = lines.begin(); it != end; ++it) {
            if (it->entry) {
                out += encode(it->entry->name, Field::EntryName);
                out += '=';
                out += encode(it->entry->value, Field::Value);
            } else {
                out += it->raw;
            }
            out += '\n';
        }
    };
    writeLines(m_preamble);
    for (const Section& s : m_sections) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        out += encode(s.name, Field::SectionName);
        out += "]\n";
        writeLines(s.lines);
    }
    return out;
}

IniDocument::Section& IniDocument::addSection(const QString& name) {
    m_sections.push_back(Section{name, {}});
    return m_sections.back();
}

const IniDocument::Entry* IniDocument::findEntry(const Section& section, const QString& name) {
    for (const Line& line : section.lines) {
        if (line.entry && sameName(line.entry->name, name))
            return &*line.entry;
    }
    return nullptr;
}

IniDocument::Entry* IniDocument::findEntry(Section& section, const QString& name) {
    for (Line& line : section.lines) {
        if (line.entry && sameName(line.entry->name, name))
            return &*line.entry;
    }
    return nullptr;
}

void IniDocument::setEntry(Section& section, const QString& name, const QString& value) {
    if (Entry* e = findEntry(section, name)) {
        e->value = value;
        return;
    }
    // New entries go after the section's last entry, ahead of any trailing
    // comments or blank lines that belong to what follows.
    auto pos = section.lines.end();
    while (pos != section.lines.begin() && !std::prev(pos)->entry)
        --pos;
    if (pos == section.lines.begin())
        pos = section.lines.end();
    section.lines.insert(pos, Line{Entry{name, value}, {}});
}

bool IniDocument::removeEntry(Section& section, const QString& name) {
    for (auto it = section.lines.begin(); it != section.lines.end(); ++it) {
        if (it->entry && sameName(it->entry->name, name)) {
            section.lines.erase(it);
            return true;
        }
    }
    return false;
}

QStringList IniDocument::entryNames(const Section& section) {
    QStringList names;
    for (const Line& line : section.lines) {
        if (line.entry && !names.contains(line.entry->name, Qt::CaseInsensitive))
            names += line.entry->name;
    }
    return names;
}

} // namespace platform::settings
