#pragma once
// Picture files on the PC: the memo and sketch pictures beside the records,
// one file per record id in the user's Memo or Sketch folder, and picture
// files the user names. Names match without regard to case (Pivane spells the
// hex digits in upper case, the viewers in lower case); a file is always
// written whole, so a reader never sees half a picture.

#include "sync/records/picture/Picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform::files {
struct WriteFailure;
}

namespace picture {

// Files larger than any picture DecodeBmp takes are not read at all.
inline constexpr qint64 kMaxPictureFileSize = qint64(80) * 1024 * 1024;

// "000003E8.skt" for record 1000: eight upper-case hex digits and ".skt".
QString SketchPictureFileName(quint32 recordId);
QString MemoPictureFileName(quint32 recordId);

// `userFolder` is the user's folder (absolute); the files lie in its Sketch
// or Memo subfolder, in whatever spelling it has on disk.
QString SketchPicturePath(const QString& userFolder, quint32 recordId);
QString MemoPicturePath(const QString& userFolder, quint32 recordId);

// The handheld picture (2440 bytes) of the record's picture file. False when
// there is none: no file (the sketch reader then leaves `out` as it was), or
// a file that cannot be read or is no picture (`out` emptied); `why` then
// takes the file and the reason ("<path>: not a picture").
bool ReadSketchPicture(const QString& userFolder, quint32 recordId, QByteArray& out,
                       QString* why = nullptr);
bool ReadMemoPicture(const QString& userFolder, quint32 recordId, QByteArray& out);

// Writes the 56,174-byte file of a handheld picture (a short one is padded
// with white), replacing the record's file whole. False when it could not be
// written; the old file, if any, is then as it was.
bool WriteSketchPicture(const QString& userFolder, quint32 recordId, QByteArrayView handheld);
bool WriteMemoPicture(const QString& userFolder, quint32 recordId, QByteArrayView handheld);

// True when the memo's picture file can be opened for reading.
bool MemoPictureExists(const QString& userFolder, quint32 recordId);

// Any picture file: nullopt when it cannot be read or is no picture DecodeBmp
// takes; `why` then takes the reason ("no such file", "not a picture").
std::optional<Picture> LoadPictureFile(const QString& path, QString* why = nullptr);
// Writes the picture in the form Inkpane writes (24 bits, the 120-byte
// trailer), replacing the file whole; a symbolic link there is replaced,
// never written through. False when it could not be written; `failure` then
// says where and why.
bool SavePictureFile(const QString& path, const Picture& picture,
                     platform::files::WriteFailure* failure = nullptr);

} // namespace picture
