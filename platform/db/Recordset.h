#pragma once
// Stand-in for a DAO recordset. Every row is read when the recordset opens (or
// requeries) and no SQLite statement stays open afterwards, so a list the
// user is looking at never holds up another program's writes.
//
// A dynaset over a single table can be edited: the layer reads each row's
// rowid with it and writes AddNew/Edit/Delete to that table by rowid. A
// dynaset over a join, a grouping or DISTINCT is read-only, as is a snapshot.
//
// Values come as QVariant: an invalid QVariant is Null (distinct from an empty
// QString); Yes/No fields give bool; date fields give QDateTime in local time;
// other numbers qlonglong or double; binary data QByteArray.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {

class Database;
namespace detail {
class Connection;
} // namespace detail

enum class RecordsetType { Snapshot, Dynaset };
enum class EditMode { None, Edit, AddNew };

class Recordset {
public:
    Recordset();
    // Bound to a database, not yet open.
    explicit Recordset(const Database& database);
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs the query and reads all its rows; an open recordset is closed
    // first. Stands on the first row (or at BOF and EOF when there is none).
    void open(RecordsetType type, const QString& sql, const QVariantList& params = {});
    void close() noexcept;
    bool isOpen() const;
    RecordsetType type() const;
    QString sql() const;
    QVariantList params() const;
    // True for a dynaset whose rows map to one table.
    bool canUpdate() const;
    // Runs the same query again and stands on the first row. On failure the
    // rows read before stay.
    void requery();

    bool isBof() const;
    bool isEof() const;
    // The number of rows (all of them: there is no need for MoveLast first).
    int recordCount() const;
    // The move operations throw NoCurrentRecord when there is no row to move
    // to (MoveNext at EOF, MoveFirst on an empty recordset), as DAO did.
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrev();

    int fieldCount() const;
    QString fieldName(int index) const;
    // Case-insensitive; -1 when no field has the name.
    int fieldIndex(const QString& name) const;
    // ItemNotFound for a bad index or name, NoCurrentRecord at BOF/EOF,
    // RecordDeleted on a row just deleted.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    bool isNull(int index) const;
    bool isNull(const QString& name) const;

    // Editing (dynaset over one table only; ReadOnly otherwise).
    void addNew();
    void edit();
    // Values are converted as Jet converted them: "TRUE"/"FALSE" or a number
    // to a Yes/No field, a date text or QDateTime to a date field, a number
    // text to a number field; anything else unreadable is ConversionError.
    void setValue(int index, const QVariant& value);
    void setValue(const QString& name, const QVariant& value);
    // Writes the pending AddNew or Edit. An added row joins the end of the
    // recordset; the current row stays where it was, as in DAO.
    void update();
    void cancelUpdate();
    EditMode editMode() const;
    // Deletes the current row from its table; the recordset then stands on
    // the deleted row until it moves.
    void remove();
    // Moves to the row last added or changed through this recordset.
    void moveToLastModified();

    // Finds a row meeting a Jet criteria text ("Item = 'CLOCK' AND Sub =
    // 'AUTOTIMEOFF'", "Content LIKE '*x*'"), compared as Jet compares: text
    // without regard to case. findFirst searches from the first row, findNext
    // from the row after the current one, and so on. On no match the
    // recordset stays where it was and the result is false.
    bool findFirst(const QString& criteria);
    bool findNext(const QString& criteria);
    bool findLast(const QString& criteria);
    bool findPrev(const QString& criteria);

private:
    struct State;
    std::unique_ptr<State> load(RecordsetType type, const QString& sql,
                                const QVariantList& params) const;
    void requireOpen() const;
    bool find(const QString& criteria, qsizetype from, int step);
    qsizetype requireColumn(int index) const;
    qsizetype requireColumn(const QString& name) const;
    void requireCurrentRow() const;
    void requireUpdatable() const;
    void leaveEditMode();
    std::optional<qint64> writeRow(const QString& sql, const QVariantList& values,
                                   std::vector<QVariant>& row) const;

    std::shared_ptr<detail::Connection> m_connection;
    std::unique_ptr<State> m_state;
};

} // namespace platform::db
