// Mailrune: one mail exchange for the current user on the program folder that
// is the current directory. "/S" (or "--headless") prints the progress lines
// and messages instead of showing them; the exit status is 0 when everything
// was done, 1 when the run could not start, 2 when something was left for a
// later run.

#include "mailer/rune/MailExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mailrune"));
    PrintedProgress progress;
    const MailRunResult result = RunMailExchange(QDir::currentPath(), &progress);
    QTextStream(stdout) << "New: " << result.newMessages << ", received: " << result.received
                        << ", sent: " << result.sent << '\n';
    return result.ExitStatus();
}
