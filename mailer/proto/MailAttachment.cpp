/*
 * Fills an attachment with a file's bytes and a bare file name, from disk or from a caller's
 * buffer.
 */
#include "mailer/proto/MailAttachment.h"

#include "platform/files/Files.h"

bool MailAttachment::Load(const QString& filePath, const QString& namePath) {
    m_data.clear();
    m_name.clear();
    std::optional<QByteArray> bytes = platform::files::readFile(filePath);
    if (!bytes)
        return false;
    Set(std::move(*bytes), namePath);
    return true;
}

void MailAttachment::Set(QByteArray data, const QString& namePath) {
    m_data = std::move(data);
    // Without a separator both searches give -1, and mid(0) keeps the whole path as the name.
    m_name = namePath.mid(
        qMax(namePath.lastIndexOf(QLatin1Char('/')), namePath.lastIndexOf(QLatin1Char('\\'))) + 1);
}
