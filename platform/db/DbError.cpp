#include "platform/db/DbError.h"

namespace platform::db {

DbError::DbError(ErrorCode code, const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message),
      m_sqliteCode(sqliteCode) {
}

} // namespace platform::db
