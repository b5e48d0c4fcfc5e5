// Core: the hidden agent that restarts Pivane on request and ends when
// neither the launch bar nor Pivane runs. Pivane and the bar start it. It has
// no window of its own; a restart that fails is said in a box, and without a
// display on standard error.

#include "platform/instance/InstanceLock.h"
#include "platform/ui/Unattended.h"
#include "tools/core/PivaneLocation.h"
#include "tools/core/RestartAgent.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    platform::ui::prepareDisplay("Core", platform::ui::WithoutDisplay::RunOffscreen);
    QApplication app(argc, argv);
    // The box of a failed restart is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Restarts Pivane on request; ends when neither Dockstrip nor Pivane runs."));
    parser.addHelpOption();
    // For tests: shorter intervals than a person's session needs.
    QCommandLineOption checkOption(QStringLiteral("check-ms"), QString(), QStringLiteral("ms"));
    checkOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption delayOption(QStringLiteral("restart-ms"), QString(), QStringLiteral("ms"));
    delayOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(checkOption);
    parser.addOption(delayOption);
    parser.process(app);

    platform::instance::InstanceLock lock(QStringLiteral("Core"));
    if (!lock.tryAcquire())
        return 0;

    core::AgentTimes times;
    if (parser.isSet(checkOption))
        times.check = std::chrono::milliseconds(parser.value(checkOption).toInt());
    if (parser.isSet(delayOption))
        times.restartDelay = std::chrono::milliseconds(parser.value(delayOption).toInt());
    core::RestartAgent agent([] { return core::startPivane(core::defaultPivanePlaces()); },
                             core::defaultAgentTitles(), times);
    if (!agent.start()) {
        std::fprintf(stderr, "Core: the session bus is not there; nothing to watch\n");
        return 1;
    }
    QObject::connect(&agent, &core::RestartAgent::finished, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
