#pragma once
// Text as the handheld holds it (Windows-1252 bytes, lines ended by CR, one
// zero byte at the end) and as the PC holds it (QString, lines ended by CR LF,
// no terminator).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Every character with a Windows-1252 form becomes its byte; every other one
// (a whole code point, also outside the BMP) becomes '?'. The five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// controls of the same number, so any byte string survives a decode and encode.
QByteArray EncodeWindows1252(QStringView text);
QString DecodeWindows1252(QByteArrayView bytes);

// PC text to handheld text: encoded, one zero byte appended unless the text
// already ends with one (an empty text becomes a lone zero byte), every CR LF
// turned into CR.
QByteArray TextToPda(QStringView text);

// Handheld text to PC text: every trailing zero byte removed, every CR turned
// into CR LF (a CR LF already there stays one CR LF).
QString TextFromPda(QByteArrayView bytes);

// As TextFromPda, but the text ends at its first zero byte, for fields that
// may carry bytes after the terminator.
QString TextFromPdaCut(QByteArrayView bytes);
