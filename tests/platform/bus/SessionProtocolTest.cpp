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
    std::optional<QString> refusal() const override {
        if (m_state == State::Popup)
            return QStringLiteral("popup");
        if (m_state == State::Busy)
            return QStringLiteral("busy");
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

} // namespace
