/*
 * Prepares both ends of an address book synchronisation and reads both back in the same shape.
 * SetUp puts two empty databases on the simulated handheld once the base fixture is up; the add
 * functions then fill either side, and the readers return maps keyed by record id. Ids are
 * unsigned 32-bit numbers on the handheld and signed ones in the PC's RecordID column, so the PC
 * helpers convert between the two. Those helpers are static and take the Database, so a test
 * chooses which PC file they work on.
 */
#pragma once
// The conduit fixture with the handheld's "Phonebook Database" and "Email
// Database" beside its anniversaries: records and category records made as
// the handheld keeps them, and both sides read back by id.

#include "AddressBookRecords.h"
#include "ConduitFixture.h"

#include <map>

namespace conduittest {

using namespace addressbook;

// A simulated record's header and body as a reader on the PC gets them.
inline PdaRecordHeader headerOf(const sim::SimRecord& record) {
    PdaRecordHeader h;
    h.recordId = record.id;
    h.modifyDate = record.date;
    // Narrowed to 16 bits: a record of more than 65535 fields would get a wrapped count.
    h.fieldCount = static_cast<quint16>(record.fields.size());
    h.category = record.category;
    return h;
}

inline QByteArray bodyOf(const sim::SimRecord& record) {
    // The QByteArray constructor copies the bytes, so the result outlives this local.
    const sim::Bytes body = record.body();
    return QByteArray(reinterpret_cast<const char*>(body.data()),
                      static_cast<qsizetype>(body.size()));
}

class AddressBookTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // looked for here before the handheld is used.
        if (HasFatalFailure())
            return;
        for (const std::string& name : {kPhonebookDb, kEmailDb}) {
            addEmptyPdaDatabase(name);
        }
    }

    void addToHandheld(const std::string& database, const sim::SimRecord& record) {
        // ASSERT_TRUE leaves only this helper: after a refused record the calling test still runs
        // on, marked as failed.
        ASSERT_TRUE(m_handheld.addRecord(database, record));
    }
    void showCategoriesInPlainListing(const std::string& database) {
        // The flag is set on a copy and reaches the handheld only when that copy is handed back.
        // The database has to exist already, as SetUp sees to for both address books.
        sim::SimDatabase db = *m_handheld.database(database);
        db.categoriesInPlainListing = true;
        m_handheld.addDatabase(db);
    }

    // Field `field` of every handheld record, by id.
    std::map<quint32, QString> handheld(const std::string& database, std::size_t field) const {
        std::map<quint32, QString> out;
        // A missing database gives an empty map, just as one without records does.
        if (const std::optional<sim::SimDatabase> db = m_handheld.database(database)) {
            for (const sim::SimRecord& r : db->records)
                out[r.id] = simText(r, field);
        }
        return out;
    }
    std::optional<sim::SimRecord> handheldRecord(const std::string& database, quint32 id) const {
        if (const std::optional<sim::SimDatabase> db = m_handheld.database(database)) {
            // The record is copied into the result while db, which owns it, is still alive.
            if (const sim::SimRecord* r = db->find(id))
                return *r;
        }
        return std::nullopt;
    }

    // `column` of every row of `table`, by id (Null as a null QVariant).
    static std::map<quint32, QVariant> rows(Database* db, const QString& table,
                                            const QString& column) {
        std::map<quint32, QVariant> out;
        // Names of columns and tables cannot be bound as parameters, so they are put into the
        // statement's text.
        auto set =
            db->openRecordset(RecordsetType::Snapshot,
                              QStringLiteral("select RecordID, %1 from %2").arg(column, table));
        // The cast brings a signed RecordID back to the handheld's form: category 1 is stored as
        // -2147483647 and comes out as 0x80000001.
        for (; !set.isEof(); set.moveNext())
            out[static_cast<quint32>(set.value(0).toLongLong())] = set.value(1);
        return out;
    }
    static std::optional<QVariantMap> row(Database* db, const QString& table, quint32 id) {
        // The id is bound in its signed form, as the column holds it; an unsigned 0x80000003 would
        // not match the stored -2147483645.
        auto set =
            db->openRecordset(RecordsetType::Snapshot,
                              QStringLiteral("select * from %1 where RecordID = ?").arg(table),
                              {static_cast<qint32>(id)});
        if (set.isEof())
            return std::nullopt;
        QVariantMap values;
        for (int i = 0; i < set.fieldCount(); ++i)
            values.insert(set.fieldName(i), set.value(i));
        return values;
    }

    static void addPhoneRow(Database* db, qint32 id, const QDateTime& date, const QVariant& first,
                            const QVariant& last, const QString& tel = QString(),
                            int category = 0) {
        // Either name may be Null, which joins as empty text; trimming then drops the stray space,
        // so Null and "Lee" give the whole name "Lee".
        db->execute(
            QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                           "Name1st, Name2nd, NameWhole, Tel) values (?, ?, ?, ?, ?, ?, "
                           "?)"),
            {id, date, category, first, last,
             QStringList{first.toString(), last.toString()}.join(QLatin1Char(' ')).trimmed(), tel});
    }
    // The address is a QVariant so that a test can store Null as well as empty text.
    static void addEmailRow(Database* db, qint32 id, const QDateTime& date, const QString& first,
                            const QString& last, const QVariant& address, int category = 0) {
        db->execute(QStringLiteral("insert into Email (RecordID, ModifyDate, Category, Name1st, "
                                   "Name2nd, NameWhole, Address) values (?, ?, ?, ?, ?, ?, ?)"),
                    {id, date, category, first, last, first + QLatin1Char(' ') + last, address});
    }
    static void addCategoryRow(Database* db, const QString& table, quint8 n, const QDateTime& date,
                               const QString& name) {
        // A category shares the table with the entries and is told apart by its id: n = 3 gives
        // 0x80000003, stored as -2147483645, with 3 in Category too.
        db->execute(QStringLiteral("insert into %1 (RecordID, ModifyDate, Category, Name1st) "
                                   "values (?, ?, ?, ?)")
                        .arg(table),
                    {static_cast<qint32>(kCategory + n), date, n, name});
    }

    static void setTableMarks(const QString& table, quint32 lastPda, quint32 lastPc,
                              const QDateTime& lastDate = kLastSync) {
        setMarksOf({table}, lastPda, lastPc, lastDate);
    }
};

} // namespace conduittest
