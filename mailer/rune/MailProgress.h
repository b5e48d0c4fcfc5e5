#pragma once
// What a mail exchange run shows while it works: the receive and send steps'
// progress ("Receive: n/m", "Send: n/m"), a wait for its turn at the user's
// mail, the messages for the person, and a cancel the run asks for between
// messages and while it waits. The dialogs and the headless
// printer implement it; the run itself has no window.

#include <QString>

enum class MailStep { Receive, Send };

// "Receive: 2/3", "Send: 0/1".
QString MailStatusText(MailStep step, int done, int count);

class MailProgress {
public:
    virtual ~MailProgress() = default;
    // A step starts with `count` messages to handle.
    virtual void Begin(MailStep step, int count) = 0;
    // `done` of `count` messages handled.
    virtual void Advance(MailStep step, int done, int count) = 0;
    virtual void End(MailStep step) = 0;
    // The run waits for its turn at the user's mail tables, which another
    // program writes now: `why` says which and what for. Shown until a step
    // begins or the run ends; an empty text ends it sooner.
    virtual void Waiting(const QString& why) = 0;
    // Asked before each message, and now and then while the run waits.
    virtual bool Cancelled() = 0;
    // A message for the person (a login refused, a folder not writable).
    virtual void Tell(const QString& text) = 0;
};
