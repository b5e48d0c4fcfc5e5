// kavri_mktemplate OUTPUT [SQL...]
//
// Builds one template database from SQL files, applied in the order given, in
// one transaction. The database is built beside OUTPUT under a temporary name
// and renamed over OUTPUT only once it is complete, so a failed build (bad SQL,
// full disk) leaves the previous template as it was and nothing half-written.
// The result is a single self-contained file in the rollback-journal mode,
// ready to be copied as a new user's database.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Removes the temporary database and its journal unless released.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : m_path(std::move(path)) { removeAll(); }
    ~TempFileGuard() {
        if (m_armed)
            removeAll();
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { m_armed = false; }

private:
    void removeAll() const {
        std::error_code ignored;
        fs::remove(m_path, ignored);
        fs::remove(fs::path(m_path.string() + "-journal"), ignored);
    }
    fs::path m_path;
    bool m_armed = true;
};

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return text;
}

int lineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    int line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n')
            ++line;
    }
    return line;
}

// Skips blanks and comments so that an error points at the statement, not at
// the comment above it.
std::size_t statementStart(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else if (text.substr(pos, 2) == "--") {
            const std::size_t end = text.find('\n', pos);
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else if (text.substr(pos, 2) == "/*") {
            const std::size_t end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return pos;
}

bool execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::cerr << "kavri_mktemplate: " << sql << ": " << (message ? message : "failed") << '\n';
    sqlite3_free(message);
    return false;
}

// Runs every statement of one file; reports the first failure as file:line.
bool applyFile(sqlite3* db, const fs::path& path) {
    const std::optional<std::string> text = readFile(path);
    if (!text) {
        std::cerr << path.string() << ": cannot read the file\n";
        return false;
    }
    const std::string_view all(*text);
    std::size_t pos = 0;
    while (true) {
        pos = statementStart(all, pos);
        if (pos >= all.size())
            return true;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, all.data() + pos,
                                                static_cast<int>(all.size() - pos), &raw, &tail);
        StmtHandle stmt(raw);
        if (prepared != SQLITE_OK) {
            const int at = sqlite3_error_offset(db);
            std::cerr << path.string() << ':'
                      << lineAt(all, pos + (at >= 0 ? static_cast<std::size_t>(at) : 0)) << ": "
                      << sqlite3_errmsg(db) << '\n';
            return false;
        }
        const std::size_t next = static_cast<std::size_t>(tail - all.data());
        if (next <= pos)
            return true; // nothing left that SQLite reads as a statement
        if (stmt) {
            int stepped;
            while ((stepped = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (stepped != SQLITE_DONE) {
                std::cerr << path.string() << ':' << lineAt(all, pos) << ": " << sqlite3_errmsg(db)
                          << '\n';
                return false;
            }
        }
        pos = next;
    }
}

int build(const fs::path& output, const std::vector<fs::path>& sqlFiles) {
    std::error_code error;
    if (output.has_parent_path())
        fs::create_directories(output.parent_path(), error);

    fs::path temp = output;
    temp += ".partial";
    TempFileGuard guard(temp);

    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbHandle db(raw);
    if (opened != SQLITE_OK) {
        std::cerr << temp.string() << ": " << (db ? sqlite3_errmsg(db.get()) : "cannot open")
                  << '\n';
        return 1;
    }

    // A template is copied as a plain file; a write-ahead log beside it would
    // be left behind.
    if (!execute(db.get(), "PRAGMA journal_mode = DELETE") || !execute(db.get(), "BEGIN"))
        return 1;
    for (const fs::path& file : sqlFiles) {
        if (!applyFile(db.get(), file))
            return 1;
    }
    // VACUUM also writes the file header when no SQL file made a table, so an
    // empty template is still a database and not a zero-byte file.
    if (!execute(db.get(), "COMMIT") || !execute(db.get(), "VACUUM"))
        return 1;
    if (sqlite3_close(db.release()) != SQLITE_OK) {
        std::cerr << temp.string() << ": cannot close the database\n";
        return 1;
    }

    fs::rename(temp, output, error);
    if (error) {
        std::cerr << output.string() << ": " << error.message() << '\n';
        return 1;
    }
    guard.release();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kavri_mktemplate OUTPUT [SQL...]\n";
        return 2;
    }
    std::vector<fs::path> sqlFiles(argv + 2, argv + argc);
    return build(argv[1], sqlFiles);
}
