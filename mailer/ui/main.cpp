// Mailrune: one mail exchange for the current user on the program folder that
// is the current directory, with its progress windows. "/S" (or "--headless")
// needs no display: it prints the progress lines and messages instead. The
// exit status is 0 when everything was done, 1 when the run could not start,
// 2 when something was left for a later run.

#include "mailer/rune/MailExchange.h"
#include "mailer/rune/MailerStartUp.h"
#include "mailer/ui/MailProgressDlg.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <memory>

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

} // namespace

int main(int argc, char** argv) {
    StartMailer();
    const bool headless = Headless(argc, argv);
    if (!headless &&
        !platform::ui::prepareDisplay("Mailrune", platform::ui::WithoutDisplay::Refuse))
        return 1;
    std::unique_ptr<QCoreApplication> app = headless
                                                ? std::make_unique<QCoreApplication>(argc, argv)
                                                : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
    MailRunResult result;
    if (headless) {
        PrintedProgress progress;
        result = RunMailExchange(QDir::currentPath(), &progress);
    } else {
        platform::ui::QtPrompter prompter;
        platform::ui::ScopedPrompter installed(prompter);
        DialogProgress progress;
        result = RunMailExchange(QDir::currentPath(), &progress);
    }
    QTextStream(stdout) << "New: " << result.newMessages << ", received: " << result.received
                        << ", sent: " << result.sent << '\n';
    return result.ExitStatus();
}
