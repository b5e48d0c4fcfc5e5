#pragma once
// Values no record should hold (a month 13, an amount that is not a number, a
// year the handheld cannot keep, a mail folder that does not exist) are
// clamped or refused by the conversion that meets them, and logged with their
// record, so that nothing is changed or left out without a word. A conversion
// knows neither the record's id nor the session: it notes what it found, and
// the writer or packer around it, which knows both, logs each note as
// "<table> record <id>: <note>".

#include <QString>
#include <QStringList>
#include <QtGlobal>

class ValueNotes {
public:
    // Collects the notes made while it lives (the innermost one collects).
    ValueNotes();
    ValueNotes(const ValueNotes&) = delete;
    ValueNotes& operator=(const ValueNotes&) = delete;
    ~ValueNotes();

    const QStringList& notes() const { return m_notes; }
    // Whether notes made now are collected at all.
    static bool collecting();
    // One session log line per note (LogSessionLine).
    void log(const QString& table, quint32 id) const;

private:
    friend void NoteImpossibleValue(const QString& note);
    QStringList m_notes;
    ValueNotes* m_outer = nullptr;
};

// Said by a conversion that clamped or refused a value: what it found and what
// became of it ("month 13 read as 12"). Dropped where nobody collects (the
// conflict dialog showing a record, a viewer).
void NoteImpossibleValue(const QString& note);
