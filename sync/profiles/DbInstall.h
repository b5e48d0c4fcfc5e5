#pragma once
// Whole handheld databases queued as database install files in the user's
// Acc folder: X.kvb waits, X.kvo is installed and holds what the handheld
// assigned (its information block, the records' ids and dates), X.kvx could
// not be installed. The file is read and checked here; the session step and
// the per-file install are members of the session dialog (InstallDatabases,
// InstallDatabaseFile).
//
// The file, little-endian: the database name (32 bytes, zero-terminated), a
// second text (32 bytes, zero-terminated), the info value, the values taken
// from the information block after installation, the record count N at 88,
// N index entries of 16 bytes from 92, then the record bodies.

#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

constexpr int kKvbNameSize = 32;
constexpr int kKvbTextOffset = 32;
constexpr int kKvbInfoOffset = 64;
constexpr int kKvbCountOffset = 88;
constexpr int kKvbHeaderSize = 92;
constexpr int kKvbIndexEntrySize = 16;
// The handheld's information block as the install keeps it.
constexpr int kPdaInfoBlockSize = 24;

// One index entry: where the body starts, and the record's header values
// (its body length is not kept in the file).
struct KvbEntry {
    quint32 offset = 0;
    PdaRecordHeader header;
};

struct KvbFile {
    QByteArray bytes; // the whole file
    QByteArray name;  // the handheld's text, no terminator
    QByteArray text;
    qint32 info = 0;
    std::vector<KvbEntry> index;

    // Record i's body: from its offset to the next one's, the last to the end.
    QByteArrayView Body(std::size_t i) const;
};

enum class KvbProblem {
    None,
    NoName,  // the name is empty
    Damaged, // anything else that does not hold together
};

// The file in `bytes` when every part the install reads holds together: the
// header, both texts terminated inside their 32 bytes, a record count whose
// index fits in the file, body offsets that do not go back and stay inside
// it, and each body holding its entry's fields whole. Otherwise nullopt, with
// the reason in `problem`.
std::optional<KvbFile> ParseKvbFile(QByteArrayView bytes, KvbProblem* problem = nullptr);

// The field lengths of a record body, `fieldCount` of them from its start;
// nullopt when a field does not lie inside the body.
std::optional<std::vector<quint32>> KvbFieldLengths(QByteArrayView body, int fieldCount);

// Stores the information block's values into the header and the handheld's
// listing into the index (entry i from listed record i; what goes beyond the
// index has nowhere to go). The bodies are not touched.
void StoreInstalledValues(KvbFile& file, QByteArrayView info,
                          const std::vector<PdaRecordHeader>& listed);

// "X.kvb" -> "X.kvo" / "X.kvx".
QString InstalledDatabaseName(const QString& path);
QString FailedDatabaseName(const QString& path);

class SessionHost;
// The session's step: every queued database file onto the handheld. 0 done,
// 1 the session must end.
int InstallDatabases(SessionHost& host);
// One database file: created on the handheld, its records added, logged.
int InstallDatabaseFile(SessionHost& host, const QString& path);
