#include "SetupPrograms.h"

#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>

namespace setup {

namespace {

bool runnable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

std::optional<QString> findProgram(const QString& folder, const QString& name) {
    QStringList candidates{name};
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        candidates << name.chopped(4);
    for (const QString& candidate : candidates) {
        const QString path = platform::files::resolve(QDir(folder).filePath(candidate));
        if (runnable(path))
            return path;
    }
    return std::nullopt;
}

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
    if (!platform::files::isFile(path))
        return std::nullopt;
    return path;
}

} // namespace setup
