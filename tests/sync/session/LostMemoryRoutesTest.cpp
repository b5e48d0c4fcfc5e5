// A paired handheld loses its memory (its batteries ran flat), and before its
// next session its owner makes new entries on it, numbered anew from the
// bottom of its range: in every handheld database they take the id the PC
// keeps for another entry, in Current.mdb, Archive.mdb or Recycle.mdb. The
// owner also ticks a to-do done and deletes it keeping an archive copy, makes
// an appointment on a day the PC holds under that day record's id and one on
// a day the PC already has, an expense of a new type, and a to-do and an
// appointment whose alarms speak new recordings under the ids of the PC's.
//
// Whatever way the session meets the handheld (the real "Pivane /S" on a
// paired user, which asks nothing; 176 answered Yes; a session cut in the
// middle of moving an entry to its new id, asked again), after it and one
// more every entry stands once, on both sides, with its own file, and the PC
// keeps its own entries where it kept them.

#include "PivaneProgram.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/conduits/Anniversary.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/EmailMessage.h"
#include "sync/conduits/Expense.h"
#include "sync/conduits/ExpenseType.h"
#include "sync/conduits/Memo.h"
#include "sync/conduits/Phonebook.h"
#include "sync/conduits/Sketch.h"
#include "sync/conduits/ToDo.h"
#include "sync/conduits/Voice.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionPrompts.h"
#include "sync/link/PdaRecord.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/records/MailStore.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"
#include "sync/scheduling/ExceptionRecords.h"
#include "sync/scheduling/RepeatRecords.h"

#include <QtEndian>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace sessiontest {
namespace {

const QString kSyncId = QStringLiteral("123456789ABCDEFGHIJK");
// The id every new entry of the handheld takes, which the PC keeps for one of
// its own.
constexpr qint32 kTaken = 1003;

sim::SimRecord recordOf(quint32 id, const std::vector<QByteArray>& fields, quint8 category = 0,
                        quint8 flags = 0) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime().addSecs(-600)));
    r.category = category;
    r.flags = flags;
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

std::vector<QByteArray> fieldsOf(const QByteArray& body) {
    std::vector<QByteArray> fields;
    for (int i = 0;; ++i) {
        const RecordField f = ReadRecordField(body, i);
        if (f.status != FieldStatus::Found)
            return fields;
        fields.push_back(f.bytes);
    }
}

QByteArray field(const sim::SimRecord& r, std::size_t index) {
    if (index >= r.fields.size())
        return {};
    return QByteArray(reinterpret_cast<const char*>(r.fields[index].data()),
                      static_cast<qsizetype>(r.fields[index].size()));
}

// A handheld picture drawn from `fill`, as a picture file can keep it.
QByteArray picture(char fill) {
    picture::Picture p = picture::Picture::blankSketch();
    for (int i = 0; i < 60; ++i)
        p.setPixel((fill * 7 + i * 13) % 153, (fill * 3 + i * 5) % 122, picture::kBlack);
    return picture::PictureToHandheld(p);
}

QByteArray sample(int pitch) {
    std::vector<qint16> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(static_cast<double>(i) / pitch));
    return platform::voxcodec::encodeSample(samples);
}

double amountOf(const QByteArray& f) {
    if (f.size() != 8)
        return 0;
    const quint64 bits = qFromLittleEndian<quint64>(f.constData());
    double amount = 0;
    std::memcpy(&amount, &bits, sizeof amount);
    return amount;
}

// One handheld database and its table: how an entry marked `mark` is made on
// either side, and how its mark and its file are read back.
struct Book {
    const char* table;
    const char* handheld;
    const char* markColumn;
    // The table's own columns of an entry.
    std::function<QVariantMap(const QString& mark)> columns;
    // Its handheld fields (the row holds RecordID and the header columns too).
    std::function<std::vector<QByteArray>(const QVariantMap& row)> fields;
    std::function<QString(const sim::SimRecord&)> markOf;
    // A file named by the record's id: what it holds for an entry, where it
    // is read from, and how the PC's is made.
    std::function<QByteArray(const QString& mark)> fileFor = nullptr;
    std::function<QByteArray(const QString& userFolder, quint32 id)> readFile = nullptr;
    std::function<void(const QString& userFolder, quint32 id, const QString& mark)> writeFile =
        nullptr;
};

QString textMark(const sim::SimRecord& r, std::size_t index) {
    return TextFromPda(field(r, index));
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What an entry marked so is: the PC's entry of the id the handheld's new
// one takes ("Old"), the new one ("New"), an entry the handheld made since
// and deleted keeping an archive copy, over the PC's live entry of its id
// ("Archived" over "Kept"), and one typed in again exactly as the PC keeps it
// put away ("Again").
enum class Kind { Old, New, Archived, Kept, Again };

constexpr qint32 kArchivedOver = 1006; // the id of "Kept" and "Archived"
// What a restore cut short and asked again meets: a restored entry changed.
const QString kChangedAfterTheCut = QStringLiteral(", changed after the cut");
constexpr qint32 kTypedAgain = 1007; // the id of "Again"
// The PC's anniversary under an id the handheld never gave anew.
constexpr qint32 kPlain = 1009;
const QString kPlainAnniversary = QStringLiteral("Plain Anniversary");

qint32 idOf(Kind kind) {
    switch (kind) {
    case Kind::Archived:
    case Kind::Kept:
        return kArchivedOver;
    case Kind::Again:
        return kTypedAgain;
    default:
        return kTaken;
    }
}

qint32 idOfMark(const QString& m) {
    if (m.startsWith(QLatin1String("Archived")) || m.startsWith(QLatin1String("Kept")))
        return kArchivedOver;
    if (m.startsWith(QLatin1String("Again")))
        return kTypedAgain;
    return kTaken;
}

// Each repeat its own number: the handheld's made since from 1000, the PC's
// from 1500.
int repeatNumberOf(const QString& m) {
    if (m.startsWith(QLatin1String("New")))
        return 1000;
    if (m.startsWith(QLatin1String("Archived")))
        return 1001;
    if (m.startsWith(QLatin1String("Kept")))
        return 1501;
    return 1500;
}

// An exception of the repeat of its kind, known by its date.
int exceptionRepeatOf(const QString& date) {
    if (date == QLatin1String("2026-05-01"))
        return repeatNumberOf(QStringLiteral("New"));
    if (date == QLatin1String("2026-06-01"))
        return repeatNumberOf(QStringLiteral("Archived"));
    if (date == QLatin1String("2026-07-01"))
        return repeatNumberOf(QStringLiteral("Kept"));
    return repeatNumberOf(QStringLiteral("Old"));
}

const std::vector<Book>& books() {
    static const std::vector<Book> all = [] {
        std::vector<Book> b;
        b.push_back({"Phonebook", "Phonebook Database", "Name1st",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Name1st"), m},
                                            {QStringLiteral("Name2nd"), QStringLiteral("Doe")}};
                     },
                     PhonebookFieldsFromRow,
                     [](const sim::SimRecord& r) { return textMark(r, 0); }});
        b.push_back({"Anniversary", "Anniversaries Database", "Content",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Content"), m},
                                            {QStringLiteral("AnniYear"), 1980},
                                            {QStringLiteral("AnniMonth"), 7},
                                            {QStringLiteral("AnniDay"), 8},
                                            {QStringLiteral("InputYear"), 1980}};
                     },
                     AnniversaryFieldsFromRow,
                     [](const sim::SimRecord& r) { return textMark(r, 1); }});
        b.push_back({"Email", "Email Database", "Name1st",
                     [](const QString& m) {
                         return QVariantMap{
                             {QStringLiteral("Name1st"), m},
                             {QStringLiteral("Address"), QStringLiteral("someone@example.org")}};
                     },
                     EmailFieldsFromRow, [](const sim::SimRecord& r) { return textMark(r, 0); }});
        b.push_back(
            {"EmailMessage", "Email Message Database", "Subject",
             [](const QString& m) {
                 return QVariantMap{
                     {QStringLiteral("Category"), 4},
                     {QStringLiteral("MailDate"), QDateTime(QDate(2026, 3, 1), QTime(9, 0))},
                     {QStringLiteral("TimeIndex"), 1},
                     {QStringLiteral("MailTo"), QStringLiteral("bob@example.org")},
                     {QStringLiteral("Subject"), m}};
             },
             [](const QVariantMap& row) {
                 return EmailMessageFieldsFromRow(row,
                                                  row.value(QStringLiteral("Subject")).toString() +
                                                      QStringLiteral(" text"));
             },
             [](const sim::SimRecord& r) { return textMark(r, 6); },
             [](const QString& m) { return (m + QStringLiteral(" text")).toUtf8(); },
             [](const QString& folder, quint32 id) {
                 return ReadEmailBody(folder, EmailBodyFileName(id)).value_or(QString()).toUtf8();
             },
             [](const QString& folder, quint32 id, const QString& m) {
                 ASSERT_TRUE(
                     WriteEmailBody(folder, EmailBodyFileName(id), m + QStringLiteral(" text")));
             }});
        b.push_back(
            {"Memo", "Memo Database", "Content",
             [](const QString& m) {
                 return QVariantMap{{QStringLiteral("Content"), m},
                                    {QStringLiteral("MemoDate"), QStringLiteral("2026/03/01")}};
             },
             [](const QVariantMap& row) {
                 return MemoFieldsFromRow(row, picture(row.value(QStringLiteral("Content"))
                                                               .toString()
                                                               .startsWith(QLatin1String("New"))
                                                           ? '\x5a'
                                                           : '\x33'));
             },
             [](const sim::SimRecord& r) { return textMark(r, 1); },
             [](const QString& m) {
                 return picture(m.startsWith(QLatin1String("New")) ? '\x5a' : '\x33');
             },
             [](const QString& folder, quint32 id) {
                 QByteArray out;
                 return picture::ReadMemoPicture(folder, id, out) ? out : QByteArray();
             },
             [](const QString& folder, quint32 id, const QString&) {
                 ASSERT_TRUE(picture::WriteMemoPicture(folder, id, picture('\x33')));
             }});
        b.push_back({"Sketch", "Sketch Database", "Notes",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Notes"), m}};
                     },
                     [](const QVariantMap& row) {
                         return SketchFieldsFromRow(
                             row, picture(row.value(QStringLiteral("Notes"))
                                                  .toString()
                                                  .startsWith(QLatin1String("New"))
                                              ? '\x5a'
                                              : '\x33'));
                     },
                     [](const sim::SimRecord& r) { return textMark(r, 0); },
                     [](const QString& m) {
                         return picture(m.startsWith(QLatin1String("New")) ? '\x5a' : '\x33');
                     },
                     [](const QString& folder, quint32 id) {
                         QByteArray out;
                         return picture::ReadSketchPicture(folder, id, out) ? out : QByteArray();
                     },
                     [](const QString& folder, quint32 id, const QString&) {
                         ASSERT_TRUE(picture::WriteSketchPicture(folder, id, picture('\x33')));
                     }});
        b.push_back(
            {"Voice", "VoxMemoDatabase", "Notes",
             [](const QString& m) {
                 return QVariantMap{
                     {QStringLiteral("Notes"), m},
                     {QStringLiteral("RecDate"), QDateTime(QDate(2026, 3, 1), QTime(9, 0))}};
             },
             [](const QVariantMap& row) {
                 return VoiceFieldsFromRow(row, sample(row.value(QStringLiteral("Notes"))
                                                               .toString()
                                                               .startsWith(QLatin1String("New"))
                                                           ? 5
                                                           : 11));
             },
             [](const sim::SimRecord& r) { return textMark(r, 3); },
             [](const QString& m) { return sample(m.startsWith(QLatin1String("New")) ? 5 : 11); },
             [](const QString& folder, quint32 id) {
                 return readWhole(folder + QStringLiteral("Vox/") + MakeVoiceFileName(id));
             },
             [](const QString& folder, quint32 id, const QString&) {
                 writeWhole(folder + QStringLiteral("Vox/") + MakeVoiceFileName(id), sample(11));
             }});
        b.push_back({"ToDo", "To Do List Database", "Content",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("Content"), m},
                                            {QStringLiteral("Priority"), 3}};
                     },
                     [](const QVariantMap& row) { return *ToDoFieldsFromRow(row); },
                     [](const sim::SimRecord& r) { return textMark(r, 3); }});
        b.push_back({"ExpenseTypeNumberName", "ExpenseTypeDB", "TypeName",
                     [](const QString& m) {
                         return QVariantMap{{QStringLiteral("TypeName"), m},
                                            {QStringLiteral("TypeNumber"), idOfMark(m)}};
                     },
                     ExpenseTypeFieldsFromRow,
                     [](const sim::SimRecord& r) { return textMark(r, 0); }});
        b.push_back(
            {"Expense", "ExpenseDatabase", "Amt",
             [](const QString& m) {
                 return QVariantMap{
                     {QStringLiteral("Amt"), m.toDouble()},
                     {QStringLiteral("Type"), kTaken},
                     {QStringLiteral("ExpenseDate"), QDateTime(QDate(2026, 3, 2), QTime(0, 0))}};
             },
             ExpenseFieldsFromRow,
             [](const sim::SimRecord& r) { return QString::number(amountOf(field(r, 2))); }});
        b.push_back(
            {"SchRepeat", "Scheduler Repeat Database", "Content",
             [](const QString& m) {
                 return QVariantMap{
                     {QStringLiteral("Content"), m},
                     {QStringLiteral("RepeatNumber"), repeatNumberOf(m)},
                     {QStringLiteral("StartDate"), QDateTime(QDate(2026, 1, 5), QTime(0, 0))},
                     {QStringLiteral("StartTime"), QDateTime(QDate(1899, 12, 30), QTime(9, 0))},
                     {QStringLiteral("EndTime"), QDateTime(QDate(1899, 12, 30), QTime(10, 0))},
                     {QStringLiteral("RepeatMethod"), 1},
                     {QStringLiteral("RepeatTimes"), 1}};
             },
             SchRepeatFieldsFromRow, [](const sim::SimRecord& r) { return textMark(r, 8); }});
        b.push_back({"SchException", "Scheduler Exception Database", "ExceptionDate",
                     [](const QString& m) {
                         return QVariantMap{
                             {QStringLiteral("RepeatNumber"), exceptionRepeatOf(m)},
                             {QStringLiteral("ExceptionDate"),
                              QDateTime(QDate::fromString(m, Qt::ISODate), QTime(0, 0))}};
                     },
                     [](const QVariantMap& row) { return SchExceptionFieldsFromRows({row}); },
                     [](const sim::SimRecord& r) {
                         const QByteArray days = field(r, 1);
                         if (days.size() < 3)
                             return QString();
                         return QDate(1900 + static_cast<quint8>(days[0]), days[1], days[2])
                             .toString(Qt::ISODate);
                     }});
        return b;
    }();
    return all;
}

bool isTable(const Book& book, const char* table) {
    return QLatin1String(book.table) == QLatin1String(table);
}

// Marks that are numbers or dates are not edited.
bool editable(const Book& book) {
    return !isTable(book, "Expense") && !isTable(book, "SchException");
}

QString markOf(const Book& book, Kind kind) {
    static const char* const kWords[] = {"Old ", "New ", "Archived ", "Kept ", "Again "};
    if (isTable(book, "Expense")) {
        static const char* const kAmounts[] = {"12.5", "99.75", "", "", ""};
        return QString::fromLatin1(kAmounts[static_cast<int>(kind)]);
    }
    if (isTable(book, "SchException")) {
        static const char* const kDates[] = {"2026-04-01", "2026-05-01", "2026-06-01", "2026-07-01",
                                             ""};
        return QString::fromLatin1(kDates[static_cast<int>(kind)]);
    }
    return QLatin1String(kWords[static_cast<int>(kind)]) + QLatin1String(book.table);
}
QString oldMark(const Book& book) {
    return markOf(book, Kind::Old);
}
QString newMark(const Book& book) {
    return markOf(book, Kind::New);
}
// Whether the book has entries of that kind: the expenses have no archive
// pass, and a repeat or an exception typed in again is another case.
bool has(const Book& book, Kind kind) {
    if (kind == Kind::Archived || kind == Kind::Kept)
        return !isTable(book, "Expense");
    if (kind == Kind::Again)
        return editable(book) && !isTable(book, "SchRepeat");
    return true;
}
// A mark as the edit of the sessions after leaves it.
QString changed(const Book& book, const QString& mark) {
    return editable(book) ? mark + QStringLiteral(" changed") : mark;
}

const char* const kFiles[] = {"Current.mdb", "Archive.mdb", "Recycle.mdb"};

// A day record of the handheld: one appointment from 9 to 10 on `day`, its
// alarm speaking attachment `voice` where one is given.
sim::SimRecord dayRecord(quint32 id, const QDate& day, const QString& text, quint32 key,
                         quint32 voice = 0) {
    QByteArray entries(48, '\0');
    entries[0] = 9;
    if (voice != 0) {
        entries[2] = 2; // an alarm with a voice
        entries[3] = 2;
        qToLittleEndian<quint32>(1000, entries.data() + 4);
        qToLittleEndian<quint32>(voice, entries.data() + 20);
    }
    qToLittleEndian<qint32>(1, entries.data() + 8);
    qToLittleEndian<quint32>(key, entries.data() + 12);
    entries[24] = 10;
    qToLittleEndian<qint32>(-1, entries.data() + 32);
    QByteArray texts = TextToPda(text);
    texts += '\0';
    QByteArray date(3, '\0');
    date[0] = static_cast<char>(day.year() - 1900);
    date[1] = static_cast<char>(day.month());
    date[2] = static_cast<char>(day.day());
    sim::SimRecord r = recordOf(id, {date, entries, texts, QByteArray(1, '\0')});
    r.key = static_cast<std::uint32_t>(day.year() - 1900) |
            static_cast<std::uint32_t>(day.month()) << 8 |
            static_cast<std::uint32_t>(day.day()) << 16;
    return r;
}

enum class Route {
    Paired,          // "Pivane /S" on a paired user: no question
    AnsweredYes,     // a user never paired answers 176 Yes
    CutAndAskedAgain // a session cut while it moves an entry, then asked again
};

struct RouteCase {
    const char* name;
    Route route;
    const char* file; // where the PC keeps its entries of the taken ids
    // CutAndAskedAgain: the handheld database whose entry is cut short in its
    // move to an id of the PC's own.
    const char* cutIn = "Memo Database";
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class LostMemoryRoutes : public PivaneProgramTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        setAllOptions(3);
        pairWithEveryDatabase(kSyncId);
    }

    QString file() const { return QString::fromLatin1(GetParam().file); }

    // The PC's entries: in the file of the case, each book's "Old" entry
    // under the id the handheld will give its new one; in Current.mdb the
    // to-do the handheld's archived one meets, a day the handheld adds to,
    // and the old to-do's voice alarm.
    // A PC entry of the book, with its file, and what the PC keeps of its
    // own beside it where the book has that.
    void insertEntry(platform::db::Database& db, const Book& book, Kind kind,
                     const QDateTime& made) {
        const QString mark = markOf(book, kind);
        const qint32 id = idOf(kind);
        QVariantMap row = headerColumns(id, made);
        row.insert(book.columns(mark));
        if (book.writeFile)
            book.writeFile(userFolder() + QLatin1Char('/'), static_cast<quint32>(id), mark);
        if (isTable(book, "Memo"))
            row.insert(QStringLiteral("Filename"), picture::MemoPictureFileName(id));
        if (isTable(book, "Sketch"))
            row.insert(QStringLiteral("Filename"), picture::SketchPictureFileName(id));
        if (isTable(book, "Voice"))
            row.insert(QStringLiteral("Filename"), MakeVoiceFileName(id));
        if (isTable(book, "EmailMessage"))
            row.insert(QStringLiteral("Body"), EmailBodyFileName(id));
        if (kind == Kind::Old) {
            for (const auto& [column, value] : desktopOnly(book))
                row.insert(column, value);
        }
        insertRow(db, QString::fromLatin1(book.table), row);
    }

    // What the PC keeps of its own beside its "Old" entry, which the handheld
    // never holds: a sketch's note, a mail's parts, an anniversary's voice.
    static std::vector<std::pair<QString, QVariant>> desktopOnly(const Book& book) {
        if (isTable(book, "Sketch"))
            return {{QStringLiteral("bNote"), 1},
                    {QStringLiteral("NoteContent"), QStringLiteral("A note of the PC's")}};
        if (isTable(book, "EmailMessage"))
            return {
                {QStringLiteral("Attachment"), QStringLiteral("3\\EMail\\00000fa1.000*plan.pdf")}};
        if (isTable(book, "Anniversary"))
            return {{QStringLiteral("VoiceID"), 77}};
        return {};
    }

    void arrangePc() {
        for (const char* folder : {"Memo", "Sketch", "EMail", "Vox", "TodoVox", "SchVox"})
            ASSERT_TRUE(QDir(userFolder()).mkpath(QString::fromLatin1(folder)));
        const QDateTime made = QDateTime::currentDateTime().addDays(-40);
        platform::db::Database db = platform::db::openDatabase(userFile(file()));
        for (const Book& book : books())
            insertEntry(db, book, Kind::Old, made);
        // Beside them, in every case: in Current.mdb the live entry whose id
        // an entry the handheld made and archived takes; in Archive.mdb the
        // entry the handheld's owner types in again exactly.
        {
            platform::db::Database current =
                platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
            platform::db::Database archive =
                platform::db::openDatabase(userFile(QStringLiteral("Archive.mdb")));
            for (const Book& book : books()) {
                if (has(book, Kind::Kept))
                    insertEntry(current, book, Kind::Kept, made);
                if (has(book, Kind::Again))
                    insertEntry(archive, book, Kind::Again, made);
            }
        }
        // The PC's day of that id: 5 March, whose alarm speaks the PC's
        // attachment of that id.
        QVariantMap day = headerColumns(kTaken, made);
        day.insert({{QStringLiteral("SchDate"), QDateTime(QDate(2026, 3, 5), QTime(0, 0))},
                    {QStringLiteral("StartTime"), QDateTime(QDate(1899, 12, 30), QTime(9, 0))},
                    {QStringLiteral("EndTime"), QDateTime(QDate(1899, 12, 30), QTime(10, 0))},
                    {QStringLiteral("Content"), QStringLiteral("Dentist")},
                    {QStringLiteral("AlarmType"), 1},
                    {QStringLiteral("AlarmTime"), 2},
                    {QStringLiteral("AlarmNumber"), 1500},
                    {QStringLiteral("VoiceID"), kTaken},
                    {QStringLiteral("Key"), 1500}});
        insertRow(db, QStringLiteral("Scheduler"), day);
        QVariantMap voice = headerColumns(kTaken, made);
        voice.insert(QStringLiteral("Filename"), MakeVoiceFileName(kTaken));
        insertRow(db, QStringLiteral("SchVoice"), voice);
        writeWhole(userFolder() + QStringLiteral("/SchVox/") + MakeVoiceFileName(kTaken),
                   sample(7));
        db.close();

        platform::db::Database current =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        // 10 March, which the handheld adds to under an id of its own.
        QVariantMap haircut = headerColumns(1020, made);
        haircut.insert({{QStringLiteral("SchDate"), QDateTime(QDate(2026, 3, 10), QTime(0, 0))},
                        {QStringLiteral("StartTime"), QDateTime(QDate(1899, 12, 30), QTime(14, 0))},
                        {QStringLiteral("EndTime"), QDateTime(QDate(1899, 12, 30), QTime(15, 0))},
                        {QStringLiteral("Content"), QStringLiteral("Haircut")},
                        {QStringLiteral("Key"), 1501}});
        insertRow(current, QStringLiteral("Scheduler"), haircut);
        // The live to-do whose id the handheld's archived one takes.
        QVariantMap passport = headerColumns(1004, made);
        passport.insert({{QStringLiteral("Content"), QStringLiteral("Renew the passport")},
                         {QStringLiteral("Priority"), 2}});
        insertRow(current, QStringLiteral("ToDo"), passport);
        // An anniversary under an id the handheld never gave anew.
        QVariantMap plain = headerColumns(kPlain, made);
        plain.insert(books()[1].columns(kPlainAnniversary));
        insertRow(current, QStringLiteral("Anniversary"), plain);
    }

    // The handheld after the reset, and what its owner made on it since.
    void arrangeHandheld() {
        resetHandheld();
        if (HasFatalFailure())
            return;
        const QDateTime now = QDateTime::currentDateTime().addSecs(-600);
        for (const Book& book : books()) {
            QVariantMap row = headerColumns(kTaken, now);
            row.insert(book.columns(newMark(book)));
            ASSERT_TRUE(m_handheld.addRecord(
                book.handheld,
                recordOf(kTaken, book.fields(row),
                         static_cast<quint8>(row.value(QStringLiteral("Category")).toInt()))))
                << book.table;
            // Made since, deleted keeping an archive copy, over the PC's live
            // entry of its id; and typed in again exactly as the PC keeps it
            // put away.
            for (const auto& [kind, id, flags] :
                 {std::tuple{Kind::Archived, kArchivedOver, quint8{0x04}},
                  std::tuple{Kind::Again, kTypedAgain, quint8{0}}}) {
                if (!has(book, kind))
                    continue;
                QVariantMap made = headerColumns(id, now);
                made.insert(book.columns(markOf(book, kind)));
                ASSERT_TRUE(m_handheld.addRecord(
                    book.handheld,
                    recordOf(static_cast<quint32>(id), book.fields(made),
                             static_cast<quint8>(made.value(QStringLiteral("Category")).toInt()),
                             flags)))
                    << book.table;
            }
        }
        // Ticked done, deleted keeping an archive copy.
        QVariantMap bank = headerColumns(1004, now);
        bank.insert({{QStringLiteral("Content"), QStringLiteral("Call the bank")},
                     {QStringLiteral("Completed"), true},
                     {QStringLiteral("Priority"), 1}});
        ASSERT_TRUE(m_handheld.addRecord("To Do List Database",
                                         recordOf(1004, *ToDoFieldsFromRow(bank), 0, 0x04)));
        // A to-do whose alarm speaks a recording of its own.
        QVariantMap speaking = headerColumns(1005, now);
        speaking.insert({{QStringLiteral("Content"), QStringLiteral("Water the plants")},
                         {QStringLiteral("AlarmStatus"), 2},
                         {QStringLiteral("AlarmDate"), QDateTime(QDate(2026, 6, 1), QTime(0, 0))},
                         {QStringLiteral("VoiceID"), kTaken}});
        ASSERT_TRUE(m_handheld.addRecord("To Do List Database",
                                         recordOf(1005, *ToDoFieldsFromRow(speaking))));
        const PackedVoice voice = PackVoiceAttachment(kTaken, now, 0, sample(3), 1);
        ASSERT_TRUE(
            m_handheld.addRecord("To Do Sound Database", recordOf(kTaken, fieldsOf(voice.body))));
        // 8 March under the id the PC keeps for 5 March; 10 March, which the
        // PC has under another id.
        ASSERT_TRUE(m_handheld.addRecord(
            "Scheduler Appointment Database",
            dayRecord(kTaken, QDate(2026, 3, 8), QStringLiteral("Meeting"), 1000, kTaken)));
        const PackedVoice meetingVoice = PackVoiceAttachment(kTaken, now, 0, sample(13), 1);
        ASSERT_TRUE(m_handheld.addRecord("Scheduler Voice Database",
                                         recordOf(kTaken, fieldsOf(meetingVoice.body))));
        ASSERT_TRUE(m_handheld.addRecord(
            "Scheduler Appointment Database",
            dayRecord(1004, QDate(2026, 3, 10), QStringLiteral("Lunch"), 1001)));
    }

    // The ids under which a table of `file` holds the mark.
    std::set<qint32> pcIds(const char* fileName, const Book& book, const QString& mark) const {
        std::set<qint32> ids;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QString::fromLatin1(fileName)));
        const bool number = QLatin1String(book.markColumn) == QLatin1String("Amt");
        const bool date = QLatin1String(book.markColumn) == QLatin1String("ExceptionDate");
        const QVariant value =
            number ? QVariant(mark.toDouble())
                   : (date ? QVariant(QDateTime(QDate::fromString(mark, Qt::ISODate), QTime(0, 0)))
                           : QVariant(mark));
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID from %1 where %2 = ? and RecordID >= 0")
                     .arg(QString::fromLatin1(book.table), QString::fromLatin1(book.markColumn)),
                 {value});
             !rows.isEof(); rows.moveNext())
            ids.insert(rows.value(0).toInt());
        return ids;
    }
    std::set<qint32> handheldIds(const Book& book, const QString& mark) const {
        std::set<qint32> ids;
        const std::optional<sim::SimDatabase> db = m_handheld.database(book.handheld);
        for (const sim::SimRecord& r : db ? db->records : std::vector<sim::SimRecord>{}) {
            if (r.id < sim::kFirstCategoryId && book.markOf(r) == mark)
                ids.insert(static_cast<qint32>(r.id));
        }
        return ids;
    }
    QVariant pcValue(const char* fileName, const QString& sql, const QVariantList& params) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QString::fromLatin1(fileName)));
        const platform::db::Recordset rows =
            db.openRecordset(platform::db::RecordsetType::Snapshot, sql, params);
        return rows.isEof() ? QVariant() : rows.value(0);
    }

    // Every row of the user's three files, a line each.
    QStringList filesDump() const {
        QStringList lines;
        for (const char* name : kFiles) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(name)));
            QStringList tables;
            for (platform::db::Recordset rows = db.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select name from sqlite_master where type = 'table' and "
                                    "name not like 'sqlite%' order by name"));
                 !rows.isEof(); rows.moveNext())
                tables << rows.value(0).toString();
            for (const QString& table : tables) {
                for (platform::db::Recordset rows = db.openRecordset(
                         platform::db::RecordsetType::Snapshot,
                         QStringLiteral("select * from [%1] order by rowid").arg(table));
                     !rows.isEof(); rows.moveNext()) {
                    QStringList values;
                    for (int i = 0; i < rows.fieldCount(); ++i)
                        values << rows.value(i).toString();
                    lines << QStringLiteral("%1 %2: %3")
                                 .arg(QLatin1String(name), table, values.join(QLatin1Char('|')));
                }
            }
        }
        return lines;
    }

    static void expectSameRows(const QStringList& before, const QStringList& after,
                               const QString& log) {
        QStringList gone;
        QStringList come;
        for (const QString& line : before)
            if (!after.contains(line))
                gone << line;
        for (const QString& line : after)
            if (!before.contains(line))
                come << line;
        EXPECT_TRUE(gone.isEmpty() && come.isEmpty())
            << "a session with nothing changed changed the PC's files.\nGone:\n"
            << gone.join(QLatin1Char('\n')).toStdString() << "\nCome:\n"
            << come.join(QLatin1Char('\n')).toStdString() << "\n"
            << log.toStdString();
    }

    // The handheld record of `book` under `id` rewritten with the fields of
    // `mark`, changed now, as its owner edits it.
    void editOnHandheld(const Book& book, quint32 id, const QString& mark) {
        std::optional<sim::SimDatabase> db = m_handheld.database(book.handheld);
        ASSERT_TRUE(db);
        sim::SimRecord* record = nullptr;
        for (sim::SimRecord& r : db->records)
            if (r.id == id)
                record = &r;
        ASSERT_NE(record, nullptr) << book.table << " " << id;
        QVariantMap row = headerColumns(static_cast<qint32>(id), QDateTime::currentDateTime());
        row.insert(book.columns(mark));
        const sim::SimRecord edited =
            recordOf(id, book.fields(row), record->category, record->flags);
        record->fields = edited.fields;
        record->date = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
        m_handheld.addDatabase(*db);
    }

    // On the handheld its owner changes every new entry; on the PC its user
    // changes the live entries of the ids the handheld's took.
    void editBothSides() {
        for (const Book& book : books()) {
            if (!editable(book))
                continue;
            const std::set<qint32> ids = handheldIds(book, newMark(book));
            ASSERT_EQ(ids.size(), 1u) << book.table;
            editOnHandheld(book, static_cast<quint32>(*ids.begin()), changed(book, newMark(book)));
            if (HasFatalFailure())
                return;
            platform::db::Database current =
                platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
            for (const Kind kind : {Kind::Old, Kind::Kept}) {
                if (!has(book, kind) ||
                    (kind == Kind::Old && file() != QLatin1String("Current.mdb")))
                    continue;
                current.execute(
                    QStringLiteral("update %1 set %2 = ?, ModifyDate = ? where "
                                   "RecordID = ?")
                        .arg(QLatin1String(book.table), QLatin1String(book.markColumn)),
                    {changed(book, markOf(book, kind)), QDateTime::currentDateTime(), idOf(kind)});
            }
        }
    }

    // Every entry stands once, on both sides under one id, with its file and
    // what the PC keeps of its own beside it; with `edited`, as the edits of
    // editBothSides left them.
    void checkEveryEntry(const QString& log, bool edited) {
        const bool inCurrent = file() == QLatin1String("Current.mdb");
        const QString folder = userFolder() + QLatin1Char('/');
        for (const Book& book : books()) {
            SCOPED_TRACE(book.table);
            // The new entry: once in Current.mdb, under an id of the PC's own,
            // and under the same id on the handheld.
            const QString newOne = edited ? changed(book, newMark(book)) : newMark(book);
            const QString oldOne =
                edited && inCurrent ? changed(book, oldMark(book)) : oldMark(book);
            const std::set<qint32> mine = pcIds("Current.mdb", book, newOne);
            ASSERT_EQ(mine.size(), 1u) << log.toStdString();
            const qint32 newId = *mine.begin();
            EXPECT_GE(static_cast<quint32>(newId), 0x60000000u) << log.toStdString();
            EXPECT_TRUE(pcIds("Archive.mdb", book, newOne).empty());
            EXPECT_TRUE(pcIds("Recycle.mdb", book, newOne).empty());
            EXPECT_EQ(handheldIds(book, newOne), std::set<qint32>{newId}) << commandLog();
            // The PC's entry keeps its id in its file, and stands nowhere else.
            for (const char* other : kFiles) {
                const std::set<qint32> expected =
                    QLatin1String(other) == file() ? std::set<qint32>{kTaken} : std::set<qint32>{};
                EXPECT_EQ(pcIds(other, book, oldOne), expected) << other << log.toStdString();
            }
            EXPECT_EQ(handheldIds(book, oldOne),
                      inCurrent ? std::set<qint32>{kTaken} : std::set<qint32>{})
                << commandLog();
            // Each with its own file.
            if (book.readFile) {
                EXPECT_EQ(book.readFile(folder, static_cast<quint32>(newId)), book.fileFor(newOne));
                // The PC's edit changes no file.
                EXPECT_EQ(book.readFile(folder, kTaken), book.fileFor(oldMark(book)));
            }
        }

        // The new expense names the new type, by its new id, on both sides.
        const Book& types = books()[8];
        const std::set<qint32> parkings =
            pcIds("Current.mdb", types, edited ? changed(types, newMark(types)) : newMark(types));
        ASSERT_EQ(parkings.size(), 1u);
        const qint32 parking = *parkings.begin();
        EXPECT_EQ(pcValue("Current.mdb", QStringLiteral("select Type from Expense where Amt = ?"),
                          {99.75})
                      .toInt(),
                  parking);
        const Book& expenses = books()[9];
        const std::set<qint32> expenseOnPda = handheldIds(expenses, newMark(expenses));
        ASSERT_EQ(expenseOnPda.size(), 1u);
        const std::optional<sim::SimDatabase> expenseDb = m_handheld.database("ExpenseDatabase");
        ASSERT_TRUE(expenseDb);
        const sim::SimRecord* onPda = expenseDb->find(static_cast<quint32>(*expenseOnPda.begin()));
        ASSERT_NE(onPda, nullptr);
        EXPECT_EQ(qFromLittleEndian<qint32>(field(*onPda, 1).constData()), parking);
        EXPECT_EQ(pcValue(GetParam().file,
                          QStringLiteral("select Type from Expense where RecordID = ?"), {kTaken})
                      .toInt(),
                  kTaken);

        // The archived to-do is in Archive.mdb under an id of its own; the PC's
        // live to-do of its id stands.
        EXPECT_EQ(pcValue("Current.mdb",
                          QStringLiteral("select Content from ToDo where RecordID = 1004"), {})
                      .toString(),
                  QStringLiteral("Renew the passport"))
            << log.toStdString();
        const QVariant archivedBank = pcValue(
            "Archive.mdb",
            QStringLiteral("select RecordID from ToDo where Content = 'Call the bank'"), {});
        ASSERT_TRUE(archivedBank.isValid()) << log.toStdString();
        EXPECT_NE(archivedBank.toInt(), 1004);
        EXPECT_EQ(
            pcValue("Current.mdb",
                    QStringLiteral("select count(*) from ToDo where Content = 'Call the bank'"), {})
                .toInt(),
            0);

        // The to-do's voice alarm plays its own recording, once on each side.
        EXPECT_EQ(
            pcValue("Current.mdb",
                    QStringLiteral("select count(*) from ToDo where Content = 'Water the plants'"),
                    {})
                .toInt(),
            1)
            << log.toStdString();
        int watering = 0;
        const std::optional<sim::SimDatabase> todos = m_handheld.database("To Do List Database");
        ASSERT_TRUE(todos);
        for (const sim::SimRecord& r : todos->records)
            watering +=
                r.id < sim::kFirstCategoryId && textMark(r, 3) == QLatin1String("Water the plants");
        EXPECT_EQ(watering, 1) << commandLog();
        const qint32 voice =
            pcValue("Current.mdb",
                    QStringLiteral("select VoiceID from ToDo where Content = 'Water the plants'"),
                    {})
                .toInt();
        EXPECT_EQ(readWhole(userFolder() + QStringLiteral("/TodoVox/") +
                            MakeVoiceFileName(static_cast<quint32>(voice))),
                  sample(3));

        // The days: 8 March under an id of its own, on both sides; 5 March keeps
        // its id in its file; 10 March holds both appointments, once, on both
        // sides.
        const QVariant meetingDay =
            pcValue("Current.mdb",
                    QStringLiteral("select RecordID from Scheduler where Content = 'Meeting'"), {});
        ASSERT_TRUE(meetingDay.isValid()) << log.toStdString();
        EXPECT_NE(meetingDay.toInt(), kTaken);
        EXPECT_EQ(pcValue("Current.mdb",
                          QStringLiteral("select count(*) from Scheduler where RecordID = ? and "
                                         "Content = 'Dentist'"),
                          {meetingDay})
                      .toInt(),
                  0);
        EXPECT_EQ(
            pcValue(GetParam().file,
                    QStringLiteral("select RecordID from Scheduler where Content = 'Dentist'"), {})
                .toInt(),
            kTaken);
        const std::optional<sim::SimDatabase> days =
            m_handheld.database("Scheduler Appointment Database");
        ASSERT_TRUE(days);
        const sim::SimRecord* meeting = days->find(static_cast<quint32>(meetingDay.toInt()));
        ASSERT_NE(meeting, nullptr) << commandLog();
        EXPECT_EQ(field(*meeting, 0), QByteArray("\x7e\x03\x08", 3));
        const sim::SimRecord* dentist = days->find(kTaken);
        if (inCurrent) {
            ASSERT_NE(dentist, nullptr);
            EXPECT_EQ(field(*dentist, 0), QByteArray("\x7e\x03\x05", 3));
        } else {
            EXPECT_EQ(dentist, nullptr);
        }
        EXPECT_EQ(pcValue("Current.mdb",
                          QStringLiteral("select count(distinct RecordID) from Scheduler where "
                                         "SchDate = ? and Content in ('Lunch', 'Haircut')"),
                          {QDateTime(QDate(2026, 3, 10), QTime(0, 0))})
                      .toInt(),
                  1);
        EXPECT_EQ(
            pcValue("Current.mdb",
                    QStringLiteral("select count(*) from Scheduler where Content in ('Lunch', "
                                   "'Haircut')"),
                    {})
                .toInt(),
            2);
        int tenth = 0;
        for (const sim::SimRecord& r : days->records)
            tenth += field(r, 0) == QByteArray("\x7e\x03\x0a", 3) ? 1 : 0;
        EXPECT_EQ(tenth, 1) << commandLog();

        // Each appointment's voice alarm speaks its own recording.
        const auto voiceOf = [this](const char* fileName, const QString& content) {
            const QVariant id =
                pcValue(fileName, QStringLiteral("select VoiceID from Scheduler where Content = ?"),
                        {content});
            return readWhole(userFolder() + QStringLiteral("/SchVox/") +
                             MakeVoiceFileName(static_cast<quint32>(id.toLongLong())));
        };
        EXPECT_EQ(voiceOf("Current.mdb", QStringLiteral("Meeting")), sample(13))
            << log.toStdString();
        EXPECT_EQ(voiceOf(GetParam().file, QStringLiteral("Dentist")), sample(7))
            << log.toStdString();

        // The entry made since and archived on the handheld is in Archive.mdb
        // under an id of its own; the PC's live entry of its id stands on both
        // sides. The one typed in again as the PC keeps it put away is live,
        // under an id of its own, beside the PC's copy.
        for (const Book& book : books()) {
            SCOPED_TRACE(book.table);
            if (has(book, Kind::Archived)) {
                const QString archived = markOf(book, Kind::Archived);
                const std::set<qint32> filed = pcIds("Archive.mdb", book, archived);
                ASSERT_EQ(filed.size(), 1u) << log.toStdString();
                EXPECT_GE(static_cast<quint32>(*filed.begin()), 0x60000000u);
                EXPECT_TRUE(pcIds("Current.mdb", book, archived).empty());
                EXPECT_TRUE(pcIds("Recycle.mdb", book, archived).empty());
                EXPECT_TRUE(handheldIds(book, archived).empty()) << commandLog();
                const QString kept =
                    edited ? changed(book, markOf(book, Kind::Kept)) : markOf(book, Kind::Kept);
                EXPECT_EQ(pcIds("Current.mdb", book, kept), std::set<qint32>{kArchivedOver})
                    << log.toStdString();
                EXPECT_EQ(handheldIds(book, kept), std::set<qint32>{kArchivedOver}) << commandLog();
            }
            if (has(book, Kind::Again)) {
                const QString again = markOf(book, Kind::Again);
                const std::set<qint32> live = pcIds("Current.mdb", book, again);
                ASSERT_EQ(live.size(), 1u) << log.toStdString();
                const qint32 liveId = *live.begin();
                EXPECT_GE(static_cast<quint32>(liveId), 0x60000000u);
                EXPECT_EQ(handheldIds(book, again), live) << commandLog();
                EXPECT_EQ(pcIds("Archive.mdb", book, again), std::set<qint32>{kTypedAgain});
                EXPECT_TRUE(pcIds("Recycle.mdb", book, again).empty());
                if (book.readFile) {
                    EXPECT_EQ(book.readFile(folder, static_cast<quint32>(liveId)),
                              book.fileFor(again));
                    EXPECT_EQ(book.readFile(folder, kTypedAgain), book.fileFor(again));
                }
            }
            // A restored entry changed after a cut is no other entry: the
            // restore asked again writes the PC's version back over it.
            if (isTable(book, "Anniversary")) {
                for (const QString& mark :
                     {oldMark(book), markOf(book, Kind::Kept), kPlainAnniversary}) {
                    const QString changedThen = mark + kChangedAfterTheCut;
                    for (const char* other : kFiles)
                        EXPECT_TRUE(pcIds(other, book, changedThen).empty())
                            << other << log.toStdString();
                    EXPECT_TRUE(handheldIds(book, changedThen).empty()) << commandLog();
                }
                EXPECT_EQ(pcIds("Current.mdb", book, kPlainAnniversary), std::set<qint32>{kPlain});
                EXPECT_EQ(handheldIds(book, kPlainAnniversary), std::set<qint32>{kPlain});
            }
            // What the PC keeps of its own beside its entry stays with it, in
            // the one row of the entry.
            for (const auto& [column, value] : desktopOnly(book)) {
                const QVariant kept = pcValue(GetParam().file,
                                              QStringLiteral("select %1 from %2 where RecordID = ?")
                                                  .arg(column, QLatin1String(book.table)),
                                              {kTaken});
                EXPECT_EQ(kept.toString(), value.toString())
                    << column.toStdString() << log.toStdString();
                int rows = 0;
                for (const char* other : kFiles)
                    rows += pcValue(other,
                                    QStringLiteral("select count(*) from %1 where %2 = ?")
                                        .arg(QLatin1String(book.table), column),
                                    {value})
                                .toInt();
                EXPECT_EQ(rows, 1) << column.toStdString() << log.toStdString();
            }
        }
    }

    // The session the route takes after the reset, whatever it answers.
    void meetTheHandheld() {
        switch (GetParam().route) {
        case Route::Paired:
            ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
            return;
        case Route::AnsweredYes:
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
                .execute(QStringLiteral("update UserData set SyncID = ''"));
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            return;
        case Route::CutAndAskedAgain: {
            // The handheld falls silent where the entry that took an id of
            // the PC's own, stored and written under it, is to leave its old
            // id.
            m_handheld.injectFault(
                sim::Command::DeleteRecord,
                sim::Fault::silence(sim::FaultPoint::Result).forRecord(kTaken, GetParam().cutIn));
            runSessionHere(false);
            if (HasFatalFailure())
                return;
            m_handheld.clearFaults();
            // Its owner changes entries the cut session restored, one under
            // an id an entry made since left, and one the PC kept all along:
            // the restore asked again still knows them for the PC's, and
            // writes the PC's version back over them.
            const Book& anniversaries = books()[1];
            for (const auto& [mark, id] :
                 {std::pair{oldMark(anniversaries), kTaken},
                  std::pair{markOf(anniversaries, Kind::Kept), kArchivedOver},
                  std::pair{kPlainAnniversary, kPlain}}) {
                if (handheldIds(anniversaries, mark) == std::set<qint32>{id}) {
                    editOnHandheld(anniversaries, static_cast<quint32>(id),
                                   mark + kChangedAfterTheCut);
                    if (HasFatalFailure())
                        return;
                }
            }
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            return;
        }
        }
    }
};

TEST_P(LostMemoryRoutes, EveryEntryStandsOnceOnBothSidesWithItsOwnFile) {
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
    QString log = newestLog(userFolder());
    // The handheld's memory is given back: the sessions after are ordinary
    // ones, weeks apart, the first with nothing changed on either side.
    ASSERT_EQ(m_handheld.state(), sim::PdaState::Normal);
    letDaysPass(20);
    const QStringList before = filesDump();
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << newestLog(userFolder()).toStdString();
    log += QStringLiteral("\n----\n") + newestLog(userFolder());
    expectSameRows(before, filesDump(), log);
    checkEveryEntry(log, false);
    if (HasFatalFailure())
        return;
    // Weeks later an edit on each side, and the next session.
    letDaysPass(20);
    editBothSides();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << newestLog(userFolder()).toStdString();
    log += QStringLiteral("\n----\n") + newestLog(userFolder());
    checkEveryEntry(log, true);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostMemoryRoutes,
    ::testing::Values(
        RouteCase{"PairedOverCurrent", Route::Paired, "Current.mdb"},
        RouteCase{"PairedOverArchive", Route::Paired, "Archive.mdb"},
        RouteCase{"PairedOverRecycle", Route::Paired, "Recycle.mdb"},
        RouteCase{"AnsweredYesOverCurrent", Route::AnsweredYes, "Current.mdb"},
        RouteCase{"AnsweredYesOverArchive", Route::AnsweredYes, "Archive.mdb"},
        RouteCase{"AnsweredYesOverRecycle", Route::AnsweredYes, "Recycle.mdb"},
        RouteCase{"CutAndAskedAgainOverCurrent", Route::CutAndAskedAgain, "Current.mdb"},
        RouteCase{"CutAndAskedAgainOverArchive", Route::CutAndAskedAgain, "Archive.mdb"},
        RouteCase{"CutAndAskedAgainOverRecycle", Route::CutAndAskedAgain, "Recycle.mdb"},
        RouteCase{"CutInThePhoneBookAndAskedAgain", Route::CutAndAskedAgain, "Current.mdb",
                  "Phonebook Database"},
        RouteCase{"CutInTheDaysAndAskedAgain", Route::CutAndAskedAgain, "Archive.mdb",
                  "Scheduler Appointment Database"},
        // After the to-dos and their voice alarms came over.
        RouteCase{"CutInTheVoiceMemosAndAskedAgain", Route::CutAndAskedAgain, "Recycle.mdb",
                  "VoxMemoDatabase"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
