#pragma once
// Hostfitter's export: the modal program list editor the launch bar opens
// from its program list command. Works in the current directory, the program
// folder, on its "program.mdb"; the bar reads the list again afterwards.
// Needs a QApplication.

#include <QtGlobal>

#if defined(HOSTFITTER_LIBRARY)
#define HOSTFITTER_EXPORT Q_DECL_EXPORT
#else
#define HOSTFITTER_EXPORT Q_DECL_IMPORT
#endif

extern "C" {

// Returns 1 whatever the dialog did.
HOSTFITTER_EXPORT int ShowHostfitter();
}

// The same dialog for a program of its own, which needs to know: false when
// the program list could not be opened (the user was told why).
bool RunHostfitter();
