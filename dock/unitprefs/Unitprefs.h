#pragma once
// Unitprefs' export: the handheld settings of one user, read-only, which the
// launch bar opens from "System Setup". Works in the current directory, the
// program folder. Needs a QApplication.

#include <QString>
#include <QtGlobal>

#if defined(UNITPREFS_LIBRARY)
#define UNITPREFS_EXPORT Q_DECL_EXPORT
#else
#define UNITPREFS_EXPORT Q_DECL_IMPORT
#endif

extern "C" {

// `user` names the user (UserData.UserName) and is not changed. Returns 1
// in every case.
UNITPREFS_EXPORT int ShowUnitprefs(const QString* user);
}

// The same dialog for a program of its own, which needs to know: false when
// the user's settings could not be opened (the user was told why).
bool RunUnitprefs(const QString& user);
