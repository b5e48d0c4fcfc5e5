// Core: the hidden agent that restarts Pivane on request and ends when
// neither the launch bar nor Pivane runs. Takes no command line.

#include "platform/instance/InstanceLock.h"
#include "platform/process/Process.h"
#include "tools/core/RestartAgent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Core"));
    platform::instance::InstanceLock single(QStringLiteral("Core"));
    if (!single.tryAcquire()) {
        return 0;
    }
    core::RestartAgent agent(
        [] {
            // From the current folder, as the shell would find it, else the
            // search path. A failed start is not reported: the next check
            // ends the agent when nothing runs.
            const QFileInfo here(QDir::current().filePath(QStringLiteral("Pivane")));
            platform::process::startDetached(here.isExecutable() ? here.absoluteFilePath()
                                                                 : QStringLiteral("Pivane"));
        },
        [] { QCoreApplication::quit(); });
    if (!agent.Start()) {
        return 0;
    }
    return QCoreApplication::exec();
}
