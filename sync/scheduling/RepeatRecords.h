#pragma once
// Repeating appointments: the records of the handheld's "Scheduler Repeat
// Database" (ten fields) against table SchRepeat, one row per record. This
// file holds the conversions both ways and the date and code bytes that the
// exception records share; the conduit around them is in RepeatConduits.h.

#include "sync/conduits/ConduitPattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kSchRepeatFieldCount = 10;

// --- day bytes: year - 1900, month 1 to 12, day ------------------------------

// The day three bytes name; the year byte is unsigned (1900 to 2155). nullopt
// for fewer than three bytes, the "none" bytes FF FF FF and a day that does
// not exist (31 April).
std::optional<QDate> PdaDayFromBytes(QByteArrayView bytes);
// The three bytes of a day; FF FF FF for none: a Null or invalid value, or a
// year the byte cannot hold (before 1900 or after 2154, whose bytes could
// read as none).
QByteArray PdaDayBytes(const QVariant& day);

// --- codes -------------------------------------------------------------------

// The weekday mask, bits 0 to 6 in desktop order. A handheld byte with bit 7
// set holds it as it is; without, in handheld order (desktop bits 0 to 5 are
// handheld bits 1 to 6, desktop bit 6 handheld bit 0).
int RepeatWeekdaysFromPda(quint8 byte);
// Always the form with bit 7 set.
quint8 RepeatWeekdaysToPda(qint64 mask);

// Alarm types convert as in day records (DesktopAlarmType, PdaAlarmType).

// --- the record --------------------------------------------------------------

// Handheld body -> the table's own columns; nullopt when a field is damaged
// (nothing of such a record is stored). Missing fields and bytes read as 0;
// dates that name no day are Null, times that name no time 00:00.
std::optional<QVariantMap> SchRepeatColumnsFromBody(QByteArrayView body);
// A desktop row (by column name) -> the ten handheld fields. Times go with
// their minute rounded down to a multiple of 5.
std::vector<QByteArray> SchRepeatFieldsFromRow(const QVariantMap& row);

// The writer and packer of the conduit: 0 stored or sent (also when the packer
// finds no row), 1 when the database refused or the handheld did not take it.
int StoreSchRepeatRecord(platform::db::Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body);
int SendSchRepeatRecord(platform::db::Database* database, quint32 handle, quint32 id);
