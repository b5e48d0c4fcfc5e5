#pragma once
// What the mailer prepares in a process before its first exchange: the C
// runtime's locale, every category taken from the person's environment (LANG,
// LC_ALL, LC_TIME...), so that whatever the C library formats follows the
// person's formats. The sockets need no start-up of their own here: the
// socket layer is always there, and a peer that hangs up never raises a
// signal (the line client sends without one), so this step cannot fail.
// Called by the Mailrune program and by SendEMail; calling it again is
// harmless.
void StartMailer();
