#pragma once
// Turns one fetched message into what the handheld's mailbox keeps: sender,
// receivers, copy receivers and subject as short texts, the body file
// "%08x.txt" in the user's e-mail folder, and for a multipart message one part
// file "%08x.%03x" per part with the display path the send step later takes
// the attachment's name from. GMime reads the header fields, the multipart
// structure and the base64 and uuencoded contents; every other part is kept
// as it arrived.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform::files {
class WriteBatch;
}

// 1 for base64, 2 for x-uuencode, 0 for every other transfer encoding
// (quoted-printable, 7bit, 8bit, none).
int ClassifyTransferEncoding(const QString& value);

// 1 for a Content-Disposition of "attachment", with `name` set to its file
// name (without any folder part it may carry; empty when it names none);
// 0 otherwise, `name` untouched.
int ClassifyDisposition(const QString& value, QString& name);

// An address list as the handheld shows it: each entry with a name as
// "name <address>", each bare address as "<address>", joined by ", ". A
// value without "@" (or one that does not read as addresses) stays as it is.
QString NormaliseAddressList(const QString& value);

// "%08x.%03x" of the record id and the part number: part file names.
QString MakeAttachmentName(quint32 recordId, int part);

class ReceivedMailParser {
public:
    // `userFolder`: the user's folder (absolute, ending in '/'), where the
    // e-mail folder lies; `userPath`: the user's stored Path ("3\"), the start
    // of every display path.
    ReceivedMailParser(QString userFolder, QString userPath);

    // Parses one message (CR LF line ends, as POP3 gives it) for the record
    // id; 0 when the headers end in a blank line, 1 when not (then nothing is
    // written and the results are empty). Files that cannot be written are
    // left out; a part that failed still uses its number.
    int ParseReceivedMail(const QByteArray& text, quint32 recordId);

    // The number of the next part file; the receive step sets it to 0 before
    // each message.
    int partCounter() const { return m_partCounter; }
    // Files go into `batch` (they are in place once it is committed) instead
    // of being written one by one; null for one by one.
    void setWriteBatch(platform::files::WriteBatch* batch) { m_batch = batch; }
    // Whether the last message's body file was written.
    bool bodyWritten() const { return m_bodyWritten; }
    void setPartCounter(int counter) { m_partCounter = counter; }

    const QString& sender() const { return m_sender; }
    const QString& receivers() const { return m_receivers; }
    const QString& copyReceivers() const { return m_copyReceivers; }
    const QString& subject() const { return m_subject; }
    // The display path of each part file written ("3\Email\photo.jpg"), in
    // part order.
    const QStringList& partNames() const { return m_partNames; }

private:
    void writePart(quint32 recordId, const QByteArray& bytes, const QString& displayName);
    bool writeFile(const QString& name, const QByteArray& bytes);

    QString m_userFolder;
    QString m_userPath;
    int m_partCounter = 0;
    platform::files::WriteBatch* m_batch = nullptr;
    bool m_bodyWritten = false;
    QString m_sender;
    QString m_receivers;
    QString m_copyReceivers;
    QString m_subject;
    QStringList m_partNames;
};
