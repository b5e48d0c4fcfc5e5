#pragma once
// The session messages between Pivane, the launch bar and the record viewers,
// and the rules every side keeps. Pivane tells the others that a session
// starts (2024) and that it has ended (2025); a program that cannot step
// aside now refuses (2034 to Pivane), and Pivane cancels the session.
//
//  - Pivane tells the bar first, then the first open viewer of the program
//    list; once one of them has refused, it tells nobody else.
//  - Every program that stepped aside gets 2025 at the end, whatever the
//    ending (finished, stopped, refused by a program told after it, link
//    lost); a program that refused gets none, as it never stepped aside.
//  - A program refuses while it cannot leave the databases alone: a popup of
//    it is open (an edit under way), or, for the bar, a program is being
//    started or closed, so that a session and a launch never overlap.
//  - Pivane hears of a refusal inside its send, before the user is told; the
//    window says the refusal once the sender has its answer.
//  - A refusal is said once: while the program's refusal notice is still
//    open, later sessions are refused (2034, and 2025 to those told of a
//    refusal) without another notice. A handheld whose user keeps pressing
//    its button would otherwise pile up one modal box a second.
//  - Nor is it said again once the user has closed the notice, for as long as
//    a dialog that kept the program then stays open: the user went back to
//    that dialog to finish it, and a box back within a second would stand in
//    the way. Once those dialogs have closed, one opened later is said
//    anew, as is a refusal no dialog causes (the bar starting a program).
//  - The notice is the program's own word, not an edit: it never makes a
//    session be refused. With nothing else open, a session goes through
//    even while the notice is still on the screen.
//  - A program that stepped aside comes back on 2025, and by itself when
//    Pivane's window leaves the bus without one (Pivane killed or crashed).
//  - A session holds the session lock of its user's folder (platform/
//    instance), which a program with that folder open looks at now and then
//    (and as it opens the folder): a session it was not told of over the bus
//    (none there, a timer's `Pivane /S`, or a program started after the
//    others were told) makes it step aside all the same, and the lock let go
//    brings it back. One it cannot step aside for is refused as a told one
//    is (2034 where Pivane's window is on the bus, the notice once), and
//    Pivane, seeing the program still holding the folder, writes nothing of
//    it. A session told over the bus ends with its 2025, not with the lock;
//    after a 2025 the lock still held is that ending session's, not a new one.
//  - The bar's close request (2026) is one a viewer may refuse: it agrees by
//    sending 2027 to the bar inside the request, then ends; while a popup of
//    it is open it stays, and the bar says so. The bar asks only outside a
//    session, and never closes a viewer any other way.
//
// SessionSender is Pivane's part, SessionParticipant the part of the bar and
// of each viewer. Neither knows a window: the windows feed them events.

#include "platform/bus/Peers.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform::bus {

class SessionSender {
public:
    // `refused` tells whether a program refused this session (Pivane's control
    // window notes the 2034 that arrives while a send of 2024 waits).
    SessionSender(Peers& peers, std::function<bool()> refused);

    // 2024 to each title in turn, until one refuses; returns the titles told.
    QStringList start(const QStringList& titles);
    // 2025 to every program that stepped aside, then, unless the session was
    // refused, to those of `titles` not told yet; returns the titles told.
    // Titles no longer there are left out.
    QStringList finish(const QStringList& titles);

    const QStringList& steppedAside() const { return m_steppedAside; }

private:
    Peers* m_peers;
    std::function<bool()> m_refused;
    QStringList m_steppedAside;
};

// Why a program cannot step aside now.
struct Refusal {
    QString text;
    // The dialogs that keep it, each by the number of its opening
    // (platform/ui openingOf); none where no dialog does.
    QList<quint64> dialogs{};
};

class SessionParticipant {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Why this program cannot step aside now; nullopt when it can. The
        // refusal notice (below) is no reason: a popup test passes over the
        // window named kRefusalNotice.
        virtual std::optional<Refusal> refusal() const = 0;
        virtual void stepAside() = 0;
        // The session is over: the program takes up its work again.
        virtual void comeBack() = 0;
        // Says the refusal to the user once the sender has its answer, in a
        // notice (a modal box named kRefusalNotice) that the user closes; the
        // program then calls onNoticeClosed(), at once where nobody is there
        // to see the box. Asked for one notice at a time.
        virtual void showRefusal(const QString& text) = 0;
    };

    // The object name of the refusal notice's window, so that the program's
    // popup test can tell it from the user's own dialogs.
    static inline const QString kRefusalNotice = QStringLiteral("session-refusal");

    // `pivane` is the title of Pivane's control window; `toldOfRefusal` are
    // windows that get 2025 when this program refuses (a viewer tells the
    // bar, which stepped aside before it was asked).
    SessionParticipant(Host& host, Peers& peers, QString pivane, QStringList toldOfRefusal = {});

    // 2024. Without Pivane's window there is no session to step aside for.
    void onSyncStarting();
    // 2025, also one without a 2024 before it.
    void onSyncFinished();
    // Pivane's window has left the bus.
    void onSenderGone();
    // The user has closed the refusal notice: the next refusal is said again,
    // unless a dialog it was said for is still open.
    void onNoticeClosed() { m_noticeOpen = false; }
    // What the program found of its user's session lock: held (also when it
    // has just opened the folder), or free.
    void onSessionLockHeld();
    void onSessionLockFree();

    bool inSession() const { return m_inSession; }
    const QString& pivaneTitle() const { return m_pivane; }

private:
    Host& m_host;
    Peers& m_peers;
    QString m_pivane;
    QStringList m_toldOfRefusal;
    bool m_inSession = false;
    bool m_noticeOpen = false;  // asked for and not yet closed
    QList<quint64> m_saidFor;   // the dialogs of the last notice
    bool m_byLock = false;      // the session stepped aside for is known by its lock only
    bool m_lockRefused = false; // the lock held now was refused, and said so
    bool m_lockEnding = false;  // 2025 came: the lock held now is the ended session's
    void refuse(const Refusal& why, bool tellBar);
};

} // namespace platform::bus
