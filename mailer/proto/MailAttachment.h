#pragma once
// A file travelling with an outgoing message: the name it travels under and
// its bytes (encoded in base64 when the message is composed).

#include <QByteArray>
#include <QString>

class MailAttachment {
public:
    // Reads the file at `filePath` whole; the name is the file name and
    // extension of `namePath` (a stored display path such as
    // "3\Email\report.doc", either separator). False when it cannot be read.
    bool Load(const QString& filePath, const QString& namePath);
    // The bytes, read by the caller (who may have checked the file as it
    // read it), and the name as Load takes it from `namePath`.
    void Set(QByteArray data, const QString& namePath);

    const QString& name() const { return m_name; }
    const QByteArray& data() const { return m_data; }

private:
    QString m_name;
    QByteArray m_data;
};
