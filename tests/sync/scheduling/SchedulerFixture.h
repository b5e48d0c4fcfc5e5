/*
 * Prepares both sides of an appointment sync and reads them back in one common form, so a test can
 * compare handheld and desktop directly. Handheld days go through the day-record codec into the
 * simulator; desktop appointments are rows of the Scheduler table, with several rows sharing the
 * RecordID of their day. SetUp must have run first, because the helpers rely on the simulator
 * databases it adds and on the global desktop databases. The macro at the end supplies a main that
 * starts Qt before the tests run.
 */
#pragma once
// The conduit fixture (a user's databases made from the templates, the
// simulated handheld on the real link, the session dialog) with the
// handheld's appointment and voice databases, and helpers that write and read
// appointments on both sides.

#include "SchedulerDays.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/scheduling/SchedulerConduit.h"
#include "sync/scheduling/SchedulerDayRecord.h"
#include "sync/scheduling/SchedulerRows.h"
#include "sync/conduits/VoiceAttachments.h"
#include "tests/sync/conduits/ConduitFixture.h"

#include <QApplication>

namespace scheduletest {

using conduittest::at;
using conduittest::kLastSync;
using conduittest::packed;
using conduittest::toSim;
using platform::db::Database;
using platform::db::RecordsetType;

inline const std::string kDayDb = "Scheduler Appointment Database";
inline const std::string kVoiceDb = "Scheduler Voice Database";

class SchedulerTest : public conduittest::ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        for (const std::string& name : {kDayDb, kVoiceDb}) {
            addEmptyPdaDatabase(name);
        }
        // The handle exists once the loop above has added the database, so this line must stay
        // after it.
        g_nSchedulerVoiceDb = *m_handheld.databaseHandle(kVoiceDb);
    }

    quint32 dayHandle() const { return *m_handheld.databaseHandle(kDayDb); }

    void addPdaDay(quint32 id, const QDate& date, const QDateTime& modified,
                   const std::vector<Appt>& appts) {
        // The ASSERT leaves this helper, not the calling test. The test carries on unless it
        // checks HasFatalFailure itself.
        ASSERT_TRUE(m_handheld.addRecord(kDayDb, simDay(id, date, modified, appts)));
    }

    // The handheld's day record `id`, decoded; nullopt when it holds none.
    std::optional<std::vector<Appt>> pdaDay(quint32 id) const {
        const std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb);
        if (!db)
            return std::nullopt;
        for (const sim::SimRecord& r : db->records) {
            if (r.id != id)
                continue;
            const sim::Bytes body = r.body();
            DecodedDay day;
            // A record that exists but cannot be decoded gives one appointment with invalid times
            // and the content "undecodable". A comparison then fails with a readable message, and
            // the case stays distinct from nullopt, which means there is no such record.
            if (DecodeSchedulerDayRecord(QByteArray(reinterpret_cast<const char*>(body.data()),
                                                    static_cast<qsizetype>(body.size())),
                                         day) != DayDecode::Done)
                return std::vector<Appt>{{QTime(), QTime(), QStringLiteral("undecodable")}};
            return apptsOf(day);
        }
        return std::nullopt;
    }
    std::set<quint32> pdaDayIds() const {
        std::set<quint32> ids;
        // A missing database gives an empty set, the same as a database without records.
        if (const std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb)) {
            for (const sim::SimRecord& r : db->records)
                ids.insert(r.id);
        }
        return ids;
    }

    // --- the desktop's side -------------------------------------------------

    static void addRow(Database* db, qint32 id, const QDate& date, const Appt& a,
                       const QDateTime& modified = kLastSync) {
        // The bound values must follow the order of the question marks. Category and VoiceDBID are
        // always 0, and the day is stored as midnight of its date. The unsigned ids and keys are
        // bound as qint32, so a key with the top bit set is stored as a negative number. The alarm
        // type goes in untranslated because it is already the desktop's.
        db->execute(
            QStringLiteral("insert into Scheduler (RecordID, ModifyDate, Category, SchDate, "
                           "AlarmType, StartTime, EndTime, AlarmTime, Content, VoiceID, "
                           "VoiceDBID, AlarmNumber, Key) values (?, ?, 0, ?, ?, ?, ?, ?, "
                           "?, ?, 0, ?, ?)"),
            {id, modified, QDateTime(date, QTime(0, 0)), a.alarmType, a.start, a.end, a.alarmTime,
             a.content, static_cast<qint32>(a.voiceId), static_cast<qint32>(a.alarmNumber),
             static_cast<qint32>(a.key)});
    }
    // Writes to the current user's database; use the static overload for any other one. Unless a
    // test passes its own time, the row is stamped with kLastSync.
    void addRow(qint32 id, const QDate& date, const Appt& a,
                const QDateTime& modified = kLastSync) {
        addRow(g_pCurrentDb.get(), id, date, a, modified);
    }

    // The rows of `id` in StartTime order.
    static std::vector<Appt> rows(Database* db, quint32 id) {
        std::vector<Appt> out;
        // rowid settles the order of appointments that start at the same time, so that lists can
        // be compared element by element.
        auto rs = db->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select StartTime, EndTime, Content, Key, AlarmType, AlarmTime, "
                           "AlarmNumber, VoiceID from Scheduler where RecordID = ? order by "
                           "StartTime, rowid"),
            {static_cast<qint32>(id)});
        // The time columns are read as date-times and just the time of day is kept, so the date
        // part never affects a comparison. Casting to quint32 undoes the signed storage: a Key
        // stored as -1 reads as 0xFFFFFFFF again.
        for (; !rs.isEof(); rs.moveNext())
            out.push_back({rs.value(0).toDateTime().time(), rs.value(1).toDateTime().time(),
                           rs.value(2).toString(), static_cast<quint32>(rs.value(3).toLongLong()),
                           static_cast<int>(rs.value(4).toLongLong()),
                           static_cast<int>(rs.value(5).toLongLong()),
                           static_cast<quint32>(rs.value(6).toLongLong()),
                           static_cast<quint32>(rs.value(7).toLongLong())});
        return out;
    }
    std::vector<Appt> rows(quint32 id) const { return rows(g_pCurrentDb.get(), id); }

    // A day with several appointments has several rows but appears once in the set.
    static std::set<quint32> dayIds(Database* db) {
        return idsIn(db, QStringLiteral("Scheduler"));
    }

    // Appointments and voice attachments have separate rows of marks; both get the same values
    // here so that neither starts from a different state.
    static void setSchedulerMarks(quint32 lastPda, quint32 lastPc,
                                  const QDateTime& lastDate = kLastSync) {
        setMarksOf({QStringLiteral("Scheduler"), QStringLiteral("SchVoice")}, lastPda, lastPc,
                   lastDate);
    }
    // `row` is a DatabaseName such as "Scheduler" or "SchVoice". The value is read without a check
    // for an empty result, so the row has to exist.
    static QDateTime lastDateOf(const char* row) {
        auto rs = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastDate from ApplicationDB where DatabaseName = ?"),
            {QString::fromLatin1(row)});
        return rs.value(0).toDateTime();
    }
    // Returns the stored number as it is, without a cast to unsigned, and needs an existing row
    // just as lastDateOf does.
    static qint64 lastPdaOf(const char* row) {
        auto rs = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select LastPDA from ApplicationDB where DatabaseName = ?"),
            {QString::fromLatin1(row)});
        return rs.value(0).toLongLong();
    }

    // The voice attachment rows of SchVoice and their sample files.
    static void addVoiceRow(quint32 id, const QDateTime& modified) {
        // Adds the table row but creates no file. A test that needs the sample must write it to
        // samplePath(id), which builds its name with the same MakeVoiceFileName call.
        g_pCurrentDb->execute(QStringLiteral("insert into SchVoice (RecordID, ModifyDate, "
                                             "Category, Filename) values (?, ?, 0, ?)"),
                              {static_cast<qint32>(id), modified, MakeVoiceFileName(id)});
    }
    static QString samplePath(quint32 id) {
        return GetVoiceAttachmentFolder(kSchVoiceTable) + MakeVoiceFileName(id);
    }
    // Ids are stored signed and cast back here, so they compare equal to the quint32 values given
    // to addVoiceRow.
    static std::set<quint32> voiceIds() {
        std::set<quint32> ids;
        auto rs = g_pCurrentDb->openRecordset(RecordsetType::Snapshot,
                                              QStringLiteral("select RecordID from SchVoice"));
        for (; !rs.isEof(); rs.moveNext())
            ids.insert(static_cast<quint32>(rs.value(0).toLongLong()));
        return ids;
    }
};

} // namespace scheduletest

// Qt picks its platform plugin when QApplication is constructed, so the variable has to be set
// before that. A value already in the environment wins, which lets someone run the tests on a real
// display. A full QApplication is needed because the fixture uses a dialog.
#define SCHEDULER_TEST_MAIN                                                                        \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
