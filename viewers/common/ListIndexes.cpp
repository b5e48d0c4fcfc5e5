/*
 * Writes the SQL for the indexes that serve a program's list and for a table of list lengths kept
 * up by triggers, and runs it on a background thread. The descriptor says which indexes are
 * wanted; missingListIndexes leaves out those the database already has, and ListIndexBuild creates
 * what it is handed, the lengths last. Names tie the parts together: the functions that name the
 * length table and its triggers serve both making them and checking that they are there.
 */
#include "viewers/common/ListIndexes.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "viewers/common/ListOrder.h"

#include <QDebug>
#include <QDir>
#include <QSet>

namespace viewer {

QString ListIndex::createSql() const {
    // Rows with a negative id are no records (categories, counters): no list
    // shows them, and no index of a list holds them.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS [%1] ON [%2] (%3) WHERE RecordID >= 0")
        .arg(name, table, columns);
}

// With table T, lead F and code 3 this gives T_FOrder3, its columns F followed by the order's own;
// an empty lead gives T_Order3 with the order's columns alone. An order that yields no index
// columns is skipped.
std::vector<ListIndex> listIndexes(const ProgramDescriptor& d) {
    std::vector<ListIndex> indexes;
    for (const QString& lead : d.orderIndexLeads) {
        for (const auto& [code, order] : d.sortOrders) {
            const QString columns = ListOrder(order).indexColumns();
            if (columns.isEmpty())
                continue;
            indexes.push_back({QStringLiteral("%1_%2Order%3").arg(d.listTable, lead).arg(code),
                               code, d.listTable,
                               lead.isEmpty() ? columns : lead + QStringLiteral(", ") + columns});
        }
    }
    return indexes;
}

std::optional<ListIndex> fileNameIndex(const ProgramDescriptor& d) {
    const AttachmentPolicy& files = d.attachments;
    if (!files.active() || files.voiceRows() || files.fileColumn.isEmpty())
        return std::nullopt;
    return ListIndex{QStringLiteral("%1_%2").arg(d.recordTable, files.fileColumn), 0, d.recordTable,
                     QStringLiteral("[%1]").arg(files.fileColumn)};
}

std::vector<ListIndex> lookUpIndexes(const ProgramDescriptor& d) {
    std::vector<ListIndex> indexes;
    if (std::optional<ListIndex> files = fileNameIndex(d))
        indexes.push_back(std::move(*files));
    // Code 0 is a filler here, as no sort order is behind these. createSql puts its RecordID >= 0
    // condition on them too, so SQLite uses them only for a look-up whose own condition implies
    // it.
    for (const auto& [name, columns] : d.lookUpIndexes)
        indexes.push_back({name, 0, d.recordTable, columns});
    return indexes;
}

// Only names are compared, lower-cased because SQLite ignores case in them. An index whose columns
// change under the same name therefore passes as held, and CREATE INDEX IF NOT EXISTS would leave
// the old one too: new columns need a new name.
std::vector<ListIndex> missingListIndexes(platform::db::Database& db, const ProgramDescriptor& d) {
    QSet<QString> held;
    for (platform::db::Recordset names = db.openRecordset(
             platform::db::RecordsetType::Snapshot,
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"),
             {d.listTable});
         !names.isEof(); names.moveNext())
        held.insert(names.value(0).toString().toLower());
    std::vector<ListIndex> missing;
    std::vector<ListIndex> wanted = listIndexes(d);
    for (ListIndex& index : lookUpIndexes(d)) {
        if (index.table == d.listTable)
            wanted.push_back(std::move(index));
    }
    for (ListIndex& index : wanted) {
        if (!held.contains(index.name.toLower()))
            missing.push_back(std::move(index));
    }
    return missing;
}

QString KeptLengths::name() const {
    return QStringLiteral("%1_%2Lengths").arg(table, lead);
}

// makeSql picks these by position, for insert, delete and update in turn, so their order matters.
// heldCondition expects every name listed here, so a name added without its trigger would leave
// the lengths unheld for good.
QStringList KeptLengths::triggerNames() const {
    return {name() + QStringLiteral("_Added"), name() + QStringLiteral("_Removed"),
            name() + QStringLiteral("_Moved")};
}

QStringList KeptLengths::makeSql() const {
    const QStringList triggers = triggerNames();
    // A row is listed where the list's condition holds: a record
    // (RecordID >= 0) with a value in the lead. Lead takes the value as the
    // table holds it, so that it compares as the list's condition does.
    const QString add = QStringLiteral("INSERT INTO [%1] (Lead, Listed) SELECT NEW.[%2], 1 WHERE "
                                       "NEW.RecordID >= 0 AND NEW.[%2] IS NOT NULL ON CONFLICT "
                                       "(Lead) DO UPDATE SET Listed = Listed + 1;")
                            .arg(name(), lead);
    // No NULL test is needed, as Lead = NULL matches no row. A length that falls to 0 keeps its
    // row, which the next insert counts up again through ON CONFLICT.
    const QString remove = QStringLiteral("UPDATE [%1] SET Listed = Listed - 1 WHERE "
                                          "OLD.RecordID >= 0 AND Lead = OLD.[%2];")
                               .arg(name(), lead);
    // Dropping first lets this run over a partial or outdated set. When record 12 moves from lead
    // 5 to lead 7, 5 loses one and 7 gains one; if its RecordID becomes -12 in that same update, 5
    // still loses one but 7 gains nothing.
    return {
        QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(triggers[0]),
        QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(triggers[1]),
        QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(triggers[2]),
        QStringLiteral("DROP TABLE IF EXISTS [%1]").arg(name()),
        QStringLiteral("CREATE TABLE [%1] (Lead UNIQUE NOT NULL, Listed INTEGER NOT NULL)")
            .arg(name()),
        QStringLiteral("INSERT INTO [%1] (Lead, Listed) SELECT [%2], count(*) FROM [%3] WHERE "
                       "RecordID >= 0 AND [%2] IS NOT NULL GROUP BY [%2]")
            .arg(name(), lead, table),
        QStringLiteral("CREATE TRIGGER [%1] AFTER INSERT ON [%2] BEGIN %3 END")
            .arg(triggers[0], table, add),
        QStringLiteral("CREATE TRIGGER [%1] AFTER DELETE ON [%2] BEGIN %3 END")
            .arg(triggers[1], table, remove),
        // Whether or not the values changed: one down, one up.
        QStringLiteral("CREATE TRIGGER [%1] AFTER UPDATE OF RecordID, [%2] ON [%3] BEGIN %4 %5 END")
            .arg(triggers[2], lead, table, remove, add),
    };
}

namespace {
// Whether the table of lengths and every trigger are there: a condition of
// SQL over names made here, never outside text.
QString heldCondition(const KeptLengths& lengths) {
    // Three triggers and one table make the wanted count 4; with one trigger gone the query finds
    // 3 and the condition is false.
    QStringList triggers;
    for (const QString& name : lengths.triggerNames())
        triggers.append(QLatin1Char('\'') + name + QLatin1Char('\''));
    return QStringLiteral("(SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = "
                          "'%1') OR (type = 'trigger' AND tbl_name = '%2' AND name IN (%3))) = %4")
        .arg(lengths.name(), lengths.table, triggers.join(QStringLiteral(", ")),
             QString::number(triggers.size() + 1));
}
} // namespace

// A lead with no row gives 0 through coalesce, while an incomplete set fails the outer WHERE and
// gives no row at all, so that keptListLength returns nothing and the list is counted.
QString KeptLengths::lengthSql(qint64 value) const {
    return QStringLiteral("SELECT coalesce((SELECT Listed FROM [%1] WHERE Lead = %2), 0) WHERE %3")
        .arg(name(), QString::number(value), heldCondition(*this));
}

std::optional<KeptLengths> keptLengths(const ProgramDescriptor& d) {
    if (d.lengthsKeptBy.isEmpty())
        return std::nullopt;
    return KeptLengths{d.listTable, d.lengthsKeptBy};
}

bool holdsKeptLengths(platform::db::Database& db, const KeptLengths& lengths) {
    return db
        .openRecordset(platform::db::RecordsetType::Snapshot,
                       QStringLiteral("SELECT ") + heldCondition(lengths))
        .value(0)
        .toBool();
}

ListIndexBuild::ListIndexBuild(const QString& databaseFile, std::vector<ListIndex> indexes,
                               std::optional<KeptLengths> lengths)
    : m_thread(databaseFile, platform::db::Access::ReadWrite,
               [this, indexes = std::move(indexes), lengths = std::move(lengths)](
                   platform::db::Database& db, const std::atomic_bool& stopping) {
                   const auto failed = [&](const QString& what, const QString& meanwhile,
                                           const platform::db::DbError& error) {
                       // Stopped as the program closes the file: made next time.
                       if (stopping.load())
                           return;
                       m_failed = true;
                       qWarning().noquote()
                           << what << "could not be made in"
                           << QDir::toNativeSeparators(db.path()) + QLatin1Char(':')
                           << error.message() << "-" << meanwhile
                           << "until it is made, the next time the program opens the file.";
                   };
                   for (const ListIndex& index : indexes) {
                       try {
                           db.execute(index.createSql());
                       } catch (const platform::db::DbError& error) {
                           // The first failure ends the run, the lengths with it; indexes already
                           // made stay. A stop that interrupts the statement comes this way as
                           // well, and failed then returns before marking anything.
                           failed(QStringLiteral("The list's index ") + index.name,
                                  QStringLiteral("the list sorts its rows"), error);
                           return;
                       }
                   }
                   if (!lengths)
                       return;
                   try {
                       // A row written between the count and the making of the triggers would stay
                       // uncounted, so all the statements commit together.
                       platform::db::Transaction made(db);
                       for (const QString& statement : lengths->makeSql())
                           db.execute(statement);
                       made.commit();
                   } catch (const platform::db::DbError& error) {
                       failed(QStringLiteral("The lists' lengths ") + lengths->name(),
                              QStringLiteral("each list is counted"), error);
                   }
               }) {
}

} // namespace viewer
