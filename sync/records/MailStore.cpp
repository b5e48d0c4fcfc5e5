/*
 * Names, finds, reads and writes the body files of mail messages. Reading and path look-up go
 * through EmailBodyPath, which builds on EmailBodyFolder; the bytes read then pass through
 * DecodeEmailBody to DecodeMailText.
 */
#include "sync/records/MailStore.h"

#include "platform/files/Files.h"
#include "sync/link/PdaText.h"
#include "sync/records/UserFolders.h"

QString DecodeMailText(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : DecodeWindows1252(bytes);
}

QString EmailBodyFileName(quint32 id) {
    // Padded with zeros to 8 lower-case digits: id 0x1A2 gives 000001a2.txt.
    return QStringLiteral("%1.txt").arg(id, 8, 16, QLatin1Char('0'));
}

QString EmailBodyFolder(const QString& userFolder) {
    const std::optional<QString> folder = UserFolderFile(userFolder, kEmailBodyFolder);
    return folder ? *folder + QLatin1Char('/') : QString();
}

std::optional<QString> EmailBodyPath(const QString& userFolder, const QString& fileName) {
    const QString folder = EmailBodyFolder(userFolder);
    if (folder.isEmpty() || fileName.isEmpty())
        return std::nullopt;
    return platform::files::locate(folder, fileName);
}

QString DecodeEmailBody(QByteArray bytes) {
    // The cut comes before decoding, so bytes behind the zero cannot make valid UTF-8 count as
    // Windows-1252.
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return DecodeMailText(bytes);
}

std::optional<QString> ReadEmailBody(const QString& userFolder, const QString& fileName,
                                     QString* why, MissingBody missing) {
    const std::optional<QString> path = EmailBodyPath(userFolder, fileName);
    if (!path) {
        if (why)
            *why = QStringLiteral("\"%1\": not a file name in the body folder").arg(fileName);
        return std::nullopt;
    }
    // Tested before the read, so that a missing file is not taken for an unreadable one. With
    // IsError it falls through to the read, whose failure fills `why`.
    if (platform::files::kindOf(*path) == platform::files::Kind::Missing &&
        missing == MissingBody::IsEmpty)
        return QString();
    std::optional<QByteArray> bytes = platform::files::readFile(*path);
    if (!bytes) {
        if (why)
            *why = *path + QStringLiteral(": ") + platform::files::unreadableReason(*path);
        return std::nullopt;
    }
    return DecodeEmailBody(std::move(*bytes));
}

bool WriteEmailBody(const QString& userFolder, const QString& fileName, const QString& text) {
    return WriteFileInFolder(EmailBodyFolder(userFolder), fileName, text.toUtf8());
}
