#pragma once
// Pivane's start at logon: an XDG autostart entry "Pivane2.desktop" in the
// user's configuration folder that starts Pivane in the program folder.

#include <QByteArray>
#include <QString>
#include <optional>

namespace dockstrip {

class LogonEntry {
public:
    // `program` is Pivane's executable (a path, or a name the PATH finds);
    // `programFolder` the folder it starts in.
    LogonEntry(QString program, QString programFolder);

    // $XDG_CONFIG_HOME/autostart/Pivane2.desktop.
    static QString path();

    // The entry's text; nullopt when a path holds a character the entry
    // cannot carry (a line break or another control character).
    std::optional<QByteArray> text() const;

    // Writes the entry whole (temporary file, then rename); false when it
    // cannot be represented or written.
    bool write() const;

    // An argument of the entry's Exec line: quoted, with the characters the
    // quoting reserves escaped, then escaped again as the entry's text value.
    static QString execArgument(const QString& argument);

private:
    QString m_program;
    QString m_programFolder;
};

} // namespace dockstrip
