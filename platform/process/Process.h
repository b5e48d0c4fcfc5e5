#pragma once
// Starting other programs. Arguments go to the program as a list, never through
// a shell, so text that came from outside (a user name, a path) cannot change
// what runs.

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace platform::process {

struct StartResult {
    bool started = false;
    qint64 pid = 0;
    QString error; // why it did not start, for a message or a log line
    explicit operator bool() const { return started; }
};

// Starts the program and lets it run on its own; it outlives this program. An
// empty working directory keeps this program's current one.
StartResult startDetached(const QString& program, const QStringList& arguments = {},
                          const QString& workingDirectory = {});

enum class RunStatus {
    Finished,      // ended by itself; exitCode holds its code
    Crashed,       // ended by a signal
    TimedOut,      // still running at the time-out; it was stopped
    FailedToStart, // could not be started; error says why
};

struct RunResult {
    RunStatus status = RunStatus::FailedToStart;
    int exitCode = -1;
    QString error;
};

// Runs the program and waits for it without serving the event loop, as a
// caller that must not go on before the program ends needs. A program still
// running at the time-out is terminated (then killed), so the wait always ends.
// Its input is empty; its output goes where this program's goes.
RunResult runAndWait(const QString& program, const QStringList& arguments,
                     const QString& workingDirectory, std::chrono::milliseconds timeout);

// Another program of the suite by its name ("Core", "Pivane"): the file beside
// this program when there is one that may be executed, else the one the PATH
// names; empty when neither exists. Needs a QCoreApplication.
QString findSuiteProgram(const QString& name);

// The file in `folder` that runs the program a Windows name such as
// "Patchrun.exe" stands for: the name as given or without its ".exe", matched
// without regard to case; only a file that may be executed. Empty when none.
QString findProgramIn(const QString& folder, const QString& name);

// Whether a program installed for the desktop opens files of the type of
// `path` (the MimeType of the desktop's application entries, and the
// associations of mimeapps.list), as the desktop's "open" looks them up.
bool documentViewerExists(const QString& path);

// Opens a document (a manual, a text file) in the desktop's handler for its
// type; false when the file does not exist, no program for its type is
// installed, or no handler took it. Needs a QGuiApplication.
bool openDocument(const QString& path);

// Why a document was not opened, in words for the user, and what of the
// desktop is missing for it, so the user can be told what to install. An
// empty reason: the document went to the opener.
struct OpenProblem {
    QString reason;
    bool noViewer = false; // no program for the document's type
    bool noOpener = false; // no opener to hand it to that program (xdg-open)
    bool isEmpty() const { return reason.isEmpty(); }
};

// Opens a document as openDocument() does, through the desktop's opener
// (xdg-open where it is installed, else the one Qt finds), and says what
// stands in the way: empty when the opener started, else why nothing opened
// (no such file, no program for the file's type, no opener, or both). An
// opener can start and then fail to open the file (no program set up for the
// type, one that will not run): it says so only as it ends, so `failedLater`
// is called then, from the event loop, with the reason, unless `context` is
// gone by then. Needs a QGuiApplication.
OpenProblem openDocumentChecked(const QString& path, const QObject* context,
                                std::function<void(const OpenProblem& problem)> failedLater);
// Whether an opener that openDocumentChecked() started has not ended yet.
bool openersRunning();

// What to install for what `problem` says is missing, as a sentence
// ("Install the package xdg-utils, ..."); `viewer` is the program the
// document's type needs, as the caller's users know it ("a program that shows
// PDF files"). Empty when nothing is missing that an installation brings.
QString whatToInstall(const OpenProblem& problem, const QString& viewer);

// What every program says when the manual `manual` cannot be shown, from what
// openDocumentChecked() gave, at once or as its opener ended: the file, what
// stands in the way, and what the user can do about it.
QString manualNotShownText(const QString& manual, const OpenProblem& problem);

} // namespace platform::process
