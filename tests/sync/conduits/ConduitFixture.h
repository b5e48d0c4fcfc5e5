/*
 * Sets up one anniversary database on each side of a simulated link and gives tests the means to
 * fill, run and inspect them. A test places records with addPda() and addPc(), sets the
 * bookkeeping with setMarks(), runs a mode routine, and reads the result back as texts, id sets,
 * marks or logged requests. Dates are expressed as offsets from kLastSync, so a case reads as
 * changed before or after the last synchronisation. The desktop helpers work on the global
 * database pointers g_pAppDb and g_pCurrentDb, so they are usable only after SetUp() has opened
 * the user.
 */
#pragma once
// The simulated handheld on the real link with its "Anniversaries Database",
// and a program folder with one user ("3") whose databases are copies of the
// templates, opened as a session opens them, plus the session dialog the mode
// routines belong to.

#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "sim/SimHandheld.h"
#include "sync/conduits/Anniversary.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/session/ui/SessionDlg.h"
#include "tests/sync/link/RecordCommandsFixture.h"
#include "tests/sync/profiles/ProfileFixture.h"
#include "tests/sync/profiles/UserSessionFixture.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace conduittest {

using platform::db::Database;
using platform::db::RecordsetType;

inline const std::string kAnniversaryDb = "Anniversaries Database";
// The reference time of the last synchronisation in every test.
inline const QDateTime kLastSync(QDate(2026, 6, 1), QTime(12, 0, 0));

// at(3) is 12:00:03 on the reference day; a negative number gives a time before the last
// synchronisation.
inline QDateTime at(int secondsAfterLastSync) {
    return kLastSync.addSecs(secondsAfterLastSync);
}

// The handheld's records hold dates in packed form, so a QDateTime goes through both conversions
// before it is stored or compared there.
inline quint32 packed(const QDateTime& value) {
    return PackPdaDateTime(OleDateToPdaDateTime(value));
}

// Copies by range and not as a C string, so zero bytes inside a field survive.
inline sim::Bytes toSim(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

// A mode routine with a name for the trace of a table of cases.
using Routine = int (*)(SessionHost&);
struct NamedRoutine {
    const char* name;
    Routine routine;
};

// The defaulted comparison covers the three values together, so one check shows both that the
// expected marks moved and that the others stayed put.
struct Marks {
    qint64 lastPda = 0;
    qint64 lastPc = 0;
    QDateTime lastDate;
    bool operator==(const Marks&) const = default;
};

// Lives in the same namespace as Marks so that the test library finds it and prints readable
// values when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Marks& m) {
    return out << "LastPDA " << m.lastPda << " LastPC " << m.lastPc << " LastDate "
               << m.lastDate.toString(Qt::ISODate).toStdString();
}

// A record only one side holds before a two-way session, dated `seconds`
// after the last synchronisation, and whether both sides hold it afterwards
// (otherwise neither does).
enum class OnlyOn { Pc, Pda };
struct OneSidedRecord {
    quint32 id;
    OnlyOn side;
    int seconds;
    bool kept;
};

class ConduitTest : public profiletest::UserSessionTest {
protected:
    // Opens the user here with its own list of names after the link is up. A fatal failure inside
    // a called function ends only that function, so HasFatalFailure() is checked after both steps
    // to avoid going on with a half-built fixture.
    void SetUp() override {
        RecordCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        openUser({"SchVox", "ToDoVox", "Vox"});
        if (HasFatalFailure())
            return;
        // The station number and the counter are global and outlive a test, so they are set here
        // to keep one test's values out of the next.
        g_nStation = 1;
        SyncCounter(SyncCounterOp::Reset);
        // Must exist before addPda() can put a record into it.
        addEmptyPdaDatabase(kAnniversaryDb);
        m_dialog = std::make_unique<CSessionDlg>();
    }

    // Undoes SetUp() in reverse: the dialog was made last, so it goes before the base class takes
    // down what was there first.
    void TearDown() override {
        m_dialog.reset();
        UserSessionTest::TearDown();
    }

    // --- the handheld's side ------------------------------------------------

    static std::vector<QByteArray> fields(const QString& content) {
        // The order is the record's layout. The text is at index 1, where pdaRecords() looks for
        // it.
        return {QByteArray(1, 1),         TextToPda(content), TextToPda(u"03/05/2024"),
                TextToPda(u"2024/03/04"), QByteArray(1, 1),   TextToPda(u"1980"),
                TextToPda(u"3"),          TextToPda(u"5"),    TextToPda(u"0"),
                TextToPda(u"2"),          QByteArray(1, 0),   QByteArray("\xC4\x07", 2)};
    }

    // The assertion ends only this helper when the handheld refuses the record; the calling test
    // runs on unless it checks for a fatal failure itself.
    void addPda(quint32 id, const QDateTime& date, const QString& content, quint8 flags = 0) {
        sim::SimRecord record;
        record.id = id;
        record.date = packed(date);
        record.flags = flags;
        for (const QByteArray& f : fields(content))
            record.fields.push_back(toSim(f));
        ASSERT_TRUE(m_handheld.addRecord(kAnniversaryDb, record));
    }

    // The handheld's records in its order, id and text.
    std::vector<std::pair<quint32, QString>> pdaRecords() const {
        // A vector keeps the handheld's order and any repeated id, which pdaIds() drops.
        std::vector<std::pair<quint32, QString>> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kAnniversaryDb);
        if (!db)
            return out;
        for (const sim::SimRecord& r : db->records) {
            // A record with fewer than two fields reads as empty text. The conditional yields a
            // temporary, and binding it to a const reference keeps it alive to the end of the loop
            // body, so f.data() stays valid.
            const sim::Bytes& f = r.fields.size() > 1 ? r.fields[1] : sim::Bytes();
            out.emplace_back(r.id, TextFromPda(QByteArray(reinterpret_cast<const char*>(f.data()),
                                                          static_cast<qsizetype>(f.size()))));
        }
        return out;
    }
    // No value means the id is absent, whereas a record without text gives an empty string. Tests
    // can tell a deleted record from a blank one that way.
    std::optional<QString> pdaText(quint32 id) const {
        for (const auto& [recordId, content] : pdaRecords()) {
            if (recordId == id)
                return content;
        }
        return std::nullopt;
    }
    std::set<quint32> pdaIds() const {
        std::set<quint32> ids;
        for (const auto& record : pdaRecords())
            ids.insert(record.first);
        return ids;
    }

    // Returns the arguments of requests whose name matches exactly, in log order, so a test can
    // check the sequence as well as the number.
    std::vector<std::string> requestsNamed(const std::string& name) const {
        std::vector<std::string> lines;
        for (const sim::CommandLogEntry& entry : servedLog()) {
            if (entry.name == name)
                lines.push_back(entry.arguments);
        }
        return lines;
    }
    std::size_t countOf(const std::string& name) const { return requestsNamed(name).size(); }

    // --- the desktop's side -------------------------------------------------

    static void addPc(Database* db, qint32 id, const QDateTime& date, const QString& content,
                      int voiceId = 0) {
        // The placeholders take id, date, text, AnniDate and voice id in that order. AnniDate is 8
        // July 1990 to agree with the literal year, month and day beside it.
        db->execute(QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                                   "Content, AnniDate, AnniYear, AnniMonth, AnniDay, InputYear, "
                                   "VoiceID) values (?, ?, 0, ?, ?, 1990, 7, 8, 1990, ?)"),
                    {id, date, content, QDateTime(QDate(1990, 7, 8), QTime(0, 0)), voiceId});
    }
    // Shorthand for the open current database; the overload with a pointer fills any other one.
    void addPc(qint32 id, const QDateTime& date, const QString& content) {
        addPc(g_pCurrentDb.get(), id, date, content);
    }

    // The id is cast to signed to match how addPc() stores it: 0x80000002 is looked up as
    // -2147483646. No row gives no value.
    static std::optional<QString> pcText(Database* db, quint32 id) {
        auto rows = db->openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("select Content from Anniversary where "
                                                     "RecordID = ?"),
                                      {static_cast<qint32>(id)});
        if (rows.isEof())
            return std::nullopt;
        return rows.value(0).toString();
    }
    // The record ids of every row of `table`.
    static std::set<quint32> idsIn(Database* db, const QString& table) {
        // A placeholder cannot stand for a table name, so `table` is pasted into the statement and
        // must be a plain identifier.
        std::set<quint32> ids;
        auto rows = db->openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("select RecordID from %1").arg(table));
        for (; !rows.isEof(); rows.moveNext())
            ids.insert(static_cast<quint32>(rows.value(0).toLongLong()));
        return ids;
    }
    static std::set<quint32> pcIds(Database* db) {
        return idsIn(db, QStringLiteral("Anniversary"));
    }

    // The bookkeeping of the named ApplicationDB rows: LastPDA, LastPC (and
    // NewPC = LastPC) and LastDate.
    static void setMarksOf(const QStringList& databaseNames, quint32 lastPda, quint32 lastPc,
                           const QDateTime& lastDate = kLastSync) {
        // Runs one update per name; a name without a row in ApplicationDB changes nothing and
        // raises no error.
        for (const QString& name : databaseNames)
            g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPDA = ?, LastPC = ?, "
                                             "NewPC = ?, LastDate = ? where DatabaseName = ?"),
                              {static_cast<qint32>(lastPda), static_cast<qint32>(lastPc),
                               static_cast<qint32>(lastPc), lastDate, name});
    }
    // The two ids bound the zone of new records, both ends excluded: with 1000 and 0x7FFFFFFF, ids
    // 1001 and 0x7FFFFFFE count as new and 1000 as known.
    static void setMarks(quint32 lastPda, quint32 lastPc, const QDateTime& lastDate = kLastSync) {
        setMarksOf({QStringLiteral("Anniversary")}, lastPda, lastPc, lastDate);
    }
    // Needs the 'Anniversary' row to exist, as the first row is read directly. Ids come back as
    // signed numbers: 0x7FFFFFF0 set through setMarks() reads as 2147483632, but one above
    // 0x7FFFFFFF reads as negative.
    static Marks marks() {
        auto rows = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastPDA, LastPC, LastDate from ApplicationDB where "
                           "DatabaseName = 'Anniversary'"));
        return {rows.value(0).toLongLong(), rows.value(1).toLongLong(), rows.value(2).toDateTime()};
    }

    // Valid from the end of SetUp() until TearDown() resets the pointer.
    CSessionDlg& dialog() { return *m_dialog; }

    std::unique_ptr<CSessionDlg> m_dialog;
};

} // namespace conduittest

// The session dialog the mode routines belong to needs a QApplication.
#define CONDUIT_TEST_MAIN                                                                          \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
