#include "mailer/ui/MailruneLibrary.h"

#include "mailer/rune/MailExchange.h"
#include "mailer/rune/MailerStartUp.h"
#include "mailer/ui/MailruneWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <dlfcn.h>

#define MAILRUNE_EXPORT __attribute__((visibility("default")))

namespace {

// The progress lines and messages on standard output ("/S").
class PrintedProgress : public MailProgress {
public:
    void Begin(MailStep step, int count) override { Print(MailStatusText(step, 0, count)); }
    void Advance(MailStep step, int done, int count) override {
        Print(MailStatusText(step, done, count));
    }
    void End(MailStep) override {}
    void Waiting(const QString& why) override {
        if (!why.isEmpty())
            Print(why);
    }
    bool Cancelled() override { return false; }
    void Tell(const QString& text) override { Print(text); }

private:
    void Print(const QString& line) {
        m_out << line << '\n';
        m_out.flush();
    }
    QTextStream m_out{stdout};
};

// An outside caller's run where no window can be shown: no progress, the
// messages on standard error, as every program of the suite says what
// nobody could see.
class UnattendedProgress : public MailProgress {
public:
    void Begin(MailStep, int) override {}
    void Advance(MailStep, int, int) override {}
    void End(MailStep) override {}
    void Waiting(const QString& why) override {
        if (!why.isEmpty())
            Tell(why);
    }
    bool Cancelled() override { return false; }
    void Tell(const QString& text) override { QTextStream(stderr) << "Mailrune: " << text << '\n'; }
};

MailRunResult RunHere(MailProgress* progress) {
    return RunMailExchange(QDir::currentPath(), progress);
}

// The windows' module, beside this library; null (and why on stderr) when
// it cannot be loaded.
decltype(&MailruneWithWindows) LoadWindows() {
    Dl_info self{};
    QString folder;
    if (::dladdr(reinterpret_cast<void*>(&RunHere), &self) && self.dli_fname)
        folder = QFileInfo(QFile::decodeName(self.dli_fname)).canonicalPath();
    const QString module = folder + QStringLiteral("/" KAVRI_MAILRUNE_WINDOWS);
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? ::dlsym(handle, MAILRUNE_WINDOWS_ENTRY) : nullptr;
    if (!entry) {
        QTextStream(stderr) << "Mailrune: the windows cannot be shown: " << ::dlerror() << '\n';
        return nullptr;
    }
    return reinterpret_cast<decltype(&MailruneWithWindows)>(entry);
}

bool Headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.compare("/S", Qt::CaseInsensitive) == 0 || arg == "--headless")
            return true;
    }
    return false;
}

} // namespace

extern "C" MAILRUNE_EXPORT int SendEMail(void) {
    StartMailer();
    // The application the windows need is made for the run when the caller
    // has none; it keeps these for its whole life.
    static int argc = 1;
    static char name[] = "Mailrune";
    static char* argv[] = {name, nullptr};
    MailRunResult result;
    const auto withWindows = LoadWindows();
    if (!withWindows || !withWindows(&argc, argv, &RunHere, &result)) {
        UnattendedProgress progress;
        result = RunHere(&progress);
    }
    return result.newMessages;
}

extern "C" MAILRUNE_EXPORT int MailruneMain(int argc, char** argv) {
    StartMailer();
    MailRunResult result;
    if (Headless(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
        PrintedProgress progress;
        result = RunHere(&progress);
    } else {
        const auto withWindows = LoadWindows();
        if (!withWindows) {
            QTextStream(stderr) << "Without a display, run \"Mailrune /S\".\n";
            return 1;
        }
        // Without a display the run does not start: the result says so.
        withWindows(&argc, argv, &RunHere, &result);
    }
    QTextStream(stdout) << "New: " << result.newMessages << ", received: " << result.received
                        << ", sent: " << result.sent << '\n';
    return result.ExitStatus();
}
