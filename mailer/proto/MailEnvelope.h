#pragma once
// An outgoing message: sender, subject, body, the three receiver lists and
// the attachments, and the text it goes out as (RFC 5322 headers, each of
// which reads back as the text that went in, whatever it holds; a MIME body:
// the text in quoted-printable, each attachment in base64). Bcc receivers
// are only ever named in the transaction, never in the text.

#include "mailer/proto/MailAddress.h"
#include "mailer/proto/MailAttachment.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// This machine's name as far as it is a valid domain name ("localhost" when
// nothing of it is): what the mailer greets servers with.
QByteArray LocalDomainName();

class MailEnvelope {
public:
    static inline const QString kMailer = QStringLiteral("Qentu Information Desktop Mailer V1.0 ");

    MailAddress sender;
    QString subject;
    QString mailer = kMailer;
    // The Message-ID without its angle brackets ("id@domain"); a new one is
    // made for each message composed while it is empty.
    QString messageId;

    void AddTo(const MailAddress& address) { m_to.append(address); }
    void AddCc(const MailAddress& address) { m_cc.append(address); }
    void AddBcc(const MailAddress& address) { m_bcc.append(address); }
    // The attachment is shared: the run that loaded it keeps it too.
    void AddAttachment(std::shared_ptr<const MailAttachment> attachment) {
        m_attachments.append(std::move(attachment));
    }
    void SetBody(const QString& text) { m_body = text; }

    const QList<MailAddress>& to() const { return m_to; }
    const QList<MailAddress>& cc() const { return m_cc; }
    const QList<MailAddress>& bcc() const { return m_bcc; }
    const QString& body() const { return m_body; }

    // The message as it goes out, dated `date` (in its own zone): CR LF line
    // ends throughout, not yet byte-stuffed for DATA.
    QByteArray ComposeMessage(const QDateTime& date) const;

    // A Message-ID for a message of this sender: unique, or the same for
    // the same `seed` (so that a message sent again keeps its id, and a
    // receiver can tell it is the same).
    static QString MakeMessageId(const MailAddress& sender, const QByteArray& seed = QByteArray());

private:
    QList<MailAddress> m_to;
    QList<MailAddress> m_cc;
    QList<MailAddress> m_bcc;
    QList<std::shared_ptr<const MailAttachment>> m_attachments;
    QString m_body;
};
