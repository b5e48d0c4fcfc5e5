#pragma once
// A note a command of several steps leaves in the user's folder while it
// works, for the next start to end what a kill cut short: a few "key=value"
// lines, written whole or not at all. A note that is there but cannot be
// read is never taken for none: it is said, and kept where the user is told.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace platform::files {
struct WriteFailure;
}

namespace viewer {

class StepNote {
public:
    using Values = QMap<QByteArray, QString>;

    // The note at `path` (absolute); an empty path names none.
    explicit StepNote(QString path) : m_path(std::move(path)) {}

    QString path() const { return m_path; }
    // Written whole (lines in the order given), replacing a note there; false
    // with where and why when it could not be.
    bool write(const std::vector<std::pair<QByteArray, QString>>& values,
               platform::files::WriteFailure* failure = nullptr) const;
    // Its lines; nullopt when there is none or it cannot be read (`why`
    // then says so where it is there).
    std::optional<Values> read(QString* why = nullptr) const;
    bool exists() const;
    void remove() const;
    // A note that cannot be read goes under a name of its own beside it
    // ("<name>-damaged", numbered where that is taken), so that the next
    // note of the same command is not written over it. Where it is now.
    QString setAside() const;

private:
    QString m_path;
};

} // namespace viewer
