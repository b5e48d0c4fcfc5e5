#include "sync/records/picture/PictureFiles.h"

#include "platform/files/Files.h"
#include "sync/records/picture/Bmp.h"
#include "sync/records/picture/HandheldPicture.h"

#include <QFile>

namespace picture {

namespace files = platform::files;

namespace {

QString pictureName(quint32 recordId) {
    return QString::number(recordId, 16).rightJustified(8, QLatin1Char('0')).toUpper() +
           QStringLiteral(".skt");
}

QString picturePath(const QString& userFolder, const QString& folder, quint32 recordId) {
    // A record id and a fixed folder name always make a valid stored path.
    return files::locate(userFolder, folder + QLatin1Char('\\') + pictureName(recordId))
        .value_or(QString());
}

std::optional<QByteArray> readPictureBytes(const QString& path) {
    const std::optional<qint64> size = files::fileSize(path);
    if (!size || *size > kMaxPictureFileSize)
        return std::nullopt;
    return files::readFile(path);
}

bool readHandheld(const QString& path, QByteArray& out, QString* why = nullptr) {
    const std::optional<QByteArray> bytes = readPictureBytes(path);
    if (bytes && BmpToHandheldBitmap(*bytes, out))
        return true;
    out.clear();
    if (why) {
        QString reason = files::unreadableReason(path);
        if (reason.isEmpty()) {
            const std::optional<qint64> size = files::fileSize(path);
            reason = size && *size > kMaxPictureFileSize ? QStringLiteral("too large for a picture")
                     : size && *size < kBmpHeaderSize    ? QStringLiteral("too short for a picture")
                                                         : QStringLiteral("not a picture");
        }
        *why = path + QStringLiteral(": ") + reason;
    }
    return false;
}

bool writeHandheld(const QString& path, QByteArrayView handheld) {
    return !path.isEmpty() && files::writeFile(path, HandheldBitmapToBmp(handheld));
}

} // namespace

QString SketchPictureFileName(quint32 recordId) {
    return pictureName(recordId);
}

QString MemoPictureFileName(quint32 recordId) {
    return pictureName(recordId);
}

QString SketchPicturePath(const QString& userFolder, quint32 recordId) {
    return picturePath(userFolder, QStringLiteral("Sketch"), recordId);
}

QString MemoPicturePath(const QString& userFolder, quint32 recordId) {
    return picturePath(userFolder, QStringLiteral("Memo"), recordId);
}

bool ReadSketchPicture(const QString& userFolder, quint32 recordId, QByteArray& out, QString* why) {
    const QString path = SketchPicturePath(userFolder, recordId);
    if (!files::isFile(path)) {
        if (why)
            *why = path + QStringLiteral(": ") + files::unreadableReason(path);
        return false;
    }
    return readHandheld(path, out, why);
}

bool ReadMemoPicture(const QString& userFolder, quint32 recordId, QByteArray& out) {
    return readHandheld(MemoPicturePath(userFolder, recordId), out);
}

bool WriteSketchPicture(const QString& userFolder, quint32 recordId, QByteArrayView handheld) {
    return writeHandheld(SketchPicturePath(userFolder, recordId), handheld);
}

bool WriteMemoPicture(const QString& userFolder, quint32 recordId, QByteArrayView handheld) {
    return writeHandheld(MemoPicturePath(userFolder, recordId), handheld);
}

bool MemoPictureExists(const QString& userFolder, quint32 recordId) {
    const QString path = MemoPicturePath(userFolder, recordId);
    if (!files::isFile(path))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

std::optional<Picture> LoadPictureFile(const QString& path) {
    const QString resolved = files::resolve(path);
    if (!files::isFile(resolved))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readPictureBytes(resolved);
    if (!bytes)
        return std::nullopt;
    return DecodeBmp(*bytes);
}

bool SavePictureFile(const QString& path, const Picture& picture) {
    const QByteArray bytes = EncodeBmp(picture, BmpForm::Padded);
    return !bytes.isEmpty() && files::writeFile(path, bytes);
}

} // namespace picture
