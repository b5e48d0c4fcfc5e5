/*
 * Builds the text of the autostart entry and writes it to the user's configuration folder. write()
 * takes its content from text(), which refuses paths that would break the line format and passes
 * the program through execArgument() and the folder through stringValue(). The Exec value is
 * therefore escaped twice, the Path value once.
 */
#include "dock/dockstrip/LogonEntry.h"

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace dockstrip {
namespace {

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A value of type string: a backslash is written doubled, a leading blank as
// "\s" so that the reader does not strip it.
QString stringValue(const QString& text) {
    // Backslashes are doubled first; done after the blank, the step would also double the
    // backslash of "\s".
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

} // namespace

LogonEntry::LogonEntry(QString program, QString programFolder)
    : m_program(std::move(program)), m_programFolder(std::move(programFolder)) {
}

QString LogonEntry::path() {
    return platform::settings::configHome() + QStringLiteral("/autostart/Pivane2.desktop");
}

// The inner escaping belongs to the quoted argument, the outer one to the entry's string value. So
// /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", and a single backslash ends up as four.
QString LogonEntry::execArgument(const QString& argument) {
    QString quoted;
    quoted.reserve(argument.size() + 2);
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // "%" starts a field code anywhere on the Exec line, also inside quotes.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return stringValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

std::optional<QByteArray> LogonEntry::text() const {
    // A line break in a path would start a new line of the entry, so such a path gives no text at
    // all. An empty program is refused too, while an empty folder only drops the Path line.
    if (m_program.isEmpty() || hasControlCharacter(m_program) ||
        hasControlCharacter(m_programFolder))
        return std::nullopt;
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Pivane\n"
                                   "Comment=Keeps the Kavri handheld and this PC in step\n");
    entry += QStringLiteral("Exec=") + execArgument(m_program) + QLatin1Char('\n');
    if (!m_programFolder.isEmpty())
        entry += QStringLiteral("Path=") + stringValue(m_programFolder) + QLatin1Char('\n');
    entry += QStringLiteral("Terminal=false\n");
    return entry.toUtf8();
}

bool LogonEntry::write() const {
    const std::optional<QByteArray> content = text();
    if (!content)
        return false;
    const QString target = path();
    if (!QDir().mkpath(QFileInfo(target).path()))
        return false;
    // The target keeps its old content until commit(), so a failed write leaves an existing entry
    // as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(*content) != content->size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace dockstrip
