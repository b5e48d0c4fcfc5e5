// Merging a changed handheld day into the desktop's rows: which entries the
// station takes, what goes to Recycle.mdb with its voice attachment, how a
// day on both sides is resolved, and desktop days renumbered by date.

#include "sync/scheduling/SchedulerMerge.h"

#include "SchedulerFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/records/FailedSteps.h"

#include <QFile>

namespace scheduletest {
namespace {

// Seeds desktop rows, hands the merge an encoded handheld day and compares what is left in the
// current and recycle databases, mostly by content. The SchedulerMerge tests pass body bytes from
// dayBody straight to the functions, while the SchedulerResolve tests go through a simulated
// handheld and also check the order of the requests it served. Keys tie the two sides together: a
// key with kSchedulerChangeMark and the same key without it mean one appointment. Databases and
// g_nStation are globals, so tests that loop over cases empty the tables they check before each
// case.
const QDate kMarch5(2001, 3, 5);
constexpr quint32 kDay = 0x20;
// The range of a key tells who made the appointment: low numbers come from the handheld, station 1
// counts down from 0x7FFFFFFF and station 2 from 0x5FFFFFFF. These three samples fall in one range
// each, so that the station filter can be seen to tell them apart.
constexpr quint32 kHandheldKey = 1000;
constexpr quint32 kStation1Key = 0x7FFFFF00;
constexpr quint32 kStation2Key = 0x5FFFFF00;

class SchedulerMerge : public SchedulerTest {
protected:
    // Sets just the id and the modification date, and leaves the rest of the header at its
    // defaults.
    static PdaRecordHeader listed(quint32 id, const QDateTime& modified) {
        PdaRecordHeader h;
        h.recordId = id;
        h.modifyDate = packed(modified);
        return h;
    }
    // Sorted, so that a merge is free to rewrite rows in another order. Expected lists have to be
    // written in sorted order as well.
    static std::vector<QString> contents(Database* db, quint32 id) {
        std::vector<QString> out;
        for (const Appt& a : rows(db, id))
            out.push_back(a.content);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The ASSERT leaves this helper alone, not the calling test: a sample that cannot be opened
    // marks the test as failed, but its later lines still run.
    static void writeSample(quint32 id) {
        QFile file(samplePath(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sample");
    }
};

// An entry the filter drops leaves the desktop's version of it untouched, and does not count as
// deleted on the handheld. For station 1 the unchanged "handheld s1" is dropped, so "desktop s1"
// stays in place and does not go to recycle, while "handheld hh" and "handheld s2" replace their
// desktop versions.
TEST_F(SchedulerMerge, EachStationTakesTheUnchangedEntriesItsFilterLeaves) {
    const struct {
        int station;
        std::vector<QString> current;
        std::vector<QString> recycled;
    } cases[] = {
        // Station 1 drops only its own unchanged entries.
        {1,
         {"changed on the handheld", "desktop only, changed", "desktop s1", "handheld hh",
          "handheld s2"},
         {"desktop changed", "desktop hh", "desktop only", "desktop s2"}},
        // Station 2 drops its own and the handheld's.
        {2,
         {"changed on the handheld", "desktop hh", "desktop only, changed", "desktop s2",
          "handheld s1"},
         {"desktop changed", "desktop only", "desktop s1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "station " << c.station);
        g_nStation = c.station;
        // Both tables are emptied, since rows recycled for station 1 would otherwise be counted
        // again for station 2.
        for (Database* db : {g_pCurrentDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("delete from Scheduler"));
        addRow(kDay, kMarch5, appt(8, 9, "desktop hh", kHandheldKey));
        addRow(kDay, kMarch5, appt(9, 10, "desktop s1", kStation1Key));
        addRow(kDay, kMarch5, appt(10, 11, "desktop s2", kStation2Key));
        addRow(kDay, kMarch5, appt(11, 12, "desktop changed", 1001));
        // The handheld's day lists neither 1002 nor 1003. The unmarked 1002 is taken as deleted
        // there and recycled; the mark on 1003 says that the user changed it on the desktop, so it
        // stays.
        addRow(kDay, kMarch5, appt(12, 13, "desktop only", 1002));
        addRow(kDay, kMarch5, appt(13, 14, "desktop only, changed", 1003 | kSchedulerChangeMark));
        // Three entries carry no change mark and are left to the station filter. Key 1001 is
        // marked, and so both stations take it.
        const QByteArray body = dayBody(
            kMarch5,
            {appt(8, 9, "handheld hh", kHandheldKey), appt(9, 10, "handheld s1", kStation1Key),
             appt(10, 11, "handheld s2", kStation2Key),
             appt(11, 12, "changed on the handheld", 1001 | kSchedulerChangeMark)});

        EXPECT_EQ(MergeHandheldDayRecord(listed(kDay, at(10)), body), DayMerge::Merged);
        EXPECT_EQ(contents(g_pCurrentDb.get(), kDay), c.current);
        EXPECT_EQ(contents(g_pRecycleDb.get(), kDay), c.recycled);
    }
}

TEST_F(SchedulerMerge, ARecycledAppointmentLeavesItsVoiceBehindUnlessArchivedOrShared) {
    // The voices need both a row and a sample file, because recycling has to remove the two
    // together.
    addVoiceRow(26, at(0));
    addVoiceRow(27, at(0));
    writeSample(26);
    writeSample(27);
    addRow(kDay, kMarch5,
           {QTime(9, 0), QTime(10, 0), QStringLiteral("voice alarm"), 5, 1, 2, 77, 26});
    addRow(kDay, kMarch5,
           {QTime(10, 0), QTime(11, 0), QStringLiteral("archived"), 6, 1, 2, 78, 27});
    // The archived copy has another RecordID, another content and the change mark, and still
    // counts as the appointment with key 6. The archive is therefore not searched by day or by
    // text.
    addRow(g_pArchiveDb.get(), 0x99, kMarch5,
           appt(10, 11, "in the archive", 6 | kSchedulerChangeMark));
    // Another day's appointment shares attachment 27.
    addRow(0x21, kMarch5, {QTime(9, 0), QTime(10, 0), QStringLiteral("shares 27"), 7, 3, 0, 0, 27});

    // The row holds plain 5 while the call passes the marked key, so the entry must be found with
    // the mark set aside.
    RecycleSchedulerEntry(kDay, 5 | kSchedulerChangeMark);
    const std::vector<Appt> recycled = rows(g_pRecycleDb.get(), kDay);
    // An ASSERT, because the next lines index the first element.
    ASSERT_EQ(recycled.size(), 1u);
    // Alarm type 1 with voice 26 becomes type 2 with voice 0. The recycled row must not name a
    // voice that is deleted with the move, but it keeps its alarm number.
    EXPECT_EQ(recycled[0].alarmType, 2) << "kept as an alarm without voice";
    EXPECT_EQ(recycled[0].voiceId, 0u);
    EXPECT_EQ(recycled[0].alarmNumber, 77u);
    auto voiceDb = g_pRecycleDb->openRecordset(RecordsetType::Snapshot,
                                               QStringLiteral("select VoiceDBID from Scheduler"));
    EXPECT_EQ(voiceDb.value(0).toInt(), 7);
    EXPECT_EQ(voiceIds(), std::set<quint32>{27});
    EXPECT_FALSE(QFile::exists(samplePath(26)));

    // Archived: gone from Current.mdb only.
    RecycleSchedulerEntry(kDay, 6);
    // Recycle.mdb still has the one row from before, as an appointment already in the archive
    // needs no second copy. Voice 27 survives this step because day 0x21 still names it.
    EXPECT_TRUE(rows(kDay).empty());
    EXPECT_EQ(rows(g_pRecycleDb.get(), kDay).size(), 1u);
    EXPECT_EQ(voiceIds(), std::set<quint32>{27});

    // The last appointment naming 27 takes it along.
    RecycleSchedulerDayRecord(0x21);
    EXPECT_TRUE(voiceIds().empty());
    EXPECT_FALSE(QFile::exists(samplePath(27)));
}

// The old and the new version of key 5 both name voice 26. Replacing the row recycles the old
// version, and that step must not delete the voice and its sample while the merged row still
// points to them.
TEST_F(SchedulerMerge, AMergedEntryKeepsTheVoiceItsNewVersionStillNames) {
    addVoiceRow(26, at(0));
    writeSample(26);
    const Appt before{QTime(9, 0), QTime(10, 0), QStringLiteral("call"), 5, 1, 2, 77, 26};
    addRow(kDay, kMarch5, before);
    Appt after = before;
    after.content = QStringLiteral("call, moved");
    after.key = 5 | kSchedulerChangeMark;
    ASSERT_EQ(MergeHandheldDayRecord(listed(kDay, at(10)), dayBody(kMarch5, {after})),
              DayMerge::Merged);
    EXPECT_EQ(contents(g_pCurrentDb.get(), kDay),
              std::vector<QString>{QStringLiteral("call, moved")});
    EXPECT_EQ(voiceIds(), std::set<quint32>{26});
    EXPECT_TRUE(QFile::exists(samplePath(26)));
}

// What the merge does with the desktop's version of each entry the handheld's
// day lists: only a version the user changed away goes to Recycle.mdb, and a
// desktop change stands against a handheld entry nobody changed.
TEST_F(SchedulerMerge, OnlyAVersionChangedAwayGoesToRecycle) {
    // Each case sets one desktop version of key 5 against one handheld version. Content decides
    // whether something was changed away: a mark alone, with equal content, recycles nothing. When
    // both sides are marked the handheld wins, so "call Bob" is kept and "call Ann" goes to
    // recycle.
    const Appt desktop{QTime(9, 0), QTime(10, 0), QStringLiteral("call"), 5, 2, 3, 77, 0};
    // Takes the appointment by value, so the shared desktop sample stays as it is for the other
    // cases.
    const auto with = [](Appt a, const char* content, quint32 key) {
        a.content = QString::fromUtf8(content);
        a.key = key;
        return a;
    };
    // The sample's voiceId is already 0, which leaves the alarm number, 77 against 1200, as the
    // one difference.
    Appt renumbered = desktop; // the numbers a reset gives anew
    renumbered.alarmNumber = 1200;
    renumbered.voiceId = 0;
    const struct {
        const char* name;
        Appt onPc;
        Appt onPda;
        const char* kept;
        std::vector<QString> recycled;
    } cases[] = {
        {"the same, unchanged", desktop, desktop, "call", {}},
        {"the same, marked changed on the handheld",
         desktop,
         with(desktop, "call", 5 | kSchedulerChangeMark),
         "call",
         {}},
        {"the same but for its alarm number", desktop, renumbered, "call", {}},
        {"changed on the handheld",
         desktop,
         with(desktop, "call Bob", 5 | kSchedulerChangeMark),
         "call Bob",
         {QStringLiteral("call")}},
        {"changed on the desktop only",
         with(desktop, "call Ann", 5 | kSchedulerChangeMark),
         desktop,
         "call Ann",
         {}},
        {"changed on both sides",
         with(desktop, "call Ann", 5 | kSchedulerChangeMark),
         with(desktop, "call Bob", 5 | kSchedulerChangeMark),
         "call Bob",
         {QStringLiteral("call Ann")}},
    };
    // Key 5 lies in the handheld's range, which station 1 does not filter out. The outcome of each
    // case thus comes from comparing the two versions and their marks, and not from the station
    // filter.
    g_nStation = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Database* db : {g_pCurrentDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("delete from Scheduler"));
        addRow(kDay, kMarch5, c.onPc);
        ASSERT_EQ(MergeHandheldDayRecord(listed(kDay, at(10)), dayBody(kMarch5, {c.onPda})),
                  DayMerge::Merged);
        EXPECT_EQ(contents(g_pCurrentDb.get(), kDay),
                  std::vector<QString>{QString::fromUtf8(c.kept)});
        EXPECT_EQ(contents(g_pRecycleDb.get(), kDay), c.recycled);
    }
}

// This call does only the recycling half of a merge. The handheld's entry 7 is not stored by it,
// which is why the current database ends with the desktop's changed row alone.
TEST_F(SchedulerMerge, ARecycledDayKeepsItsDesktopChangesAndRecyclesTheRest) {
    addRow(kDay, kMarch5, appt(9, 10, "unchanged", 5));
    addRow(kDay, kMarch5, appt(10, 11, "changed on the desktop", 6 | kSchedulerChangeMark));
    // One DecodedDay serves both calls, so whatever the refused one leaves in it must not disturb
    // the next.
    DecodedDay day;
    // A handheld day without entries is malformed: nothing moves.
    EXPECT_EQ(RecycleMissingSchedulerEntries(kDay, dayBody(kMarch5, {}), day), DayDecode::Refused);
    EXPECT_EQ(contents(g_pCurrentDb.get(), kDay).size(), 2u);
    EXPECT_TRUE(contents(g_pRecycleDb.get(), kDay).empty());

    EXPECT_EQ(RecycleMissingSchedulerEntries(
                  kDay, dayBody(kMarch5, {appt(12, 13, "new on the handheld", 7)}), day),
              DayDecode::Done);
    EXPECT_EQ(contents(g_pCurrentDb.get(), kDay),
              std::vector<QString>{QStringLiteral("changed on the desktop")});
    EXPECT_EQ(contents(g_pRecycleDb.get(), kDay),
              std::vector<QString>{QStringLiteral("unchanged")});
}

// Starts from a handheld day that holds the desktop's appointment plus one new, marked entry.
// Whether that entry survives shows whether the day was read and merged before the desktop's
// version replaced it.
class SchedulerResolve : public SchedulerMerge {
protected:
    void SetUp() override {
        SchedulerMerge::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before the fixture is used.
        if (HasFatalFailure())
            return;
        addRow(kDay, kMarch5, appt(9, 10, "desktop", 5));
        addPdaDay(kDay, kMarch5, at(0),
                  {appt(9, 10, "desktop", 5), appt(14, 15, "new on the handheld", 0x80000440)});
        PdaCmdBeginRead(); // the caller's phase
        ASSERT_EQ(countOf("BeginRead"), 1u);
        // Cleared so that requests() lists just what the resolving itself sent, without the
        // BeginRead above.
        m_handheld.clearTranscript();
    }
    // The handheld's dates keep even seconds only: an odd last synchronisation
    // makes a difference of 3.
    bool resolve(int listedAt, int lastSyncAt = 0) {
        // Both arguments are offsets in seconds from the same base time: resolve(2, -1) lists the
        // day 3 seconds after the last synchronisation, while resolve(2) gives 2.
        const PdaDateTime last = OleDateToPdaDateTime(at(lastSyncAt));
        return ResolveSchedulerConflict(dayHandle(), listed(kDay, at(listedAt)), last);
    }
    // The requests the handheld took, by name, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> names;
        for (const sim::CommandLogEntry& entry : servedLog())
            names.push_back(entry.name);
        return names;
    }
};

// A difference of 2 seconds does not count as a change on the handheld. No ReadRecord is sent, and
// the handheld's own new entry is lost when the desktop's day is written over it.
TEST_F(SchedulerResolve, TwoSecondsNewerIsNotMergedButTheDesktopsDayStillReplacesIt) {
    ASSERT_TRUE(resolve(2));
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"Ping", "BeginWrite", "DeleteRecord", "WriteRecord"}));
    EXPECT_EQ(pdaDay(kDay), std::vector<Appt>{appt(9, 10, "desktop", 5)});
}

TEST_F(SchedulerResolve, ThreeSecondsNewerIsMergedFirstAndBothSidesEndAlike) {
    ASSERT_TRUE(resolve(2, -1));
    // Reading must finish before DeleteRecord, since the delete destroys the one copy of the new
    // entry. In both expected lists a Ping comes before each change of phase.
    EXPECT_EQ(requests(), (std::vector<std::string>{"Ping", "BeginRead", "ReadRecord", "Ping",
                                                    "BeginWrite", "DeleteRecord", "WriteRecord"}));
    // The new entry arrives as 0x80000440 and ends as 0x440: the change mark is gone on both sides
    // once they agree.
    const std::vector<Appt> expected{appt(9, 10, "desktop", 5),
                                     appt(14, 15, "new on the handheld", 0x440)};
    EXPECT_EQ(rows(kDay), expected);
    EXPECT_EQ(pdaDay(kDay), expected);
}

TEST_F(SchedulerResolve, AChangedDayThatCannotBeReadStaysOnTheHandheld) {
    // The handheld answers that it has no such record.
    m_handheld.injectFault(sim::Command::ReadRecord,
                           sim::Fault::refuse(0x1D, sim::FaultPoint::Result), 1);
    // The result is true although nothing was resolved, so a caller cannot tell from it that the
    // day was left alone.
    EXPECT_TRUE(resolve(10)) << m_handheld.formatCommandLog();
    // Had the delete gone ahead after the failed read, the handheld's new entry would be gone from
    // both sides.
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("WriteRecord"), 0u);
    EXPECT_EQ(pdaDay(kDay)->size(), 2u);
    EXPECT_EQ(rows(kDay), std::vector<Appt>{appt(9, 10, "desktop", 5)});
}

// A desktop day takes the RecordID of the listed handheld day with its date. 0x7FFFFFF2 keeps its
// number because its date, 6 March, is not in the listing, and the entry with month 13 is passed
// over.
TEST_F(SchedulerMerge, DesktopDaysTakeTheHandheldsRecordIdForTheirDate) {
    addRow(0x7FFFFFF0, kMarch5, appt(9, 10, "made on the desktop", 0x80000007));
    // The year is kept as one byte counted from 1900. 2028 gives 128, or 0x80, the first year with
    // that byte's top bit set, which a signed reading would turn negative.
    addRow(0x7FFFFFF1, QDate(2028, 6, 1), appt(9, 10, "in 2028", 8));
    addRow(0x7FFFFFF2, QDate(2001, 3, 6), appt(9, 10, "another day", 9));
    auto entry = [](quint32 id, quint32 key) {
        PdaKeyedEntry e;
        e.header.recordId = id;
        e.key = key;
        return e;
    };
    RekeySchedulerByDate({entry(kDay, dayKey(kMarch5)), entry(0x21, dayKey(QDate(2028, 6, 1))),
                          entry(0x22, 0x00060D65) /* month 13 */});
    EXPECT_EQ(dayIds(g_pCurrentDb.get()), (std::set<quint32>{kDay, 0x21, 0x7FFFFFF2}));
    EXPECT_EQ(contents(g_pCurrentDb.get(), kDay),
              std::vector<QString>{QStringLiteral("made on the desktop")});
    // 2155 is 1900 + 255, the last year that fits the byte.
    EXPECT_EQ(SchedulerKeyDate(dayKey(QDate(2155, 12, 31))), QDate(2155, 12, 31));
    // The second argument leaves that day out of the search. By now kDay itself holds 5 March, so
    // no other day is found.
    EXPECT_FALSE(FindSchedulerDayRecordByDate(dayKey(kMarch5), kDay));
}

// A listing's days are looked up in one reading of the table; each choice
// must be the one a query per listed day made, renumberings made before it
// included.
TEST_F(SchedulerMerge, EachListedDayTakesTheDesktopDayItsQueryByDateChose) {
    const QDate kMarch6(2001, 3, 6);
    const QString march5 = QStringLiteral("2001-03-05 00:00:00");
    const QString march6 = QStringLiteral("2001-03-06 00:00:00");
    constexpr quint32 kRefused = 0x40;
    struct Row {
        qint32 id;
        QVariant schDate; // the stored text
        const char* content;
        quint32 endsAs;
    };
    // Listed days are handled in order, and each sees the renumberings before it. With 0x20 and
    // then 0x30 listed for 5 March, 0x7FFFFFF0 first becomes 0x20 and is then found again and
    // becomes 0x30. A day with rows on two dates likewise goes to 0x20 for the 5th and on to 0x21
    // for the 6th, both rows together.
    const struct {
        const char* name;
        std::vector<Row> rows;
        std::vector<std::pair<quint32, QDate>> listing;
        int failedSteps = 0;
    } cases[] = {
        {"several day records of the date: the lowest RecordID, whatever the rows' order",
         {{0x7FFFFFF5, march5, "a", 0x7FFFFFF5},
          {0x7FFFFFF1, march5, "b", kDay},
          {0x7FFFFFF3, march5, "c", 0x7FFFFFF3},
          {0x7FFFFFF1, march5, "b too", kDay}},
         {{kDay, kMarch5}}},
        {"the listed day's own rows are no other day, though its RecordID is the lowest",
         {{0x10, march5, "own", 0x10}, {0x7FFFFFF1, march5, "other", 0x10}},
         {{0x10, kMarch5}}},
        {"a day that holds its date alone stays",
         {{kDay, march5, "own", kDay}, {0x7FFFFFF1, march6, "next day", 0x7FFFFFF1}},
         {{kDay, kMarch5}}},
        {"a second listed day of the date takes the first one's",
         {{0x7FFFFFF0, march5, "x", 0x30}},
         {{kDay, kMarch5}, {0x30, kMarch5}}},
        {"a day record with rows on two dates moves whole each time",
         {{0x7FFFFFF0, march5, "5th", 0x21}, {0x7FFFFFF0, march6, "6th", 0x21}},
         {{kDay, kMarch5}, {0x21, kMarch6}}},
        {"a date stored in another form, or none, is no date of the listing",
         {{0x7FFFFFF0, QStringLiteral("2001-03-05"), "date alone", 0x7FFFFFF0},
          {0x7FFFFFF1, QStringLiteral("2001-03-05 00:00:01"), "a second on", 0x7FFFFFF1},
          {0x7FFFFFF2, QVariant(), "no date", 0x7FFFFFF2},
          {0x7FFFFFF3, march5.toLatin1(), "binary", 0x7FFFFFF3}},
         {{kDay, kMarch5}}},
        {"a renumbering refused leaves the rows where the next day finds them",
         {{0x7FFFFFF0, march5, "x", 0x30}},
         {{kRefused, kMarch5}, {0x30, kMarch5}},
         1},
    };
    // The trigger stays in place for the whole loop, but fires only when a row is given RecordID
    // 0x40, which just the last case asks for.
    g_pCurrentDb->execute(QStringLiteral("create trigger RefuseRenumbering before update of "
                                         "RecordID on Scheduler when new.RecordID = %1 begin "
                                         "select raise(abort, 'refused'); end")
                              .arg(kRefused));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        // Plain SQL, because the cases need SchDate values such as null, a date without a time and
        // a blob.
        for (const Row& row : c.rows)
            g_pCurrentDb->execute(QStringLiteral("insert into Scheduler (RecordID, SchDate, "
                                                 "Content) values (?, ?, ?)"),
                                  {row.id, row.schDate, QString::fromLatin1(row.content)});
        std::vector<PdaKeyedEntry> listing;
        for (const auto& [id, date] : c.listing) {
            listing.emplace_back();
            listing.back().header.recordId = id;
            listing.back().key = dayKey(date);
        }
        // The count runs on across cases, so only its growth is compared.
        const int failedBefore = FailedStepCount();
        RekeySchedulerByDate(listing);
        EXPECT_EQ(FailedStepCount() - failedBefore, c.failedSteps);
        // Rows are found again by content, as their RecordID is the thing that may have changed.
        // Contents must therefore be unique within a case, hence "b" and "b too".
        for (const Row& row : c.rows) {
            const auto found = g_pCurrentDb->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select RecordID from Scheduler where Content = ?"),
                {QString::fromLatin1(row.content)});
            EXPECT_EQ(static_cast<quint32>(found.value(0).toLongLong()), row.endsAs) << row.content;
        }
    }
}

// A table that cannot be read is said once, however many days are listed, and
// nothing moves; a listing that names no date reads nothing.
TEST_F(SchedulerMerge, DaysByDateNotReadAreSaidOnce) {
    // With the table renamed, any query on Scheduler fails, so a silent call proves that nothing
    // was read.
    g_pCurrentDb->execute(QStringLiteral("alter table Scheduler rename to Damaged"));
    auto entry = [](quint32 id, quint32 key) {
        PdaKeyedEntry e;
        e.header.recordId = id;
        e.key = key;
        return e;
    };
    // Declared before the log that captures it by reference, so that it outlives the log.
    QStringList said;
    const ScopedFailedStepLog log([&said](const QString& line) { said << line; });
    RekeySchedulerByDate({entry(0x22, 0x00060D65) /* month 13 */});
    EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
    RekeySchedulerByDate({entry(kDay, dayKey(kMarch5)), entry(0x21, dayKey(QDate(2001, 3, 6))),
                          entry(0x22, dayKey(QDate(2001, 3, 7)))});
    // An ASSERT, since front() on an empty list is undefined. Three valid dates give one line, not
    // three.
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("Day records by date not looked up: ")))
        << said.front().toStdString();
}

} // namespace
} // namespace scheduletest

SCHEDULER_TEST_MAIN
