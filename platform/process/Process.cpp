#include "Process.h"

#include "platform/files/Files.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace platform::process {

namespace {

// QProcess looks a bare name up on PATH; a missing or unusable file is caught
// here so that the caller gets a reason it can show.
QString unusableProgram(const QString& program) {
    if (program.isEmpty())
        return QStringLiteral("No program given");
    if (!program.contains(QLatin1Char('/')))
        return QString();
    const QFileInfo info(program);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(program);
    if (info.isDir() || !info.isExecutable())
        return QStringLiteral("%1: not an executable program").arg(program);
    return QString();
}

QString unusableDirectory(const QString& workingDirectory) {
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir())
        return QStringLiteral("%1: no such folder").arg(workingDirectory);
    return QString();
}

// A path is taken from this program's current folder, as the caller sees it,
// not from the child's working directory.
QString resolved(const QString& program) {
    return program.contains(QLatin1Char('/')) ? QFileInfo(program).absoluteFilePath() : program;
}

// Checks the program and folder, then sets the process up to start with an
// argument list (never a shell) and no input; an empty result means ready.
QString prepare(QProcess& process, const QString& program, const QStringList& arguments,
                const QString& workingDirectory) {
    QString error = unusableProgram(program);
    if (error.isEmpty())
        error = unusableDirectory(workingDirectory);
    if (!error.isEmpty())
        return error;
    process.setProgram(resolved(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    return {};
}

} // namespace

QString findSuiteProgram(const QString& name) {
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

QString findProgramIn(const QString& folder, const QString& name) {
    QStringList candidates{name};
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        candidates << name.chopped(4);
    for (const QString& candidate : candidates) {
        const QFileInfo info(platform::files::resolve(QDir(folder).filePath(candidate)));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

StartResult startDetached(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory) {
    StartResult result;
    QProcess process;
    result.error = prepare(process, program, arguments, workingDirectory);
    if (!result.error.isEmpty())
        return result;
    result.started = process.startDetached(&result.pid);
    if (!result.started)
        result.error = QStringLiteral("%1: %2").arg(program, process.errorString());
    return result;
}

RunResult runAndWait(const QString& program, const QStringList& arguments,
                     const QString& workingDirectory, std::chrono::milliseconds timeout) {
    RunResult result;
    QProcess process;
    result.error = prepare(process, program, arguments, workingDirectory);
    if (!result.error.isEmpty())
        return result;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted()) {
        result.error = QStringLiteral("%1: %2").arg(program, process.errorString());
        return result;
    }

    const int waitMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
        std::max<std::chrono::milliseconds::rep>(timeout.count(), 0), INT_MAX));
    if (!process.waitForFinished(waitMs)) {
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(-1);
        }
        result.status = RunStatus::TimedOut;
        result.error = QStringLiteral("%1: still running after %2 ms").arg(program).arg(waitMs);
        return result;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        result.status = RunStatus::Crashed;
        result.error = QStringLiteral("%1: %2").arg(program, process.errorString());
        return result;
    }
    result.status = RunStatus::Finished;
    result.exitCode = process.exitCode();
    result.error.clear();
    return result;
}

namespace {

// The `key=a;b;` lines of the groups named in `groups` of a desktop entry or
// mimeapps.list file, as key and list.
std::vector<std::pair<QString, QStringList>> readGroups(const QString& path,
                                                        const QStringList& groups) {
    std::vector<std::pair<QString, QStringList>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = groups.contains(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        entries.emplace_back(line.left(equals).trimmed(),
                             line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts));
    }
    return entries;
}

} // namespace

bool documentViewerExists(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QSet<QString> types{type.name()};
    for (const QString& other : type.aliases() + type.allAncestors())
        if (other != QLatin1String("application/octet-stream"))
            types.insert(other);
    const auto handles = [&types](const QStringList& list) {
        return std::any_of(list.begin(), list.end(),
                           [&types](const QString& t) { return types.contains(t.trimmed()); });
    };

    // The programs installed for the desktop: their entries name the types
    // they open. An entry is known by its path below "applications", with
    // dashes for folders.
    const QStringList appFolders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QSet<QString> installed;
    for (const QString& folder : appFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            bool hidden = false;
            QStringList opens;
            for (const auto& [key, values] : readGroups(file, {QStringLiteral("Desktop Entry")})) {
                // Hidden is a deleted entry; NoDisplay ones still open files.
                if (key == QLatin1String("Hidden"))
                    hidden = values.value(0) == QLatin1String("true");
                else if (key == QLatin1String("MimeType"))
                    opens = values;
            }
            if (hidden)
                continue;
            if (handles(opens))
                return true;
            installed.insert(
                QDir(folder).relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-')));
        }
    }
    // Associations the user or the system added to a program whose own entry
    // does not name the type.
    QStringList lists;
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) + appFolders)
        lists << QDir(folder).filePath(QStringLiteral("mimeapps.list"));
    for (const QString& list : lists) {
        for (const auto& [key, values] : readGroups(list, {QStringLiteral("Default Applications"),
                                                           QStringLiteral("Added Associations")})) {
            if (types.contains(key) &&
                std::any_of(values.begin(), values.end(),
                            [&installed](const QString& id) { return installed.contains(id); }))
                return true;
        }
    }
    return false;
}

namespace {

// xdg-open's status for a file type nothing on the desktop is set up to
// open, or one a program needs is missing.
constexpr int kNoProgramForType = 3;

// What xdg-open's exit status says.
QString openerStatusText(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("it was called wrongly");
    case 2:
        return QStringLiteral("it did not find the file");
    case kNoProgramForType:
        return QStringLiteral("no program is set up for the file's type, or one it needs is "
                              "missing");
    case 4:
        return QStringLiteral("the program it started failed");
    default:
        return QStringLiteral("it ended with status %1").arg(status);
    }
}

// Openers that have not ended yet. One still running when the program ends
// is left running, never killed: it may be waiting for the viewer it
// started, which is the user's now.
std::vector<QProcess*>& runningOpeners() {
    static auto* openers = new std::vector<QProcess*>;
    return *openers;
}

} // namespace

bool openersRunning() {
    return !runningOpeners().empty();
}

OpenProblem openDocumentChecked(const QString& path, const QObject* context,
                                std::function<void(const OpenProblem& problem)> failedLater) {
    const QFileInfo info(path);
    if (!info.isFile())
        return {QStringLiteral("no such file")};
    const QString file = info.absoluteFilePath();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Both are said where both are missing: installing one alone still
    // leaves the document unopened.
    if (!documentViewerExists(file)) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
        OpenProblem problem{QStringLiteral("no program that shows files of its type (%1, %2) is "
                                           "installed on this desktop")
                                .arg(type.comment(), type.name()),
                            true, opener.isEmpty()};
        if (problem.noOpener)
            problem.reason += QStringLiteral(", nor the opener xdg-open that hands files to one");
        return problem;
    }
    if (opener.isEmpty()) {
        // A desktop may have an opener of its own that Qt knows.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            return {};
        return {QStringLiteral("the desktop has no opener to hand it to its program: xdg-open is "
                               "not installed"),
                false, true};
    }
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({file});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        delete process;
        return {QStringLiteral("the desktop's opener %1 did not start: %2").arg(opener, error)};
    }
    runningOpeners().push_back(process);
    // Only the opener's last words are kept: the viewer it waits for may
    // write to the same channel for as long as it runs.
    auto said = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, said] {
        *said = (*said + process->readAllStandardError()).right(2048);
    });
    QPointer<const QObject> guard(context);
    QObject::connect(
        process, &QProcess::finished, process,
        [process, said, guard, context, opener, failedLater](int status,
                                                             QProcess::ExitStatus exit) {
            std::erase(runningOpeners(), process);
            process->deleteLater();
            if ((exit == QProcess::NormalExit && status == 0) || !failedLater ||
                (context && !guard))
                return;
            const QString last =
                QString::fromLocal8Bit(said->trimmed()).split(QLatin1Char('\n')).last().trimmed();
            OpenProblem problem{QStringLiteral("the desktop's opener %1 could not open it: %2")
                                    .arg(opener, exit == QProcess::NormalExit
                                                     ? openerStatusText(status)
                                                     : QStringLiteral("it crashed")),
                                exit == QProcess::NormalExit && status == kNoProgramForType};
            if (!last.isEmpty())
                problem.reason += QStringLiteral(" (\"%1\")").arg(last);
            failedLater(problem);
        });
    return {};
}

QString whatToInstall(const OpenProblem& problem, const QString& viewer) {
    QStringList missing;
    if (problem.noOpener)
        missing << QStringLiteral("xdg-utils (the desktop's opener, xdg-open)");
    if (problem.noViewer)
        missing << viewer;
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("Install ") + missing.join(QStringLiteral(" and "));
}

QString manualNotShownText(const QString& manual, const OpenProblem& problem) {
    const QString shown = QDir::toNativeSeparators(manual);
    const QString install = whatToInstall(
        problem, QStringLiteral("a program that shows PDF files (for example evince or okular)"));
    return QStringLiteral("ERROR: The manual %1 cannot be shown: %2.\n%3")
        .arg(shown, problem.reason,
             install.isEmpty() ? QStringLiteral("Open %1 with a program of your choice.").arg(shown)
                               : QStringLiteral("%1, or open %2 with a program of your choice.")
                                     .arg(install, shown));
}

bool openDocument(const QString& path) {
    return openDocumentChecked(path, nullptr, {}).isEmpty();
}

} // namespace platform::process
