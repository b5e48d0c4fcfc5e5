// Core: the hidden agent that restarts Pivane on request and ends when
// neither the launch bar nor Pivane runs. Pivane and the bar start it.

#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "tools/core/RestartAgent.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

// Pivane beside this program or on the PATH, started in the program folder.
bool startPivane() {
    const QString pivane = platform::process::findSuiteProgram(QStringLiteral("Pivane"));
    if (pivane.isEmpty())
        return false;
    const QString appPath =
        platform::settings::readValue(platform::settings::Hive::CurrentUser,
                                      platform::settings::kSharedKey, QStringLiteral("AppPath"))
            .value_or(QString());
    const QString folder = QFileInfo(appPath).isDir() ? appPath : QDir::currentPath();
    return platform::process::startDetached(pivane, {}, folder).started;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    core::RestartAgent agent(startPivane, core::defaultAgentTitles(), times);
    if (!agent.start()) {
        std::fprintf(stderr, "Core: the session bus is not there; nothing to watch\n");
        return 1;
    }
    QObject::connect(&agent, &core::RestartAgent::finished, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
