/*
 * Builds the layer's exception and turns a caught one into a short phrase, taking the most
 * specific source first: the reason set on it, then wording chosen by its code, then its own
 * message.
 */
#include "platform/db/DbError.h"

namespace platform::db {

// The text is held twice: as UTF-8 in the base, so what() works for handlers of std::exception,
// and as the QString that message() returns. File and reason start empty until their setters are
// called.
DbError::DbError(ErrorCode code, const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message),
      m_sqliteCode(sqliteCode) {
}

QString plainReason(const DbError& error) {
    if (!error.reason().isEmpty())
        return error.reason();
    switch (error.code()) {
    case ErrorCode::FileNotFound:
        return QStringLiteral("no such file");
    case ErrorCode::InvalidPath:
        return QStringLiteral("its folder is missing");
    case ErrorCode::UnrecognizedFormat:
    case ErrorCode::Corrupt:
        return QStringLiteral("damaged (not a database, or its contents are broken)");
    case ErrorCode::CannotOpen:
        return QStringLiteral("cannot be opened (permission denied, or not a file)");
    case ErrorCode::ReadOnly:
        return QStringLiteral("read-only (the file or its folder cannot be written)");
    case ErrorCode::DiskFull:
        return QStringLiteral("the disk is full");
    case ErrorCode::DiskError:
        return QStringLiteral("the disk could not be read or written");
    case ErrorCode::Locked:
    case ErrorCode::FileInUse:
        return QStringLiteral("in use by another program");
    case ErrorCode::OutOfMemory:
        return QStringLiteral("out of memory");
    // Codes without wording above, such as SyntaxError, end here, so a new ErrorCode still
    // compiles but shows its raw message.
    default:
        return error.message();
    }
}

} // namespace platform::db
