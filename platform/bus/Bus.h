#pragma once
// Finding another program's window by its exact title and sending it a message,
// over the D-Bus session bus. Each registered title is one well-known bus name
// (see BusWindow), so only programs of the same user and session reach each
// other.
//
// send() waits for the receiver's answer, but keeps serving messages sent to
// this program meanwhile: A sending to B while B's handler sends back to A
// completes instead of deadlocking. Messages posted to this program while one
// of its sends waits are held until the outermost send has returned, so that a
// post never runs inside the middle of a sender's exchange.

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace platform::bus {

// Bounds a send whose caller names no time-out of its own. A receiver may show
// a message box inside its handler, so this is generous.
inline constexpr std::chrono::milliseconds kDefaultSendTimeout{30000};

// The bus name and object path that stand for a title. Titles are hex-encoded;
// a title too long for a bus name is represented by its SHA-256 instead.
QString busNameForTitle(const QString& title);
QString objectPathForTitle(const QString& title);

// True when some program (this one included) currently holds the title.
bool exists(const QString& title);

// Delivers the message to the window holding the title and returns its
// handler's result; nullopt when no window holds the title, the bus is not
// there, the receiver did not answer within the time-out, or this program is
// quitting. Needs a QCoreApplication on the calling thread.
std::optional<qlonglong> send(const QString& title, quint32 message, qlonglong wParam = 0,
                              qlonglong lParam = 0,
                              std::chrono::milliseconds timeout = kDefaultSendTimeout);

// Queues the message for the window holding the title and returns at once;
// false when no window holds the title or the bus is not there. Messages posted
// to one window arrive in the order they were posted.
bool post(const QString& title, quint32 message, qlonglong wParam = 0, qlonglong lParam = 0);

// How many sends of this program are waiting for their answer right now.
int pendingSendDepth();

} // namespace platform::bus
