#pragma once
// One record viewer at a time: a click asks the running viewer to close
// (2026), its answer (2027) starts the chosen program in the program folder,
// and the bar stays hidden until the new program's window is there. The wait
// runs on the event loop and is bounded: a program that cannot be found, does
// not start or never shows its window brings the bar back with a message
// that names it and why.

#include "dock/dockstrip/BarLink.h"
#include "dock/dockstrip/ProgramList.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

namespace dockstrip {

class LaunchHost {
public:
    virtual ~LaunchHost() = default;
    virtual void hideBar() = 0;
    virtual void showBar() = 0;
    // The chosen program runs already: bring its window up (maximised).
    virtual void bringUp(const QString& title) = 0;
    // A launch that failed; the bar is shown again first.
    virtual void launchFailed(const QString& text) = 0;
};

struct LaunchTimes {
    std::chrono::milliseconds startDelay{1500}; // before the first look for the window
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds settle{500};  // after the window appeared, before the bar shows
    std::chrono::milliseconds bound{60000}; // the longest wait for the window
};

class Launcher : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Requested, Starting, Waiting };

    Launcher(LaunchHost& host, BarLink& link, QString programFolder, LaunchTimes times = {},
             QObject* parent = nullptr);

    // A program button was clicked; `programs` is the list as read now. A
    // click during a launch is taken up once that launch has ended (the last
    // one wins).
    void launch(const std::vector<ProgramEntry>& programs, const ProgramEntry& chosen);

    // 2027 on the bar: the running viewer has gone (or none ran).
    qlonglong onLaunchContinue();

    State state() const { return m_state; }
    bool busy() const { return m_state != State::Idle; }
    std::optional<ProgramEntry> pending() const { return m_pending; }

    // The messages a failed launch shows.
    static QString notFoundText(const ProgramEntry& program);
    static QString failedText(const ProgramEntry& program, const QString& why);
    static QString noWindowText(const ProgramEntry& program, std::chrono::milliseconds bound);

signals:
    // The launch wait has ended: the bar is visible again.
    void finished();

private:
    void poll();
    void finish(const QString& failure = QString());
    void fail(const QString& text);

    LaunchHost& m_host;
    BarLink& m_link;
    QString m_folder;
    LaunchTimes m_times;
    State m_state = State::Idle;
    std::optional<ProgramEntry> m_pending;
    std::optional<std::pair<std::vector<ProgramEntry>, ProgramEntry>> m_next;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_sawWindow = false;
};

} // namespace dockstrip
