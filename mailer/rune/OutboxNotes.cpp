/*
 * Keeps a sorted map of record ids to one-line notes, loaded by Read and stored whole by Write.
 * The editing methods touch memory alone and raise a shared changed flag, which lets Write skip
 * the disk when nothing differs. Read drops unsaved edits, so it belongs before them.
 */
#include "mailer/rune/OutboxNotes.h"

#include "platform/files/Files.h"

namespace files = platform::files;

OutboxNotes::OutboxNotes(QString folder, QString name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {
}

void OutboxNotes::Read() {
    m_notes.clear();
    m_changed = false;
    const std::optional<QByteArray> text = files::readOwnFile(path());
    if (!text)
        return;
    for (const QByteArray& line : text->split('\n')) {
        const QString read = QString::fromUtf8(line).trimmed();
        if (read.isEmpty())
            continue;
        const qsizetype blank = read.indexOf(QLatin1Char(' '));
        bool ok = false;
        // With no blank, left(-1) yields the whole line: "42" gives id 42 and an empty note, "42
        // disk full" the note "disk full". Lines without a numeric id are skipped; a repeated id
        // keeps its last note.
        const qint32 id = read.left(blank).toInt(&ok);
        if (ok)
            m_notes.insert(id, blank < 0 ? QString() : read.mid(blank + 1));
    }
}

bool OutboxNotes::Write() {
    if (!m_changed)
        return true;
    if (m_notes.isEmpty()) {
        files::removeOwnFile(path());
        // Success is judged by whether the name is still there, not by the removal call.
        m_changed = files::takenAsSpelled(path());
        return !m_changed;
    }
    QByteArray text;
    for (auto note = m_notes.begin(); note != m_notes.end(); ++note) {
        text += QByteArray::number(note.key());
        if (!note.value().isEmpty())
            text += ' ' + note.value().toUtf8();
        text += '\n';
    }
    m_changed = !files::writeOwnFile(path(), text);
    return !m_changed;
}

std::optional<QString> OutboxNotes::Note(qint32 id) const {
    const auto note = m_notes.constFind(id);
    return note == m_notes.constEnd() ? std::nullopt : std::optional<QString>(*note);
}

void OutboxNotes::Set(qint32 id, const QString& note) {
    // Simplified before comparing, so a note differing only in spacing causes no rewrite.
    const QString simplified = note.simplified();
    const auto found = m_notes.constFind(id);
    if (found != m_notes.constEnd() && *found == simplified)
        return;
    m_notes.insert(id, simplified);
    m_changed = true;
}

bool OutboxNotes::Remove(qint32 id) {
    const bool had = m_notes.remove(id) > 0;
    m_changed = m_changed || had;
    return had;
}

QMap<qint32, QString> OutboxNotes::KeepOnly(const QSet<qint32>& outbox) {
    QMap<qint32, QString> forgotten;
    for (auto note = m_notes.begin(); note != m_notes.end();) {
        if (outbox.contains(note.key())) {
            ++note;
            continue;
        }
        forgotten.insert(note.key(), note.value());
        // erase returns the next entry, so this branch must not advance again.
        note = m_notes.erase(note);
        m_changed = true;
    }
    return forgotten;
}
