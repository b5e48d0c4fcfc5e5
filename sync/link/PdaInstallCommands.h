#pragma once
// The handheld commands that install: create a database, fill it record by
// record, and install an application package. Framing as for the record
// commands; each call makes its exchange once and returns a small code.

#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// PdaCmdCreateDatabase.
constexpr int kPdaCreateDone = 0;
constexpr int kPdaCreateRefused = 1; // 0x30
constexpr int kPdaCreateNoAnswer = 2;
constexpr int kPdaCreateNoSpace = 12;      // 0xBC
constexpr int kPdaCreateAlreadyThere = 15; // 0xBD

// PdaCmdAddDatabaseRecords.
constexpr int kPdaAddDone = 0;
constexpr int kPdaAddRefusedAtEnd = 1; // 0xC5 after the body
constexpr int kPdaAddNoAnswer = 2;
constexpr int kPdaAddRefused = 3;    // 0xC5 after the header
constexpr int kPdaAddMemoryFull = 5; // 0xC7

// PdaCmdInstallApplication.
constexpr int kPdaInstallDone = 0;
constexpr int kPdaInstallNoAnswer = 1;
constexpr int kPdaInstallLimitReached = 10;
constexpr int kPdaInstallAlreadyThere = 11;
constexpr int kPdaInstallNoSpace = 12;
constexpr int kPdaInstallRefused = 13;
constexpr int kPdaInstallImageRefused = 14;

// The fixed parts of an application package.
constexpr int kPdaAppNameBlockSize = 20;
constexpr int kPdaAppBlockSize = 408;
// The image's own header, from which the install request takes four values.
constexpr int kPdaAppImageHeaderSize = 28;

// Creates the database `name` with the low 16 bits of `info` and `text` (both
// texts are the handheld's bytes without terminator). 0 created; 1 refused;
// 2 no answer; 12 not enough space; 15 the database is already there.
int PdaCmdCreateDatabase(QByteArrayView name, int info, QByteArrayView text);

// The most body PdaCmdAddDatabaseRecords pads with zeros when the handheld
// asks for more than the record holds.
constexpr quint32 kPdaAddBodyCap = 0x10000;

// Adds one record to the open database `handle`. The handheld answers the
// header with its own version of it (copied into `header`) and asks for as
// many body bytes as that says; the PC sends that many: the body, then zeros
// for what it lacks. 0 added; 1 refused after the body; 2 no answer, or the
// handheld asked for more than the body and kPdaAddBodyCap (the exchange
// cannot be finished; g_bStopRequested is set and nothing of the body is
// sent); 3 refused after the header; 5 memory full (the user is told once per
// session, g_bPdaMemoryFull).
int PdaCmdAddDatabaseRecords(quint32 handle, PdaRecordHeader* header, QByteArrayView body);

// Installs an application package: its 20-byte name block, its info value,
// its 408-byte block, the rest of its header, and the application image,
// which goes in acknowledged 2048-byte blocks under the progress bar. Codes
// kPdaInstall*: 0 installed; 1 no answer; 10 application limit reached;
// 11 already on the handheld; 12 not enough space; 13 refused after the
// blocks, or (without a byte sent) blocks of the wrong size or an image too
// short for its header; 14 refused during the image, or no answer to its
// checksum.
int PdaCmdInstallApplication(QByteArrayView nameBlock, int info, QByteArrayView block,
                             QByteArrayView rest, QByteArrayView image);
