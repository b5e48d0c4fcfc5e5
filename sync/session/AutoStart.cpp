#include "sync/session/AutoStart.h"

#include "platform/process/Process.h"
#include "platform/settings/Settings.h"

#include <QDebug>
#include <QProcess>

namespace settings = platform::settings;

namespace {

const QString kExecuteValue = QStringLiteral("Execute");

} // namespace

QStringList AutoStartCommand(int type, const QString& userName) {
    QString key;
    if (type == static_cast<int>(AutoStartType::Connect)) {
        key = QStringLiteral("AutoStartOnConnect");
    } else if (type == static_cast<int>(AutoStartType::Disconnect)) {
        key = QStringLiteral("AutoStartOnDisconnect");
    } else {
        return {};
    }
    const auto execute =
        settings::readValue(settings::Hive::LocalMachine,
                            settings::kMachineKey + QLatin1Char('\\') + key, kExecuteValue);
    if (!execute) {
        return {};
    }
    // Split as a command line is (quotes group words), but no shell ever sees
    // it: the owner's name comes from the handheld and must not change what runs.
    QStringList words = QProcess::splitCommand(*execute);
    if (words.isEmpty()) {
        return {};
    }
    // The name is glued to the registered text as it stands: after a trailing
    // blank it is a word of its own, otherwise it ends the last word
    // ("--user=" and "John" give "--user=John").
    if (!userName.isEmpty()) {
        if (execute->back().isSpace()) {
            words << userName;
        } else {
            words.last() += userName;
        }
    }
    return words;
}

void RunAutoStart(int type, const QString& userName, std::chrono::milliseconds timeout) {
    QStringList words = AutoStartCommand(type, userName);
    if (words.isEmpty()) {
        return;
    }
    const QString program = words.takeFirst();
    const platform::process::RunResult result =
        platform::process::runAndWait(program, words, QString(), timeout);
    if (result.status == platform::process::RunStatus::TimedOut) {
        qWarning().noquote() << "Pivane:" << result.error;
    }
}
