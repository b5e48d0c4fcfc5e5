/*
 * Sets up both sides of a memo or sketch session and reads back what a conduit left there. A test
 * adds records to the simulated handheld and rows to the databases, runs a routine with the
 * dialog, then looks at handheld fields, database rows and picture files. The helpers share the
 * simulated handheld and the user folder from ConduitTest, so SetUp must have run before they are
 * used. Lookups return copies or nullopt, which lets a test compare a missing record without a
 * crash.
 */
#pragma once
// The memo and sketch conduits against the simulated handheld: the fixture of
// ConduitFixture.h with the handheld's "Memo Database" and "Sketch Database",
// the user's Memo and Sketch picture folders, and a session dialog that writes
// down every value its remaining-record line showed.

#include "ConduitFixture.h"
#include "sync/conduits/Memo.h"
#include "sync/conduits/Sketch.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/picture/Bmp.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"

#include <QApplication>
#include <QFileInfo>

namespace conduittest {

// These names are also the keys for every lookup in the simulated handheld, so a test should pass
// them and not spell the text again.
inline const std::string kMemoDb = "Memo Database";
inline const std::string kSketchDb = "Sketch Database";

// The session dialog, with its remaining-record line written down: every
// count it showed, and -1 where it was emptied.
class RemainingDlg : public CSessionDlg {
public:
    // The count is noted and then passed on, so the dialog behaves as it does without the
    // recording.
    void SetRemaining(int count) override {
        shown.push_back(count);
        CSessionDlg::SetRemaining(count);
    }
    void ClearRemaining() override {
        shown.push_back(-1);
        CSessionDlg::ClearRemaining();
    }
    // Grows for as long as the dialog lives; a test that checks a second run clears it first.
    std::vector<int> shown;
};

// A handheld picture of its own for each seed: a few black pixels, the
// corners among them, and the seven unused bits of every row clear.
inline QByteArray handheldPicture(int seed) {
    picture::Picture p = picture::Picture::blankSketch();
    // Opposite corners of the 153 by 122 picture, where an error in row length or row order would
    // show.
    p.setPixel(0, 0, picture::kBlack);
    p.setPixel(152, 121, picture::kBlack);
    // The remainders keep x in 0..152 and y in 0..121. Seed 1 starts at (7, 3), then (20, 8); at i
    // = 12 x is 163 and wraps to 10. The same seed gives the same bytes, so a test can call this
    // again for the expected value.
    for (int i = 0; i < 40; ++i)
        p.setPixel((seed * 7 + i * 13) % 153, (seed * 3 + i * 5) % 122, picture::kBlack);
    return picture::PictureToHandheld(p);
}

// Copies the bytes with their size, so zeros inside are kept and the result outlives the simulated
// record it came from.
inline QByteArray fromSim(const sim::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

class PictureConduitTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the setup would go on with a half-made base.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(g_strUserFolder).mkpath(QStringLiteral("Memo")));
        ASSERT_TRUE(QDir(g_strUserFolder).mkpath(QStringLiteral("Sketch")));
        for (const std::string& name : {kMemoDb, kSketchDb}) {
            addEmptyPdaDatabase(name);
        }
        auto dialog = std::make_unique<RemainingDlg>();
        // The plain pointer must be taken before the move, which leaves the local one empty.
        // m_dialog owns the object, and m_remaining is good only while it holds this dialog.
        m_remaining = dialog.get();
        m_dialog = std::move(dialog);
    }

    // --- the handheld's side ------------------------------------------------

    struct PdaEntry {
        // Tests fill this by position, as in {700, date, fields, flags}, so the order of the
        // members must not change. Those left out at the end keep their defaults.
        quint32 id = 0;
        QDateTime date;
        std::vector<QByteArray> fields;
        quint8 flags = 0;
        bool archived = false;
        quint8 category = 0;
    };
    void addPdaRecord(const std::string& database, const PdaEntry& entry) {
        sim::SimRecord record;
        record.id = entry.id;
        record.date = packed(entry.date);
        record.flags = entry.flags;
        record.archived = entry.archived;
        record.category = entry.category;
        for (const QByteArray& f : entry.fields)
            record.fields.push_back(toSim(f));
        // A refused record fails the test, but the fatal check leaves only this helper; the
        // calling test runs on.
        ASSERT_TRUE(m_handheld.addRecord(database, record));
    }
    static std::vector<QByteArray> memoFields(const QString& text, const QByteArray& picture,
                                              const QString& date = QStringLiteral("2026/06/01")) {
        // The first byte says whether the memo has a picture: five bytes or fewer count as none. A
        // memo given a single zero byte therefore gets 0, one with a real picture gets 1.
        return {QByteArray(1, picture.size() > 5 ? 1 : 0), TextToPda(text), TextToPda(date),
                picture};
    }
    static std::vector<QByteArray> sketchFields(const QString& title, const QByteArray& picture) {
        // Title at index 0, picture at index 1; tests pass these indexes to pdaField.
        return {TextToPda(title), picture};
    }
    void addPdaMemo(quint32 id, const QDateTime& date, const QString& text,
                    const QByteArray& picture) {
        addPdaRecord(kMemoDb, {id, date, memoFields(text, picture)});
    }
    void addPdaSketch(quint32 id, const QDateTime& date, const QString& title,
                      const QByteArray& picture) {
        addPdaRecord(kSketchDb, {id, date, sketchFields(title, picture)});
    }

    // Looks in a copy of the database, so the record returned is a snapshot and must be fetched
    // again after another session. An unknown database and an unknown id both give nullopt.
    std::optional<sim::SimRecord> pdaRecord(const std::string& database, quint32 id) const {
        const std::optional<sim::SimDatabase> db = m_handheld.database(database);
        if (db) {
            for (const sim::SimRecord& r : db->records) {
                if (r.id == id)
                    return r;
            }
        }
        return std::nullopt;
    }
    std::optional<QByteArray> pdaField(const std::string& database, quint32 id,
                                       std::size_t index) const {
        const std::optional<sim::SimRecord> r = pdaRecord(database, id);
        // The size is checked before indexing, so a record with too few fields gives nullopt.
        if (!r || r->fields.size() <= index)
            return std::nullopt;
        return fromSim(r->fields[index]);
    }
    // An unknown database gives an empty set, just as an empty one does.
    std::set<quint32> pdaIdsOf(const std::string& database) const {
        std::set<quint32> ids;
        if (const std::optional<sim::SimDatabase> db = m_handheld.database(database)) {
            for (const sim::SimRecord& r : db->records)
                ids.insert(r.id);
        }
        return ids;
    }

    // --- the desktop's side -------------------------------------------------

    static void addPcMemo(Database* db, qint32 id, const QDateTime& date, const QString& content,
                          const QString& fileName) {
        // The memo date differs from the default in memoFields, so a test can tell which side's
        // date was kept.
        db->execute(QStringLiteral("insert into Memo (RecordID, ModifyDate, Category, Content, "
                                   "MemoDate, Filename) values (?, ?, 0, ?, '2026/05/01', ?)"),
                    {id, date, content, fileName});
    }
    static void addPcSketch(Database* db, qint32 id, const QDateTime& date, const QString& notes,
                            const QString& fileName) {
        // The row always gets a note, which handheld sketch records don't carry, so tests can
        // follow what becomes of it.
        db->execute(QStringLiteral("insert into Sketch (RecordID, ModifyDate, Category, Notes, "
                                   "Filename, bNote, NoteContent) values (?, ?, 0, ?, ?, 1, "
                                   "'a note')"),
                    {id, date, notes, fileName});
    }
    static std::optional<QVariantMap> pcRow(Database* db, const QString& table, quint32 id) {
        // RecordID is a signed column, so the id is cast: 0x80000003 is looked up as -2147483645.
        auto rows =
            db->openRecordset(RecordsetType::Snapshot,
                              QStringLiteral("select * from %1 where RecordID = ?").arg(table),
                              {static_cast<qint32>(id)});
        if (rows.isEof())
            return std::nullopt;
        QVariantMap values;
        for (int i = 0; i < rows.fieldCount(); ++i)
            values.insert(rows.fieldName(i), rows.value(i));
        return values;
    }
    // Ids come back signed as stored, so one with its top bit set appears as a negative number in
    // the set.
    static std::set<qint64> pcIdsOf(Database* db, const QString& table) {
        std::set<qint64> ids;
        auto rows = db->openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("select RecordID from %1").arg(table));
        for (; !rows.isEof(); rows.moveNext())
            ids.insert(rows.value(0).toLongLong());
        return ids;
    }

    static QString picturePath(const char* folder, quint32 id) {
        // Nothing is put between the user folder and the folder name, so g_strUserFolder must end
        // with a separator. For 1001 the file name is 000003E9.skt.
        return g_strUserFolder + QLatin1String(folder) + QLatin1Char('/') +
               picture::SketchPictureFileName(id);
    }
    // The handheld picture a record's file holds; nullopt without a readable file.
    static std::optional<QByteArray> filePicture(const char* folder, quint32 id) {
        QByteArray bytes;
        // Any folder name other than "Memo" is read as a sketch.
        const bool read = QLatin1String(folder) == QLatin1String("Memo")
                              ? picture::ReadMemoPicture(g_strUserFolder, id, bytes)
                              : picture::ReadSketchPicture(g_strUserFolder, id, bytes);
        return read ? std::optional(bytes) : std::nullopt;
    }

    static void setMarksOf(const QString& table, quint32 lastPda, quint32 lastPc,
                           const QDateTime& lastDate = kLastSync) {
        // The base name must be spelled out: this function hides the base's, and an unqualified
        // call would come back here without end.
        ConduitTest::setMarksOf({table}, lastPda, lastPc, lastDate);
    }

    // Not owned; it points at the dialog m_dialog holds, typed so that tests can reach the counts
    // shown.
    RemainingDlg* m_remaining = nullptr;
};

} // namespace conduittest
