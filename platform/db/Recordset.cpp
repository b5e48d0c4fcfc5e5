/*
 * Runs a query to its end when it is opened, keeps all its cells in memory, and moves, reads,
 * searches and edits on that copy. load() builds a complete State, which open() and requery() put
 * in place; position, pending edit and last written rowid live there. addNew() or edit() prepares
 * a buffer, setValue() changes it, and update() writes it to the table and takes the stored values
 * back into the cells; moving to another row first discards it. Writing needs a dynaset over one
 * table, because its query then carries the rowid as an extra last column.
 */
#include "platform/db/Recordset.h"

#include "platform/db/Connection.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/JetDialect.h"
#include "platform/db/SqlLexer.h"
#include "platform/db/Values.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <bit>
#include <optional>

namespace platform::db {

namespace {

// The rowid rides along as the last column of an editable dynaset's query.
const QString kRowidColumn = QStringLiteral("__kavri_rowid");

// Quotes a name as an SQL identifier, with inner quotes doubled, so names with spaces or reserved
// words work in the statements built here.
QString quoteName(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

[[noreturn]] void noCurrentRecord() {
    throw DbError(ErrorCode::NoCurrentRecord, QStringLiteral("No current record."));
}

} // namespace

// What is known about one result column. `kind` steers reading and presenting a cell, and together
// with `affinity` the conversion of a value assigned to it.
struct Column {
    QString name;
    detail::ColumnKind kind = detail::ColumnKind::Plain;
    detail::Affinity affinity = detail::Affinity::Blob;
    // Empty for a column computed by the query: it cannot be written.
    QString sourceColumn;
};

namespace detail {

// What a query's rows are made of, read from its prepared statement. Kept
// with the statement in the connection's cache: a query opened again (each
// stored record's own row) does not read and name its columns afresh.
struct Fields {
    QString table; // empty unless rows can be written back
    std::vector<Column> columns;
    QHash<QString, int> byName; // lower-case name -> first column of that name
};

} // namespace detail

namespace {

// Row-major cells in large blocks of fixed room, taken from the connection
// and given back to it: a large result is neither moved into fresh memory at
// each growth (one growing array) nor spread over thousands of small
// allocations (a deque's).
class CellBlocks {
public:
    // Sharing ownership keeps the connection alive until the destructor has handed the blocks
    // back.
    explicit CellBlocks(std::shared_ptr<detail::Connection> owner) : m_owner(std::move(owner)) {}
    CellBlocks(const CellBlocks&) = delete;
    CellBlocks& operator=(const CellBlocks&) = delete;
    ~CellBlocks() {
        for (auto& block : m_blocks)
            m_owner->giveCellBlock(std::move(block));
    }

    qsizetype size() const { return m_size; }
    const QVariant& operator[](qsizetype at) const {
        // The high bits of the index select the block and the low bits the slot. If a block held 8
        // cells, cell 19 would be block 2, slot 3. This holds because the blocks before the last
        // are full, which push_back() and erase() both preserve.
        return m_blocks[size_t(at >> kShift)][size_t(at & kMask)];
    }
    QVariant& operator[](qsizetype at) {
        return m_blocks[size_t(at >> kShift)][size_t(at & kMask)];
    }

    void push_back(QVariant value) {
        // A new block is taken just when the last is full, so cells already stored stay where they
        // are.
        if (m_blocks.empty() || m_blocks.back().size() == kBlock)
            m_blocks.push_back(m_owner->takeCellBlock());
        m_blocks.back().push_back(std::move(value));
        ++m_size;
    }
    // Moves the elements out even when given an lvalue, so the caller's range holds moved-from
    // values afterwards.
    template <typename Range> void append(Range&& cells) {
        for (auto& cell : cells)
            push_back(std::move(cell));
    }
    std::vector<QVariant> copy(qsizetype first, qsizetype count) const {
        std::vector<QVariant> out;
        out.reserve(size_t(count));
        for (qsizetype i = first; i < first + count; ++i)
            out.push_back((*this)[i]);
        return out;
    }
    // Overwrites cells that already exist; it does not grow the storage. update() uses it to
    // replace one whole row.
    void assign(qsizetype first, std::vector<QVariant>&& cells) {
        for (size_t i = 0; i < cells.size(); ++i)
            (*this)[first + qsizetype(i)] = std::move(cells[i]);
    }
    // The cells after the erased ones close up behind them.
    void erase(qsizetype first, qsizetype count) {
        // Moves every later cell forward by `count`, so the cost of removing a row grows with the
        // number of rows behind it.
        for (qsizetype i = first; i + count < m_size; ++i)
            (*this)[i] = std::move((*this)[i + count]);
        for (qsizetype i = 0; i < count; ++i) {
            m_blocks.back().pop_back();
            if (m_blocks.back().empty()) {
                // An emptied block goes back at once, so the last block is never an empty one and
                // the pop in the next round finds a cell.
                m_owner->giveCellBlock(std::move(m_blocks.back()));
                m_blocks.pop_back();
            }
        }
        m_size -= count;
    }

private:
    static constexpr size_t kBlock = detail::Connection::kCellBlock;
    // Shift and mask stand in for division and remainder, which is right only for a power of two;
    // the assertion below stops the build otherwise.
    static constexpr int kShift = std::countr_zero(kBlock);
    static_assert(kBlock == size_t(1) << kShift);
    static constexpr qsizetype kMask = qsizetype(kBlock) - 1;

    std::shared_ptr<detail::Connection> m_owner;
    std::vector<std::vector<QVariant>> m_blocks;
    qsizetype m_size = 0;
};

} // namespace

// Everything that belongs to one opened query. A closed recordset has no State, and a requery gets
// a new one, so position, pending edit and last modified row do not survive it.
struct Recordset::State {
    explicit State(std::shared_ptr<detail::Connection> connection) : cells(std::move(connection)) {}

    RecordsetType type = RecordsetType::Snapshot;
    QString sql;
    QVariantList params;
    std::shared_ptr<const detail::Fields> fields;
    // Row-major, as readCell() keeps them.
    CellBlocks cells;
    // One rowid for each row, in the same order as the cells, when rows can be written back;
    // otherwise empty. Adding or removing a row must change cells, rowids and `rows` together.
    std::vector<qint64> rowids;
    qsizetype rows = 0;
    qsizetype pos = 0; // -1 before the first row, rows after the last
    // Set by remove(). `pos` then already names the row that followed the deleted one, so it must
    // not be read as the current row until a move clears the flag.
    bool onDeletedRow = false;
    EditMode mode = EditMode::None;
    // The pending row, in stored form. It and `dirty` have one entry for each column while `mode`
    // is not None, and are empty otherwise.
    std::vector<QVariant> buffer;
    std::vector<bool> dirty;
    // Rowid of the row last passed through update(), for moveToLastModified().
    std::optional<qint64> lastModified;

    const std::vector<Column>& columns() const { return fields->columns; }
    const QString& table() const { return fields->table; }
    qsizetype width() const { return qsizetype(columns().size()); }
    const QVariant& cell(qsizetype row, qsizetype column) const {
        return cells[row * width() + column];
    }
};

Recordset::Recordset() = default;

// Shares the database's connection, so the recordset can go on using it by itself.
Recordset::Recordset(const Database& database) : m_connection(database.m_connection) {
}

// The destructor and moves are defined after State because destroying one needs the complete type.
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

void Recordset::open(RecordsetType type, const QString& sql, const QVariantList& params) {
    // Closing first means a failed open leaves the recordset closed rather than showing the
    // previous rows.
    close();
    m_state = load(type, sql, params);
}

namespace {

// The statement a query is run with: what the analysis below chose, prepared.
detail::StatementPtr prepareQuery(detail::Connection& c, RecordsetType type, const QString& sql) {
    const QString translated = translateJetSql(sql);

    // A query over one table without ORDER BY reads in insertion order, as
    // Jet's did; SQLite would otherwise follow whatever index it picks.
    const detail::SelectShape shape = detail::analyseSelect(translated);
    QString ordered = translated;
    if (shape.rowsMapToTable && shape.orderPos >= 0)
        ordered.insert(shape.orderPos, QStringLiteral(" ORDER BY rowid "));

    detail::StatementPtr statement;
    if (type == RecordsetType::Dynaset && shape.rowsMapToTable) {
        QString withRowidSql = ordered;
        // This position was computed on the text without the added ORDER BY. It is still right
        // because the select list comes before the place where the ordering went in. "SELECT a
        // FROM t" becomes a query for a and rowid, ordered by rowid.
        withRowidSql.insert(shape.insertPos,
                            QStringLiteral(", rowid AS %1 ").arg(quoteName(kRowidColumn)));
        try {
            statement = c.prepare(withRowidSql);
        } catch (const DbError&) {
            // A join (ambiguous rowid), a view or a subquery: read-only.
        }
        if (statement) {
            const int last = sqlite3_column_count(statement.get()) - 1;
            // SQLite gives no table name for an expression. For the rowid column that means its
            // source is not a plain table, so the query cannot be made editable.
            const char* table = sqlite3_column_table_name(statement.get(), last);
            bool oneTable = table != nullptr;
            for (int i = 0; oneTable && i < last; ++i) {
                const char* other = sqlite3_column_table_name(statement.get(), i);
                // Computed columns have no table and are passed over, but a column from a second
                // table makes the whole query read-only.
                if (other && qstrcmp(other, table) != 0)
                    oneTable = false;
            }
            if (oneTable)
                return statement;
            // The statement with the extra column is dropped, since its rowid would otherwise show
            // up as a field.
            statement.reset();
        }
    }
    // Equal texts mean no ordering was added, and a separate attempt would just prepare the same
    // statement twice.
    if (ordered != translated) {
        try {
            return c.prepare(ordered);
        } catch (const DbError&) {
            // No single rowid to order by: the engine's order it is.
        }
    }
    return c.prepare(translated);
}

// The table an editable dynaset's rows are written to: the rowid rides along
// as the last column exactly when the query was prepared for that.
QString tableOfRowidColumn(sqlite3_stmt* statement) {
    const int last = sqlite3_column_count(statement) - 1;
    if (last < 0 ||
        qstrcmp(sqlite3_column_name(statement, last), kRowidColumn.toUtf8().constData()) != 0)
        return {};
    return QString::fromUtf8(sqlite3_column_table_name(statement, last));
}

// What a statement's rows are made of: its columns and, for an editable
// dynaset, the table they are written to.
std::shared_ptr<const detail::Fields> fieldsOf(sqlite3_stmt* statement, RecordsetType type) {
    auto fields = std::make_shared<detail::Fields>();
    if (type == RecordsetType::Dynaset)
        fields->table = tableOfRowidColumn(statement);
    const bool withRowid = !fields->table.isEmpty();
    const int total = sqlite3_column_count(statement);
    // The rowid column is left out of the fields, so callers see the columns they asked for.
    // load() reads it separately at index `width`.
    const int width = withRowid ? total - 1 : total;
    fields->columns.reserve(size_t(width));
    for (int i = 0; i < width; ++i) {
        Column column;
        column.name = QString::fromUtf8(sqlite3_column_name(statement, i));
        const char* declared = sqlite3_column_decltype(statement, i);
        column.kind = detail::columnKind(declared);
        column.affinity = detail::columnAffinity(declared);
        // Source names are recorded for editable queries alone. setValue() relies on this to
        // refuse a computed column, and update() to choose what it writes and reads back.
        if (withRowid) {
            if (const char* origin = sqlite3_column_origin_name(statement, i))
                column.sourceColumn = QString::fromUtf8(origin);
        }
        const QString lower = column.name.toLower();
        // The first of several columns with the same name wins, so a later one can be reached by
        // index but not by name.
        if (!fields->byName.contains(lower))
            fields->byName.insert(lower, i);
        fields->columns.push_back(std::move(column));
    }
    return fields;
}

} // namespace

// Builds the new State completely before returning it, so an exception on the way leaves the
// recordset's present State untouched.
std::unique_ptr<Recordset::State> Recordset::load(RecordsetType type, const QString& sql,
                                                  const QVariantList& params) const {
    if (!m_connection)
        throw DbError(ErrorCode::ObjectClosed,
                      QStringLiteral("Object invalid or no longer set: no database."));
    detail::Connection& c = *m_connection;
    c.handle();

    // A query opened again (each stored record's own row, say) takes its
    // statement from the connection's cache instead of being translated,
    // analysed and prepared afresh.
    const char16_t use = type == RecordsetType::Dynaset ? u'D' : u'S';
    std::shared_ptr<const detail::Fields> fields;
    detail::StatementPtr statement = c.takeCached(use, sql, &fields);
    const bool cached = statement != nullptr;
    if (!cached)
        statement = prepareQuery(c, type, sql);

    sqlite3_stmt* st = statement.get();
    const int total = sqlite3_column_count(st);
    // Both tests are needed: an INSERT with RETURNING has columns but is not read-only, and some
    // read-only statements return no columns.
    if (total == 0 || !sqlite3_stmt_readonly(st))
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("Invalid operation: a recordset needs a query that "
                                     "returns rows."));
    c.bindAll(st, params);

    auto state = std::make_unique<State>(m_connection);
    state->type = type;
    state->sql = sql;
    state->params = params;
    if (!fields)
        fields = fieldsOf(st, type);
    state->fields = fields;
    const bool withRowid = !fields->table.isEmpty();
    const int width = int(fields->columns.size());

    // SQLite counts repreparations over the statement's life, and the 0 leaves that counter
    // running. So the value before the first step is compared with the one after it.
    const int prepared = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    int rc = sqlite3_step(st);
    // SQLite prepared the statement again, the schema having changed ("select
    // *" may now give other columns): what was read about its columns may be
    // stale. A kept statement starts again from its text; a fresh one is kept
    // without them, to be read again next time.
    const bool reprepared = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) != prepared;
    if (reprepared && cached) {
        // The statement is released without being kept, and the whole load starts over with
        // columns read from the new schema. This happens before any cell has been stored.
        statement.reset();
        return load(type, sql, params);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        for (int i = 0; i < width; ++i)
            state->cells.push_back(detail::readCell(st, i, fields->columns[size_t(i)].kind));
        if (withRowid)
            state->rowids.push_back(sqlite3_column_int64(st, width));
        ++state->rows;
    }
    // A loop that ended in an error, such as a busy database, throws away the rows read so far
    // instead of passing them off as the full result.
    if (rc != SQLITE_DONE)
        throw c.lastError(rc);
    // Reached only after the last row, so a statement that failed is not kept for reuse. The State
    // has its own reference to the fields, which makes moving this one harmless.
    c.keep(use, sql, std::move(statement), reprepared ? nullptr : std::move(fields));
    return state;
}

// The connection stays, so the same object can be opened again.
void Recordset::close() noexcept {
    m_state.reset();
}

bool Recordset::isOpen() const {
    return m_state != nullptr;
}

void Recordset::requireOpen() const {
    if (!m_state)
        throw DbError(ErrorCode::ObjectClosed,
                      QStringLiteral("Object invalid or no longer set: the recordset is closed."));
}

RecordsetType Recordset::type() const {
    requireOpen();
    return m_state->type;
}

QString Recordset::sql() const {
    return m_state ? m_state->sql : QString();
}
QVariantList Recordset::params() const {
    return m_state ? m_state->params : QVariantList();
}

// May be asked of a closed recordset, which answers false instead of throwing.
bool Recordset::canUpdate() const {
    return m_state && !m_state->table().isEmpty();
}

void Recordset::requery() {
    requireOpen();
    // The arguments refer into the old State. That works because the old one is destroyed by the
    // assignment, after load() has finished with them.
    m_state = load(m_state->type, m_state->sql, m_state->params);
}

bool Recordset::isBof() const {
    requireOpen();
    // An empty recordset is at both ends at once. Standing on a deleted row counts as neither end
    // unless that was the last row left.
    return m_state->rows == 0 || (!m_state->onDeletedRow && m_state->pos < 0);
}

bool Recordset::isEof() const {
    requireOpen();
    return m_state->rows == 0 || (!m_state->onDeletedRow && m_state->pos >= m_state->rows);
}

int Recordset::recordCount() const {
    requireOpen();
    // All rows are read at opening, so this is the full count, kept current by update() and
    // remove().
    return int(m_state->rows);
}

// Discards the pending row without writing it. The cells are unaffected, as edits go to the
// buffer.
void Recordset::leaveEditMode() {
    m_state->mode = EditMode::None;
    m_state->buffer.clear();
    m_state->dirty.clear();
}

void Recordset::moveFirst() {
    requireOpen();
    if (m_state->rows == 0)
        noCurrentRecord();
    // The pending row is dropped after the check, so a failed moveFirst() on an empty recordset
    // leaves an addNew() in progress.
    leaveEditMode();
    m_state->onDeletedRow = false;
    m_state->pos = 0;
}

void Recordset::moveLast() {
    requireOpen();
    if (m_state->rows == 0)
        noCurrentRecord();
    leaveEditMode();
    m_state->onDeletedRow = false;
    m_state->pos = m_state->rows - 1;
}

// May step from the last row to EOF, where `pos` equals `rows`; a further call throws. Here the
// pending row is dropped before that check.
void Recordset::moveNext() {
    requireOpen();
    leaveEditMode();
    if (m_state->onDeletedRow) {
        // The rows after a deleted one have already closed up behind it.
        m_state->onDeletedRow = false;
        // With rows A, B, C and B deleted, C already stands at B's position, so clearing the flag
        // is the whole move.
        return;
    }
    if (isEof())
        noCurrentRecord();
    ++m_state->pos;
}

void Recordset::movePrev() {
    requireOpen();
    leaveEditMode();
    if (m_state->onDeletedRow) {
        m_state->onDeletedRow = false;
        // The deleted row's predecessor is one position back, as usual. If the first row was
        // deleted, this gives -1, which is BOF.
        --m_state->pos;
        return;
    }
    if (isBof())
        noCurrentRecord();
    --m_state->pos;
}

int Recordset::fieldCount() const {
    requireOpen();
    return int(m_state->columns().size());
}

QString Recordset::fieldName(int index) const {
    return m_state->columns()[size_t(requireColumn(index))].name;
}

int Recordset::fieldIndex(const QString& name) const {
    requireOpen();
    // Lower case matches the keys fieldsOf() stored. An unknown name gives -1 rather than an
    // exception.
    return m_state->fields->byName.value(name.toLower(), -1);
}

qsizetype Recordset::requireColumn(int index) const {
    requireOpen();
    if (index < 0 || index >= m_state->width())
        throw DbError(ErrorCode::ItemNotFound,
                      QStringLiteral("Item not found in this collection: field %1 of %2.")
                          .arg(index)
                          .arg(m_state->width()));
    return index;
}

qsizetype Recordset::requireColumn(const QString& name) const {
    const int index = fieldIndex(name);
    if (index < 0)
        throw DbError(ErrorCode::ItemNotFound,
                      QStringLiteral("Item not found in this collection: field '%1'.").arg(name));
    return index;
}

// The deleted-row test has to come first: `pos` may be a valid index then, but it belongs to the
// following row.
void Recordset::requireCurrentRow() const {
    requireOpen();
    if (m_state->onDeletedRow)
        throw DbError(ErrorCode::RecordDeleted, QStringLiteral("Record is deleted."));
    if (m_state->rows == 0 || m_state->pos < 0 || m_state->pos >= m_state->rows)
        noCurrentRecord();
}

void Recordset::requireUpdatable() const {
    requireOpen();
    if (m_state->table().isEmpty())
        throw DbError(ErrorCode::ReadOnly,
                      m_state->type == RecordsetType::Snapshot
                          ? QStringLiteral("Cannot update: a snapshot is read-only.")
                          : QStringLiteral("Cannot update: the query's rows do not map to "
                                           "one table."));
}

QVariant Recordset::value(int index) const {
    const qsizetype column = requireColumn(index);
    const Column& c = m_state->columns()[size_t(column)];
    // While a row is being added or edited, reads see the pending values, and addNew() needs no
    // current row for this. Fields not yet set are null in a new row and keep the old values in an
    // edited one.
    if (m_state->mode != EditMode::None)
        return detail::presentValue(m_state->buffer[size_t(column)], c.kind);
    requireCurrentRow();
    return detail::presentValue(m_state->cell(m_state->pos, column), c.kind);
}

QVariant Recordset::value(const QString& name) const {
    return value(int(requireColumn(name)));
}

bool Recordset::isNull(int index) const {
    return !value(index).isValid();
}
bool Recordset::isNull(const QString& name) const {
    return !value(name).isValid();
}

// Leaves `pos` alone, so cancelling returns to the row that was current before. It works in an
// empty recordset too.
void Recordset::addNew() {
    requireUpdatable();
    leaveEditMode();
    m_state->mode = EditMode::AddNew;
    m_state->buffer.assign(size_t(m_state->width()), QVariant());
    m_state->dirty.assign(size_t(m_state->width()), false);
}

void Recordset::edit() {
    requireUpdatable();
    requireCurrentRow();
    leaveEditMode();
    // A copy, so cancelUpdate() has nothing to restore.
    m_state->buffer = m_state->cells.copy(m_state->pos * m_state->width(), m_state->width());
    m_state->dirty.assign(size_t(m_state->width()), false);
    m_state->mode = EditMode::Edit;
}

EditMode Recordset::editMode() const {
    return m_state ? m_state->mode : EditMode::None;
}

void Recordset::setValue(int index, const QVariant& value) {
    const qsizetype column = requireColumn(index);
    if (m_state->mode == EditMode::None)
        throw DbError(ErrorCode::NotInEditMode,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    const Column& c = m_state->columns()[size_t(column)];
    if (c.sourceColumn.isEmpty())
        throw DbError(ErrorCode::CannotUpdateField,
                      QStringLiteral("Field '%1' cannot be updated: it is computed by the query.")
                          .arg(c.name));
    // Converted on assignment, so a value that does not suit the column is dealt with here under
    // the field's name, before update() builds its statement.
    m_state->buffer[size_t(column)] = detail::storedValueFor(value, c.kind, c.affinity, c.name);
    // Marks the column as assigned even if the value is the same as before; update() writes the
    // marked columns and no others.
    m_state->dirty[size_t(column)] = true;
}

void Recordset::setValue(const QString& name, const QVariant& value) {
    setValue(int(requireColumn(name)), value);
}

void Recordset::cancelUpdate() {
    requireOpen();
    leaveEditMode();
}

// Writes the pending row with `sql` (an INSERT or UPDATE ending in
// "RETURNING rowid" and the stored columns), so the values as the table keeps
// them (defaults, affinity) come back in the same step: no read-back select.
// The statement is kept for the next row written the same way. nullopt when
// an update found no row.
std::optional<qint64> Recordset::writeRow(const QString& sql, const QVariantList& values,
                                          std::vector<QVariant>& row) const {
    detail::Connection& conn = *m_connection;
    detail::StatementPtr statement = conn.takeCached(u'W', sql);
    if (!statement)
        statement = conn.prepare(sql);
    sqlite3_stmt* st = statement.get();
    conn.bindAll(st, values);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        // For these statements a finish without a row means the WHERE matched nothing. The
        // statement itself worked and can be kept.
        conn.keep(u'W', sql, std::move(statement));
        return std::nullopt;
    }
    if (rc != SQLITE_ROW)
        throw conn.lastError(rc);
    const qint64 rowid = sqlite3_column_int64(st, 0);
    // Result column 0 is the rowid. From there `k` advances for columns with a source, in the same
    // order in which update() lists them after RETURNING. Computed columns are skipped and keep
    // what `row` held.
    int k = 1;
    for (qsizetype i = 0; i < m_state->width(); ++i) {
        const Column& column = m_state->columns()[size_t(i)];
        if (!column.sourceColumn.isEmpty())
            row[size_t(i)] = detail::readCell(st, k++, column.kind);
    }
    // The statement must run to its end before it is kept, and an error that shows up at that
    // point is still reported.
    const int done = sqlite3_step(st);
    if (done != SQLITE_DONE)
        throw conn.lastError(done);
    conn.keep(u'W', sql, std::move(statement));
    return rowid;
}

// Writes the pending row and then brings the copy in memory into line. The cells change after the
// write has succeeded, and edit mode ends last, so after an exception the buffer is still there to
// try again or cancel.
void Recordset::update() {
    requireOpen();
    if (m_state->mode == EditMode::None)
        throw DbError(ErrorCode::NotInEditMode,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    detail::Connection& conn = *m_connection;
    conn.handle();
    State& s = *m_state;

    QStringList names;
    QVariantList values;
    // Names and values are collected in the same order, since the parameters are matched by
    // position.
    for (qsizetype i = 0; i < s.width(); ++i) {
        if (!s.dirty[size_t(i)])
            continue;
        names << quoteName(s.columns()[size_t(i)].sourceColumn);
        values << s.buffer[size_t(i)];
    }
    QString returning = QStringLiteral(" RETURNING rowid");
    for (const Column& c : s.columns()) {
        if (!c.sourceColumn.isEmpty())
            returning += QStringLiteral(", ") + quoteName(c.sourceColumn);
    }

    if (s.mode == EditMode::Edit) {
        // `pos` is a valid row here: edit() demanded a current row, and the moves end edit mode.
        const qint64 rowid = s.rowids[size_t(s.pos)];
        if (!names.isEmpty()) {
            QStringList assignments;
            for (const QString& n : names)
                assignments << n + QStringLiteral(" = ?");
            // Starts from the old cells because writeRow() fills in source columns alone; computed
            // ones keep their previous value until a requery.
            std::vector<QVariant> row = s.cells.copy(s.pos * s.width(), s.width());
            const auto newRowid =
                writeRow(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                 .arg(quoteName(s.table()), assignments.join(QStringLiteral(", "))) +
                             returning,
                         values + QVariantList{rowid}, row);
            if (!newRowid)
                throw DbError(ErrorCode::RecordDeleted,
                              QStringLiteral("Record is deleted: another program removed it."));
            s.cells.assign(s.pos * s.width(), std::move(row));
            // Assigning to an INTEGER PRIMARY KEY column changes the rowid, so the returned one
            // replaces the old; otherwise the next edit would look for a row that is gone.
            s.rowids[size_t(s.pos)] = *newRowid;
            s.lastModified = *newRowid;
        } else {
            // Nothing was assigned, so nothing is written, but the row still counts as the last
            // modified one.
            s.lastModified = rowid;
        }
        leaveEditMode();
        return;
    }

    QString sql;
    if (names.isEmpty()) {
        // SQLite does not accept an empty column list, so a new row with no assigned field needs
        // this form.
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(s.table()));
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteName(s.table()), names.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    }
    // Starts with nulls, so computed columns of a new row read as null until a requery.
    std::vector<QVariant> row(size_t(s.width()));
    const auto rowid = writeRow(sql + returning, values, row);
    if (!rowid)
        throw DbError(ErrorCode::ReservedError, QStringLiteral("The row was not added."));
    // The new row goes to the end whatever the query's ordering or condition says; a requery puts
    // it in its place or leaves it out.
    s.cells.append(row);
    s.rowids.push_back(*rowid);
    // A recordset standing at EOF keeps standing at EOF, past the new row too.
    if (!s.onDeletedRow && s.pos >= s.rows)
        ++s.pos;
    ++s.rows;
    s.lastModified = *rowid;
    leaveEditMode();
}

void Recordset::remove() {
    requireUpdatable();
    requireCurrentRow();
    leaveEditMode();
    detail::Connection& conn = *m_connection;
    State& s = *m_state;
    auto statement =
        conn.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteName(s.table())));
    sqlite3_bind_int64(statement.get(), 1, s.rowids[size_t(s.pos)]);
    // No row deleted means the table no longer has it. The exception comes before the copy is
    // touched, so the row stays visible here.
    if (conn.run(statement.get()) == 0)
        throw DbError(ErrorCode::RecordDeleted,
                      QStringLiteral("Record is deleted: another program removed it."));
    s.cells.erase(s.pos * s.width(), s.width());
    s.rowids.erase(s.rowids.begin() + s.pos);
    --s.rows;
    // `pos` is deliberately left unchanged; the moves and findNext() interpret it together with
    // this flag.
    s.onDeletedRow = true;
}

// Searches by rowid rather than by a stored position, because removals shift positions. Throws
// when nothing was modified since opening or the row has been removed since.
void Recordset::moveToLastModified() {
    requireOpen();
    const auto& ids = m_state->rowids;
    const auto it = m_state->lastModified
                        ? std::find(ids.begin(), ids.end(), *m_state->lastModified)
                        : ids.end();
    if (it == ids.end())
        noCurrentRecord();
    leaveEditMode();
    m_state->onDeletedRow = false;
    m_state->pos = it - ids.begin();
}

bool Recordset::findFirst(const QString& criteria) {
    return find(criteria, 0, +1);
}

bool Recordset::findLast(const QString& criteria) {
    requireOpen();
    // With no rows the start is -1 and the search ends at once with false.
    return find(criteria, m_state->rows - 1, -1);
}

bool Recordset::findNext(const QString& criteria) {
    requireOpen();
    const State& s = *m_state;
    // After a deletion the next row already stands at `pos`, so the search starts there instead of
    // one further. From BOF, -1 + 1 gives the first row.
    const qsizetype from = s.onDeletedRow ? s.pos : std::max<qsizetype>(s.pos + 1, 0);
    return find(criteria, from, +1);
}

bool Recordset::findPrev(const QString& criteria) {
    requireOpen();
    const State& s = *m_state;
    // The upper limit covers a position beyond the last row, from which the search starts at the
    // last one.
    return find(criteria, std::min(s.pos - 1, s.rows - 1), -1);
}

// Tests rows from `from` onwards in direction `step` and stops at the first match. Without a match
// the position and any pending edit stay as they were. It searches the cells in memory, so changes
// made elsewhere since opening are not seen.
bool Recordset::find(const QString& criteria, qsizetype from, int step) {
    requireOpen();
    State& s = *m_state;
    detail::Connection& conn = *m_connection;
    conn.handle();

    // The criteria run in SQLite over one row at a time: each field comes in
    // as a parameter under its own name, compared without regard to case.
    QStringList fields;
    QSet<QString> seen;
    for (qsizetype i = 0; i < s.width(); ++i) {
        const QString& name = s.columns()[size_t(i)].name;
        // A repeated name would be ambiguous in the criteria, so later columns get a made-up one
        // and the name means the first column, as in fieldIndex().
        const QString alias =
            seen.contains(name.toLower()) ? QStringLiteral("__kavri_field_%1").arg(i) : name;
        seen.insert(name.toLower());
        fields << QStringLiteral("?%1 COLLATE NOCASE AS %2").arg(i + 1).arg(quoteName(alias));
    }
    if (fields.isEmpty())
        return false;
    // Both places are filled in one pass, so a "%2" inside the criteria's own text is left alone.
    const QString sql = QStringLiteral("SELECT (%1) FROM (SELECT %2)")
                            .arg(translateJetSql(criteria), fields.join(QStringLiteral(", ")));
    detail::StatementPtr statement;
    try {
        statement = conn.prepare(sql);
    } catch (const DbError& e) {
        // A name that matches no field surfaces as a missing parameter, so it is reported as an
        // unknown field with the criteria quoted. Other errors pass through unchanged.
        if (e.code() == ErrorCode::TooFewParameters)
            throw DbError(ErrorCode::UnknownField,
                          QStringLiteral("The criteria '%1' name a field the recordset does not "
                                         "have (%2).")
                              .arg(criteria, e.message()),
                          e.sqliteCode());
        throw;
    }
    // The loop below binds one parameter for each column, so a query with any other number is
    // refused before the first row.
    if (sqlite3_bind_parameter_count(statement.get()) != s.width())
        throw DbError(ErrorCode::SyntaxError,
                      QStringLiteral("Syntax error in criteria '%1'.").arg(criteria));

    sqlite3_stmt* st = statement.get();
    for (qsizetype row = from; row >= 0 && row < s.rows; row += step) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(st);
        for (qsizetype i = 0; i < s.width(); ++i) {
            const int rc = detail::bindValue(st, int(i + 1), s.cell(row, i));
            if (rc != SQLITE_OK)
                throw conn.lastError(rc);
        }
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW)
            throw conn.lastError(rc);
        // A null result, as from comparing with a null field, is no match. Other results count as
        // true when their numeric value is not 0, so text that is not a number does not match.
        if (sqlite3_column_type(st, 0) != SQLITE_NULL && sqlite3_column_double(st, 0) != 0.0) {
            leaveEditMode();
            s.onDeletedRow = false;
            s.pos = row;
            return true;
        }
    }
    return false;
}

} // namespace platform::db
