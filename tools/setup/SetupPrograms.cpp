/*
 * Finds the disc's programs and readme in a given folder and starts programs detached. A missing
 * program and a failed start both come back as a message for the user.
 */
#include "SetupPrograms.h"

#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <QDir>

namespace setup {

std::optional<QString> findProgram(const QString& folder, const QString& name) {
    const QString path = platform::process::findProgramIn(folder, name);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// The program is looked up again at each start, so a path found earlier is not relied on. The two
// failures read differently: one names the folder searched, the other passes on the reason the
// start gave.
StartOutcome startProgram(const QString& folder, const QString& name) {
    const std::optional<QString> program = findProgram(folder, name);
    if (!program)
        return {false,
                QStringLiteral("Cannot start %1: the folder %2 holds no program of that name.")
                    .arg(name, QDir::toNativeSeparators(folder))};
    const platform::process::StartResult result =
        platform::process::startDetached(*program, {}, folder);
    if (!result)
        return {false, QStringLiteral("Cannot start %1: %2").arg(name, result.error)};
    return {true, {}};
}

std::optional<QString> findReadme(const QString& folder) {
    const QString path =
        platform::files::resolve(QDir(folder).filePath(QString::fromLatin1(kReadmeName)));
    // Whatever path resolve gives back must pass this check before it counts as found.
    if (!platform::files::isFile(path))
        return std::nullopt;
    return path;
}

} // namespace setup
