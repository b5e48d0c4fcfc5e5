// A paired handheld loses its memory, and before its next session its owner
// types appointments in again: a repeating appointment with its exception, a
// day the PC already has (under an id of its own, or under the id the PC keeps
// for another day), an appointment whose alarm speaks, a day the PC put away.
// The handheld numbers everything anew: day records, keys, repeat numbers and
// voice attachments.
//
// Whatever way the session meets the handheld (the real "Pivane /S" on a
// paired user; 176 answered Yes; a session cut at a chosen command, then
// asked again), two ordinary sessions follow, weeks apart: the first with
// nothing changed, the second after an appointment was added on the handheld
// and one changed on the PC. Then every appointment stands once on its date
// on both sides, every repeat once with its exception, every voice alarm
// plays its own recording, Recycle.mdb holds only what the user deleted, and
// the log names the days as they are. The quiet session moves nothing but the
// day records the two-way routine always sends again.

#include "LostMemoryFixture.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/link/PdaRecord.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/scheduling/ExceptionRecords.h"
#include "sync/scheduling/RepeatRecords.h"
#include "sync/scheduling/SchedulerDayRecord.h"

#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <set>

namespace sessiontest {
namespace {

using namespace lostmemory;

constexpr quint32 kChanged = 0x80000000; // a key the handheld changed since the last session

QDateTime onDay(int month, int day) {
    return QDateTime(QDate(2026, month, day), QTime(0, 0));
}
QDateTime atTime(int hour, int minute = 0) {
    return QDateTime(QDate(1899, 12, 30), QTime(hour, minute));
}

// One appointment as the handheld lists it in a day record.
struct Entry {
    QTime start;
    QTime end;
    QString text;
    quint32 key = 0;
    quint32 voice = 0; // an alarm that speaks this attachment
    quint32 alarmNumber = 0;
};

// A day record of appointments that do not overlap: each appointment, then
// its end-time entry.
sim::SimRecord dayRecord(quint32 id, const QDate& day, std::vector<Entry> entries,
                         const QDateTime& date = QDateTime::currentDateTime().addSecs(-600)) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.start < b.start; });
    QByteArray list;
    QByteArray texts;
    for (const Entry& e : entries) {
        QByteArray a(24, '\0');
        a[0] = static_cast<char>(e.start.hour());
        a[1] = static_cast<char>(e.start.minute());
        if (e.voice != 0) {
            a[2] = 2; // an alarm with a voice
            a[3] = 2;
            qToLittleEndian<quint32>(e.alarmNumber, a.data() + 4);
            qToLittleEndian<quint32>(e.voice, a.data() + 20);
        }
        qToLittleEndian<qint32>(static_cast<qint32>(list.size() / 24 + 1), a.data() + 8);
        qToLittleEndian<quint32>(e.key, a.data() + 12);
        QByteArray end(24, '\0');
        end[0] = static_cast<char>(e.end.hour());
        end[1] = static_cast<char>(e.end.minute());
        qToLittleEndian<qint32>(-1, end.data() + 8);
        list += a + end;
        texts += TextToPda(e.text) + '\0';
    }
    QByteArray dayBytes(3, '\0');
    dayBytes[0] = static_cast<char>(day.year() - 1900);
    dayBytes[1] = static_cast<char>(day.month());
    dayBytes[2] = static_cast<char>(day.day());
    sim::SimRecord r = recordOf(id, {dayBytes, list, texts, QByteArray(1, '\0')}, date);
    r.key = static_cast<std::uint32_t>(day.year() - 1900) |
            static_cast<std::uint32_t>(day.month()) << 8 |
            static_cast<std::uint32_t>(day.day()) << 16;
    return r;
}

// The appointments of a handheld day record, as the handheld lists them.
std::vector<Entry> entriesOf(const sim::SimRecord& r, QDate* day = nullptr) {
    DecodedDay decoded;
    std::vector<Entry> entries;
    if (DecodeSchedulerDayRecord(bytesOf(r.body()), decoded) != DayDecode::Done)
        return entries;
    if (day)
        *day = decoded.date;
    for (const SchedulerEntry& e : decoded.entries)
        entries.push_back({e.startTime, e.endTime, e.content, e.key,
                           e.alarmType == 1 || e.alarmType == 3 ? e.voiceId : 0, e.alarmNumber});
    return entries;
}

enum class Kind {
    // "Team meeting" and its exception, typed in again as the PC keeps them
    // but for the repeat number.
    RepeatTypedAgain,
    // 10 March made anew under an id the PC does not use; the PC has that day.
    NewDayOnPcDate,
    // 6 March made anew under the id the PC keeps for 5 March (in `file`);
    // the PC has 6 March under another id.
    NewDayUnderOtherDatesId,
    // As NewDayUnderOtherDatesId, but the handheld holds 9 March under 1020,
    // the id of the PC's 6 March, listed before 6 March: 9 March takes an id
    // of the PC's own, and 6 March the PC's 6 March's.
    NewDayWhereTheHandheldUsesThatDaysId,
    // The same, 9 March listed after 6 March: 6 March takes an id of the
    // PC's own, which the PC's 6 March joins.
    NewDayBeforeTheHandheldFreesThatDaysId,
    // On 5 March, whose appointment's alarm speaks the PC's attachment 1003
    // (which the repeat "Yoga" speaks too), a new appointment whose alarm
    // speaks the handheld's new attachment 1003.
    VoiceAlarm,
    // 5 March, which the PC put away (in `file`), typed in again as it was.
    PutAwayDayTypedAgain,
};

// Where the first session of the cut route falls silent: `command` on
// `record` of `database` (no record: the first such command).
struct Cut {
    sim::Command command = sim::Command::DeleteRecord;
    quint32 record = 0;
    const char* database = "";
};

struct DaysCase {
    const char* name;
    Kind kind;
    Route route;
    const char* file = "Current.mdb";
    Cut cut{};
};

void PrintTo(const DaysCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kFiles[] = {"Current.mdb", "Archive.mdb", "Recycle.mdb"};
const char* const kScheduleTables[] = {"Scheduler", "SchRepeat", "SchException", "SchVoice"};

// An appointment as both sides must hold it in the end: on its day, once,
// with the recording its alarm speaks (0: no voice).
struct Expected {
    QDate day;
    QString text;
    int pitch = 0;
    bool operator<(const Expected& o) const {
        return std::tie(day, text, pitch) < std::tie(o.day, o.text, o.pitch);
    }
    bool operator==(const Expected& o) const = default;
};

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << e.day.toString(Qt::ISODate).toStdString() << " " << e.text.toStdString()
              << (e.pitch ? " voice " + std::to_string(e.pitch) : std::string());
}

class LostMemoryDays : public LostMemoryTest, public ::testing::WithParamInterface<DaysCase> {
protected:
    Kind kind() const { return GetParam().kind; }
    QString file() const { return QString::fromLatin1(GetParam().file); }
    QString voiceFile(quint32 id) const {
        return userFolder() + QStringLiteral("/SchVox/") + MakeVoiceFileName(id);
    }

    static void insertAppointment(platform::db::Database& db, qint32 id, const QDateTime& made,
                                  const QDateTime& day, int from, int to, const QString& text,
                                  qint32 key, qint32 voice = 0) {
        QVariantMap row = headerColumns(id, made);
        row.insert({{QStringLiteral("SchDate"), day},
                    {QStringLiteral("StartTime"), atTime(from)},
                    {QStringLiteral("EndTime"), atTime(to)},
                    {QStringLiteral("Content"), text},
                    {QStringLiteral("Key"), key}});
        if (voice != 0)
            row.insert({{QStringLiteral("AlarmType"), 1},
                        {QStringLiteral("AlarmTime"), 2},
                        {QStringLiteral("AlarmNumber"), key},
                        {QStringLiteral("VoiceID"), voice}});
        insertRow(db, QStringLiteral("Scheduler"), row);
    }

    static QVariantMap teamMeeting(qint32 repeatNumber) {
        return {{QStringLiteral("Content"), QStringLiteral("Team meeting")},
                {QStringLiteral("RepeatNumber"), repeatNumber},
                {QStringLiteral("Exception"), true},
                {QStringLiteral("StartDate"), onDay(1, 5)},
                {QStringLiteral("StartTime"), atTime(9)},
                {QStringLiteral("EndTime"), atTime(10)},
                {QStringLiteral("RepeatMethod"), 1},
                {QStringLiteral("RepeatTimes"), 1}};
    }
    static QVariantMap teamException(qint32 repeatNumber) {
        return {{QStringLiteral("RepeatNumber"), repeatNumber},
                {QStringLiteral("ExceptionDate"), onDay(2, 2)}};
    }

    // The PC's side, made weeks ago: in every case 20 March under day record
    // 1030 ("Review"), and what the case adds.
    void arrangePc() {
        ASSERT_TRUE(QDir(userFolder()).mkpath(QStringLiteral("SchVox")));
        const QDateTime made = QDateTime::currentDateTime().addDays(-40);
        platform::db::Database current =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        insertAppointment(current, 1030, made, onDay(3, 20), 9, 10, QStringLiteral("Review"), 1502);
        platform::db::Database db = platform::db::openDatabase(userFile(file()));
        switch (kind()) {
        case Kind::RepeatTypedAgain: {
            QVariantMap repeat = headerColumns(1003, made);
            repeat.insert(teamMeeting(1500));
            insertRow(current, QStringLiteral("SchRepeat"), repeat);
            QVariantMap exception = headerColumns(1003, made);
            exception.insert(teamException(1500));
            insertRow(current, QStringLiteral("SchException"), exception);
            break;
        }
        case Kind::NewDayOnPcDate:
            insertAppointment(current, 1020, made, onDay(3, 10), 14, 15, QStringLiteral("Haircut"),
                              1501);
            break;
        case Kind::NewDayUnderOtherDatesId:
        case Kind::NewDayWhereTheHandheldUsesThatDaysId:
        case Kind::NewDayBeforeTheHandheldFreesThatDaysId:
            insertAppointment(db, 1003, made, onDay(3, 5), 9, 10, QStringLiteral("Dentist"), 1500);
            insertAppointment(current, 1020, made, onDay(3, 6), 14, 15, QStringLiteral("Haircut"),
                              1501);
            break;
        case Kind::VoiceAlarm: {
            insertAppointment(current, 1003, made, onDay(3, 5), 9, 10, QStringLiteral("Dentist"),
                              1500, 1003);
            QVariantMap voice = headerColumns(1003, made);
            voice.insert(QStringLiteral("Filename"), MakeVoiceFileName(1003));
            insertRow(current, QStringLiteral("SchVoice"), voice);
            writeWhole(voiceFile(1003), sample(7));
            QVariantMap yoga = headerColumns(1010, made);
            yoga.insert({{QStringLiteral("Content"), QStringLiteral("Yoga")},
                         {QStringLiteral("RepeatNumber"), 1400},
                         {QStringLiteral("StartDate"), onDay(1, 7)},
                         {QStringLiteral("StartTime"), atTime(18)},
                         {QStringLiteral("EndTime"), atTime(19)},
                         {QStringLiteral("RepeatMethod"), 1},
                         {QStringLiteral("RepeatTimes"), 1},
                         {QStringLiteral("AlarmFlag"), true},
                         {QStringLiteral("AlarmType"), 1},
                         {QStringLiteral("AlarmTime"), 2},
                         {QStringLiteral("AlarmNumber"), 1400},
                         {QStringLiteral("VoiceID"), 1003}});
            insertRow(current, QStringLiteral("SchRepeat"), yoga);
            break;
        }
        case Kind::PutAwayDayTypedAgain:
            insertAppointment(db, 1003, made, onDay(3, 5), 9, 10, QStringLiteral("Dentist"), 1500);
            break;
        }
    }

    // The handheld after the reset, and what its owner typed in since.
    void arrangeHandheld() {
        resetHandheld();
        if (HasFatalFailure())
            return;
        const char* days = "Scheduler Appointment Database";
        switch (kind()) {
        case Kind::RepeatTypedAgain: {
            QVariantMap repeat = headerColumns(1003, QDateTime::currentDateTime());
            repeat.insert(teamMeeting(1000));
            ASSERT_TRUE(m_handheld.addRecord("Scheduler Repeat Database",
                                             recordOf(1003, SchRepeatFieldsFromRow(repeat))));
            ASSERT_TRUE(m_handheld.addRecord(
                "Scheduler Exception Database",
                recordOf(1003, SchExceptionFieldsFromRows({teamException(1000)}))));
            break;
        }
        case Kind::NewDayOnPcDate:
            ASSERT_TRUE(m_handheld.addRecord(
                days, dayRecord(1004, QDate(2026, 3, 10),
                                {{QTime(12, 0), QTime(13, 0), QStringLiteral("Lunch"),
                                  kChanged | 1001}})));
            break;
        case Kind::NewDayUnderOtherDatesId:
        case Kind::NewDayWhereTheHandheldUsesThatDaysId:
        case Kind::NewDayBeforeTheHandheldFreesThatDaysId: {
            const sim::SimRecord sixth =
                dayRecord(1003, QDate(2026, 3, 6),
                          {{QTime(12, 0), QTime(13, 0), QStringLiteral("Lunch"), kChanged | 1000}});
            const sim::SimRecord ninth =
                dayRecord(1020, QDate(2026, 3, 9),
                          {{QTime(7, 0), QTime(8, 0), QStringLiteral("Gym"), kChanged | 1001}});
            const bool ninthFirst = kind() == Kind::NewDayWhereTheHandheldUsesThatDaysId;
            const bool withNinth =
                ninthFirst || kind() == Kind::NewDayBeforeTheHandheldFreesThatDaysId;
            std::vector<sim::SimRecord> listed{sixth};
            if (withNinth)
                listed.insert(ninthFirst ? listed.begin() : listed.end(), ninth);
            for (const sim::SimRecord& r : listed)
                ASSERT_TRUE(m_handheld.addRecord(days, r));
            break;
        }
        case Kind::VoiceAlarm: {
            ASSERT_TRUE(m_handheld.addRecord(
                days, dayRecord(1003, QDate(2026, 3, 5),
                                {{QTime(11, 0), QTime(12, 0), QStringLiteral("Call the vet"),
                                  kChanged | 1000, 1003, 1000}})));
            const PackedVoice voice =
                PackVoiceAttachment(1003, QDateTime::currentDateTime(), 0, sample(13), 1);
            ASSERT_TRUE(m_handheld.addRecord("Scheduler Voice Database",
                                             recordOf(1003, fieldsOf(voice.body))));
            break;
        }
        case Kind::PutAwayDayTypedAgain:
            ASSERT_TRUE(m_handheld.addRecord(
                days, dayRecord(1003, QDate(2026, 3, 5),
                                {{QTime(9, 0), QTime(10, 0), QStringLiteral("Dentist"),
                                  kChanged | 1000}})));
            break;
        }
    }

    // The session the route takes after the reset.
    void meetTheHandheld() {
        const Cut& cut = GetParam().cut;
        meet(
            GetParam().route,
            [this, &cut] {
                sim::Fault silent = sim::Fault::silence(sim::FaultPoint::Result);
                if (cut.record != 0)
                    silent = silent.forRecord(cut.record, cut.database);
                m_handheld.injectFault(cut.command, silent);
            },
            [this] { keepLog(); });
    }

    // The appointments every case ends with, after the edits.
    std::vector<Expected> expectedAppointments() const {
        std::vector<Expected> all{{QDate(2026, 3, 20), QStringLiteral("Review budget")},
                                  {QDate(2026, 3, 20), QStringLiteral("Call Bob")}};
        switch (kind()) {
        case Kind::RepeatTypedAgain:
            break;
        case Kind::NewDayOnPcDate:
            all.push_back({QDate(2026, 3, 10), QStringLiteral("Haircut")});
            all.push_back({QDate(2026, 3, 10), QStringLiteral("Lunch")});
            break;
        case Kind::NewDayWhereTheHandheldUsesThatDaysId:
        case Kind::NewDayBeforeTheHandheldFreesThatDaysId:
            all.push_back({QDate(2026, 3, 9), QStringLiteral("Gym")});
            [[fallthrough]];
        case Kind::NewDayUnderOtherDatesId:
            if (file() == QLatin1String("Current.mdb"))
                all.push_back({QDate(2026, 3, 5), QStringLiteral("Dentist")});
            all.push_back({QDate(2026, 3, 6), QStringLiteral("Haircut")});
            all.push_back({QDate(2026, 3, 6), QStringLiteral("Lunch")});
            break;
        case Kind::VoiceAlarm:
            all.push_back({QDate(2026, 3, 5), QStringLiteral("Dentist"), 7});
            all.push_back({QDate(2026, 3, 5), QStringLiteral("Call the vet"), 13});
            break;
        case Kind::PutAwayDayTypedAgain:
            all.push_back({QDate(2026, 3, 5), QStringLiteral("Dentist")});
            break;
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    platform::db::Database open(const char* name) const {
        return platform::db::openDatabase(userFile(QString::fromLatin1(name)));
    }

    // Every row of every table of a file, as text, in a fixed order.
    std::map<std::string, std::vector<std::string>> dump(const char* name) const {
        using platform::db::RecordsetType;
        std::map<std::string, std::vector<std::string>> tables;
        platform::db::Database db = open(name);
        QStringList names;
        for (platform::db::Recordset rows = db.openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select name from sqlite_master where type = 'table'"));
             !rows.isEof(); rows.moveNext())
            names << rows.value(0).toString();
        for (const QString& table : names) {
            std::vector<std::string>& lines = tables[table.toStdString()];
            for (platform::db::Recordset rows = db.openRecordset(
                     RecordsetType::Snapshot, QStringLiteral("select * from \"%1\"").arg(table));
                 !rows.isEof(); rows.moveNext()) {
                QStringList values;
                for (int i = 0; i < rows.fieldCount(); ++i)
                    values << (rows.isNull(i) ? QStringLiteral("<null>")
                                              : rows.value(i).toString());
                lines.push_back(values.join(QLatin1Char('|')).toStdString());
            }
            std::sort(lines.begin(), lines.end());
        }
        return tables;
    }

    // Every record of the handheld's scheduler databases, as text. A day
    // record as the handheld shows it: its date and appointments, each key
    // without the change mark (which the PC clears as it writes a day) and
    // without the voice database's handle (which the PC writes into every
    // entry it sends).
    std::map<std::string, std::vector<std::string>> handheldDump() const {
        std::map<std::string, std::vector<std::string>> all;
        for (const char* name : {"Scheduler Appointment Database", "Scheduler Repeat Database",
                                 "Scheduler Exception Database", "Scheduler Voice Database"}) {
            const std::optional<sim::SimDatabase> db = m_handheld.database(name);
            const bool days =
                QLatin1String(name) == QLatin1String("Scheduler Appointment Database");
            std::vector<std::string>& lines = all[name];
            for (const sim::SimRecord& r : db ? db->records : std::vector<sim::SimRecord>{}) {
                std::string line = std::to_string(r.id) + " " + std::to_string(r.date) + " " +
                                   std::to_string(r.category) + " " + std::to_string(r.flags);
                QDate day;
                const std::vector<Entry> entries = days ? entriesOf(r, &day) : std::vector<Entry>{};
                if (days && day.isValid()) {
                    line += " " + day.toString(Qt::ISODate).toStdString();
                    for (const Entry& e : entries)
                        line += QStringLiteral(" [%1-%2 %3 key %4 voice %5 alarm %6]")
                                    .arg(e.start.toString(), e.end.toString(), e.text)
                                    .arg(e.key & ~kChanged)
                                    .arg(e.voice)
                                    .arg(e.alarmNumber)
                                    .toStdString();
                } else {
                    line += " " + bytesOf(r.body()).toHex().toStdString();
                }
                lines.push_back(line);
            }
            std::sort(lines.begin(), lines.end());
        }
        return all;
    }

    // The owner's edits between the two ordinary sessions: "Call Bob" added
    // to 20 March on the handheld, "Review" changed on the PC.
    void editBothSides() {
        // Made after the quiet session's bookkeeping, by more than the
        // handheld's two seconds.
        const QDateTime edited = QDateTime::currentDateTime().addSecs(5);
        std::optional<sim::SimDatabase> days =
            m_handheld.database("Scheduler Appointment Database");
        ASSERT_TRUE(days);
        sim::SimRecord* twentieth = nullptr;
        for (sim::SimRecord& r : days->records) {
            QDate day;
            entriesOf(r, &day);
            if (day == QDate(2026, 3, 20))
                twentieth = &r;
        }
        ASSERT_NE(twentieth, nullptr) << commandLog();
        std::vector<Entry> entries = entriesOf(*twentieth);
        entries.push_back(
            {QTime(11, 0), QTime(11, 30), QStringLiteral("Call Bob"), kChanged | 1900});
        *twentieth = dayRecord(twentieth->id, QDate(2026, 3, 20), entries, edited);
        m_handheld.addDatabase(*days);

        platform::db::Database current = open("Current.mdb");
        current.execute(QStringLiteral("update Scheduler set Content = 'Review budget', "
                                       "ModifyDate = ?, Key = Key | ? where Content = 'Review'"),
                        {edited, static_cast<qint32>(kChanged)});
    }

    std::vector<Expected> pcAppointments() const {
        std::vector<Expected> found;
        platform::db::Database db = open("Current.mdb");
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select SchDate, Content, AlarmType, VoiceID from Scheduler "
                                "where RecordID >= 0"));
             !rows.isEof(); rows.moveNext()) {
            const int type = rows.value(2).toInt();
            const auto voice = static_cast<quint32>(rows.value(3).toLongLong());
            found.push_back({rows.value(0).toDateTime().date(), rows.value(1).toString(),
                             type == 1 || type == 3 ? pitchOf(readWhole(voiceFile(voice))) : 0});
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::vector<Expected> handheldAppointments() const {
        std::vector<Expected> found;
        const std::optional<sim::SimDatabase> days =
            m_handheld.database("Scheduler Appointment Database");
        const std::optional<sim::SimDatabase> voices =
            m_handheld.database("Scheduler Voice Database");
        for (const sim::SimRecord& r : days ? days->records : std::vector<sim::SimRecord>{}) {
            if (r.id >= sim::kFirstCategoryId)
                continue;
            QDate day;
            for (const Entry& e : entriesOf(r, &day)) {
                int pitch = 0;
                if (e.voice != 0) {
                    const sim::SimRecord* voice = voices ? voices->find(e.voice) : nullptr;
                    pitch = voice ? pitchOf(field(*voice, 0)) : -1;
                }
                found.push_back({day, e.text, pitch});
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Which of the test's recordings the bytes are; -1 for none of them.
    static int pitchOf(const QByteArray& bytes) {
        for (const int pitch : {7, 13})
            if (bytes == sample(pitch))
                return pitch;
        return -1;
    }

    // Each day once: the day record ids of each date on the PC and on the
    // handheld.
    std::map<QDate, std::set<qint32>> pcDayIds() const {
        std::map<QDate, std::set<qint32>> ids;
        platform::db::Database db = open("Current.mdb");
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select distinct SchDate, RecordID from Scheduler where "
                                "RecordID >= 0"));
             !rows.isEof(); rows.moveNext())
            ids[rows.value(0).toDateTime().date()].insert(rows.value(1).toInt());
        return ids;
    }
    std::map<QDate, std::set<qint32>> handheldDayIds() const {
        std::map<QDate, std::set<qint32>> ids;
        const std::optional<sim::SimDatabase> days =
            m_handheld.database("Scheduler Appointment Database");
        for (const sim::SimRecord& r : days ? days->records : std::vector<sim::SimRecord>{}) {
            if (r.id >= sim::kFirstCategoryId)
                continue;
            QDate day;
            entriesOf(r, &day);
            ids[day].insert(static_cast<qint32>(r.id));
        }
        return ids;
    }

    // How often the handheld took `command` on database `name` this session.
    int countOn(const std::string& command, const std::string& name) const {
        const std::optional<std::uint32_t> handle = m_handheld.databaseHandle(name);
        if (!handle)
            return 0;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "0x%08X", *handle);
        int n = 0;
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            n += entry.name == command && entry.arguments.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    int count(const char* fileName, const QString& sql) const {
        platform::db::Database db = open(fileName);
        const platform::db::Recordset rows =
            db.openRecordset(platform::db::RecordsetType::Snapshot, sql);
        return rows.isEof() ? 0 : rows.value(0).toInt();
    }

    // The repeats and their exceptions, on both sides, stand once each, and
    // each exception names its repeat's number on its side.
    void expectRepeats(const std::string& log) const {
        const int wanted = kind() == Kind::RepeatTypedAgain ? 1 : 0;
        // The PC.
        platform::db::Database db = open("Current.mdb");
        std::vector<std::pair<qint32, qint32>> pcRepeats; // id, number
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, RepeatNumber from SchRepeat where Content = "
                                "'Team meeting'"));
             !rows.isEof(); rows.moveNext())
            pcRepeats.emplace_back(rows.value(0).toInt(), rows.value(1).toInt());
        ASSERT_EQ(pcRepeats.size(), static_cast<std::size_t>(wanted)) << log;
        std::vector<std::pair<qint32, qint32>> pcExceptions;
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, RepeatNumber from SchException"));
             !rows.isEof(); rows.moveNext())
            pcExceptions.emplace_back(rows.value(0).toInt(), rows.value(1).toInt());
        ASSERT_EQ(pcExceptions.size(), static_cast<std::size_t>(wanted)) << log;
        // The handheld.
        const std::optional<sim::SimDatabase> repeats =
            m_handheld.database("Scheduler Repeat Database");
        const std::optional<sim::SimDatabase> exceptions =
            m_handheld.database("Scheduler Exception Database");
        ASSERT_TRUE(repeats && exceptions);
        std::vector<std::pair<qint32, qint32>> pdaRepeats;
        for (const sim::SimRecord& r : repeats->records) {
            const std::optional<QVariantMap> columns = SchRepeatColumnsFromBody(bytesOf(r.body()));
            ASSERT_TRUE(columns);
            if (r.id < sim::kFirstCategoryId &&
                columns->value(QStringLiteral("Content")).toString() ==
                    QLatin1String("Team meeting"))
                pdaRepeats.emplace_back(static_cast<qint32>(r.id),
                                        columns->value(QStringLiteral("RepeatNumber")).toInt());
        }
        std::vector<std::pair<qint32, qint32>> pdaExceptions;
        for (const sim::SimRecord& r : exceptions->records) {
            const std::optional<SchExceptionRecord> decoded =
                DecodeSchExceptionBody(bytesOf(r.body()));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->dates, std::vector<QDate>{QDate(2026, 2, 2)});
            pdaExceptions.emplace_back(static_cast<qint32>(r.id), decoded->repeatNumber);
        }
        EXPECT_EQ(pdaRepeats, pcRepeats) << commandLog();
        EXPECT_EQ(pdaExceptions, pcExceptions) << commandLog();
        if (wanted == 1) {
            EXPECT_EQ(pcExceptions.front().second, pcRepeats.front().second);
        }
    }

    // The repeat "Yoga" speaks its own recording on both sides.
    void expectRepeatVoice(const std::string& log) const {
        platform::db::Database db = open("Current.mdb");
        const platform::db::Recordset rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select VoiceID from SchRepeat where Content = 'Yoga'"));
        ASSERT_FALSE(rows.isEof()) << log;
        const auto voice = static_cast<quint32>(rows.value(0).toLongLong());
        EXPECT_EQ(pitchOf(readWhole(voiceFile(voice))), 7) << log;
        EXPECT_EQ(
            count("Current.mdb", QStringLiteral("select count(*) from SchVoice where RecordID = %1")
                                     .arg(static_cast<qint32>(voice))),
            1)
            << log;
        const std::optional<sim::SimDatabase> repeats =
            m_handheld.database("Scheduler Repeat Database");
        const std::optional<sim::SimDatabase> voices =
            m_handheld.database("Scheduler Voice Database");
        ASSERT_TRUE(repeats && voices);
        int found = 0;
        for (const sim::SimRecord& r : repeats->records) {
            const std::optional<QVariantMap> columns = SchRepeatColumnsFromBody(bytesOf(r.body()));
            if (r.id >= sim::kFirstCategoryId || !columns ||
                columns->value(QStringLiteral("Content")).toString() != QLatin1String("Yoga"))
                continue;
            ++found;
            const auto id =
                static_cast<quint32>(columns->value(QStringLiteral("VoiceID")).toLongLong());
            EXPECT_EQ(id, voice) << commandLog();
            const sim::SimRecord* spoken = voices->find(id);
            ASSERT_NE(spoken, nullptr) << commandLog();
            EXPECT_EQ(pitchOf(field(*spoken, 0)), 7);
        }
        EXPECT_EQ(found, 1) << commandLog();
    }

    // What Recycle.mdb holds of the schedule: nothing the user deleted, so
    // only what the case put there.
    void expectNothingRecycled(const std::string& log) const {
        const bool putThere = file() == QLatin1String("Recycle.mdb");
        for (const char* table : kScheduleTables) {
            const int rows = count(
                "Recycle.mdb", QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
            const bool kept = putThere && QLatin1String(table) == QLatin1String("Scheduler");
            EXPECT_EQ(rows, kept ? 1 : 0) << table << " " << log;
        }
    }

    // Each session's log, as it ends, after the pairing one.
    void keepLog() { m_logs += newestLog(userFolder()) + QStringLiteral("\n----\n"); }
    QString m_logs;

    // The lines the case's days make in the log say what happened to them.
    void expectDayLines(const QString& log) const {
        const std::string said = log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("is another entry than"))) << said;
        const bool cut = GetParam().route == Route::CutAndAskedAgain;
        switch (kind()) {
        case Kind::NewDayUnderOtherDatesId:
            // 6 March is the PC's 6 March, whatever the PC keeps under 1003.
            EXPECT_FALSE(log.contains(QLatin1String("another day"))) << said;
            if (!cut) {
                EXPECT_TRUE(log.contains(
                    QStringLiteral(
                        "Scheduler day record 1003 of the handheld (6 March 2026) is the PC's day "
                        "record 1020 of that day, not its day record 1003 (5 March 2026, in %1): "
                        "it "
                        "stands under day record 1020")
                        .arg(file())))
                    << said;
            } else if (GetParam().cut.command == sim::Command::WriteRecord) {
                // Cut once the day stood under both ids: the copy goes.
                EXPECT_TRUE(log.contains(QLatin1String(
                    "Scheduler day record 1003 of the handheld (6 March 2026), left by a session "
                    "cut short, is the PC's day record 1020, which the handheld holds too: the "
                    "copy is deleted")))
                    << said;
            } else {
                // Cut as the move ended, before it was said.
                EXPECT_TRUE(log.contains(QLatin1String(
                    "Scheduler day record 1003 of the handheld, which a session cut short moved, "
                    "stands as day record 1020 (6 March 2026)")))
                    << said;
            }
            break;
        case Kind::NewDayWhereTheHandheldUsesThatDaysId:
        case Kind::NewDayBeforeTheHandheldFreesThatDaysId: {
            const QString ninth = QStringLiteral(
                "Scheduler day record 1020 of the handheld \\(9 March 2026\\) is another day "
                "than the PC's day record 1020 \\(6 March 2026, in Current.mdb\\): it is kept "
                "as day record \\d+[\\r\\n]");
            const QString sixth =
                kind() == Kind::NewDayWhereTheHandheldUsesThatDaysId
                    ? QStringLiteral("Scheduler day record 1003 of the handheld \\(6 March 2026\\) "
                                     "is the PC's day record 1020 of that day, not its day record "
                                     "1003 \\(5 March 2026, in Current.mdb\\): it stands under day "
                                     "record 1020[\\r\\n]")
                    : QStringLiteral(
                          "Scheduler day record 1003 of the handheld \\(6 March 2026\\) "
                          "is another day than the PC's day record 1003 \\(5 March "
                          "2026, in Current.mdb\\): it is kept as day record \\d+, which "
                          "the PC's day record 1020 of that day joins[\\r\\n]");
            EXPECT_TRUE(log.contains(QRegularExpression(ninth))) << said;
            EXPECT_TRUE(log.contains(QRegularExpression(sixth))) << said;
            break;
        }
        case Kind::PutAwayDayTypedAgain:
            EXPECT_TRUE(log.contains(QStringLiteral("Scheduler day record 1003 (5 March 2026) is "
                                                    "kept in Current.mdb beside the day record "
                                                    "of the same id in %1, which the PC put "
                                                    "away; both stay")
                                         .arg(file())))
                << said;
            break;
        default:
            EXPECT_FALSE(log.contains(QLatin1String("another day"))) << said;
            break;
        }
    }
};

TEST_P(LostMemoryDays, EveryAppointmentStandsOnceAndTheQuietSessionMovesNothing) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    arrangePc();
    if (HasFatalFailure())
        return;
    arrangeHandheld();
    if (HasFatalFailure())
        return;
    meetTheHandheld();
    if (HasFatalFailure())
        return;

    // Weeks later, with nothing changed.
    letDaysPass(21);
    std::map<std::string, std::map<std::string, std::vector<std::string>>> before;
    for (const char* name : kFiles)
        before[name] = dump(name);
    const auto handheldBefore = handheldDump();
    m_handheld.clearTranscript();
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << m_logs.toStdString();
    keepLog();
    const std::string quietLog = newestLog(userFolder()).toStdString();
    for (const char* name : kFiles) {
        const auto after = dump(name);
        for (const auto& [table, rows] : before[name])
            EXPECT_EQ(after.at(table), rows) << name << " " << table << " " << quietLog;
    }
    // What the Parts always send again: the two-way routine deletes every day
    // record on the handheld and writes it again from the PC's rows, with the
    // same id, record date, category, flags and appointments. Only its
    // entries' bytes may change: each names the voice database's handle, and
    // none carries a change mark (a day the restore took from the handheld as
    // it was loses its marks here). The three files stay as they were, and
    // nothing else is written to the handheld.
    EXPECT_EQ(handheldDump(), handheldBefore) << commandLog();
    const int days = static_cast<int>(handheldDayIds().size());
    EXPECT_EQ(countOn("WriteRecord", "Scheduler Appointment Database"), days) << commandLog();
    EXPECT_EQ(countOn("DeleteRecord", "Scheduler Appointment Database"), days) << commandLog();
    for (const char* name : {"Scheduler Repeat Database", "Scheduler Exception Database",
                             "Scheduler Voice Database"}) {
        for (const char* command : {"WriteRecord", "WriteLargeRecord", "DeleteRecord"})
            EXPECT_EQ(countOn(command, name), 0) << command << " " << name << commandLog();
    }

    // An edit on each side, and weeks again.
    editBothSides();
    if (HasFatalFailure())
        return;
    letDaysPass(14);
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << m_logs.toStdString();
    keepLog();
    const QString log = m_logs;
    const std::string said = log.toStdString();

    const std::vector<Expected> expected = expectedAppointments();
    EXPECT_EQ(pcAppointments(), expected) << said;
    EXPECT_EQ(handheldAppointments(), expected) << commandLog();
    const std::map<QDate, std::set<qint32>> dayIds = pcDayIds();
    for (const auto& [day, ids] : dayIds)
        EXPECT_EQ(ids.size(), 1u) << day.toString(Qt::ISODate).toStdString() << said;
    EXPECT_EQ(handheldDayIds(), dayIds) << commandLog();
    if (kind() == Kind::PutAwayDayTypedAgain) {
        // The copy the PC put away stays where it was.
        EXPECT_EQ(count(GetParam().file,
                        QStringLiteral("select count(*) from Scheduler where RecordID = 1003 and "
                                       "Content = 'Dentist'")),
                  1);
    }
    expectRepeats(said);
    if (kind() == Kind::VoiceAlarm)
        expectRepeatVoice(said);
    expectNothingRecycled(said);
    expectDayLines(log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostMemoryDays,
    ::testing::Values(
        DaysCase{"RepeatTypedAgainPaired", Kind::RepeatTypedAgain, Route::Paired},
        DaysCase{"RepeatTypedAgainAnsweredYes", Kind::RepeatTypedAgain, Route::AnsweredYes},
        DaysCase{"RepeatTypedAgainCut",
                 Kind::RepeatTypedAgain,
                 Route::CutAndAskedAgain,
                 "Current.mdb",
                 {sim::Command::DeleteRecord, 1003, "Scheduler Repeat Database"}},
        DaysCase{"NewDayOnPcDatePaired", Kind::NewDayOnPcDate, Route::Paired},
        DaysCase{"NewDayOnPcDateCut",
                 Kind::NewDayOnPcDate,
                 Route::CutAndAskedAgain,
                 "Current.mdb",
                 {sim::Command::DeleteRecord, 1004, "Scheduler Appointment Database"}},
        DaysCase{"NewDayUnderOtherDatesIdPaired", Kind::NewDayUnderOtherDatesId, Route::Paired},
        DaysCase{"NewDayUnderArchivedDatesIdPaired", Kind::NewDayUnderOtherDatesId, Route::Paired,
                 "Archive.mdb"},
        DaysCase{"NewDayUnderOtherDatesIdAnsweredYes", Kind::NewDayUnderOtherDatesId,
                 Route::AnsweredYes},
        DaysCase{"NewDayUnderOtherDatesIdCut",
                 Kind::NewDayUnderOtherDatesId,
                 Route::CutAndAskedAgain,
                 "Current.mdb",
                 {sim::Command::DeleteRecord, 1003, "Scheduler Appointment Database"}},
        DaysCase{"NewDayUnderOtherDatesIdCutAtItsWrite",
                 Kind::NewDayUnderOtherDatesId,
                 Route::CutAndAskedAgain,
                 "Current.mdb",
                 {sim::Command::WriteRecord, 1020, "Scheduler Appointment Database"}},
        DaysCase{"NewDayWhereTheHandheldUsesThatDaysId", Kind::NewDayWhereTheHandheldUsesThatDaysId,
                 Route::Paired},
        DaysCase{"NewDayBeforeTheHandheldFreesThatDaysId",
                 Kind::NewDayBeforeTheHandheldFreesThatDaysId, Route::Paired},
        DaysCase{"VoiceAlarmPaired", Kind::VoiceAlarm, Route::Paired},
        DaysCase{"VoiceAlarmAnsweredYes", Kind::VoiceAlarm, Route::AnsweredYes},
        DaysCase{"VoiceAlarmCut",
                 Kind::VoiceAlarm,
                 Route::CutAndAskedAgain,
                 "Current.mdb",
                 {sim::Command::DeleteRecord, 1003, "Scheduler Appointment Database"}},
        DaysCase{"PutAwayDayTypedAgainArchive", Kind::PutAwayDayTypedAgain, Route::Paired,
                 "Archive.mdb"},
        DaysCase{"PutAwayDayTypedAgainRecycle", Kind::PutAwayDayTypedAgain, Route::Paired,
                 "Recycle.mdb"},
        DaysCase{"PutAwayDayTypedAgainCut",
                 Kind::PutAwayDayTypedAgain,
                 Route::CutAndAskedAgain,
                 "Archive.mdb",
                 {sim::Command::EndSchedulerSync, 0, ""}}),
    [](const ::testing::TestParamInfo<DaysCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
