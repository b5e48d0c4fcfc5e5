#pragma once
// The exports of the Mailrune library (libMailrune.so), plain C functions
// bound by name.

extern "C" {

// One mail exchange for the current user on the program folder that is the
// current directory: the progress windows, the messages and a wait cursor
// where a display is (the messages on standard error where none is). The
// number of new messages found on the server; 0 when the run did not get
// as far as the mailbox.
int SendEMail(void);

// The Mailrune program: its arguments ("/S" or "--headless": no windows, the
// progress lines and messages printed instead), its run and the exit status
// (MailRunResult::ExitStatus).
int MailruneMain(int argc, char** argv);
}
