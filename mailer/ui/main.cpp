// Mailrune: one mail exchange for the current user on the program folder that
// is the current directory, with its progress windows. "/S" (or "--headless")
// needs no display: it prints the progress lines and messages instead. The
// exit status is 0 when everything was done, 1 when the run could not start,
// 2 when something was left for a later run.

#include "mailer/rune/MailExchange.h"
#include "mailer/rune/MailerStartUp.h"
#include "mailer/ui/MailruneWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <dlfcn.h>

namespace {

class PrintedProgress : public MailProgress {
public:
    void Begin(MailStep step, int count) override { Print(MailStatusText(step, 0, count)); }
    void Advance(MailStep step, int done, int count) override {
        Print(MailStatusText(step, done, count));
    }
    void End(MailStep) override {}
    bool Cancelled() override { return false; }
    void Tell(const QString& text) override { Print(text); }

private:
    void Print(const QString& line) {
        m_out << line << '\n';
        m_out.flush();
    }
    QTextStream m_out{stdout};
};

bool Headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.compare("/S", Qt::CaseInsensitive) == 0 || arg == "--headless")
            return true;
    }
    return false;
}

MailRunResult RunHere(MailProgress* progress) {
    return RunMailExchange(QDir::currentPath(), progress);
}

// The windows' module, beside the program; null (and why on stderr) when it
// cannot be loaded.
decltype(&MailruneWithWindows) LoadWindows() {
    const QString module = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
                           QStringLiteral("/" KAVRI_MAILRUNE_WINDOWS);
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, MAILRUNE_WINDOWS_ENTRY) : nullptr;
    if (!entry) {
        QTextStream(stderr) << "Mailrune: the windows cannot be shown: " << ::dlerror()
                            << "\nWithout a display, run \"Mailrune /S\".\n";
        return nullptr;
    }
    return reinterpret_cast<decltype(&MailruneWithWindows)>(entry);
}

} // namespace

int main(int argc, char** argv) {
    StartMailer();
    MailRunResult result;
    if (Headless(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
        PrintedProgress progress;
        result = RunHere(&progress);
    } else {
        const auto withWindows = LoadWindows();
        if (!withWindows)
            return 1;
        withWindows(&argc, argv, &RunHere, &result);
    }
    QTextStream(stdout) << "New: " << result.newMessages << ", received: " << result.received
                        << ", sent: " << result.sent << '\n';
    return result.ExitStatus();
}
