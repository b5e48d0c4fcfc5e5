/*
 * Finds the picture file of a memo or sketch record and converts between that file and the
 * handheld's bitmap; it also loads and saves pictures at paths the caller names. Reads pass the
 * size limit in readPictureBytes before any decoding. When a read fails, unreadablePicture looks
 * at the file again to word the reason, so the reading steps themselves only report success or
 * failure.
 */
#include "sync/records/picture/PictureFiles.h"

#include "platform/files/Files.h"
#include "sync/records/picture/Bmp.h"
#include "sync/records/picture/HandheldPicture.h"

#include <QFile>
#include <cerrno>

namespace picture {

namespace files = platform::files;

namespace {

// Only the digits are upper-cased, before the extension is added: 1000 is 3e8 in hex, padded to
// 000003e8, then 000003E8.skt.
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
    // The size is asked first so that an oversized file is refused without being loaded into
    // memory.
    const std::optional<qint64> size = files::fileSize(path);
    if (!size || *size > kMaxPictureFileSize)
        return std::nullopt;
    return files::readFile(path);
}

// Why the file at `path` gives no picture, in plain words.
QString unreadablePicture(const QString& path) {
    // An empty reason means the file layer has no complaint, so the size decides next: over the
    // limit, under the 54 header bytes, or otherwise the content is to blame.
    QString reason = files::unreadableReason(path);
    if (reason.isEmpty()) {
        const std::optional<qint64> size = files::fileSize(path);
        reason = size && *size > kMaxPictureFileSize ? QStringLiteral("too large for a picture")
                 : size && *size < kBmpHeaderSize    ? QStringLiteral("too short for a picture")
                                                     : QStringLiteral("not a picture");
    }
    return reason;
}

bool readHandheld(const QString& path, QByteArray& out, QString* why = nullptr) {
    const std::optional<QByteArray> bytes = readPictureBytes(path);
    if (bytes && BmpToHandheldBitmap(*bytes, out))
        return true;
    // BmpToHandheldBitmap leaves out untouched on failure; emptying it here keeps the caller from
    // taking an earlier picture for this one.
    out.clear();
    if (why)
        *why = path + QStringLiteral(": ") + unreadablePicture(path);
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
    // Tested before readHandheld, which would empty out; a missing sketch file must leave it as it
    // was. ReadMemoPicture has no such test.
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

std::optional<Picture> LoadPictureFile(const QString& path, QString* why) {
    const QString resolved = files::resolve(path);
    std::optional<Picture> picture;
    if (files::isFile(resolved)) {
        if (const std::optional<QByteArray> bytes = readPictureBytes(resolved))
            picture = DecodeBmp(*bytes);
    }
    if (!picture && why)
        *why = unreadablePicture(resolved);
    return picture;
}

bool SavePictureFile(const QString& path, const Picture& picture, files::WriteFailure* failure) {
    const QByteArray bytes = EncodeBmp(picture, BmpForm::Padded);
    // A null picture encodes to no bytes. It is refused as EINVAL before writeFile, so an existing
    // file is not replaced by an empty one.
    if (bytes.isEmpty()) {
        if (failure)
            *failure = {path, EINVAL};
        return false;
    }
    std::optional<files::WriteFailure> told;
    bool written = false;
    {
        // The inner block keeps the sink in place for this one write; told outlives it and holds
        // the last failure reported.
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& f) { told = f; });
        written = files::writeFile(path, bytes);
    }
    // EIO stands in when the write failed but the sink was told nothing.
    if (!written && failure)
        *failure = told.value_or(files::WriteFailure{path, EIO});
    return written;
}

} // namespace picture
