#pragma once
// Handfitter's export: the modal installation queue of one user, which the
// launch bar opens from "Install PDA Application". Needs a QApplication.

#include <QString>
#include <QtGlobal>

#if defined(HANDFITTER_LIBRARY)
#define HANDFITTER_EXPORT Q_DECL_EXPORT
#else
#define HANDFITTER_EXPORT Q_DECL_IMPORT
#endif

extern "C" {

// `appPath` is the program folder, `userPath` the user's folder as the
// profile stores it ("1\"); the queue is its Acc folder. Returns 1 whatever
// the dialog did; the current directory is the program folder afterwards.
HANDFITTER_EXPORT int ShowHandfitter(QString appPath, QString userPath);
}
