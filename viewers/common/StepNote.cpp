/*
 * Keeps a small set of key and value pairs in one text file, one pair to a line. write() and
 * read() are each other's inverse as long as keys hold no "=", neither part holds a line feed, and
 * values have no outer spaces, which read() trims.
 */
#include "viewers/common/StepNote.h"

#include "platform/files/Files.h"

#include <QFileInfo>
#include <cerrno>

namespace viewer {

namespace files = platform::files;

bool StepNote::write(const std::vector<std::pair<QByteArray, QString>>& values,
                     files::WriteFailure* failure) const {
    if (m_path.isEmpty()) {
        if (failure)
            *failure = {QStringLiteral("(no user folder)"), ENOENT};
        return false;
    }
    QByteArray text;
    for (const auto& [key, value] : values)
        text += key + '=' + value.toUtf8() + '\n';
    std::optional<files::WriteFailure> told;
    bool written = false;
    {
        // The sink lives only for this block, so it collects the failure of this one write.
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told = f; });
        written = files::writeFile(m_path, text);
    }
    // When the write fails without reporting a cause, the caller still gets the path and a general
    // I/O error.
    if (!written && failure)
        *failure = told.value_or(files::WriteFailure{m_path, EIO});
    return written;
}

std::optional<StepNote::Values> StepNote::read(QString* why) const {
    if (!exists())
        return std::nullopt;
    // Sets `why` only for a note that exists, which lets a caller tell a damaged note from none.
    auto unreadable = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (const QString reason = files::unreadableReason(m_path); !reason.isEmpty())
        return unreadable(reason);
    const std::optional<QByteArray> text = files::readFile(m_path);
    if (!text)
        return unreadable(QStringLiteral("it cannot be read"));
    Values values;
    for (const QByteArray& line : text->split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". Lines without a key
        // are skipped, among them the empty one after the last line feed; a repeated key keeps its
        // last value.
        if (equals > 0)
            values.insert(line.left(equals), QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    return values;
}

bool StepNote::exists() const {
    // A link that leads nowhere stands there too.
    return !m_path.isEmpty() &&
           (files::kindOf(m_path) != files::Kind::Missing || QFileInfo(m_path).isSymLink());
}

void StepNote::remove() const {
    if (!m_path.isEmpty())
        files::removeFile(m_path);
}

QString StepNote::setAside() const {
    // Tries "-damaged", then "-damaged-2" up to "-damaged-999". If all are taken or the move
    // fails, the returned path is the note's own.
    for (int n = 1; n < 1000; ++n) {
        const QString aside = m_path + QStringLiteral("-damaged") +
                              (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        return files::moveFile(m_path, aside) ? aside : m_path;
    }
    return m_path;
}

} // namespace viewer
