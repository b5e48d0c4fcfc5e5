// Mailrune: one mail exchange for the current user on the program folder that
// is the current directory, with its progress windows. "/S" (or "--headless")
// needs no display: it prints the progress lines and messages instead. The
// exit status is 0 when everything was done, 1 when the run could not start,
// 2 when something was left for a later run, 3 when a message was refused
// for good and waits for the person. The run is the Mailrune library's.

#include "mailer/ui/MailruneLibrary.h"

int main(int argc, char** argv) {
    return MailruneMain(argc, argv);
}
