#include "mailer/rune/OutboxNotes.h"

#include "platform/files/Files.h"
#include "sync/records/UserFolders.h"

namespace files = platform::files;

OutboxNotes::OutboxNotes(QString folder, QString name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {
}

void OutboxNotes::Read() {
    m_notes.clear();
    const std::optional<QByteArray> text = files::readFile(path());
    if (!text)
        return;
    for (const QByteArray& line : text->split('\n')) {
        const QString read = QString::fromUtf8(line).trimmed();
        if (read.isEmpty())
            continue;
        const qsizetype blank = read.indexOf(QLatin1Char(' '));
        bool ok = false;
        const qint32 id = read.left(blank).toInt(&ok);
        if (ok)
            m_notes.insert(id, blank < 0 ? QString() : read.mid(blank + 1));
    }
}

bool OutboxNotes::Write() const {
    if (m_notes.isEmpty()) {
        files::removeFile(path());
        return files::kindOf(path()) == files::Kind::Missing;
    }
    QByteArray text;
    for (auto note = m_notes.begin(); note != m_notes.end(); ++note) {
        text += QByteArray::number(note.key());
        if (!note.value().isEmpty())
            text += ' ' + note.value().toUtf8();
        text += '\n';
    }
    return WriteFileInFolder(m_folder, m_name, text);
}

std::optional<QString> OutboxNotes::Note(qint32 id) const {
    const auto note = m_notes.constFind(id);
    return note == m_notes.constEnd() ? std::nullopt : std::optional<QString>(*note);
}

void OutboxNotes::Set(qint32 id, const QString& note) {
    m_notes.insert(id, note.simplified());
}

QMap<qint32, QString> OutboxNotes::KeepOnly(const QSet<qint32>& outbox) {
    QMap<qint32, QString> forgotten;
    for (auto note = m_notes.begin(); note != m_notes.end();) {
        if (outbox.contains(note.key())) {
            ++note;
            continue;
        }
        forgotten.insert(note.key(), note.value());
        note = m_notes.erase(note);
    }
    return forgotten;
}
