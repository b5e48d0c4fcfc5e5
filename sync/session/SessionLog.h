#pragma once
// The session log: the text one session collects, and sync.log, which keeps
// every session's text newest first, with sync.bak holding the file as it was
// before the last session wrote it. Tracereader shows sync.log.

#include <QDateTime>
#include <QString>

class CSessionLog {
public:
    static constexpr const char* kLogFileName = "sync.log";
    static constexpr const char* kBackupFileName = "sync.bak";

    const QString& Text() const { return m_strLog; }
    // Forgets what was collected (the session does it once the handheld answered).
    void Clear() { m_strLog.clear(); }
    // Adds one line; the log's lines end in CR LF.
    void Append(const QString& text);

    // Puts this session's text, closed by an empty line, before the existing
    // sync.log in `folder`; the previous file becomes sync.bak. The new file
    // replaces the old one in one step, so a failure leaves sync.log as it was
    // and costs nothing but this session's text. An existing sync.log that
    // cannot be read is kept aside (as sync.bak, or under a name of its own
    // beside it when sync.bak cannot be replaced) and the new log holds this
    // session only. False when the log was not written (the text is kept, so a
    // caller may try again); Failure() then says which file and why.
    bool WriteLogFile(const QString& folder);
    // Why the last WriteLogFile failed: the file and the reason, as in
    // "/home/ann/kavri/3/sync.log: read-only file system".
    const QString& Failure() const { return m_strFailure; }

    // The folder the log goes to: the user's folder, a stored relative path
    // such as "3\", inside the program folder. No user known (an empty path,
    // or "\" for an empty Path column) or a path that would leave the program
    // folder means the program folder itself, never a filesystem root.
    static QString LogFolder(const QString& programFolder, const QString& userPath);

    // The first line of a session: "Pi-Vane", two blanks, the start in the
    // date format of the handheld's settings (0 year month day, 1 day month
    // year, other month day year) and its time format (0 twelve-hour, other
    // twenty-four-hour). English month names whatever the desktop's language,
    // as the handheld shows them.
    static QString HeaderLine(const QDateTime& start, int dateFormat, int timeFormat);

private:
    QString m_strLog;
    QString m_strFailure;
};
