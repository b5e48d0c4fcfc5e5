#include "mailer/rune/SentMark.h"

#include "platform/files/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace files = platform::files;

namespace {

// The first line holds the state and the order number at fixed widths, so
// that a later state overwrites exactly these bytes; the record id and the
// Message-ID follow, one a line.
constexpr int kStateWidth = 8;
constexpr int kOrderWidth = 11;
constexpr int kHeaderSize = kStateWidth + 1 + kOrderWidth + 1;
const QString kPrefix = QStringLiteral("mailrune-sent-");

const char* StateWord(SentMark::State state) {
    switch (state) {
    case SentMark::State::Sending:
        return "sending";
    case SentMark::State::Accepted:
        return "accepted";
    case SentMark::State::Moving:
        return "moving";
    }
    return "";
}

QByteArray Header(SentMark::State state, int order) {
    const QByteArray header =
        QByteArray(StateWord(state)).leftJustified(kStateWidth) + ' ' +
        (state == SentMark::State::Moving ? QByteArray::number(order) : QByteArray())
            .rightJustified(kOrderWidth) +
        '\n';
    Q_ASSERT(header.size() == kHeaderSize);
    return header;
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

} // namespace

QString SentMarkName(const QString& messageId) {
    return kPrefix +
           QString::fromLatin1(
               QCryptographicHash::hash(messageId.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(16)) +
           QStringLiteral(".txt");
}

bool IsSentMarkName(const QString& name) {
    static const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(kPrefix) +
                                            QStringLiteral("[0-9a-f]{16}\\.txt$"));
    return pattern.match(name).hasMatch();
}

SentMark::~SentMark() {
    if (m_fd >= 0)
        ::close(m_fd);
}

SentMark::SentMark(SentMark&& other) noexcept
    : m_path(std::move(other.m_path)), m_state(other.m_state), m_order(other.m_order),
      m_id(other.m_id), m_messageId(std::move(other.m_messageId)),
      m_fd(std::exchange(other.m_fd, -1)) {
}

SentMark& SentMark::operator=(SentMark&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_state = other.m_state;
        m_order = other.m_order;
        m_id = other.m_id;
        m_messageId = std::move(other.m_messageId);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::vector<SentMark> SentMark::ReadAll(const QString& folder, QStringList* damaged) {
    std::vector<SentMark> marks;
    // The folder is the user's too: of the names alike, only those the mark
    // writer makes are taken, exactly as it spells them. A person's
    // "Mailrune-Sent-Notes.TXT" is no mark.
    const std::optional<QStringList> names = files::listFiles(folder, kPrefix + QLatin1Char('*'));
    if (!names)
        return marks;
    for (const QString& name : *names) {
        if (!IsSentMarkName(name))
            continue;
        const QString path = folder + name;
        const std::optional<QByteArray> text = files::readOwnFile(path);
        const QList<QByteArray> lines = text ? text->split('\n') : QList<QByteArray>();
        SentMark mark;
        mark.m_path = path;
        bool read =
            lines.size() >= 3 && text->size() > kHeaderSize && text->at(kHeaderSize - 1) == '\n';
        if (read) {
            const QByteArray word = lines[0].left(kStateWidth).trimmed();
            const QByteArray order = lines[0].mid(kStateWidth + 1).trimmed();
            bool idRead = false;
            mark.m_id = lines[1].toInt(&idRead);
            mark.m_messageId = QString::fromUtf8(lines[2]);
            read = idRead && !mark.m_messageId.isEmpty() && name == SentMarkName(mark.m_messageId);
            if (word == StateWord(State::Sending) && order.isEmpty()) {
                mark.m_state = State::Sending;
            } else if (word == StateWord(State::Accepted) && order.isEmpty()) {
                mark.m_state = State::Accepted;
            } else if (word == StateWord(State::Moving)) {
                mark.m_state = State::Moving;
                mark.m_order = order.toInt(&read);
                read = read && mark.m_order > 0;
            } else {
                read = false;
            }
        }
        if (read)
            marks.push_back(std::move(mark));
        else if (damaged)
            damaged->append(path);
    }
    return marks;
}

std::optional<SentMark> SentMark::Begin(const QString& folder, qint32 id, const QString& messageId,
                                        QString& why) {
    SentMark mark;
    mark.m_path = folder + SentMarkName(messageId);
    mark.m_id = id;
    mark.m_messageId = messageId;
    std::optional<files::WriteFailure> failure;
    bool written = false;
    {
        const files::ScopedWriteFailureSink sink(
            [&failure](const files::WriteFailure& told) { failure = told; });
        // Under its own name only: a person's file named so in another
        // letter case is neither rewritten nor taken for the mark.
        written =
            files::writeOwnFile(mark.m_path, Header(State::Sending, 0) + QByteArray::number(id) +
                                                 '\n' + messageId.toUtf8() + '\n');
    }
    if (!written) {
        why = QDir::toNativeSeparators(mark.m_path) + QStringLiteral(": ") +
              (failure ? failure->reason() : QStringLiteral("it cannot be written"));
        return std::nullopt;
    }
    if (!mark.OpenForUpdate(why))
        return std::nullopt;
    // The name too must outlive a cut of the power, or the next run would
    // find no mark and offer the message again.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && (::fsync(dir) == 0 || errno == EINVAL);
    const int error = errno;
    if (dir >= 0)
        ::close(dir);
    if (!synced) {
        why = QDir::toNativeSeparators(folder) + QStringLiteral(": ") + SystemReason(error);
        mark.Remove();
        return std::nullopt;
    }
    return mark;
}

bool SentMark::OpenForUpdate(QString& why) {
    if (m_fd >= 0)
        return true;
    // Never written through a link: the mark is this run's own file.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kHeaderSize) {
        why = QDir::toNativeSeparators(m_path) + QStringLiteral(": ") +
              (fd < 0 ? SystemReason(errno) : QStringLiteral("not the mark written"));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool SentMark::Set(State state, int order, QString& why) {
    if (!OpenForUpdate(why))
        return false;
    const QByteArray header = Header(state, order);
    if (::pwrite(m_fd, header.constData(), size_t(header.size()), 0) != header.size() ||
        ::fdatasync(m_fd) != 0) {
        // Whichever state the file now holds is true of the message: every
        // state a run sets says more than the one before it.
        why = QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + SystemReason(errno);
        return false;
    }
    m_state = state;
    m_order = state == State::Moving ? order : 0;
    return true;
}

bool SentMark::Remove() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    files::removeOwnFile(m_path);
    return !files::takenAsSpelled(m_path);
}
