#include "sync/session/SessionLog.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QLocale>
#include <optional>

namespace files = platform::files;

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

QString PathIn(const QString& folder, const char* name) {
    return files::resolve(folder + QLatin1Char('/') + QLatin1String(name));
}

// The last write of the log that failed, while it lives; whoever listened
// before hears of it too.
class FailureWatch {
public:
    FailureWatch()
        : m_next(files::currentWriteFailureSink()),
          m_sink([this](const files::WriteFailure& failure) {
              m_failure = failure;
              if (m_next)
                  m_next(failure);
          }) {}

    void forget() { m_failure.reset(); }

    // "<file>: <reason>" of the last failure told, else of `path` with
    // `otherwise`.
    QString said(const QString& path, const QString& otherwise) const {
        if (m_failure)
            return QDir::toNativeSeparators(m_failure->path) + QStringLiteral(": ") +
                   m_failure->reason();
        return QDir::toNativeSeparators(path) + QStringLiteral(": ") + otherwise;
    }

private:
    std::function<void(const files::WriteFailure&)> m_next;
    std::optional<files::WriteFailure> m_failure;
    files::ScopedWriteFailureSink m_sink;
};

// Moves the unreadable log to sync.bak, or, when that cannot be replaced, to
// a name of its own beside it. False when it could be moved nowhere.
bool SetAsideUnreadable(const QString& logPath, const QString& backupPath) {
    if (files::moveFile(logPath, backupPath, true))
        return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString aside = logPath + QStringLiteral(".unreadable-") + stamp +
                              (n == 0 ? QString() : QStringLiteral("-%1").arg(n));
        if (files::kindOf(aside) == files::Kind::Missing && files::moveFile(logPath, aside))
            return true;
    }
    return false;
}

} // namespace

void CSessionLog::Append(const QString& text) {
    m_strLog += text;
    m_strLog += kLineEnd;
}

bool CSessionLog::WriteLogFile(const QString& folder) {
    const QString logPath = PathIn(folder, kLogFileName);
    const QString backupPath = PathIn(folder, kBackupFileName);
    m_strFailure.clear();
    FailureWatch watch;

    QByteArray previous;
    switch (files::kindOf(logPath)) {
    case files::Kind::Missing:
        break;
    case files::Kind::File: {
        std::optional<QByteArray> read = files::readFile(logPath);
        if (read) {
            previous = std::move(*read);
            break;
        }
        // A log we cannot read is neither thrown away nor allowed to cost
        // this session's text: it is kept aside and a new log begins.
        const QString unreadable = files::unreadableReason(logPath);
        if (!SetAsideUnreadable(logPath, backupPath)) {
            m_strFailure = watch.said(
                logPath, (unreadable.isEmpty() ? QStringLiteral("unreadable") : unreadable) +
                             QStringLiteral(", and it cannot be moved aside"));
            return false;
        }
        break;
    }
    case files::Kind::Folder:
        m_strFailure = watch.said(logPath, files::unreadableReason(logPath));
        return false;
    }

    const QByteArray session = (m_strLog + kLineEnd + kLineEnd).toUtf8();
    // A failed backup costs nothing: the new sync.log still carries every
    // earlier session below this one.
    if (!previous.isNull())
        files::writeFile(backupPath, previous);
    watch.forget();
    if (!files::writeFile(logPath, session + previous)) {
        m_strFailure = watch.said(logPath, QStringLiteral("not written"));
        return false;
    }
    m_strLog += kLineEnd + kLineEnd;
    m_strLog += QString::fromUtf8(previous);
    return true;
}

QString CSessionLog::LogFolder(const QString& programFolder, const QString& userPath) {
    return files::joinStored(programFolder, userPath).value_or(programFolder);
}

QString CSessionLog::HeaderLine(const QDateTime& start, int dateFormat, int timeFormat) {
    const QLocale c = QLocale::c();
    QString date;
    switch (dateFormat) {
    case 0:
        date = c.toString(start, QStringLiteral("yyyy MMM dd"));
        break;
    case 1:
        date = c.toString(start, QStringLiteral("dd MMM yyyy"));
        break;
    default:
        date = c.toString(start, QStringLiteral("MMM dd yyyy"));
        break;
    }
    const QString time = timeFormat == 0 ? c.toString(start, QStringLiteral("hh:mm:ss AP"))
                                         : c.toString(start, QStringLiteral("HH:mm:ss"));
    return QStringLiteral("Pi-Vane  ") + date + QLatin1Char(' ') + time;
}
