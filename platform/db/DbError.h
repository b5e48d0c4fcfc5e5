#pragma once
// The one exception type of the database layer. It carries the number the Jet
// engine used for the same failure, so code written against DAO keeps telling
// "file missing" from "out of memory" from everything else.

#include <QString>
#include <stdexcept>

namespace platform::db {

enum class ErrorCode : int {
    OutOfMemory = 7,
    ReservedError = 3000,
    InvalidArgument = 3001,
    TableExists = 3010,
    NotInEditMode = 3020,
    NoCurrentRecord = 3021,
    DuplicateValue = 3022,
    FileNotFound = 3024,
    DiskFull = 3026,
    ReadOnly = 3027,
    NoTransaction = 3034,
    DiskError = 3043,
    InvalidPath = 3044,
    FileInUse = 3045,
    CouldNotSave = 3046, // a write refused by whoever holds the folder (WriteCheck.h)
    Corrupt = 3049,
    CannotOpen = 3051,
    // Jet's "not a valid file name": here a file that leads out of the
    // program folder through a link, which is never opened.
    OutsideProgramFolder = 3055,
    TooFewParameters = 3061,
    CannotExecuteSelect = 3065,
    UnknownField = 3070,
    SyntaxError = 3075,
    TableNotFound = 3078,
    UndefinedFunction = 3085,
    ExtraCharacters = 3142,
    CannotUpdateField = 3164,
    RecordDeleted = 3167,
    DatabaseExists = 3204,
    Locked = 3218,
    ItemNotFound = 3265,
    NullNotAllowed = 3314,
    ValidationRule = 3317,
    UnrecognizedFormat = 3343,
    ObjectClosed = 3420,
    ConversionError = 3421,
};

class DbError : public std::runtime_error {
public:
    DbError(ErrorCode code, const QString& message, int sqliteCode = 0);

    ErrorCode code() const { return m_code; }
    // The Jet error number, for logs and messages.
    int number() const { return static_cast<int>(m_code); }
    QString message() const { return m_message; }
    // The SQLite extended result code behind the error, 0 when the layer itself refused.
    int sqliteCode() const { return m_sqliteCode; }
    // The database file (absolute) the error happened on; empty when the
    // layer refused before any file was involved. Lets a message say which
    // of a user's databases is locked, full or damaged.
    QString file() const { return m_file; }
    void setFile(const QString& path) { m_file = path; }
    // Why, in plain words, where the layer knows more than the code tells
    // (where a link leads); empty otherwise.
    QString reason() const { return m_reason; }
    void setReason(const QString& reason) { m_reason = reason; }

    bool isFileMissing() const { return m_code == ErrorCode::FileNotFound; }
    bool isOutOfMemory() const { return m_code == ErrorCode::OutOfMemory; }

private:
    ErrorCode m_code;
    QString m_message;
    int m_sqliteCode;
    QString m_file;
    QString m_reason;
};

// Why a database could not be used, in words for the person who has to put
// it right ("damaged", "read-only", "the disk is full").
QString plainReason(const DbError& error);

} // namespace platform::db
