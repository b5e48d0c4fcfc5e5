/*
 * Builds and keeps ready-made user folders for the viewer benchmarks: databases filled with a
 * chosen number of generated records, and for some viewers a picture or voice file per record. The
 * table of viewers supplies each program's fill function and file kind, and a UserFolder turns one
 * entry and a row count into a folder on disk. Pristine copies stay under "made", stamped once
 * complete so that later runs reuse them, and the live databases are copied from there when a
 * UserFolder is constructed. Record ids run from 1 in both the fills and the file maker, and this
 * is what ties a record to its file.
 */
#include "bench/ViewerUsers.h"

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/records/picture/Bmp.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

using platform::db::Database;

// What is made: a change to the records, the files or their times changes
// it, and the users are made again.
const QString kVersion = QStringLiteral("v2");

// The databases that live in the user's own folder "1". Profile.mdb is not among them because it
// sits one level up, so restore handles it separately.
const char* const kDatabases[] = {"AppDB.mdb", "Current.mdb", "Archive.mdb", "Recycle.mdb"};

// Words for titles that sort as a person's would: not in insertion order.
QString title(int i) {
    // The steps 7 and 3 share no factor with the list lengths 12 and 10, so every word gets used
    // and a pair comes back only after 60 titles. The number at the end keeps titles distinct: 1
    // gives "Read the bike 1", 2 gives "Send the rent 2".
    static const char* const words[] = {"Call", "Buy",  "Send", "Fix", "Plan",  "Write",
                                        "Pay",  "Read", "Book", "Ask", "Check", "Visit"};
    static const char* const things[] = {"plumber", "milk", "report", "bike", "party",
                                         "letter",  "rent", "novel",  "car",  "garden"};
    return QStringLiteral("%1 the %2 %3")
        .arg(QLatin1String(words[(i * 7) % 12]), QLatin1String(things[(i * 3) % 10]))
        .arg(i);
}

// Scatters the dates so that insertion order is not date order. 37 shares no factor with 9000, so
// a day repeats only after 9,000 records; 1 gives 7 February 2000 at 05:00, and the latest day
// falls in August 2024.
QDateTime when(int i) {
    return QDateTime(QDate(2000, 1, 1).addDays((i * 37) % 9000), QTime((i * 5) % 24, 0));
}

// The file of the record `id`, as the programs name it.
QString fileName(qint32 id, const QString& extension) {
    // Eight hexadecimal digits in lower case, padded with zeros: record 26 with ".skt" becomes
    // "0000001a.skt". The unsigned cast keeps a negative id at eight digits too, without a minus
    // sign.
    return QStringLiteral("%1").arg(static_cast<quint32>(id), 8, 16, QLatin1Char('0')) + extension;
}

// Besides naming the files, this extension decides in makeFiles whether pictures or voice samples
// are written.
const QString kPicture = QStringLiteral(".skt");
const QString kSample = QStringLiteral(".alp");

// A sketch as a picture file: 153 by 122 at one bit a pixel (2,502 bytes),
// a frame and a diagonal in black on white.
QByteArray pictureFile() {
    // 153 pixels need 19.125 bytes, and a bitmap row is padded to a multiple of four, hence 20.
    // The pixels start after the 14-byte file header, the 40-byte information header and two
    // palette entries of 4 bytes, at 62; 62 + 20 * 122 gives the 2,502 bytes.
    constexpr int width = 153, height = 122, rowBytes = 20, offset = 14 + 40 + 8;
    // Zero-filled, so header fields not set below read as 0 (no compression among them), colour 0
    // is already black and every pixel starts out black.
    QByteArray file(offset + rowBytes * height, '\0');
    auto* bytes = reinterpret_cast<uchar*>(file.data());
    const auto put16 = [bytes](int at, quint16 value) { qToLittleEndian(value, bytes + at); };
    const auto put32 = [bytes](int at, quint32 value) { qToLittleEndian(value, bytes + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<quint32>(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 1);
    put32(34, rowBytes * height);
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 2);
    // Colour 0 black, colour 1 white.
    bytes[58] = bytes[59] = bytes[60] = 0xFF;
    for (int y = 0; y < height; ++y) {
        // A positive height in the header means that rows are stored from the bottom up, so y = 0
        // goes into the last row of the file.
        uchar* row = bytes + offset + (height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            // Integer division picks one diagonal pixel per row: y = 61 gives x = 76.
            const bool black =
                x == 0 || y == 0 || x == width - 1 || y == height - 1 || x == y * width / height;
            // Only white pixels need a bit, the leftmost pixel being the highest bit of its byte:
            // x = 10 sets 0x20 in byte 1.
            if (!black)
                row[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
        }
    }
    return file;
}

// A quarter of a second of a 440 Hz tone as a voice sample (about 1 KB).
QByteArray sampleFile() {
    // 2,000 samples at 8,000 a second make the quarter second. In the formula below the first 8000
    // is the amplitude, well inside 16 bits, and the last one is the sampling rate.
    std::vector<qint16> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    return platform::voxcodec::encodeSample(samples);
}

QString usersFolder() {
    // An empty variable counts as unset and falls back to the built-in default. The version is the
    // last part of the path, so users made under another version are never picked up.
    const QString chosen = qEnvironmentVariable("KAVRI_BENCH_USERS");
    return (chosen.isEmpty() ? QStringLiteral(KAVRI_BENCH_USERS_DEFAULT) : chosen) +
           QLatin1Char('/') + kVersion;
}

// The templates' bytes: a user made from other templates is made again.
QString templatesKey() {
    // The hash only detects change. It must cover each template that makeDatabases copies, or a
    // change to one left out would go unnoticed. A template that cannot be opened adds nothing
    // here; the copy then reports it.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QString data = kavri::installedDataFolder() + QLatin1Char('/');
    for (const char* name : {"profile.def", "AppDB.def", "db.def", "db.emp"}) {
        QFile file(data + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return QString::fromLatin1(hash.result().toHex());
}

// A missing file and an empty one look the same to the caller. The constructor relies on this:
// without a stamp the result cannot equal the 40-digit key, so the databases are made.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if every byte was taken and flushed; a short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// A database and what SQLite keeps beside it.
void removeDatabase(const QString& path) {
    // The empty suffix stands for the database itself. The others have to go with it, since SQLite
    // could take a leftover log or journal for part of a new database copied to the same name.
    // Files that do not exist are passed over.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

// makeDatabases writes this name into the kept Profile.mdb, and the templates' key does not cover
// it, so changing it calls for a new kVersion.
QString benchUserName() {
    return QStringLiteral("Ann Lee");
}

const std::vector<Viewer>& viewers() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid. Each fill numbers its records from 1 and runs inside the transaction makeDatabases
    // opens. An entry with empty file details has no record files, and makeFiles and placeFiles
    // are then skipped or do nothing.
    static const std::vector<Viewer> all = {
        {"Anniversaries",
         KAVRI_ANNIVERSARIES,
         QStringLiteral("Anniversary"),
         [] { return std::make_unique<CAnniversariesProgram>(); },
         [](Database& db, int rows) {
             // Every one yearly and none on 29 February: all fall in every year.
             for (int i = 0; i < rows; ++i) {
                 // Steps of a week over 20,000 days, from 1950 into 2004; as 7 and 20,000 share no
                 // factor, no day comes up twice in the first 20,000 records before the leap-day
                 // shift.
                 QDate date = QDate(1950, 1, 1).addDays((i * 7) % 20000);
                 if (date.month() == 2 && date.day() == 29)
                     date = date.addDays(1);
                 // The year is taken from the date after the shift off 29 February, so AnniYear
                 // and AnniDate agree.
                 db.execute(QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, "
                                           "Category, Content, AnniDate, AlarmDate, AlarmStatus, "
                                           "YearlyRepeat, AnniYear) VALUES (?, ?, 0, ?, ?, ?, ?, "
                                           "1, ?)"),
                            {i + 1, when(i), title(i), QDateTime(date, QTime()),
                             QDateTime(date, QTime()), i % 2, date.year()});
             }
             // Zero rows must leave the table truly empty, so the extra record is left out. Any
             // other count yields one record more than asked: 1,000 rows make 1,001 records.
             if (rows == 0)
                 return;
             // The last of this year's list made this year: Find's jump to it
             // stays in the year the viewer opens on (a hit made in another
             // year makes the program build that year's list first).
             const QDate last(QDate::currentDate().year(), 12, 31);
             // Takes the id after the last generated one, which keeps ids unique and without gaps.
             db.execute(QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, "
                                       "Content, AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, "
                                       "AnniYear) VALUES (?, ?, 0, 'Zz last of the year', ?, ?, "
                                       "0, 1, ?)"),
                        {rows + 1, when(rows), QDateTime(last, QTime()), QDateTime(last, QTime()),
                         last.year()});
         },
         {},
         {QStringLiteral("Zz new anniversary"), {}, QStringLiteral("Zz new anniversary")}},
        {"Chorebook",
         KAVRI_CHOREBOOK,
         QStringLiteral("ToDo"),
         [] { return std::make_unique<chorebook::ChorebookProgram>(); },
         [](Database& db, int rows) {
             // Mixes the states: every third task is completed, every second has its alarm on, and
             // priorities cycle from 1 to 5. Record 5 (i = 4) is open, without alarm, at priority
             // 5.
             for (int i = 0; i < rows; ++i)
                 db.execute(
                     QStringLiteral("INSERT INTO ToDo (RecordID, ModifyDate, Category, "
                                    "Completed, AlarmStatus, Priority, Content, ToDoDate, "
                                    "AlarmDate) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                     {i + 1, when(i), i % 3 == 0, i % 2, 1 + i % 5, title(i), when(i), when(i)});
         },
         {},
         {QStringLiteral("Zz new to-do"), {}, QStringLiteral("Zz new to-do")}},
        {"Expense",
         KAVRI_EXPENSE,
         QStringLiteral("Expense"),
         [] { return std::make_unique<expense::ExpenseProgram>(); },
         [](Database& db, int rows) {
             // Types cycle through 0 to 27. Amounts run from 0.00 to 99.99 (i = 1 gives 0.13), so
             // the 123.45 of the new record below cannot be mistaken for a generated one.
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Expense (RecordID, ModifyDate, Category, "
                                           "ExpenseDate, Type, Amt, Currencies) VALUES (?, ?, 0, "
                                           "?, ?, ?, 25)"),
                            {i + 1, when(i), when(i), i % 28, (i * 13 % 10000) / 100.0});
         },
         {},
         // An expense has no text of its own: its amount, above any
         // generated one, tells it apart.
         {QStringLiteral("123.45"), QStringLiteral("2031-07-19"), QStringLiteral("123.45")}},
        {"Memo",
         KAVRI_MEMO,
         QStringLiteral("Memo"),
         [] { return std::make_unique<MemoProgram>(); },
         [](Database& db, int rows) {
             // MemoDate is stored as text here, unlike the date values in the other fills. The
             // file name comes from the RecordID, exactly as makeFiles derives it.
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Memo (RecordID, ModifyDate, Category, "
                                           "Content, MemoDate, Filename) VALUES (?, ?, 0, ?, ?, "
                                           "?)"),
                            {i + 1, when(i),
                             title(i) + QStringLiteral("\r\nA second line of the memo, and a "
                                                       "third:\r\nmilk, bread, eggs, coffee."),
                             when(i).toString(QStringLiteral("yyyy/MM/dd")),
                             fileName(i + 1, kPicture)});
         },
         {QStringLiteral("memo"), kPicture},
         {QStringLiteral("Zz new memo"), {}, QStringLiteral("Zz new memo")},
         // The picture saved as it was in the sketch dialog, then the memo's OK.
         {{QStringLiteral("Edit Sketch"), QStringLiteral("Save"), QStringLiteral("OK")},
          QStringLiteral("Zz edited memo")}},
        {"Sketch",
         KAVRI_SKETCH,
         QStringLiteral("Sketch"),
         [] { return std::make_unique<sketch::SketchProgram>(); },
         [](Database& db, int rows) {
             // Notes holds the title, and Filename has to match the name makeFiles gives the same
             // record.
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Sketch (RecordID, ModifyDate, Category, "
                                           "Notes, Filename) VALUES (?, ?, 0, ?, ?)"),
                            {i + 1, when(i), title(i), fileName(i + 1, kPicture)});
         },
         {QStringLiteral("Sketch"), kPicture},
         // New draws in the sketch dialog, which the bench does not drive.
         {},
         // The picture saved as it was, then the title's OK (up to 14
         // characters).
         {{QStringLiteral("Save"), QStringLiteral("OK")}, QStringLiteral("Zz edited")}},
        {"Talknote",
         KAVRI_TALKNOTE,
         QStringLiteral("Voice"),
         [] { return std::make_unique<talknote::TalknoteProgram>(); },
         [](Database& db, int rows) {
             // The sample's extension is not kPicture, which is how makeFiles comes to write voice
             // samples for these records.
             for (int i = 0; i < rows; ++i)
                 db.execute(QStringLiteral("INSERT INTO Voice (RecordID, ModifyDate, Category, "
                                           "RecDate, Filename, Notes) VALUES (?, ?, 0, ?, ?, ?)"),
                            {i + 1, when(i), when(i), fileName(i + 1, kSample), title(i)});
         },
         {QStringLiteral("Vox"), kSample},
         // New records from the microphone, which the bench does not drive.
         {}},
    };
    return all;
}

UserFolder::UserFolder(const Viewer& viewer, int rows) : m_viewer(viewer), m_rows(rows) {
    // Viewer and row count are part of the folder's name, such as "Memo-1000", so sets of
    // different sizes stand side by side and the stamps need not record the count.
    m_root = usersFolder() + QLatin1Char('/') + QLatin1String(viewer.name) + QLatin1Char('-') +
             QString::number(rows);
    QDir().mkpath(m_root + QStringLiteral("/1"));
    QDir().mkpath(m_root + QStringLiteral("/made"));
    const QString key = templatesKey();
    // A stamp that is missing or was made from other templates leads to a fresh set of databases.
    if (readAll(path("made/templates")) != key.toLatin1())
        makeDatabases(key);
    // Record files depend on the ids alone, not on the templates, so they have a marker of their
    // own and survive a remake of the databases.
    if (m_error.isEmpty() && !m_viewer.files.folder.isEmpty() && !QFile::exists(path("made/files")))
        makeFiles();
    // Runs even when nothing had to be made, so changes an earlier run left in the live databases
    // are dropped.
    if (m_error.isEmpty())
        restore();
}

QString UserFolder::path(const char* name) const {
    return m_root + QLatin1Char('/') + QLatin1String(name);
}

void UserFolder::makeDatabases(const QString& key) {
    // The stamp goes first and comes back only at the very end. A run that stops in between leaves
    // none, and the next one starts over instead of using half-filled databases.
    QFile::remove(path("made/templates"));
    const QString t = kavri::installedDataFolder() + QLatin1Char('/');
    const struct {
        const char* from;
        const char* to;
    } copies[] = {{"profile.def", "made/Profile.mdb"},
                  {"AppDB.def", "made/AppDB.mdb"},
                  {"db.def", "made/Current.mdb"},
                  {"db.emp", "made/Archive.mdb"},
                  {"db.emp", "made/Recycle.mdb"}};
    for (const auto& copy : copies) {
        removeDatabase(path(copy.to));
        if (!platform::files::copyFile(t + QLatin1String(copy.from), path(copy.to))) {
            m_error = QStringLiteral("cannot copy the template ") + QLatin1String(copy.from);
            return;
        }
    }
    {
        // The block ends the Database object before restore copies the file. Only the main file is
        // copied, so anything still held in a log beside it would be lost.
        Database profile = platform::db::openDatabase(path("made/Profile.mdb"));
        // Path is relative: it leads to the folder "1" in which restore puts the user's databases.
        profile.execute(QStringLiteral("INSERT INTO UserData (UserName, Name1st, Name2nd, Path) "
                                       "VALUES (?, 'Ann', 'Lee', '1\\')"),
                        {benchUserName()});
    }
    {
        Database current = platform::db::openDatabase(path("made/Current.mdb"));
        // One transaction for all inserts spares SQLite a commit per record, which would make
        // large row counts very slow.
        platform::db::Transaction fill(current);
        m_viewer.fill(current, m_rows);
        fill.commit();
    }
    writeAll(path("made/templates"), key.toLatin1());
}

void UserFolder::makeFiles() {
    const QString folder = m_root + QStringLiteral("/1/") + m_viewer.files.folder;
    const QString aside = path("made/") + m_viewer.files.folder;
    // Made where the bench's own documents will not look.
    QDir(folder).removeRecursively();
    // Both places are cleared because placeFiles may have left an earlier set in either.
    // placeFiles also refuses to rename onto an existing folder, so a leftover would block it.
    QDir(aside).removeRecursively();
    QDir().mkpath(aside);
    const bool picture = m_viewer.files.extension == kPicture;
    const QByteArray content = picture ? pictureFile() : sampleFile();
    // What the programs read as they read a user's files.
    if (picture ? !picture::DecodeBmp(content).has_value()
                : !platform::voxcodec::sampleDefect(content).isEmpty()) {
        m_error = QStringLiteral("the bench's own record file does not read back");
        return;
    }
    // The files are created and dated relative to this descriptor, so the long path is not
    // resolved again for each one.
    const int dir = ::open(aside.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) {
        m_error = QStringLiteral("cannot open ") + aside;
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    constexpr qint64 kDay = 24 * 60 * 60;
    // Stops at the first failure, so the message names the file that caused it.
    for (int i = 0; i < m_rows && m_error.isEmpty(); ++i) {
        const QByteArray name = fileName(i + 1, m_viewer.files.extension).toLatin1();
        const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), static_cast<size_t>(content.size())) !=
                          content.size()) {
            m_error = QStringLiteral("cannot write ") + aside + QLatin1Char('/') +
                      QString::fromLatin1(name) + QStringLiteral(": ") +
                      QString::fromLocal8Bit(std::strerror(errno));
        }
        // Closed after a failed write too, and before the dating below, so that no later write can
        // move the time.
        if (fd >= 0)
            ::close(fd);
        // Written between 2 and 400 days ago, at any time of day.
        const qint64 written = now - 2 * kDay - (qint64(i) * 7919) % (398 * kDay);
        // Access and modification time are both set. For i = 1 the file is dated 7,919 seconds (2
        // h 11 min 59 s) before the two-day mark.
        const timespec times[2] = {{written, 0}, {written, 0}};
        if (m_error.isEmpty() && ::utimensat(dir, name.constData(), times, 0) != 0)
            m_error = QStringLiteral("cannot date ") + QString::fromLatin1(name);
    }
    ::close(dir);
    // Written only for a complete set; the constructor looks just for its existence, not its
    // content.
    if (m_error.isEmpty())
        writeAll(path("made/files"), kVersion.toLatin1());
}

// Puts back the databases only. Record files stay wherever placeFiles last moved them.
void UserFolder::restore() {
    removeDatabase(path("Profile.mdb"));
    platform::files::copyFile(path("made/Profile.mdb"), path("Profile.mdb"));
    for (const char* name : kDatabases) {
        const QString live = m_root + QStringLiteral("/1/") + QLatin1String(name);
        removeDatabase(live);
        if (!platform::files::copyFile(m_root + QStringLiteral("/made/") + QLatin1String(name),
                                       live))
            m_error = QStringLiteral("cannot put back ") + live;
    }
}

// Changes the live copy, not the one under "made", so the next restore undoes it. It therefore has
// to come after the restore whose data the viewer will open.
void UserFolder::setCurrentRecord(qint32 id) {
    Database app = platform::db::openDatabase(path("1/AppDB.mdb"));
    app.execute(QStringLiteral("UPDATE ApplicationDB SET CurrRecord = ? WHERE DatabaseName = ?"),
                {id, m_viewer.appDbRow});
}

// Moves the whole set into the user's folder or out of it. It acts only if the source exists and
// the target does not, so asking twice for the same state is harmless.
void UserFolder::placeFiles(bool inPlace) {
    if (m_viewer.files.folder.isEmpty())
        return;
    const QString folder = m_root + QStringLiteral("/1/") + m_viewer.files.folder;
    const QString aside = path("made/") + m_viewer.files.folder;
    // A rename either way: the files stay as they are, dates included.
    if (inPlace && QFileInfo::exists(aside) && !QFileInfo::exists(folder))
        QDir().rename(aside, folder);
    else if (!inPlace && QFileInfo::exists(folder) && !QFileInfo::exists(aside))
        QDir().rename(folder, aside);
}

// One UserFolder per viewer and row count for the life of the process, so making and restoring
// happen on the first request only. The map holds pointers, and the returned reference stays valid
// as more are added. If construction throws, the slot stays empty and the next call tries again.
UserFolder& userFolder(const Viewer& viewer, int rows) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<UserFolder>> folders;
    auto& slot = folders[{viewer.name, rows}];
    if (!slot)
        slot = std::make_unique<UserFolder>(viewer, rows);
    return *slot;
}

} // namespace bench
