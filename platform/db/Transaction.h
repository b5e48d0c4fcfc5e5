#pragma once
// Statements that belong together: begun on construction, rolled back on
// destruction unless commit() ran, so an early return or an exception never
// leaves half of the work in the database.

#include <memory>

namespace platform::db {

class Database;
namespace detail {
class Connection;
}

class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool isActive() const { return m_active; }

private:
    std::shared_ptr<detail::Connection> m_connection;
    int m_level = 0;
    bool m_active = false;
};

} // namespace platform::db
