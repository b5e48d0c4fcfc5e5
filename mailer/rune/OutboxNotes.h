#pragma once
// What a mail run remembers of outbox messages from one run to the next, in a
// file of the user's body folder: one line per message, its record id and a
// note (empty, or text on one line). A run reads it as its send step starts
// and changes it in memory; the file follows at Write, once for all the
// changes since, so a ledger of thousands of notes costs one write a run.
// Which notes it forgets, and when the file must hold that, is the caller's
// to say.

#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

class OutboxNotes {
public:
    // The file `name` in the body folder `folder` (which ends in a
    // separator), one of Mailrune's own (MailruneFiles.h): read, written
    // and removed under exactly that name. The folder is there whenever
    // there are notes to write: each comes with a mark in it, or was read
    // from it.
    OutboxNotes(QString folder, QString name);

    // The notes as the file holds them; none when there is no file.
    void Read();
    // The notes into the file, or the file gone when none is left, when they
    // changed since the file was read or written; false when that could not
    // be done (the file is then as it was, and the next Write tries again).
    bool Write();

    bool Has(qint32 id) const { return m_notes.contains(id); }
    const QMap<qint32, QString>& notes() const { return m_notes; }
    std::optional<QString> Note(qint32 id) const;
    // Sets the note of `id` (its line breaks become blanks).
    void Set(qint32 id, const QString& note = QString());
    // True when `id` had a note.
    bool Remove(qint32 id);
    // Forgets the messages not in `outbox`; the notes it forgot.
    QMap<qint32, QString> KeepOnly(const QSet<qint32>& outbox);

    QString path() const { return m_folder + m_name; }

private:
    QString m_folder;
    QString m_name;
    QMap<qint32, QString> m_notes;
    bool m_changed = false;
};
