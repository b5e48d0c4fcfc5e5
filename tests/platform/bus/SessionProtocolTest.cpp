// The session rules of the three sides together, as a table: which programs
// are open and what state they are in, what happens to the session, and what
// each side then sends, shows and ends up as. The sides talk through an
// in-process world that delivers every send at once, inside the sender's
// send, as the bus does.

#include "platform/bus/SessionProtocol.h"

#include "platform/bus/Messages.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace platform::bus;

namespace {

const QString kPivane = QStringLiteral("Pivane");
const QString kBar = QStringLiteral("Bar");
const QString kViewer = QStringLiteral("Viewer");
const QString kLateViewer = QStringLiteral("Late viewer");

struct World {
    std::map<QString, std::function<void(quint32)>> windows;
    std::vector<std::string> log;
    bool refused = false; // what Pivane's control window noted
};

// One program's way onto the world; each send is logged "from > to: message".
class Link : public Peers {
public:
    Link(World& world, QString from) : m_world(world), m_from(std::move(from)) {}
    bool exists(const QString& title) override { return m_world.windows.count(title) > 0; }
    std::optional<qlonglong> send(const QString& title, quint32 message) override {
        const auto found = m_world.windows.find(title);
        if (found == m_world.windows.end())
            return std::nullopt;
        m_world.log.push_back(m_from.toStdString() + " > " + title.toStdString() + ": " +
                              std::to_string(message));
        found->second(message);
        return 0;
    }
    bool post(const QString& title, quint32 message) override {
        return send(title, message).has_value();
    }

private:
    World& m_world;
    QString m_from;
};

enum class State { Free, Popup, Busy };

// The bar or a viewer: enabled or not, and what it said to its user.
class Side : public SessionParticipant::Host {
public:
    explicit Side(State state) : m_state(state) {}
    std::optional<Refusal> refusal() const override {
        if (m_state == State::Popup)
            return Refusal{QStringLiteral("popup"), {1}};
        if (m_state == State::Busy)
            return Refusal{QStringLiteral("busy")};
        return std::nullopt;
    }
    void stepAside() override { enabled = false; }
    void comeBack() override {
        enabled = true;
        ++comebacks;
    }
    void showRefusal(const QString& text) override { said.push_back(text.toStdString()); }

    bool enabled = true;
    int comebacks = 0;
    std::vector<std::string> said;

private:
    State m_state;
};

enum class Ending {
    Finished,       // 2025 at the end
    RefusedLater,   // a program refuses after the start; the session ends early
    PivaneGone,     // Pivane ends without 2025
    StoppedThenEnd, // the Stop button's 2025, then the ending's
};

struct Case {
    const char* what;
    bool barOpen;
    State bar;
    bool viewerOpen;
    State viewer;
    Ending ending;
    std::vector<std::string> log;
    bool barDisabledDuring;
    bool viewerDisabledDuring;
    std::vector<std::string> barSaid;
    std::vector<std::string> viewerSaid;
};

TEST(SessionProtocol, WhoIsOpenAndWhatArrivesWhen) {
    using L = std::vector<std::string>;
    const std::string barStart = "Pivane > Bar: 2024";
    const std::string barEnd = "Pivane > Bar: 2025";
    const std::string viewerStart = "Pivane > Viewer: 2024";
    const std::string viewerEnd = "Pivane > Viewer: 2025";
    const Case cases[] = {
        {"both step aside and come back", true, State::Free, true, State::Free, Ending::Finished,
         L{barStart, viewerStart, barEnd, viewerEnd, "Pivane > Late viewer: 2025"}, true, true, L{},
         L{}},
        {"the bar's popup refuses: the viewer is never told", true, State::Popup, true, State::Free,
         Ending::Finished, L{barStart, "Bar > Pivane: 2034"}, false, false, L{"popup"}, L{}},
        {"a launch under way refuses like a popup", true, State::Busy, true, State::Free,
         Ending::Finished, L{barStart, "Bar > Pivane: 2034"}, false, false, L{"busy"}, L{}},
        {"the viewer's popup refuses: the bar is told by both", true, State::Free, true,
         State::Popup, Ending::Finished,
         L{barStart, viewerStart, "Viewer > Bar: 2025", "Viewer > Pivane: 2034", barEnd}, false,
         false, L{}, L{"popup"}},
        {"without the bar the viewer alone", false, State::Free, true, State::Free,
         Ending::Finished, L{viewerStart, viewerEnd, "Pivane > Late viewer: 2025"}, false, true,
         L{}, L{}},
        {"without the bar a refusing viewer tells Pivane only", false, State::Free, true,
         State::Popup, Ending::Finished, L{viewerStart, "Viewer > Pivane: 2034"}, false, false, L{},
         L{"popup"}},
        {"a refusal later: only those that stepped aside hear the end", true, State::Free, true,
         State::Free, Ending::RefusedLater, L{barStart, viewerStart, barEnd, viewerEnd}, true, true,
         L{}, L{}},
        {"Pivane gone: both come back by themselves", true, State::Free, true, State::Free,
         Ending::PivaneGone, L{barStart, viewerStart}, true, true, L{}, L{}},
        {"stopped, then ended: told twice", true, State::Free, false, State::Free,
         Ending::StoppedThenEnd, L{barStart, barEnd, barEnd}, true, false, L{}, L{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Link pivaneLink(world, kPivane);
        Link barLink(world, kBar);
        Link viewerLink(world, kViewer);
        Side bar(c.bar);
        Side viewer(c.viewer);
        SessionParticipant barSide(bar, barLink, kPivane);
        SessionParticipant viewerSide(viewer, viewerLink, kPivane, {kBar});
        SessionSender pivane(pivaneLink, [&world] { return world.refused; });

        world.windows[kPivane] = [&world](quint32 message) {
            if (message == WM_SYNC_REFUSED)
                world.refused = true;
        };
        const auto participant = [](SessionParticipant& side) {
            return [&side](quint32 message) {
                if (message == WM_SYNC_STARTING)
                    side.onSyncStarting();
                else if (message == WM_SYNC_FINISHED)
                    side.onSyncFinished();
            };
        };
        if (c.barOpen)
            world.windows[kBar] = participant(barSide);
        if (c.viewerOpen)
            world.windows[kViewer] = participant(viewerSide);

        QStringList targets;
        if (c.barOpen)
            targets << kBar;
        if (c.viewerOpen)
            targets << kViewer;
        pivane.start(targets);
        EXPECT_EQ(!bar.enabled, c.barDisabledDuring);
        EXPECT_EQ(!viewer.enabled, c.viewerDisabledDuring);

        // A viewer started while the session ran (not through the bar) is
        // told of an ordinary end only.
        world.windows[kLateViewer] = [](quint32) {};
        const QStringList endTargets = targets + QStringList{kLateViewer};
        switch (c.ending) {
        case Ending::Finished:
            pivane.finish(endTargets);
            break;
        case Ending::RefusedLater:
            world.refused = true;
            pivane.finish(endTargets);
            break;
        case Ending::PivaneGone:
            world.windows.erase(kPivane);
            barSide.onSenderGone();
            viewerSide.onSenderGone();
            break;
        case Ending::StoppedThenEnd:
            pivane.finish(targets);
            pivane.finish(targets);
            break;
        }
        EXPECT_EQ(world.log, c.log);
        EXPECT_TRUE(bar.enabled) << "the bar is left disabled";
        EXPECT_TRUE(viewer.enabled) << "the viewer is left disabled";
        EXPECT_FALSE(barSide.inSession());
        EXPECT_FALSE(viewerSide.inSession());
        EXPECT_EQ(bar.said, c.barSaid);
        EXPECT_EQ(viewer.said, c.viewerSaid);
    }
}

// Without Pivane's window a 2024 is no session: nothing is refused or
// disabled, and Pivane going away later changes nothing.
TEST(SessionProtocol, NoPivaneNoSession) {
    for (const State state : {State::Free, State::Popup}) {
        World world;
        Link link(world, kBar);
        Side side(state);
        SessionParticipant participant(side, link, kPivane);
        participant.onSyncStarting();
        participant.onSenderGone();
        EXPECT_TRUE(world.log.empty());
        EXPECT_TRUE(side.enabled);
        EXPECT_EQ(side.comebacks, 0);
        EXPECT_TRUE(side.said.empty());
    }
}

// A 2025 without a session still brings the program back (a viewer reloads,
// the bar compares its user); Pivane leaving outside a session does not.
TEST(SessionProtocol, TheEndWithoutAStart) {
    World world;
    world.windows[kPivane] = [](quint32) {};
    Link link(world, kViewer);
    Side side(State::Free);
    SessionParticipant participant(side, link, kPivane);
    participant.onSyncFinished();
    EXPECT_EQ(side.comebacks, 1);
    participant.onSenderGone();
    EXPECT_EQ(side.comebacks, 1);
}

// One program with the user's dialogs and the refusal notice, for the rule
// that a refusal is said once: what it sends, says and does, in order, in
// one log with the sends.
class Program : public SessionParticipant::Host {
public:
    explicit Program(std::vector<std::string>& log) : m_log(log) {}
    std::optional<Refusal> refusal() const override {
        if (!dialogs.isEmpty())
            return Refusal{QStringLiteral("popup"), dialogs};
        if (launching)
            return Refusal{QStringLiteral("busy")};
        return std::nullopt;
    }
    void stepAside() override { m_log.push_back("steps aside"); }
    void comeBack() override { m_log.push_back("comes back"); }
    void showRefusal(const QString& text) override {
        m_log.push_back("notice: " + text.toStdString());
    }

    // The user's dialogs, each over the one before, by their openings; the
    // notice is none of them.
    QList<quint64> dialogs;
    quint64 openings = 0;
    bool launching = false; // a refusal no dialog causes

private:
    std::vector<std::string>& m_log;
};

enum class Step {
    EditOpens, // over what is open
    EditCloses,
    LaunchStarts,
    LaunchEnds,
    Start,
    Finish,
    NoticeCloses,
    LockHeld,
    LockFree
};

void play(Step step, Program& program, SessionParticipant& participant) {
    switch (step) {
    case Step::EditOpens:
        program.dialogs << ++program.openings;
        break;
    case Step::EditCloses:
        program.dialogs.removeLast();
        break;
    case Step::LaunchStarts:
        program.launching = true;
        break;
    case Step::LaunchEnds:
        program.launching = false;
        break;
    case Step::Start:
        participant.onSyncStarting();
        break;
    case Step::Finish:
        participant.onSyncFinished();
        break;
    case Step::NoticeCloses:
        participant.onNoticeClosed();
        break;
    case Step::LockHeld:
        participant.onSessionLockHeld();
        break;
    case Step::LockFree:
        participant.onSessionLockFree();
        break;
    }
}

// A handheld whose user keeps pressing its button starts a session a second:
// while the notice is still open each one is refused without another box;
// once the user has closed it, none comes back while the edit it was said
// for stays open, so the user can reach that edit; and the notice, once the
// edit is gone, keeps none from going through.
TEST(SessionProtocol, ARefusalIsSaidOnce) {
    using L = std::vector<std::string>;
    const std::string told = "Viewer > Bar: 2025";
    const std::string refused = "Viewer > Pivane: 2034";
    const std::string notice = "notice: popup";
    const std::string busy = "notice: busy";
    using S = Step;
    std::vector<Step> twentyStarts{Step::EditOpens};
    L twenty;
    for (int i = 0; i < 20; ++i) {
        twentyStarts.push_back(Step::Start);
        twenty.insert(twenty.end(), {told, refused});
        if (i == 0)
            twenty.push_back(notice);
    }
    const struct {
        const char* what;
        std::vector<Step> steps;
        L log;
    } rows[] = {
        {"twenty sessions while an edit is open: one notice", twentyStarts, twenty},
        {"the notice closed, the edit still open: later refusals are silent",
         {S::EditOpens, S::Start, S::NoticeCloses, S::Start, S::Start},
         L{told, refused, notice, told, refused, told, refused}},
        {"the notice closed, the edit closed and another opened: said again",
         {S::EditOpens, S::Start, S::NoticeCloses, S::EditCloses, S::EditOpens, S::Start},
         L{told, refused, notice, told, refused, notice}},
        {"a box over the edit closed, the edit still open: silent",
         {S::EditOpens, S::EditOpens, S::Start, S::NoticeCloses, S::EditCloses, S::Start},
         L{told, refused, notice, told, refused}},
        {"a dialog opened over the edit after the notice: silent while the edit stays",
         {S::EditOpens, S::Start, S::NoticeCloses, S::EditOpens, S::Start, S::EditCloses, S::Start},
         L{told, refused, notice, told, refused, told, refused}},
        {"a refusal no dialog causes is said again once its notice is closed",
         {S::LaunchStarts, S::Start, S::Start, S::NoticeCloses, S::Start, S::LaunchEnds, S::Start,
          S::Finish},
         L{told, refused, busy, told, refused, told, refused, busy, "steps aside", "comes back"}},
        {"the edit closed, then the notice: the next session goes through",
         {Step::EditOpens, Step::Start, Step::Start, Step::EditCloses, Step::NoticeCloses,
          Step::Start, Step::Finish},
         L{told, refused, notice, told, refused, "steps aside", "comes back"}},
        {"only the notice open: the session goes through",
         {Step::EditOpens, Step::Start, Step::EditCloses, Step::Start, Step::Finish},
         L{told, refused, notice, "steps aside", "comes back"}},
        {"a notice still open after a session: a new edit's refusal adds none",
         {Step::EditOpens, Step::Start, Step::EditCloses, Step::Start, Step::Finish,
          Step::EditOpens, Step::Start, Step::NoticeCloses, Step::Start},
         L{told, refused, notice, "steps aside", "comes back", told, refused, told, refused,
           notice}},
        {"a closing without a notice changes nothing",
         {Step::NoticeCloses, Step::EditOpens, Step::Start, Step::Start},
         L{told, refused, notice, told, refused}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        World world;
        world.windows[kPivane] = [](quint32) {};
        world.windows[kBar] = [](quint32) {};
        Link link(world, kViewer);
        Program program(world.log);
        SessionParticipant participant(program, link, kPivane, {kBar});
        for (const Step step : row.steps)
            play(step, program, participant);
        EXPECT_EQ(world.log, row.log);
    }
}

// A session the program was not told of over the bus (a timer's Pivane
// without a bus, or one that began before the program opened the folder) is
// known by the session lock of the user's folder, which the program looks
// at now and then: what it then does, with and without Pivane's window on
// the bus, in order, in one log with the sends.
TEST(SessionProtocol, ASessionKnownByItsLock) {
    using L = std::vector<std::string>;
    const std::string refused = "Viewer > Pivane: 2034";
    const std::string notice = "notice: popup";
    using S = Step;
    const struct {
        const char* what;
        bool pivaneOnBus;
        std::vector<Step> steps;
        L log;
    } rows[] = {
        {"no bus: the lock taken and let go",
         false,
         {S::LockHeld, S::LockHeld, S::LockFree, S::LockFree},
         L{"steps aside", "comes back"}},
        {"no bus, an edit open: said once while the lock is held",
         false,
         {S::EditOpens, S::LockHeld, S::LockHeld, S::LockHeld, S::LockFree, S::LockHeld},
         L{notice}},
        {"no bus, the edit closed while Pivane still waits: steps aside then",
         false,
         {S::EditOpens, S::LockHeld, S::EditCloses, S::LockHeld, S::LockFree},
         L{notice, "steps aside", "comes back"}},
        {"on the bus, an edit open: Pivane hears the refusal",
         true,
         {S::EditOpens, S::LockHeld, S::LockHeld, S::LockFree},
         L{refused, notice}},
        {"told first over the bus: the lock changes nothing, 2025 ends it",
         true,
         {S::Start, S::LockHeld, S::LockFree, S::Finish},
         L{"steps aside", "comes back"}},
        {"after 2025 the ending session's lock is no new session",
         true,
         {S::Start, S::LockHeld, S::Finish, S::LockHeld, S::LockFree, S::LockHeld, S::LockFree},
         L{"steps aside", "comes back", "steps aside", "comes back"}},
        {"the lock first, then 2024 for it: one stepping aside, 2025 ends it",
         true,
         {S::LockHeld, S::Start, S::LockFree, S::Finish},
         L{"steps aside", "comes back"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        World world;
        if (row.pivaneOnBus)
            world.windows[kPivane] = [](quint32) {};
        Link link(world, kViewer);
        Program program(world.log);
        SessionParticipant participant(program, link, kPivane, {kBar});
        for (const Step step : row.steps)
            play(step, program, participant);
        EXPECT_EQ(world.log, row.log);
        EXPECT_FALSE(participant.inSession());
    }
}

} // namespace
