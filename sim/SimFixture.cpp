/*
 * Reads the line-based text that describes a handheld's starting contents and writes single
 * databases back in the same form. loadFixtureFile hands a file's text to parseFixture, which
 * splits each line with tokenize and passes database, record and application lines to their own
 * parsers. Those report problems by throwing LineError, which parseFixture catches and turns into
 * a message with the line number. Order matters in the text: a record belongs to the nearest
 * database line above it. An error anywhere discards the whole fixture.
 */
#include "sim/SimFixture.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace sim {

namespace {

// Whether a word was quoted has to be remembered because it decides the meaning: id=5 is a record
// key, while "id=5" in quotes is a field with that text.
struct Token {
    bool quoted = false;
    std::string text; // unescaped bytes when quoted
};

// Carries only the reason. The helpers do not know their line number, so parseFixture adds it when
// it catches this.
class LineError {
public:
    explicit LineError(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// Gives 0..15 for either letter case and -1 for anything else, which callers must test before
// combining digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Splits a line at spaces and tabs into bare words and quoted strings, decoding escapes in the
// strings. A # is not special here; parseFixture drops comment lines only when # is their first
// visible character.
std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            // Tells a string ended by its quote from one that ran into the end of the line.
            bool closed = false;
            while (i < line.size()) {
                const char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q != '\\') {
                    token.text.push_back(q);
                    continue;
                }
                // A backslash as the last character leaves the string open, so it is reported as
                // unterminated.
                if (i >= line.size()) {
                    break;
                }
                const char e = line[i++];
                switch (e) {
                case '\\':
                    token.text.push_back('\\');
                    break;
                case '"':
                    token.text.push_back('"');
                    break;
                case 'r':
                    token.text.push_back('\r');
                    break;
                case 'n':
                    token.text.push_back('\n');
                    break;
                case 't':
                    token.text.push_back('\t');
                    break;
                // Stands for exactly one zero byte, not an octal number: \01 gives a zero byte and
                // then the character 1.
                case '0':
                    token.text.push_back('\0');
                    break;
                case 'x': {
                    // A position past the end of the line counts as a bad digit, so a cut-off \x4
                    // is refused rather than read beyond the line. \x41 gives 4 << 4 | 1 = 0x41.
                    const int hi = i < line.size() ? hexDigit(line[i]) : -1;
                    const int lo = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        throw LineError("\\x needs two hex digits");
                    }
                    token.text.push_back(static_cast<char>(hi << 4 | lo));
                    i += 2;
                    break;
                }
                default:
                    throw LineError(std::string("unknown escape \\") + e);
                }
            }
            if (!closed) {
                throw LineError("unterminated string");
            }
            // Strings must be set apart by blanks, so "a""b" is an error and not two fields or one
            // joined field.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                throw LineError("text after a closing quote");
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                // A bare word cannot hold a quote, so key="value" is refused and values are
                // written without quotes.
                if (line[i] == '"') {
                    throw LineError("quote inside the word '" + token.text + "'");
                }
                token.text.push_back(line[i++]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Accepts decimal or 0x-prefixed digits up to max, and nothing before or after them. Callers
// narrow the result to smaller types, so max must fit the type they cast to.
std::uint64_t parseNumber(const std::string& text, std::uint64_t max, const std::string& what) {
    std::uint64_t value = 0;
    std::string_view digits = text;
    int base = 10;
    // The prefix is removed because from_chars does not accept it. A lone "0x" stays in base 10
    // and fails at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Checking end catches leftovers such as the a in "12a", and ec catches empty or non-numeric
    // text and values beyond 64 bits.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value > max) {
        throw LineError("bad " + what + " '" + text + "' (0.." + std::to_string(max) + ")");
    }
    return value;
}

// Reads pairs with the high digit first, so "4a0d" gives 0x4A 0x0D. Empty text is valid and gives
// no bytes, which lets a bare hex: stand for an empty field.
Bytes parseHex(std::string_view hex, const std::string& what) {
    if (hex.size() % 2 != 0) {
        throw LineError(what + " has an odd number of hex digits");
    }
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            throw LineError(what + " is not hex: '" + std::string(hex) + "'");
        }
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// A date as YYYY-MM-DDTHH:MM:SS (month 1..12) or an already packed number.
std::uint32_t parseDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // The extra %c has to stay unmatched: a character left after the seconds would make the count
    // 7 and the text would not pass as a date.
    if (text.size() == 19 && std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month,
                                         &day, &hour, &minute, &second, &tail) == 6) {
        // packDate does not validate, and a month of 13, for example, would spill into the year's
        // bits.
        if (year < 1972 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 ||
            hour > 23 || minute > 59 || second > 59) {
            throw LineError("date out of range '" + text + "' (1972..2099)");
        }
        return packDate(year, month, day, hour, minute, second);
    }
    // A packed value is taken as is and needs the 0x prefix; a plain decimal number is refused.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        return static_cast<std::uint32_t>(parseNumber(text, 0xFFFFFFFF, "date"));
    }
    throw LineError("bad date '" + text + "' (YYYY-MM-DDTHH:MM:SS or 0x packed)");
}

std::string quotedName(const std::string& name) {
    return "'" + name + "'";
}

// Builds one record from a line of key=value words followed by its fields, and appends it to db
// only once the whole line has passed.
void parseRecord(const std::vector<Token>& tokens, SimDatabase& db) {
    SimRecord record;
    std::set<std::string> seen;
    bool haveId = false;
    // Token 0 is the keyword itself.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.quoted) {
            record.fields.emplace_back(t.text.begin(), t.text.end());
            continue;
        }
        // Tested before the search for an equals sign, so a field is never mistaken for a key.
        if (t.text.rfind("hex:", 0) == 0) {
            record.fields.push_back(parseHex(std::string_view(t.text).substr(4), "field"));
            continue;
        }
        // Splits at the first equals sign; any later one becomes part of the value.
        const auto eq = t.text.find('=');
        if (eq == std::string::npos) {
            throw LineError("expected key=value, a \"text\" field or a hex: field, not '" + t.text +
                            "'");
        }
        const std::string key = t.text.substr(0, eq);
        const std::string value = t.text.substr(eq + 1);
        // Keys must come before the fields, so a key behind them is reported instead of being
        // applied late.
        if (!record.fields.empty()) {
            throw LineError("'" + key + "' after the fields");
        }
        if (!seen.insert(key).second) {
            throw LineError("'" + key + "' given twice");
        }
        if (key == "id") {
            record.id = static_cast<std::uint32_t>(parseNumber(value, 0xFFFFFFFF, "id"));
            haveId = true;
        } else if (key == "date") {
            record.date = parseDate(value);
        } else if (key == "category") {
            record.category = static_cast<std::uint8_t>(parseNumber(value, 0xFF, "category"));
        } else if (key == "flags") {
            record.flags = static_cast<std::uint8_t>(parseNumber(value, 0xFF, "flags"));
        } else if (key == "archived") {
            if (value != "yes" && value != "no") {
                throw LineError("archived is yes or no");
            }
            record.archived = value == "yes";
        } else if (key == "key") {
            record.key = static_cast<std::uint32_t>(parseNumber(value, 0xFFFFFFFF, "key"));
        } else {
            throw LineError("unknown record key '" + key + "'");
        }
    }
    // The flag is needed because 0 is both the default id and one that can be written.
    if (!haveId) {
        throw LineError("record without id=");
    }
    // The record header holds the field count in 16 bits, so a larger number would be cut off
    // there.
    if (record.fields.size() > 0xFFFF) {
        throw LineError("too many fields");
    }
    // Searched here rather than using put, which would silently replace the earlier record.
    if (db.find(record.id) != nullptr) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", record.id);
        throw LineError(std::string("record id ") + hex + " already in database " +
                        quotedName(db.name));
    }
    db.records.push_back(std::move(record));
}

// Big enough for any test, small enough that a typo cannot exhaust memory.
constexpr std::uint64_t kMaxFixtureBytes = 0x10000000;

// Reads the options after the quoted name, so it starts at token 2. The caller has to check the
// keyword and the name first.
void parseDatabaseOptions(const std::vector<Token>& tokens, SimDatabase& db) {
    std::set<std::string> seen;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const auto eq = t.text.find('=');
        if (t.quoted || eq == std::string::npos) {
            throw LineError("expected info=hex:..., handle=, next-id= or categories=, not '" +
                            t.text + "'");
        }
        const std::string key = t.text.substr(0, eq);
        const std::string value = t.text.substr(eq + 1);
        if (!seen.insert(key).second) {
            throw LineError("'" + key + "' given twice");
        }
        if (key == "info") {
            if (value.rfind("hex:", 0) != 0) {
                throw LineError("expected info=hex:..., not '" + t.text + "'");
            }
            db.info = parseHex(std::string_view(value).substr(4), "info");
        } else if (key == "handle") {
            db.handle = static_cast<std::uint32_t>(parseNumber(value, 0xFFFFFFFF, "handle"));
            // A handle of 0 in SimDatabase means that the simulator picks one, so the text may
            // leave the option out but not write 0.
            if (db.handle == 0) {
                throw LineError("handle 0 names no database");
            }
        } else if (key == "next-id") {
            db.nextId = static_cast<std::uint32_t>(parseNumber(value, 0xFFFFFFFF, "next-id"));
        } else if (key == "categories") {
            if (value == "plain") {
                db.categoriesInPlainListing = true;
            } else if (value != "archived") {
                // "archived" is accepted and changes nothing, since it names the default.
                throw LineError("categories is plain or archived, not '" + value + "'");
            }
        } else {
            throw LineError("unknown database key '" + key + "'");
        }
    }
}

// Returns the application without adding it; the installed list is read only to find a repeated
// name.
SimApplication parseApplication(const std::vector<Token>& tokens,
                                const std::vector<SimApplication>& installed) {
    if (tokens.size() < 2 || !tokens[1].quoted) {
        throw LineError("application needs a quoted name: application \"Name\" [size=N]");
    }
    SimApplication app;
    app.name = tokens[1].text;
    if (app.name.empty() || app.name.size() > 19 || app.name.find('\0') != std::string::npos) {
        throw LineError("application name must have 1 to 19 bytes and no zero byte");
    }
    for (const SimApplication& other : installed) {
        if (other.name == app.name) {
            throw LineError("application " + quotedName(app.name) + " given twice");
        }
    }
    std::set<std::string> seen;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const auto eq = t.text.find('=');
        if (t.quoted || eq == std::string::npos) {
            throw LineError("expected info= or size=, not '" + t.text + "'");
        }
        const std::string key = t.text.substr(0, eq);
        const std::string value = t.text.substr(eq + 1);
        if (!seen.insert(key).second) {
            throw LineError("'" + key + "' given twice");
        }
        if (key == "info") {
            app.info = static_cast<std::uint16_t>(parseNumber(value, 0xFFFF, "info"));
        } else if (key == "size") {
            // The image is N zero bytes. The block and the rest of the header stay empty, so
            // size=1000 makes storageSize() return 1000.
            app.image.assign(static_cast<std::size_t>(parseNumber(value, kMaxFixtureBytes, "size")),
                             0);
        } else {
            throw LineError("unknown application key '" + key + "'");
        }
    }
    return app;
}

} // namespace

// Checks the names against the reply that handleGetOwnerNames builds. The error pointer may be
// null when only the verdict matters.
bool ownerNamesFit(const std::string& firstName, const std::string& lastName, std::string* error) {
    auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return false;
    };
    // The reply ends each name with a zero byte, so one inside a name would cut it short for the
    // reader.
    if (firstName.find('\0') != std::string::npos || lastName.find('\0') != std::string::npos) {
        return fail("an owner name holds a zero byte");
    }
    if (ownerReplyLength(firstName, lastName) > kMaxOwnerReplyLength) {
        return fail("owner names too long for the reply (" + std::to_string(kMaxOwnerReplyLength) +
                    " bytes at most)");
    }
    return true;
}

// Shared by the size check above and the reply itself, so both change together. A character more
// in the first name costs two bytes, in the last name one.
std::size_t ownerReplyLength(const std::string& firstName, const std::string& lastName) {
    // Both names with their terminators, then the tail the PC skips: as many
    // bytes as the first name has characters, plus 12.
    return firstName.size() + 1 + lastName.size() + 1 + firstName.size() + 12;
}

// Goes through the text line by line and returns a fixture only if every line is valid. The first
// bad line stops the work and gives no value, with the reason in error unless that is null.
std::optional<Fixture> parseFixture(std::string_view text, std::string* error) {
    Fixture fixture;
    std::set<std::string> names;
    int lineNo = 0;
    std::size_t pos = 0;
    try {
        // The comparison includes the end so that a last line without a newline is read too. That
        // line sets pos one past the size, which ends the loop. Text ending in a newline just gets
        // one more empty line, which is skipped.
        while (pos <= text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            // Counted before blank and comment lines are skipped, so the number in a message
            // matches the one an editor shows.
            ++lineNo;
            // Lets files with CR LF line ends parse the same way; otherwise the CR would stick to
            // the last word.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '#') {
                continue;
            }
            const std::vector<Token> tokens = tokenize(line);
            // front() is valid because the line has at least one visible character, which tokenize
            // turns into a token or an error.
            const Token& keyword = tokens.front();
            if (keyword.quoted) {
                throw LineError("a line starts with a keyword, not a quoted text");
            }
            if (keyword.text == "owner") {
                if (tokens.size() != 3 || !tokens[1].quoted || !tokens[2].quoted) {
                    throw LineError("owner needs two quoted names: owner \"First\" \"Last\"");
                }
                // Both names are set together, so testing the first is enough. Being optional, it
                // also tells an owner with empty names from no owner line.
                if (fixture.ownerFirstName) {
                    throw LineError("owner given twice");
                }
                std::string why;
                if (!ownerNamesFit(tokens[1].text, tokens[2].text, &why)) {
                    throw LineError(why);
                }
                fixture.ownerFirstName = tokens[1].text;
                fixture.ownerLastName = tokens[2].text;
            } else if (keyword.text == "state") {
                if (tokens.size() != 2 || tokens[1].quoted) {
                    throw LineError("state needs one of normal, reset, failed");
                }
                if (fixture.state) {
                    throw LineError("state given twice");
                }
                const std::string& s = tokens[1].text;
                if (s == "normal") {
                    fixture.state = PdaState::Normal;
                } else if (s == "reset") {
                    fixture.state = PdaState::Reset;
                } else if (s == "failed") {
                    fixture.state = PdaState::FailedLastSession;
                } else {
                    throw LineError("unknown state '" + s + "' (normal, reset, failed)");
                }
            } else if (keyword.text == "database") {
                if (tokens.size() < 2 || !tokens[1].quoted) {
                    throw LineError(
                        "database needs a quoted name: database \"Name\" [info=hex:...]");
                }
                SimDatabase db;
                db.name = tokens[1].text;
                if (db.name.empty() || db.name.find('\0') != std::string::npos) {
                    throw LineError("database name empty or holding a zero byte");
                }
                parseDatabaseOptions(tokens, db);
                // Databases without a handle all hold 0 here, so they are left out of the
                // comparison.
                if (db.handle != 0) {
                    for (const SimDatabase& other : fixture.databases) {
                        if (other.handle == db.handle) {
                            throw LineError("handle " + std::to_string(db.handle) +
                                            " already used by database " + quotedName(other.name));
                        }
                    }
                }
                // Names have to be unique, and insert both tests and remembers the name.
                if (!names.insert(db.name).second) {
                    throw LineError("database " + quotedName(db.name) + " given twice");
                }
                // From here on this database is the last one, and following record lines go into
                // it.
                fixture.databases.push_back(std::move(db));
            } else if (keyword.text == "memory") {
                if (tokens.size() != 2 || tokens[1].quoted) {
                    throw LineError("memory needs a number of bytes: memory 65536");
                }
                if (fixture.memoryCapacity) {
                    throw LineError("memory given twice");
                }
                fixture.memoryCapacity = static_cast<std::size_t>(
                    parseNumber(tokens[1].text, kMaxFixtureBytes, "memory"));
            } else if (keyword.text == "application-limit") {
                if (tokens.size() != 2 || tokens[1].quoted) {
                    throw LineError("application-limit needs a count: application-limit 8");
                }
                if (fixture.applicationLimit) {
                    throw LineError("application-limit given twice");
                }
                fixture.applicationLimit =
                    static_cast<std::size_t>(parseNumber(tokens[1].text, 0xFFFF, "limit"));
            } else if (keyword.text == "application") {
                // The parser sees only the applications from earlier lines, since the new one is
                // appended after it returns.
                fixture.applications.push_back(parseApplication(tokens, fixture.applications));
            } else if (keyword.text == "record") {
                if (fixture.databases.empty()) {
                    throw LineError("record before any database line");
                }
                parseRecord(tokens, fixture.databases.back());
            } else {
                throw LineError("unknown keyword '" + keyword.text + "'");
            }
        }
    } catch (const LineError& e) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNo) + ": " + e.message();
        }
        return std::nullopt;
    }
    return fixture;
}

namespace {

// Writes the prefix even for no bytes, so an empty field becomes "hex:" and parseHex reads it back
// as empty.
void appendHex(std::string& out, const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "hex:";
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
}

void appendHexNumber(std::string& out, const char* key, std::uint32_t value) {
    char text[32];
    // The leading blank separates the pair from the text before it. With next-id, the longest key
    // used here, this takes 19 characters and fits the buffer.
    std::snprintf(text, sizeof text, " %s=0x%08X", key, value);
    out += text;
}

// Quoted so that tokenize() gives back the same bytes.
void appendQuoted(std::string& out, const std::string& text) {
    out.push_back('"');
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            // These two are written as themselves behind a backslash; a bare quote would end the
            // string and a bare backslash would start an escape.
            out.push_back(c);
        } else if (b < 0x20 || b >= 0x7F) {
            char escaped[8];
            // Two digits are written even for small values because tokenize requires both: a
            // newline becomes \x0a.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

} // namespace

// Writes a database line and one line per record in a form parseFixture accepts, keys first and
// fields last. Padding, announced header values, the id range and the second text have no key in
// this format and are not part of the output.
std::string formatFixtureDatabase(const SimDatabase& db) {
    std::string out = "database ";
    appendQuoted(out, db.name);
    if (!db.info.empty()) {
        out += " info=";
        appendHex(out, db.info);
    }
    // An unset handle is left out, because the parser refuses handle 0.
    if (db.handle != 0) {
        appendHexNumber(out, "handle", db.handle);
    }
    if (db.nextId) {
        appendHexNumber(out, "next-id", *db.nextId);
    }
    if (db.categoriesInPlainListing) {
        out += " categories=plain";
    }
    out.push_back('\n');
    for (const SimRecord& r : db.records) {
        out += "record";
        appendHexNumber(out, "id", r.id);
        appendHexNumber(out, "date", r.date);
        // to_string prints the byte as a number, so flags 0x04 appears as flags=4; appending the
        // byte itself would insert a raw character.
        out += " category=" + std::to_string(r.category) + " flags=" + std::to_string(r.flags);
        if (r.archived) {
            out += " archived=yes";
        }
        if (r.key) {
            appendHexNumber(out, "key", *r.key);
        }
        for (const Bytes& field : r.fields) {
            out.push_back(' ');
            // Fields are written as hex even when they are readable text, so no byte needs
            // escaping.
            appendHex(out, field);
        }
        out.push_back('\n');
    }
    return out;
}

std::optional<Fixture> loadFixtureFile(const std::string& path, std::string* error) {
    // Binary mode hands over the bytes unchanged on every platform; parseFixture deals with CR LF
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) {
            *error = "cannot read fixture " + path;
        }
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Only the input stream is tested. For an empty file the insertion marks content as failed,
    // yet the file was read, and parsing the empty text gives an empty fixture.
    if (in.bad()) {
        if (error != nullptr) {
            *error = "cannot read fixture " + path;
        }
        return std::nullopt;
    }
    std::string why;
    auto fixture = parseFixture(content.str(), &why);
    if (!fixture && error != nullptr) {
        *error = path + ": " + why;
    }
    return fixture;
}

} // namespace sim
