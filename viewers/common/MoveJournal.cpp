#include "viewers/common/MoveJournal.h"

#include "platform/files/Files.h"

#include <QByteArrayList>
#include <cerrno>

namespace viewer {

namespace files = platform::files;

MoveJournal::MoveJournal(QString userFolder, QString table)
    : m_path(userFolder.isEmpty()
                 ? QString()
                 : userFolder + QLatin1Char('/') + table + QStringLiteral(".move")) {
}

bool MoveJournal::write(const Entry& entry, files::WriteFailure* failure) const {
    if (m_path.isEmpty()) {
        if (failure)
            *failure = {QStringLiteral("(no user folder)"), ENOENT};
        return false;
    }
    const QByteArray text =
        "id=" + QByteArray::number(entry.id) + "\ntarget=" + entry.target.toUtf8() +
        "\nbefore=" + entry.before.toUtf8() + "\nafter=" + entry.after.toUtf8() + "\n";
    std::optional<files::WriteFailure> told;
    bool written = false;
    {
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told = f; });
        written = files::writeFile(m_path, text);
    }
    if (!written && failure)
        *failure = told.value_or(files::WriteFailure{m_path, EIO});
    return written;
}

std::optional<MoveJournal::Entry> MoveJournal::read() const {
    if (m_path.isEmpty() || !files::isFile(m_path))
        return std::nullopt;
    const std::optional<QByteArray> text = files::readFile(m_path);
    if (!text)
        return std::nullopt;
    Entry entry;
    bool haveId = false;
    for (const QByteArray& line : text->split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "id")
            entry.id = value.toInt(&haveId);
        else if (key == "target")
            entry.target = value;
        else if (key == "before")
            entry.before = value;
        else if (key == "after")
            entry.after = value;
    }
    const bool known =
        entry.target.compare(QLatin1String("Archive.mdb"), Qt::CaseInsensitive) == 0 ||
        entry.target.compare(QLatin1String("Current.mdb"), Qt::CaseInsensitive) == 0;
    if (!haveId || !known || entry.before.isEmpty() || entry.after.isEmpty())
        return std::nullopt;
    return entry;
}

bool MoveJournal::exists() const {
    return !m_path.isEmpty() && files::kindOf(m_path) != files::Kind::Missing;
}

void MoveJournal::remove() const {
    if (!m_path.isEmpty())
        files::removeFile(m_path);
}

MoveJournal::Resolution MoveJournal::resolve(const Entry& entry, const QString& sourceNow,
                                             const QString& targetNow) {
    if (sourceNow.isEmpty() || targetNow.isEmpty())
        return Resolution::Done;
    // The copy the move left where it came from is the record as it was.
    if (sourceNow == entry.before)
        return Resolution::Finish;
    // Changed where it came from, and the target still holds the move's copy.
    if (targetNow == entry.after)
        return Resolution::Undo;
    return Resolution::KeepBoth;
}

} // namespace viewer
