#pragma once
// Mailrune's windows, in a module of their own that the library loads only
// when it shows them: an unattended run ("/S") loads no widget or GUI
// library, which would be most of its start-up.

#include "mailer/rune/MailExchange.h"

// The run itself, done by the library with the progress it is given.
using MailRunner = MailRunResult (*)(MailProgress* progress);

// The name the library looks the module's entry up by.
#define MAILRUNE_WINDOWS_ENTRY "MailruneWithWindows"

// Runs `run` with its progress in the "Email" windows, its messages in
// message boxes (where nobody can see one, its default answer is said on
// standard error) and a wait cursor over the run, in the program's
// application or, when there is none, in one made from `argc` and `argv`
// for the run. False, and `run` not called, when no window can be shown:
// no display, or a program whose application has no windows.
extern "C" bool MailruneWithWindows(int* argc, char** argv, MailRunner run, MailRunResult* result);
