#pragma once
// Mailrune's windows, in a module of their own that the program loads only
// when it shows them: an unattended run ("/S") loads no widget or GUI
// library, which would be most of its start-up.

#include "mailer/rune/MailExchange.h"

// The run itself, done by the program with the progress it is given.
using MailRunner = MailRunResult (*)(MailProgress* progress);

// The name the program looks the module's entry up by.
#define MAILRUNE_WINDOWS_ENTRY "MailruneWithWindows"

// Makes the application, shows the run's progress in the "Email" windows and
// its messages in message boxes while `run` works; `result` takes what it
// returned.
extern "C" void MailruneWithWindows(int* argc, char** argv, MailRunner run, MailRunResult* result);
