/*
 * Writes the small marker files that Setup leaves in a folder. Both public writers go through
 * writeMarker, which makes the folder, writes the bytes and turns a failure into a message with
 * the full path. The folder is a parameter, so markerFolder() is used only if the caller passes
 * it.
 */
#include "SetupMarkers.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QStandardPaths>

namespace setup {

namespace {

MarkerResult writeMarker(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    // mkpath also succeeds when the folder already exists, so writing a marker again is no error.
    if (!QDir().mkpath(folder))
        return {false,
                QStringLiteral("Cannot write %1: the folder %2 cannot be made.").arg(path, folder)};
    if (!platform::files::writeFile(path, bytes))
        return {false, QStringLiteral("Cannot write %1: the file cannot be written.").arg(path)};
    return {true, {}};
}

} // namespace

QString markerFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kavri"));
}

QByteArray iniMarkerBytes(const QString& setupFolder) {
    QString text = QDir::toNativeSeparators(setupFolder);
    // "/opt/kavri/" loses its last separator and, with the NUL, gives 11 bytes; a second trailing
    // separator would stay.
    if (text.size() > 1 && text.endsWith(QDir::separator()))
        text.chop(1);
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

MarkerResult writeIniMarker(const QString& folder, const QString& setupFolder) {
    return writeMarker(folder, QString::fromLatin1(kIniMarkerName), iniMarkerBytes(setupFolder));
}

MarkerResult writeDatMarker(const QString& folder) {
    return writeMarker(folder, QString::fromLatin1(kDatMarkerName), QByteArray());
}

} // namespace setup
