/*
 * Lets a test put repeats and exception records on the simulated handheld or in a desktop
 * database, run sync code between them, and read both sides back in the same plain types. Handheld
 * records are assembled field by field and added to m_handheld; desktop rows go in and out through
 * SQL, on a given Database or on g_pCurrentDb. SetUp adds both handheld databases empty, so a test
 * starts without records there. Exception records come back from either side as Exceptions with
 * their days ascending, so the two sides can be compared directly.
 */
#pragma once
// The conduit fixture with the handheld's repeat and exception databases, and
// helpers that write and read repeats and exception records on both sides.
// Handheld records are built here byte by byte, apart from the packer under
// test.

#include "SchedulerFixture.h"
#include "sync/scheduling/ExceptionRecords.h"
#include "sync/scheduling/RepeatConduits.h"
#include "sync/scheduling/RepeatRecords.h"

#include <QtEndian>
#include <map>

namespace repeattest {

using conduittest::at;
using conduittest::kLastSync;
using conduittest::packed;
using conduittest::toSim;
using platform::db::Database;
using platform::db::RecordsetType;

inline const std::string kRepeatDb = "Scheduler Repeat Database";
inline const std::string kExceptionDb = "Scheduler Exception Database";

// Low byte first, the order of the handheld's numbers: 1000 is 0x3E8 and gives E8 03 00 00. The
// casts drop the higher bits, so no masking is needed.
inline sim::Bytes le32(quint32 value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The year is one byte counted from 1900, so 1 March 2027 gives 127, 3, 1. Only 1900 to 2155 fit,
// and 2155 already gives FF, the byte that fills a field without a day.
inline sim::Bytes dayBytes(const QDate& day) {
    return {static_cast<std::uint8_t>(day.year() - 1900), static_cast<std::uint8_t>(day.month()),
            static_cast<std::uint8_t>(day.day())};
}

// Copies the bytes, so the result may outlive the record it was taken from.
inline QByteArray fromSim(const sim::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// An exception record as either side holds it: the repeat number and the
// days, sorted.
struct Exceptions {
    // pdaExceptions puts -1 here for a record that is present but cannot be decoded.
    qint32 repeatNumber = 0;
    // Equality compares in order, so the days a test expects must be written in ascending order. A
    // day held twice counts twice.
    std::vector<QDate> days;
    bool operator==(const Exceptions&) const = default;
};

// Must stay in the namespace of Exceptions: GoogleTest finds it by argument lookup and prints a
// failed comparison as "repeat 1000 days 2027-03-08" rather than as raw bytes.
inline std::ostream& operator<<(std::ostream& out, const Exceptions& e) {
    out << "repeat " << e.repeatNumber << " days";
    for (const QDate& d : e.days)
        out << ' ' << d.toString(Qt::ISODate).toStdString();
    return out;
}

class RepeatTest : public scheduletest::SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        for (const std::string& name : {kRepeatDb, kExceptionDb}) {
            addEmptyPdaDatabase(name);
        }
    }

    // Dereferences without a check, so the name must be that of a database the handheld holds.
    quint32 handleOf(const std::string& name) const { return *m_handheld.databaseHandle(name); }

    // --- the handheld's side ------------------------------------------------

    // A weekly repeat from 1 March 2027, 9:00 to 10:00, without an end.
    void addPdaRepeat(quint32 id, const QDateTime& modified, qint32 repeatNumber,
                      const QString& content, quint8 flags = 0, bool archived = false) {
        sim::SimRecord r;
        r.id = id;
        r.date = packed(modified);
        r.flags = flags;
        r.archived = archived;
        sim::Bytes start = dayBytes(QDate(2027, 3, 1));
        // The two bytes after hour and minute are the day of the year, low byte first: 31 + 28 + 1
        // = 60 for 1 March 2027.
        start.insert(start.end(), {9, 0, 60, 0});
        // The order is fixed, since the readers below pick fields by index: the repeat number is
        // field 0 and the text field 8. FF bytes stand for a missing day, while the end keeps its
        // time, 10:00. In the fifth field, 0x82 is weekday mask 2 with bit 7 set to say that it is
        // in desktop order, the same mask addPcRepeat stores.
        r.fields = {le32(static_cast<quint32>(repeatNumber)),
                    {0},
                    start,
                    {0xFF, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF},
                    {1, 0, 0x82, 0},
                    {0},
                    {0, 0, 0, 0, 0, 0},
                    le32(0),
                    toSim(TextToPda(content)),
                    {0xFF, 0xFF, 0xFF}};
        // On failure this leaves only the helper. The test is marked failed, but its body runs on.
        ASSERT_TRUE(m_handheld.addRecord(kRepeatDb, r));
    }

    void addPdaExceptions(quint32 id, const QDateTime& modified, qint32 repeatNumber,
                          const std::vector<QDate>& days, quint8 flags = 0, bool archived = false) {
        sim::SimRecord r;
        r.id = id;
        r.date = packed(modified);
        r.flags = flags;
        r.archived = archived;
        sim::Bytes list;
        // The days go in as given, neither sorted nor freed of duplicates, so a test decides the
        // order the handheld holds them in.
        for (const QDate& d : days) {
            const sim::Bytes b = dayBytes(d);
            list.insert(list.end(), b.begin(), b.end());
        }
        // A zero byte closes the list, so a record without days still has a field of one byte.
        list.push_back(0);
        r.fields = {le32(static_cast<quint32>(repeatNumber)), list};
        ASSERT_TRUE(m_handheld.addRecord(kExceptionDb, r));
    }

    // Returns a copy because database() hands out a snapshot: the pointer from find() points into
    // d and is dead once this method returns.
    std::optional<sim::SimRecord> pdaRecord(const std::string& db, quint32 id) const {
        const std::optional<sim::SimDatabase> d = m_handheld.database(db);
        if (!d)
            return std::nullopt;
        if (const sim::SimRecord* r = d->find(id))
            return *r;
        return std::nullopt;
    }
    // A database that does not exist gives the same empty set as one without records.
    std::set<quint32> pdaIds(const std::string& db) const {
        std::set<quint32> ids;
        if (const std::optional<sim::SimDatabase> d = m_handheld.database(db)) {
            for (const sim::SimRecord& r : d->records)
                ids.insert(r.id);
        }
        return ids;
    }
    // The text of a handheld repeat; nullopt when it holds none.
    std::optional<QString> pdaRepeatText(quint32 id) const {
        const std::optional<sim::SimRecord> r = pdaRecord(kRepeatDb, id);
        if (!r || r->fields.size() < 9)
            return std::nullopt;
        return TextFromPda(fromSim(r->fields[8]));
    }
    std::optional<qint32> pdaRepeatNumber(quint32 id) const {
        const std::optional<sim::SimRecord> r = pdaRecord(kRepeatDb, id);
        // The length is checked because qFromLittleEndian reads four bytes without knowing where
        // the field ends.
        if (!r || r->fields.empty() || r->fields[0].size() != 4)
            return std::nullopt;
        return qFromLittleEndian<qint32>(r->fields[0].data());
    }
    std::optional<Exceptions> pdaExceptions(quint32 id) const {
        const std::optional<sim::SimRecord> r = pdaRecord(kExceptionDb, id);
        if (!r)
            return std::nullopt;
        const std::optional<SchExceptionRecord> decoded =
            DecodeSchExceptionBody(fromSim(r->body()));
        // Keeps a damaged record apart from a missing one: nullopt means no such record, while -1
        // without days means its body could not be decoded.
        if (!decoded)
            return Exceptions{-1, {}};
        Exceptions e{decoded->repeatNumber, decoded->dates};
        // Sorted so that the order of the days inside the record does not decide a comparison.
        std::sort(e.days.begin(), e.days.end());
        return e;
    }

    // --- the desktop's side -------------------------------------------------

    static void addPcRepeat(Database* db, qint32 id, const QDateTime& modified, qint32 repeatNumber,
                            const QString& content) {
        // Matches the repeat addPdaRepeat builds: method 1, weekday mask 2, from 1 March 2027,
        // 9:00 to 10:00. Times are stored as moments on 30 December 1899, the zero day of Access
        // dates. EndDate is not named, so it takes the table's default.
        db->execute(QStringLiteral("insert into SchRepeat (RecordID, ModifyDate, Category, "
                                   "RepeatNumber, StartDate, StartTime, EndTime, RepeatMethod, "
                                   "RepeatWeekdays, Content) values (?, ?, 0, ?, ?, ?, ?, 1, 2, "
                                   "?)"),
                    {id, modified, repeatNumber, QDateTime(QDate(2027, 3, 1), QTime(0, 0)),
                     QDateTime(QDate(1899, 12, 30), QTime(9, 0)),
                     QDateTime(QDate(1899, 12, 30), QTime(10, 0)), content});
    }
    void addPcRepeat(qint32 id, const QDateTime& modified, qint32 repeatNumber,
                     const QString& content) {
        addPcRepeat(g_pCurrentDb.get(), id, modified, repeatNumber, content);
    }

    static void addPcExceptions(Database* db, qint32 id, const QDateTime& modified,
                                qint32 repeatNumber, const std::vector<QDate>& days) {
        // The desktop holds one row per day under a shared RecordID. An empty list therefore
        // inserts nothing, and the record does not exist on this side.
        for (const QDate& d : days)
            db->execute(QStringLiteral("insert into SchException (RecordID, ModifyDate, Category, "
                                       "RepeatNumber, ExceptionDate) values (?, ?, 0, ?, ?)"),
                        {id, modified, repeatNumber, QDateTime(d, QTime(0, 0))});
    }
    void addPcExceptions(qint32 id, const QDateTime& modified, qint32 repeatNumber,
                         const std::vector<QDate>& days) {
        addPcExceptions(g_pCurrentDb.get(), id, modified, repeatNumber, days);
    }

    static std::optional<QString> pcRepeatText(Database* db, quint32 id) {
        // RecordID is bound as a signed number, so an id above 0x7FFFFFFF is looked up as its
        // negative twin: 0xFFFFFFFD as -3. If several rows share the id, only the first one is
        // read.
        auto rows =
            db->openRecordset(RecordsetType::Snapshot,
                              QStringLiteral("select Content from SchRepeat where RecordID = ?"),
                              {static_cast<qint32>(id)});
        if (rows.isEof())
            return std::nullopt;
        return rows.value(0).toString();
    }
    std::optional<QString> pcRepeatText(quint32 id) const {
        return pcRepeatText(g_pCurrentDb.get(), id);
    }

    // Every exception record of a database: id -> repeat number and days.
    static std::map<quint32, Exceptions> pcExceptions(Database* db) {
        std::map<quint32, Exceptions> out;
        // The sort by ExceptionDate gives each record its days in ascending order, as the
        // comparison of Exceptions needs.
        auto rows = db->openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("select RecordID, RepeatNumber, "
                                                     "ExceptionDate from SchException order by "
                                                     "RecordID, ExceptionDate"));
        for (; !rows.isEof(); rows.moveNext()) {
            // The first row of an id creates its entry and later rows add their day to it. Should
            // the rows of one id disagree on the repeat number, the last one read stands.
            Exceptions& e = out[static_cast<quint32>(rows.value(0).toLongLong())];
            e.repeatNumber = static_cast<qint32>(rows.value(1).toLongLong());
            e.days.push_back(rows.value(2).toDateTime().date());
        }
        return out;
    }
    std::map<quint32, Exceptions> pcExceptions() const { return pcExceptions(g_pCurrentDb.get()); }

    static std::set<quint32> ids(Database* db, const char* table) {
        return idsIn(db, QLatin1String(table));
    }

    // LastPDA, LastPC (and NewPC) and LastDate of both tables.
    static void setRepeatMarks(quint32 lastPda, quint32 lastPc,
                               const QDateTime& lastDate = kLastSync) {
        // Both tables get the same marks, so a session treats repeats and their exceptions as last
        // synchronised at the same point.
        setMarksOf({QStringLiteral("SchRepeat"), QStringLiteral("SchException")}, lastPda, lastPc,
                   lastDate);
    }
};

} // namespace repeattest
