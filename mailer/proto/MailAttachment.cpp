#include "mailer/proto/MailAttachment.h"

#include "platform/files/Files.h"

bool MailAttachment::Load(const QString& filePath, const QString& namePath) {
    m_data.clear();
    m_name.clear();
    std::optional<QByteArray> bytes = platform::files::readFile(filePath);
    if (!bytes)
        return false;
    m_data = std::move(*bytes);
    m_name = namePath.mid(
        qMax(namePath.lastIndexOf(QLatin1Char('/')), namePath.lastIndexOf(QLatin1Char('\\'))) + 1);
    return true;
}
