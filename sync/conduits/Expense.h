#pragma once
// The expense conduit: the handheld's "ExpenseDatabase" and the table Expense
// of the user's databases. Besides the expense records (date, type, amount)
// it carries the folders (category rows), each folder's currency (one
// handheld record against the table ExpenseCurrency) and the record the
// handheld names as held, which the desktop keeps out of the record passes
// while it is held. Everything else follows the conduit pattern.

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QVariantMap>
#include <array>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kExpenseFieldCount = 3;

// The handheld's own records in "ExpenseDatabase", which only the routines
// below touch: the folders' currencies, and the record naming the held one.
inline constexpr quint32 kExpenseCurrencyRecordId = 0x80001000;
inline constexpr quint32 kExpenseHeldRecordId = 0x80001002;
// Every id from here up is one of the handheld's special records.
inline constexpr quint32 kFirstSpecialRecordId = 0x800000FF;
// The held id that names no record.
inline constexpr quint32 kExpenseNothingHeld = 0x80001200;
// The held id of a routine before the handheld was asked (names nothing).
inline constexpr quint32 kExpenseHeldUnknown = 900;

// Folders 0 to 49 carry a currency: 0 to 24, or 25 for none.
inline constexpr int kExpenseFolderCount = 50;
inline constexpr quint8 kNoExpenseCurrency = 25;
using ExpenseCurrencies = std::array<quint8, kExpenseFolderCount>;

// A handheld record whose type field starts with this byte never reaches the
// desktop.
inline constexpr quint8 kSkippedExpenseTypeByte = 100;

const ConduitDesc& ExpenseConduit();

// --- conversions ---------------------------------------------------------------

// The amount of field 2 (an IEEE double, low byte first) rounded to cents; 0
// when the field is not 8 bytes long or holds no finite number (noted for the
// log, ValueNotes.h).
double ExpenseAmountFromField(QByteArrayView field);
// That amount as text: a leading minus when negative, the locale's decimal
// separator, exactly two decimals and no group separators.
QString ExpenseAmountToText(QByteArrayView field, const QLocale& locale = QLocale());

// The date of field 0 (year - 1900 unsigned, month, day, hour, minute, second),
// each part clamped into its range (a day beyond its month's last becomes the
// last) and each clamp noted for the log (DateBytes.h); `now` when the field
// is shorter than 6 bytes.
QDateTime ExpenseDateFromField(QByteArrayView field, const QDateTime& now);
// That date as the session shows it (short date and HH:MM:SS).
QString ExpenseDateFieldToText(QByteArrayView field, const QDateTime& now);
// A desktop date -> the 6 bytes of field 0. An invalid date (a Null column)
// goes as 1 January 1900, 00:00:00; a year the byte cannot hold as the
// nearest moment it can (noted for the log).
QByteArray ExpenseDateToField(const QDateTime& date);

// Handheld body -> ExpenseDate, Type and Amt.
QVariantMap ExpenseColumnsFromBody(QByteArrayView body, const QDateTime& now);
// A desktop row -> the three handheld fields.
std::vector<QByteArray> ExpenseFieldsFromRow(const QVariantMap& row);

// The currency record's body -> the folders' currencies: a missing or empty
// field, or a byte of 25 or more, reads as none.
ExpenseCurrencies ExpenseCurrenciesFromBody(QByteArrayView body);
// The 50 one-byte fields of the currency record (100 bytes).
QByteArray ExpenseCurrencyBody(const ExpenseCurrencies& currencies);

// --- the conduit's members -------------------------------------------------------

// 0 stored, or nothing to store (a category or special record); 1 when the
// record is of the skipped type or the database refused it.
int StoreExpenseRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                       QByteArrayView body);
// 0 sent or nothing to send; 1 when the row could not be read or the handheld
// refused it.
int SendExpenseRecord(platform::db::Database* database, quint32 handle, quint32 id);

// The folders: the archived listing's category records through SyncCategories
// with `mode` (a CategoryMode value). 0 done (also when the handheld gave no
// listing: then the folders are left as they are); 1 above 10000 entries.
int SyncExpenseCategories(quint32 handle, int mode);

// The currencies: the handheld's currency record, with every folder whose
// ExpenseCurrency row the desktop changed after the last synchronisation
// taking the desktop's currency (a change to none does not travel), is
// written back to the handheld, and ExpenseCurrency is rewritten with the 50
// results. 0 done (also when the session ended); 1 when the handheld refused
// the record (ExpenseCurrency then stays as it was).
int SyncExpenseCurrencies(quint32 handle);
// Every row of a folder (its folder row too) takes the folder's currency.
void UpdateExpenseCurrencies();

// The held id the handheld names; 0 when it cannot be read.
quint32 ReadExpenseHeldId(quint32 handle);
// When the handheld holds another record than before (or none), gives back
// one earlier held row: a record again when `listing` still holds it, deleted
// otherwise.
void ReleaseExpenseHeldRow(quint32 heldId, const std::vector<PdaRecordHeader>& listing);
// Sets the desktop row of held id `heldId` aside (RecordID 0x80000000 + id,
// CategoryName "Undel"); nothing when there is no such row.
void HoldExpenseRow(quint32 heldId);
// True when the row of held id `heldId` is set aside now.
bool ExpenseRowIsHeld(quint32 heldId);

// Folder rows without a name go; each folder row's Category is its number.
void DeleteEmptyExpenseFolders();
void SetExpenseFolderNumbers();

// The three mode routines: 0 done, 1 failed or stopped.
int SyncExpensePdaToPc(SessionHost& host);
int SyncExpensePcToPda(SessionHost& host);
int SyncExpenseTwoWay(SessionHost& host);
