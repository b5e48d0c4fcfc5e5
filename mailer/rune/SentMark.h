#pragma once
// What a run knows of one outbox message it is sending, kept on the disk
// beside the body files, so that the run after a kill or a full disk goes
// on where this one ended instead of sending the message twice:
//
//   Sending   written before the message is offered: the server may or may
//             not have taken it (a run ended during the transaction); it is
//             offered again, under the same Message-ID.
//   Accepted  the server took it: it is only to be moved to Sent.
//   Moving    its order number in the Sent folder is chosen: the move over
//             the two databases (the row, then the counter) may have been
//             cut between them, and is finished with that number.
//
// A mark belongs to the message as composed, by its Message-ID (which hashes
// its receivers, subject, body and attachments): a message changed since is
// another message. Only the first mark of a message needs room on the disk;
// each later state is written in place over bytes the file already holds
// (a file system that rewrites in place allocates nothing for it), so a
// disk that fills up right after the server took the message cannot keep
// that from being recorded.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class SentMark {
public:
    enum class State { Sending, Accepted, Moving };

    SentMark() = default;
    ~SentMark();
    SentMark(SentMark&& other) noexcept;
    SentMark& operator=(SentMark&& other) noexcept;
    SentMark(const SentMark&) = delete;
    SentMark& operator=(const SentMark&) = delete;

    // The marks in the body folder `folder` (ending in a separator): the
    // files named as a mark is (IsSentMarkName), whatever else the folder
    // holds. One that is not a readable mark is named in `damaged` and left
    // as it is; the temporary file of a mark a kill cut short is not read
    // (TrashMailruneLeftovers takes it). Only the run that holds the
    // program folder reads them.
    static std::vector<SentMark> ReadAll(const QString& folder, QStringList* damaged = nullptr);
    // The mark of the message `messageId` of row `id`, written whole in the
    // state Sending (an older mark of the message is replaced) and held open
    // for the states after. nullopt, with the file and why, when it cannot
    // be written: the message must not be offered then.
    static std::optional<SentMark> Begin(const QString& folder, qint32 id, const QString& messageId,
                                         QString& why);

    // The state (with the order number for Moving) onto the disk before it
    // returns; false, with why, when that is not sure (the file holds the
    // state before or this one).
    bool Set(State state, int order, QString& why);
    // Gone from the disk; false when it could not be removed.
    bool Remove();

    State state() const { return m_state; }
    int order() const { return m_order; }
    qint32 id() const { return m_id; }
    const QString& messageId() const { return m_messageId; }
    const QString& path() const { return m_path; }

private:
    bool OpenForUpdate(QString& why);

    QString m_path;
    State m_state = State::Sending;
    int m_order = 0;
    qint32 m_id = 0;
    QString m_messageId;
    int m_fd = -1;
};

// The file name a message's mark takes in the body folder.
QString SentMarkName(const QString& messageId);
// Whether `name` is such a file name, exactly as SentMarkName spells it.
bool IsSentMarkName(const QString& name);
