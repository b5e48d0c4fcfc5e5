/*
 * Runs one launch at a time as a small state machine. launch() looks for an open viewer window and
 * either brings it up, asks it to close, or goes straight on when none is open; onLaunchContinue()
 * then hides the bar and starts the program, and poll() waits for its window on a single-shot
 * timer. Every launch that reached Requested ends in finish(), which puts the state back to Idle
 * and takes up a click kept in m_next.
 */
#include "dock/dockstrip/Launcher.h"

#include "dock/dockstrip/ProgramFolder.h"
#include "platform/process/Process.h"

namespace dockstrip {

namespace bus = platform::bus;

Launcher::Launcher(LaunchHost& host, BarLink& link, QString programFolder, LaunchTimes times,
                   QObject* parent)
    : QObject(parent), m_host(host), m_link(link), m_folder(std::move(programFolder)),
      m_times(times) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Launcher::poll);
}

QString Launcher::notFoundText(const ProgramEntry& program) {
    return QStringLiteral("ERROR: Cannot start %1: the program \"%2\" was not found in the program "
                          "folder, beside Dockstrip or on the PATH.")
        .arg(program.caption, program.path);
}

QString Launcher::failedText(const ProgramEntry& program, const QString& why) {
    return QStringLiteral("ERROR: Cannot start %1: %2").arg(program.caption, why);
}

QString Launcher::noWindowText(const ProgramEntry& program, std::chrono::milliseconds bound) {
    // The bound is cut to whole seconds: 60000 ms reads as 60, 1500 ms as 1.
    return QStringLiteral("ERROR: %1 did not open its window \"%2\" within %3 seconds.")
        .arg(program.caption, bus::viewerTitle(program.caption))
        .arg(bound.count() / 1000);
}

void Launcher::launch(const std::vector<ProgramEntry>& programs, const ProgramEntry& chosen) {
    if (busy()) {
        m_next = std::make_pair(programs, chosen);
        return;
    }
    const QString wanted = bus::viewerTitle(chosen.caption);
    const QString wantedArchive = bus::viewerArchiveTitle(chosen.caption);
    // The first open window in list order decides what happens; later rows are not looked at.
    for (const ProgramEntry& row : programs) {
        if (row.caption.isEmpty())
            continue;
        for (const QString& title :
             {bus::viewerTitle(row.caption), bus::viewerArchiveTitle(row.caption)}) {
            if (!m_link.exists(title))
                continue;
            if (!chosen.caption.isEmpty() && (title == wanted || title == wantedArchive)) {
                m_host.bringUp(title);
                return;
            }
            // A program that cannot be found must not cost the running one.
            if (ProgramFolder::findProgram(m_folder, chosen.path).isEmpty()) {
                m_host.launchFailed(notFoundText(chosen));
                return;
            }
            // The viewer answers with 2027 inside this send when it agrees;
            // a refusal answers nothing and the bar stays as it is.
            m_pending = chosen;
            // Set before the send, because onLaunchContinue() ignores an answer in any other
            // state.
            m_state = State::Requested;
            m_link.send(title, bus::WM_CLOSE_FOR_LAUNCH);
            // Still Requested means no answer came. The bar was not hidden, so finish() leaves it
            // alone but still takes up a waiting click.
            if (m_state == State::Requested)
                finish();
            return;
        }
    }
    m_pending = chosen;
    m_state = State::Requested;
    // As the running viewer's 2027 would: once this click has been handled.
    QTimer::singleShot(0, this, [this] { onLaunchContinue(); });
}

qlonglong Launcher::onLaunchContinue() {
    // An answer that comes when no request is open, or a second one, changes nothing.
    if (m_state != State::Requested || !m_pending)
        return 0;
    m_state = State::Starting;
    m_host.hideBar();
    const ProgramEntry& program = *m_pending;
    const QString file = ProgramFolder::findProgram(m_folder, program.path);
    if (file.isEmpty()) {
        fail(notFoundText(program));
        return 0;
    }
    // The program folder is the new program's working folder.
    const auto started = platform::process::startDetached(file, {}, m_folder);
    if (!started) {
        fail(failedText(program, started.error));
        return 0;
    }
    if (program.caption.isEmpty()) {
        // No title to wait for.
        finish();
        return 0;
    }
    m_state = State::Waiting;
    m_sawWindow = false;
    m_clock.start();
    m_timer.start(m_times.startDelay);
    return 0;
}

void Launcher::poll() {
    if (m_state != State::Waiting || !m_pending)
        return;
    // Second visit after the window was seen: the settle time is over and the bar may return. With
    // the default times, a window found at the 2000 ms look brings the bar back at about 2500 ms.
    if (m_sawWindow) {
        finish();
        return;
    }
    if (m_link.exists(bus::viewerTitle(m_pending->caption))) {
        m_sawWindow = true;
        m_timer.start(m_times.settle);
        return;
    }
    // Checked after the window, so one that turns up at the last look still counts.
    if (m_clock.elapsed() >= m_times.bound.count()) {
        fail(noWindowText(*m_pending, m_times.bound));
        return;
    }
    m_timer.start(m_times.poll);
}

void Launcher::fail(const QString& text) {
    finish(text);
}

void Launcher::finish(const QString& failure) {
    m_timer.stop();
    // Read before the state is reset: only these two states have hidden the bar.
    const bool wasLaunching = m_state == State::Starting || m_state == State::Waiting;
    m_state = State::Idle;
    if (wasLaunching)
        m_host.showBar();
    if (!failure.isEmpty())
        m_host.launchFailed(failure);
    emit finished();
    if (m_next) {
        auto next = std::move(*m_next);
        // Emptied before the call, because a refused request runs finish() again inside launch()
        // and would otherwise take up the same click without end.
        m_next.reset();
        launch(next.first, next.second);
    }
}

} // namespace dockstrip
