#pragma once
// The one rule by which a user is found from a name, everywhere: letter case
// does not count, in any script. Two names that differ only in case are one
// name: a second is refused when a user is made or renamed, and a profile
// that holds both is refused by every look-up rather than opening one of them.

#include <QString>

namespace platform::instance {

inline bool sameUserName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace platform::instance
