#pragma once
// The one rule by which a user is found from a name, everywhere: letter case
// does not count, in any script, nor do blanks before and after it (a name
// stored with them, by hand or by an older program, is found as the log
// viewer has always found it). Two names that differ only so are one name: a
// second is refused when a user is made or renamed, and a profile that holds
// both is refused by every look-up rather than opening one of them.

#include <QDir>
#include <QString>
#include <QStringList>

namespace platform::instance {

inline bool sameUserName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// What every program says of a profile at `profilePath` that holds several
// users of one name: the names as stored, and what to do.
inline QString sameNameUsersText(const QStringList& names, const QString& profilePath) {
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QStringLiteral("%1 holds %2 users of one name (letter case does not count): %3. "
                          "One name is one user: rename all but one of them in the User Manager.")
        .arg(QDir::toNativeSeparators(profilePath))
        .arg(names.size())
        .arg(quoted.join(QStringLiteral(", ")));
}

} // namespace platform::instance
