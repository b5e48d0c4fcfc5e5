// Voice recordings when a paired handheld meets the PC after it lost its
// memory (its batteries ran flat), or after a session that failed: the voice
// alarms of to-dos and the voice memos. The PC holds a live to-do whose alarm
// speaks, a done one archived with its recording, a voice memo and an
// archived one; an ordinary session put them on the handheld. Then one of the
// ways a user meets the handheld, and two ordinary sessions weeks apart, with
// an edit on each side before the first. Every to-do and memo stands once on
// both sides and plays its own recording there, no sample file is left that
// nothing names, nothing goes to Recycle.mdb that the user did not delete, and
// the last session, with nothing changed, changes nothing.

#include "PivaneProgram.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/conduits/ToDo.h"
#include "sync/conduits/Voice.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionPrompts.h"
#include "sync/link/PdaRecord.h"
#include "sync/profiles/VoiceRenumber.h"

#include <QtEndian>
#include <cmath>
#include <map>
#include <set>

namespace sessiontest {
namespace {

const QString kSyncId = QStringLiteral("123456789ABCDEFGHIJK");

// A recording, one pitch per entry.
QByteArray recording(int pitch) {
    std::vector<qint16> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(static_cast<double>(i) / pitch));
    return platform::voxcodec::encodeSample(samples);
}
// What a handheld may hold as a memo's sound, which no codec plays back.
const QByteArray kUnplayable("\x01\x02", 2);

sim::SimRecord recordOf(quint32 id, const std::vector<QByteArray>& fields, const QDateTime& date) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

QByteArray fieldOf(const sim::SimRecord& r, std::size_t index) {
    if (index >= r.fields.size())
        return {};
    return QByteArray(reinterpret_cast<const char*>(r.fields[index].data()),
                      static_cast<qsizetype>(r.fields[index].size()));
}

quint32 numberOf(const QByteArray& field) {
    return field.size() == 4 ? qFromLittleEndian<quint32>(field.constData()) : 0;
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeWhole(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const char* const kFiles[] = {"Current.mdb", "Archive.mdb", "Recycle.mdb"};

// An entry as the test knows it: its title and the recording it plays (a
// to-do without a voice alarm: none).
using Entries = std::map<QString, std::optional<QByteArray>>;

enum class Route {
    // The restore a lost memory calls for is cut before the PC's numbers
    // move; asked again, the user lets the handheld override the PC (No,
    // then OK). The handheld's new recordings have the ids of the PC's.
    NoThenOkAfterACut,
    // The handheld kept its memory, but its last session failed; a user
    // never paired with it answers 176 Yes.
    KeptMemoryAnsweredYes,
    // The handheld kept its records but shows no station: the PC restores it.
    UnchangedWithoutStation,
    // A new memo, whose sound the PC cannot play back, takes the id of the
    // PC's memo; the restore is cut while it moves to an id of the PC's own
    // (`cutAtNewId`: written there, before its old id goes; else as its old
    // id goes), and asked again.
    MemoMoveCut,
    // The archived memo is recorded again, the same, under its old id.
    MemoTypedAgain,
};

struct VoiceCase {
    const char* name;
    Route route;
    bool cutAtNewId = false;
};

void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// The PC's ids: the handheld made them before it lost its memory.
constexpr qint32 kWalkTheDog = 1005;
constexpr qint32 kWalkTheDogVoice = 1004;
constexpr qint32 kFeedTheCat = 1006;
constexpr qint32 kFeedTheCatVoice = 1003;
constexpr qint32 kOldMemo = 1003;
constexpr qint32 kShopping = 1002;
const QDateTime kShoppingRecorded(QDate(2026, 2, 1), QTime(8, 30));

class LostMemoryVoice : public PivaneProgramTest, public ::testing::WithParamInterface<VoiceCase> {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        setAllOptions(3);
        pairWithEveryDatabase(kSyncId);
        if (HasFatalFailure())
            return;
        for (const char* folder : {"Vox", "TodoVox", "SchVox"})
            ASSERT_TRUE(QDir(userFolder()).mkpath(QString::fromLatin1(folder)));
    }

    QString toDoVox(quint32 id) const {
        return userFolder() + QStringLiteral("/TodoVox/") + MakeVoiceFileName(id);
    }
    QString vox(quint32 id) const {
        return userFolder() + QStringLiteral("/Vox/") + MakeVoiceFileName(id);
    }
    static void addToDo(platform::db::Database& db, qint32 id, const QString& content, qint32 voice,
                        const QDateTime& made) {
        db.execute(QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Secret, Lock, "
                                  "Completed, Content, Priority, AlarmStatus, AlarmDate, VoiceID) "
                                  "values (?, ?, 0, 0, 0, 0, ?, 3, 2, ?, ?)"),
                   {id, made, content, QDateTime(QDate(2026, 6, 1), QTime(0, 0)), voice});
        db.execute(QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Category, Secret, "
                                  "Lock, Filename) values (?, ?, 0, 0, 0, ?)"),
                   {voice, made, MakeVoiceFileName(static_cast<quint32>(voice))});
    }
    static void addMemo(platform::db::Database& db, qint32 id, const QString& title,
                        const QDateTime& recorded, const QDateTime& made) {
        db.execute(QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, Secret, "
                                  "Lock, Notes, RecDate, Filename) values (?, ?, 0, 0, 0, ?, ?, "
                                  "?)"),
                   {id, made, title, recorded, MakeVoiceFileName(static_cast<quint32>(id))});
    }

    // The PC's side, and an ordinary session that puts it on the handheld.
    void arrange() {
        const QDateTime made = QDateTime::currentDateTime().addDays(-40);
        {
            platform::db::Database current =
                platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
            addToDo(current, kWalkTheDog, QStringLiteral("Walk the dog"), kWalkTheDogVoice, made);
            addMemo(current, kOldMemo, QStringLiteral("Old memo"),
                    QDateTime(QDate(2026, 1, 10), QTime(9, 0)), made);
            platform::db::Database archive =
                platform::db::openDatabase(userFile(QStringLiteral("Archive.mdb")));
            addToDo(archive, kFeedTheCat, QStringLiteral("Feed the cat"), kFeedTheCatVoice, made);
            addMemo(archive, kShopping, QStringLiteral("Shopping"), kShoppingRecorded, made);
        }
        writeWhole(toDoVox(kWalkTheDogVoice), recording(11));
        writeWhole(toDoVox(kFeedTheCatVoice), recording(7));
        writeWhole(vox(kOldMemo), recording(5));
        writeWhole(vox(kShopping), recording(9));
        ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString();
        letDaysPass(30);
    }

    void addHandheldToDo(quint32 id, const QString& content, quint32 voice, int pitch) {
        const QDateTime made = QDateTime::currentDateTime().addSecs(-600);
        const QVariantMap row{
            {QStringLiteral("RecordID"), id},
            {QStringLiteral("Content"), content},
            {QStringLiteral("Priority"), 3},
            {QStringLiteral("AlarmStatus"), voice != 0 ? 2 : 0},
            {QStringLiteral("AlarmDate"),
             voice != 0 ? QVariant(QDateTime(QDate(2026, 7, 1), QTime(0, 0))) : QVariant()},
            {QStringLiteral("VoiceID"), voice}};
        ASSERT_TRUE(m_handheld.addRecord("To Do List Database",
                                         recordOf(id, *ToDoFieldsFromRow(row), made)));
        if (voice == 0)
            return;
        const PackedVoice packed = PackVoiceAttachment(voice, made, 0, recording(pitch), {});
        ASSERT_TRUE(m_handheld.addRecord(
            "To Do Sound Database",
            recordOf(voice, ReadRecordFields(packed.body).value_or(std::vector<QByteArray>{}),
                     made)));
    }
    void addHandheldMemo(quint32 id, const QString& title, const QDateTime& recorded,
                         const QByteArray& sound) {
        const QVariantMap row{{QStringLiteral("Notes"), title},
                              {QStringLiteral("RecDate"), recorded}};
        ASSERT_TRUE(m_handheld.addRecord("VoxMemoDatabase",
                                         recordOf(id, VoiceFieldsFromRow(row, sound),
                                                  QDateTime::currentDateTime().addSecs(-600))));
    }

    // The way the user meets the handheld; the log of what it said.
    QString meetTheHandheld() {
        QString said;
        switch (GetParam().route) {
        case Route::NoThenOkAfterACut:
            resetHandheld();
            addHandheldToDo(1001, QStringLiteral("Water the plants"), kFeedTheCatVoice, 3);
            addHandheldToDo(1002, QStringLiteral("Call mum"), kWalkTheDogVoice, 13);
            runSessionSilencedAfterTheStationCheck();
            said = m_log;
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::No);
            m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
            runSessionHere(false);
            return said + m_log;
        case Route::KeptMemoryAnsweredYes:
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
                .execute(QStringLiteral("update UserData set SyncID = ''"));
            m_handheld.setState(sim::PdaState::FailedLastSession);
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            return m_log;
        case Route::UnchangedWithoutStation: {
            std::optional<sim::SimDatabase> setup = m_handheld.database("SySetupDatabase");
            std::erase_if(setup->records,
                          [](const sim::SimRecord& r) { return r.id == 1020 || r.id == 1021; });
            m_handheld.addDatabase(*setup);
            m_handheld.setState(sim::PdaState::Reset);
            EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString();
            return newestLog(userFolder());
        }
        case Route::MemoMoveCut:
            resetHandheld();
            addHandheldMemo(kOldMemo, QStringLiteral("New memo"),
                            QDateTime(QDate(2026, 4, 1), QTime(9, 0)), kUnplayable);
            // The new id is the first of the PC's own the memos give.
            m_handheld.injectFault(
                GetParam().cutAtNewId ? sim::Command::WriteLargeRecord : sim::Command::DeleteRecord,
                sim::Fault::silence(sim::FaultPoint::Result)
                    .forRecord(GetParam().cutAtNewId ? 0x7FFFFFFE : kOldMemo, "VoxMemoDatabase"));
            runSessionHere(false);
            said = m_log;
            m_handheld.clearFaults();
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            return said + m_log;
        case Route::MemoTypedAgain:
            resetHandheld();
            addHandheldMemo(kShopping, QStringLiteral("Shopping"), kShoppingRecorded, recording(9));
            EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString();
            return newestLog(userFolder());
        }
        return said;
    }

    // What each side holds once the sessions are over: the live entries, and
    // what the PC put away.
    struct Expected {
        Entries toDos;
        Entries memos;
        Entries archivedToDos;
        Entries archivedMemos;
        Entries recycledToDos;
        Entries recycledMemos;
        QString editedOnPc; // the to-do the user changes on the PC
    };
    static Expected expected(Route route) {
        Expected e;
        e.archivedToDos = {{QStringLiteral("Feed the cat"), recording(7)}};
        e.archivedMemos = {{QStringLiteral("Shopping"), recording(9)}};
        e.toDos = {{QStringLiteral("Walk the dog"), recording(11)}};
        e.memos = {{QStringLiteral("Old memo"), recording(5)}};
        e.editedOnPc = QStringLiteral("Walk the dog");
        switch (route) {
        case Route::NoThenOkAfterACut:
            // The handheld's side overrides the PC's: what only the PC held
            // is deleted, as the user answered.
            e.toDos = {{QStringLiteral("Water the plants"), recording(3)},
                       {QStringLiteral("Call mum"), recording(13)}};
            e.memos = {};
            e.recycledToDos = {{QStringLiteral("Walk the dog"), recording(11)}};
            e.recycledMemos = {{QStringLiteral("Old memo"), recording(5)}};
            e.editedOnPc = QStringLiteral("Water the plants");
            break;
        case Route::KeptMemoryAnsweredYes:
        case Route::UnchangedWithoutStation:
            break;
        case Route::MemoMoveCut:
            e.memos.emplace(QStringLiteral("New memo"), kUnplayable);
            break;
        case Route::MemoTypedAgain:
            e.memos.emplace(QStringLiteral("Shopping"), recording(9));
            break;
        }
        // The edits of the first ordinary session.
        const std::optional<QByteArray> edited = e.toDos.at(e.editedOnPc);
        e.toDos.erase(e.editedOnPc);
        e.toDos.emplace(e.editedOnPc + QStringLiteral(" today"), edited);
        e.toDos.emplace(QStringLiteral("Buy milk"), std::nullopt);
        return e;
    }

    void editBothSides(const QString& toDo) {
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
            .execute(
                QStringLiteral("update ToDo set Content = ?, ModifyDate = ? where Content = ?"),
                {toDo + QStringLiteral(" today"), QDateTime::currentDateTime().addSecs(-60), toDo});
        addHandheldToDo(1200, QStringLiteral("Buy milk"), 0, 0);
    }

    // Every row of every table of the three files, and every sample file.
    QString snapshot() const {
        QStringList lines;
        for (const char* name : kFiles) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(name)));
            QStringList tables;
            for (platform::db::Recordset rows = db.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select name from sqlite_master where type = 'table' order by "
                                    "name"));
                 !rows.isEof(); rows.moveNext())
                tables << rows.value(0).toString();
            for (const QString& table : tables) {
                QStringList rowsOf;
                for (platform::db::Recordset rows =
                         db.openRecordset(platform::db::RecordsetType::Snapshot,
                                          QStringLiteral("select * from \"%1\"").arg(table));
                     !rows.isEof(); rows.moveNext()) {
                    QStringList values;
                    for (int i = 0; i < rows.fieldCount(); ++i)
                        values << rows.value(i).toString();
                    rowsOf << values.join(QLatin1Char('|'));
                }
                rowsOf.sort();
                for (const QString& row : rowsOf)
                    lines << QStringLiteral("%1 %2: %3").arg(QLatin1String(name), table, row);
            }
        }
        for (const char* folder : {"TodoVox", "Vox"}) {
            const QDir dir(userFolder() + QLatin1Char('/') + QLatin1String(folder));
            for (const QString& file : dir.entryList(QDir::Files, QDir::Name))
                lines << QStringLiteral("%1/%2 %3")
                             .arg(QLatin1String(folder), file,
                                  QString::fromLatin1(readWhole(dir.filePath(file)).toHex()));
        }
        return lines.join(QLatin1Char('\n'));
    }

    struct PcEntry {
        qint32 id;
        qint32 voice; // a to-do whose alarm speaks: its attachment; else 0
    };
    std::multimap<QString, PcEntry> pcToDos(const char* file) const {
        std::multimap<QString, PcEntry> out;
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, Content, AlarmStatus, VoiceID from ToDo where "
                                "RecordID >= 0"));
             !rows.isEof(); rows.moveNext()) {
            const int status = rows.value(2).toInt();
            out.emplace(rows.value(1).toString(),
                        PcEntry{rows.value(0).toInt(),
                                status == 2 || status == 3 ? rows.value(3).toInt() : 0});
        }
        return out;
    }
    std::multimap<QString, qint32> pcMemos(const char* file) const {
        std::multimap<QString, qint32> out;
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, Notes from Voice where RecordID >= 0"));
             !rows.isEof(); rows.moveNext())
            out.emplace(rows.value(1).toString(), rows.value(0).toInt());
        return out;
    }
    std::vector<sim::SimRecord> handheldRecords(const char* database) const {
        std::vector<sim::SimRecord> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(database);
        for (const sim::SimRecord& r : db ? db->records : std::vector<sim::SimRecord>{}) {
            if (r.id < sim::kFirstCategoryId)
                out.push_back(r);
        }
        return out;
    }

    static std::set<QString> titles(const Entries& entries) {
        std::set<QString> out;
        for (const auto& [title, sound] : entries)
            out.insert(title);
        return out;
    }
    template <typename Map> static std::set<typename Map::key_type> keysOf(const Map& map) {
        std::set<typename Map::key_type> out;
        for (const auto& [key, value] : map)
            out.insert(key);
        return out;
    }

    // The to-dos of `file`: each expected one once, playing its recording.
    void expectToDos(const char* file, const Entries& entries) const {
        SCOPED_TRACE(file);
        const auto rows = pcToDos(file);
        EXPECT_EQ(keysOf(rows), titles(entries));
        for (const auto& [title, sound] : entries) {
            SCOPED_TRACE(title.toStdString());
            ASSERT_EQ(rows.count(title), 1u);
            const PcEntry& row = rows.find(title)->second;
            if (!sound) {
                EXPECT_EQ(row.voice, 0);
                continue;
            }
            ASSERT_NE(row.voice, 0);
            EXPECT_EQ(readWhole(toDoVox(static_cast<quint32>(row.voice))), *sound);
        }
    }
    void expectMemos(const char* file, const Entries& entries) const {
        SCOPED_TRACE(file);
        const auto rows = pcMemos(file);
        EXPECT_EQ(keysOf(rows), titles(entries));
        for (const auto& [title, sound] : entries) {
            SCOPED_TRACE(title.toStdString());
            ASSERT_EQ(rows.count(title), 1u);
            EXPECT_EQ(readWhole(vox(static_cast<quint32>(rows.find(title)->second))), *sound);
        }
    }

    // The handheld: the live entries once each, under the PC's ids, each
    // playing its recording; no recording that nothing plays.
    void expectHandheld(const Expected& e) const {
        const auto toDos = pcToDos("Current.mdb");
        std::map<quint32, QByteArray> sounds;
        for (const sim::SimRecord& r : handheldRecords("To Do Sound Database"))
            sounds[r.id] = fieldOf(r, 0);
        std::multimap<QString, const sim::SimRecord*> onPda;
        const std::vector<sim::SimRecord> records = handheldRecords("To Do List Database");
        for (const sim::SimRecord& r : records)
            onPda.emplace(TextFromPda(fieldOf(r, 3)), &r);
        EXPECT_EQ(keysOf(onPda), titles(e.toDos)) << commandLog();
        std::set<quint32> played;
        for (const auto& [title, sound] : e.toDos) {
            SCOPED_TRACE(title.toStdString());
            ASSERT_EQ(onPda.count(title), 1u);
            const sim::SimRecord& r = *onPda.find(title)->second;
            ASSERT_EQ(toDos.count(title), 1u);
            EXPECT_EQ(static_cast<qint32>(r.id), toDos.find(title)->second.id);
            if (!sound)
                continue;
            const quint32 voice = numberOf(fieldOf(r, 6));
            EXPECT_EQ(static_cast<qint32>(voice), toDos.find(title)->second.voice);
            ASSERT_EQ(sounds.count(voice), 1u) << commandLog();
            EXPECT_EQ(sounds.at(voice), *sound);
            played.insert(voice);
        }
        EXPECT_EQ(keysOf(sounds), played) << "recordings nothing plays";

        const auto memos = pcMemos("Current.mdb");
        std::multimap<QString, const sim::SimRecord*> memosOnPda;
        const std::vector<sim::SimRecord> memoRecords = handheldRecords("VoxMemoDatabase");
        for (const sim::SimRecord& r : memoRecords)
            memosOnPda.emplace(TextFromPda(fieldOf(r, 3)), &r);
        EXPECT_EQ(keysOf(memosOnPda), titles(e.memos)) << commandLog();
        for (const auto& [title, sound] : e.memos) {
            SCOPED_TRACE(title.toStdString());
            ASSERT_EQ(memosOnPda.count(title), 1u);
            const sim::SimRecord& r = *memosOnPda.find(title)->second;
            ASSERT_EQ(memos.count(title), 1u);
            EXPECT_EQ(static_cast<qint32>(r.id), memos.find(title)->second);
            EXPECT_EQ(fieldOf(r, 1), *sound);
        }
    }

    // Every sample file is named by a row of one of the three files: an
    // attachment or a to-do that plays it, a memo.
    void expectNoFileNamedByNothing() const {
        std::set<QString> named;
        for (const char* name : kFiles) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(name)));
            for (const char* sql :
                 {"select 'TodoVox/' || lower(Filename) from ToDoVoice",
                  "select 'Vox/' || lower(Filename) from Voice where RecordID >= 0",
                  "select VoiceID from ToDo where AlarmStatus in (2, 3)"}) {
                for (platform::db::Recordset rows = db.openRecordset(
                         platform::db::RecordsetType::Snapshot, QString::fromLatin1(sql));
                     !rows.isEof(); rows.moveNext()) {
                    const QVariant value = rows.value(0);
                    named.insert(
                        value.typeId() == QMetaType::QString
                            ? value.toString()
                            : QStringLiteral("TodoVox/") +
                                  MakeVoiceFileName(static_cast<quint32>(value.toLongLong())));
                }
            }
        }
        for (const char* folder : {"TodoVox", "Vox"}) {
            const QDir dir(userFolder() + QLatin1Char('/') + QLatin1String(folder));
            for (const QString& file : dir.entryList(QDir::Files))
                EXPECT_TRUE(named.count(QLatin1String(folder) + QLatin1Char('/') + file.toLower()))
                    << folder << "/" << file.toStdString() << " is named by nothing";
        }
    }
};

TEST_P(LostMemoryVoice, EveryRecordingStandsOnceAndPlaysItsOwnSound) {
    arrange();
    if (HasFatalFailure())
        return;
    const QString met = meetTheHandheld();
    if (HasFatalFailure())
        return;
    const Expected e = expected(GetParam().route);

    // The user's next sessions, weeks apart, with a change on each side.
    letDaysPass(14);
    editBothSides(e.editedOnPc);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(runPivane(), 0) << met.toStdString() << m_stderr.toStdString();
    const QString ordinary = newestLog(userFolder());
    EXPECT_FALSE(ordinary.contains(QStringLiteral("Fail"))) << ordinary.toStdString();
    letDaysPass(14);
    const QString before = snapshot();
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString();
    const QString quiet = newestLog(userFolder());
    EXPECT_FALSE(quiet.contains(QStringLiteral("Fail"))) << quiet.toStdString();
    EXPECT_EQ(snapshot(), before) << "the session with nothing changed changed the files";

    const std::string log = (met + ordinary).toStdString();
    expectToDos("Current.mdb", e.toDos);
    expectToDos("Archive.mdb", e.archivedToDos);
    expectToDos("Recycle.mdb", e.recycledToDos);
    expectMemos("Current.mdb", e.memos);
    expectMemos("Archive.mdb", e.archivedMemos);
    expectMemos("Recycle.mdb", e.recycledMemos);
    expectHandheld(e);
    expectNoFileNamedByNothing();
    if (HasFailure())
        ADD_FAILURE() << log;

    switch (GetParam().route) {
    case Route::NoThenOkAfterACut: {
        // Each recording of the handheld that met the PC's file of its id
        // took an id of the PC's own, said.
        for (const char* old : {"record 1003 of the handheld", "record 1004 of the handheld"})
            EXPECT_TRUE(met.contains(QStringLiteral("ToDoVoice ") + QLatin1String(old)))
                << old << "\n"
                << log;
        break;
    }
    case Route::MemoTypedAgain: {
        // Beside its copy in Archive.mdb, said.
        bool said = false;
        for (const QString& line : met.split(QStringLiteral("\r\n")))
            said = said || (line.contains(QStringLiteral("\"Shopping\"")) &&
                            line.contains(QStringLiteral("Archive.mdb")));
        EXPECT_TRUE(said) << log;
        break;
    }
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostMemoryVoice,
    ::testing::Values(VoiceCase{"NoThenOkAfterACut", Route::NoThenOkAfterACut},
                      VoiceCase{"KeptMemoryAnsweredYes", Route::KeptMemoryAnsweredYes},
                      VoiceCase{"UnchangedWithoutStation", Route::UnchangedWithoutStation},
                      VoiceCase{"MemoMoveCutAsItsOldIdGoes", Route::MemoMoveCut, false},
                      VoiceCase{"MemoMoveCutBeforeItsOldIdGoes", Route::MemoMoveCut, true},
                      VoiceCase{"MemoTypedAgain", Route::MemoTypedAgain}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
