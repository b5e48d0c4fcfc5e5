// Receiving a mailbox of plain and multipart messages (2 to 200 KiB) from the
// local POP3 server (dovecot, as the mailer's tests start it) into the user's
// inbox rows and files: the Mailrune program (headless, run again until it
// finds nothing new, since one run takes at most 100 new messages) against a
// plain RETR loop over the same mailbox (Python's poplib writing each message
// to a file), the two in one iteration. Both are child processes, measured by
// wait4: their wall time, their own CPU (the server's is in neither), and
// Mailrune's peak resident size, which should not grow with the mailbox.
// Beside it, Mailrune's send step forgetting the notes of thousands of
// messages gone since they were refused or held back.

#include "data/InstalledData.h"
#include "mailer/rune/SentMark.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/settings/Settings.h"
#include "sync/records/EmailPassword.h"
#include "tests/mailer/proto/support/MailServers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench pass");

// Message i of the mailbox: even ones plain text, odd ones a short text and
// a base64 attachment; sizes spread over 2 to 200 KiB.
QByteArray Message(int i) {
    const int size = (2 + (i * 7919) % 199) * 1024;
    QByteArray head =
        QStringLiteral("From: Sender %1 <s%1@example.org>\r\nTo: bench@example.org\r\n"
                       "Subject: Message %1\r\nMessage-ID: <m%1@example.org>\r\n"
                       "Date: Tue, 15 Dec 2026 06:00:00 +0000\r\n")
            .arg(i)
            .toUtf8();
    const QByteArray line = "The quick brown fox jumps over the lazy dog, message text line.\r\n";
    if (i % 2 == 0) {
        QByteArray text = head + "\r\n";
        while (text.size() < size)
            text += line;
        return text;
    }
    QByteArray text = head +
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b0undary\"\r\n\r\n"
                      "--b0undary\r\nContent-Type: text/plain\r\n\r\n" +
                      line + line +
                      "--b0undary\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    QByteArray payload;
    for (int n = 0; text.size() + payload.size() * 4 / 3 < size; ++n)
        payload += char((n * 31 + i) & 0xFF);
    const QByteArray encoded = payload.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        text += encoded.mid(at, 76) + "\r\n";
    return text + "--b0undary--\r\n";
}

// One dovecot per mailbox size, started once and kept for the whole bench.
testing_support::DovecotServer& Server(int messages) {
    static std::map<int, std::unique_ptr<testing_support::DovecotServer>> servers;
    auto& server = servers[messages];
    if (!server) {
        QList<QByteArray> box;
        for (int i = 0; i < messages; ++i)
            box << Message(i);
        server = std::make_unique<testing_support::DovecotServer>(kUser, kPassword, box);
        QString why;
        if (!server->start(&why))
            qFatal("dovecot: %s", qPrintable(why));
    }
    return *server;
}

// What a finished child cost.
struct ChildCost {
    double wallMs = 0;
    double cpuMs = 0;
    double peakRssMib = 0;
    int exitCode = -1;
    QByteArray output;
};

// Runs `argv` in `folder` with XDG_CONFIG_HOME set to `config` (when given),
// its standard output into a file; measured with wait4.
ChildCost RunChild(const std::vector<QByteArray>& argv, const QString& folder,
                   const QString& config) {
    const QString outPath = folder + QStringLiteral("/.child-output");
    const QByteArray out = QFile::encodeName(outPath);
    const QByteArray where = QFile::encodeName(folder);
    const QByteArray xdg = QFile::encodeName(config);
    std::vector<char*> args;
    for (const QByteArray& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        if (::chdir(where.constData()) != 0)
            ::_exit(127);
        if (!xdg.isEmpty())
            ::setenv("XDG_CONFIG_HOME", xdg.constData(), 1);
        ::unsetenv("DISPLAY");
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ChildCost cost;
    int status = 0;
    rusage usage{};
    // The child's peak resident size, read from /proc while it runs: wait4's
    // would count the bench's own pages, which the child held until its exec.
    const QString status_file = QStringLiteral("/proc/%1/status").arg(child);
    const QByteArray name = QFileInfo(QFile::decodeName(argv[0])).fileName().left(15).toUtf8();
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
        QFile proc(status_file);
        if (proc.open(QIODevice::ReadOnly)) {
            const QByteArray text = proc.readAll();
            if (text.startsWith("Name:\t" + name + '\n')) {
                const qsizetype at = text.indexOf("VmHWM:");
                if (at >= 0)
                    cost.peakRssMib =
                        std::max(cost.peakRssMib, text.mid(at + 6, text.indexOf('\n', at) - at - 6)
                                                          .replace("kB", "")
                                                          .trimmed()
                                                          .toDouble() /
                                                      1024.0);
            }
        }
        ::usleep(5000);
    }
    cost.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    cost.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    cost.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile result(outPath);
    if (result.open(QIODevice::ReadOnly))
        cost.output = result.readAll();
    QFile::remove(outPath);
    return cost;
}

// A program folder with Profile.mdb and one user in folder 1, its mail
// settings naming the server; LastUser in a settings store of its own.
class ProgramFolder {
public:
    explicit ProgramFolder(quint16 pop3Port) {
        const QString t = kavri::installedDataFolder() + QLatin1Char('/');
        QDir(program()).mkpath(QStringLiteral("1/EMail"));
        platform::db::copyDatabaseFile(t + QStringLiteral("profile.def"), file("Profile.mdb"));
        platform::db::copyDatabaseFile(t + QStringLiteral("db.def"), file("1/Current.mdb"));
        platform::db::copyDatabaseFile(t + QStringLiteral("AppDB.def"), file("1/AppDB.mdb"));
        platform::settings::setRootFolder(config() + QStringLiteral("/kavri"));
        platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                       platform::settings::kSharedKey, QStringLiteral("LastUser"),
                                       QStringLiteral("Kim Lee"));
        platform::settings::setRootFolder(QString());
        platform::db::openDatabase(file("Profile.mdb"))
            .execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd, "
                                    "EmailUserName, EmailPassword, EmailPOP3, EmailSMTP, "
                                    "EmailAddress) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {QStringLiteral("Kim Lee"), QStringLiteral("1\\"), QStringLiteral("Kim"),
                      QStringLiteral("Lee"), kUser, EncodeEmailPassword(kPassword),
                      QStringLiteral("127.0.0.1:%1").arg(pop3Port), QStringLiteral("127.0.0.1:1"),
                      QStringLiteral("kim@example.org")});
    }
    QString program() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString config() const { return m_dir.filePath(QStringLiteral("config")); }
    QString file(const char* name) const {
        return program() + QLatin1Char('/') + QString::fromLatin1(name);
    }
    int inboxFiles() const { return int(QDir(file("1/EMail")).entryList(QDir::Files).size()); }

private:
    QTemporaryDir m_dir;
};

// Each iteration: the plain loop over the mailbox, then Mailrune run until
// a run finds nothing new (that last run not counted); counters per whole
// mailbox.
void BM_ReceiveOverPlainRetrLoop(benchmark::State& state) {
    const int messages = int(state.range(0));
    testing_support::DovecotServer& server = Server(messages);
    const QByteArray port = QByteArray::number(server.port());
    double loopWall = 0, loopCpu = 0, runeWall = 0, runeCpu = 0, runePeak = 0, loopPeak = 0;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir fetched;
        const ChildCost loop =
            RunChild({"/usr/bin/python3", KAVRI_POP_RETR_LOOP, "127.0.0.1", port, kUser.toUtf8(),
                      kPassword.toUtf8(), QFile::encodeName(fetched.path())},
                     fetched.path(), QString());
        if (loop.exitCode != 0 || loop.output.trimmed().toInt() != messages)
            state.SkipWithError("the plain loop did not fetch the mailbox");
        loopWall += loop.wallMs;
        loopCpu += loop.cpuMs;
        loopPeak = std::max(loopPeak, loop.peakRssMib);

        ProgramFolder folder(server.port());
        // KAVRI_BENCH_MAILRUNE names another build of the program (an older
        // one, for runs that alternate between the two).
        const QByteArray mailrune = qEnvironmentVariableIsSet("KAVRI_BENCH_MAILRUNE")
                                        ? qgetenv("KAVRI_BENCH_MAILRUNE")
                                        : QByteArray(KAVRI_MAILRUNE);
        double wall = 0;
        for (;;) {
            const ChildCost run = RunChild({mailrune, "/S"}, folder.program(), folder.config());
            if (run.exitCode != 0) {
                state.SkipWithError(("Mailrune failed: " + run.output).constData());
                break;
            }
            // The run that finds nothing new only confirms that the mailbox
            // is in: receiving it is the runs before.
            if (run.output.contains("New: 0,"))
                break;
            ++runs;
            wall += run.wallMs;
            runeCpu += run.cpuMs;
            runePeak = std::max(runePeak, run.peakRssMib);
        }
        runeWall += wall;
        state.SetIterationTime(wall / 1e3);
        if (folder.inboxFiles() < messages)
            state.SkipWithError("Mailrune did not store the mailbox");
    }
    const double n = double(state.iterations());
    state.counters["loop_wall_ms"] = loopWall / n;
    state.counters["loop_cpu_ms"] = loopCpu / n;
    state.counters["loop_peak_rss_mib"] = loopPeak;
    state.counters["rune_wall_ms"] = runeWall / n;
    state.counters["rune_cpu_ms"] = runeCpu / n;
    state.counters["rune_runs"] = double(runs) / n;
    state.counters["rune_peak_rss_mib"] = runePeak;
    state.counters["wall_ratio"] = loopWall > 0 ? runeWall / loopWall : 0;
    state.counters["cpu_ratio"] = loopCpu > 0 ? runeCpu / loopCpu : 0;
}
BENCHMARK(BM_ReceiveOverPlainRetrLoop)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A send step that forgets the notes of many messages gone from every
// folder since (refused by the server, or held back for a mark that cannot
// be read and whose mark has gone already), with nothing to fetch and
// nothing to send: the cost is the ledger's. Each iteration is one Mailrune
// run (`/S`) on a fresh program folder whose ledger holds `n` such notes.
void BM_ForgetNotesOfGoneMessages(benchmark::State& state) {
    const int notes = int(state.range(0));
    testing_support::DovecotServer& server = Server(0);
    const QByteArray mailrune = qEnvironmentVariableIsSet("KAVRI_BENCH_MAILRUNE")
                                    ? qgetenv("KAVRI_BENCH_MAILRUNE")
                                    : QByteArray(KAVRI_MAILRUNE);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        ProgramFolder folder(server.port());
        QByteArray ledger;
        for (int i = 0; i < notes; ++i) {
            const QByteArray id = QByteArray::number(0x7ffff000 - i);
            const QString messageId = QStringLiteral("<gone-%1@example.org>").arg(i);
            ledger += i % 2 == 0
                          ? id + " 0123456789abcdef0123456789abcdef 550 5.1.1 no such "
                                 "mailbox\n"
                          : id + " 0123456789abcdef0123456789abcdef " +
                                SentMarkName(messageId).toUtf8() + ' ' + messageId.toUtf8() + '\n';
        }
        const QString ledgerPath = folder.file("1/EMail/mailrune-refused.txt");
        QFile file(ledgerPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(ledger) != ledger.size()) {
            state.SkipWithError("the ledger cannot be written");
            break;
        }
        file.close();
        const ChildCost run = RunChild({mailrune, "/S"}, folder.program(), folder.config());
        if (run.exitCode != 0)
            state.SkipWithError(("Mailrune failed: " + run.output).constData());
        if (QFile::exists(ledgerPath))
            state.SkipWithError("the notes of gone messages were not forgotten");
        wall += run.wallMs;
        cpu += run.cpuMs;
        state.SetIterationTime(run.wallMs / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["rune_wall_ms"] = wall / n;
    state.counters["rune_cpu_ms"] = cpu / n;
}
BENCHMARK(BM_ForgetNotesOfGoneMessages)
    ->Arg(8000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
