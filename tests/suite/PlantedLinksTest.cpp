// Every kind of file the programs of the suite write into a program folder,
// each written the way its program writes it, with a link planted where it
// goes that leads out of the program folder: at the file's own name, and as
// the folder it goes into. Nothing outside changes, whatever the file: the
// write replaced the link with the file, or it was refused with a message
// that names the file. A database is never opened through such a link.

#include "dock/handfitter/InstallQueueDlg.h"
#include "mailer/proto/ReceivedMailParser.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "platform/voxcodec/VoxCodec.h"
#include "platform/voxcodec/WaveFile.h"
#include "sync/conduits/Voice.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionState.h"
#include "sync/profiles/JotData.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/records/MailStore.h"
#include "sync/records/NewUserFolder.h"
#include "sync/records/UserFolders.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/Picture.h"
#include "sync/records/picture/PictureFiles.h"
#include "sync/session/SessionLog.h"
#include "tests/FolderContent.h"
#include "tests/TemplateData.h"
#include "viewers/common/Attachments.h"
#include "viewers/common/MoveJournal.h"
#include "viewers/common/RecordProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

namespace files = platform::files;
namespace db = platform::db;

// What the write did: done, or the message its program gives (or logs).
struct Outcome {
    // A default Outcome means not done and without a message; writeWith returns exactly that when
    // its preparation fails.
    bool done = false;
    // Only worth reading when done is false: some kinds build it from an untouched WriteFailure as
    // well, so after a successful write it can hold a bare colon and whatever reason() gives.
    QString message;
};

// Each test gets its own temporary tree with three siblings: programs is the program folder,
// outside holds what links point to, and incoming holds source files. Sources stay out of outside,
// so whatever happens to them never shows in outsideState().
class PlantedLinks : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // mkpath creates the parents too, so programs, programs/3 and outside come from these
        // entries. Folder 4 gets no databases here, because one of the kinds writes the first one
        // into it.
        for (const char* folder : {"programs/3/Sketch", "programs/3/Memo", "programs/3/Vox",
                                   "programs/3/SchVox", "programs/3/ToDoVox", "programs/3/EMail",
                                   "programs/3/Acc", "programs/4", "outside/away", "incoming"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        const QString templates = kavritest::templateFolder();
        // Template on the left, place below programs on the right; db.emp serves twice, for the
        // archive and for the recycle database. The copies are made before a test confines itself
        // to the program folder.
        for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"profile.def", "Profile.mdb"},
                 {"program.def", "Program.mdb"},
                 {"db.def", "3/Current.mdb"},
                 {"db.emp", "3/Archive.mdb"},
                 {"db.emp", "3/Recycle.mdb"},
                 {"AppDB.def", "3/AppDB.mdb"}})
            db::copyDatabaseFile(templates + QLatin1Char('/') + QLatin1String(from),
                                 in(QLatin1String(to)));
        // The target for database links is a real database, so a refusal to open it cannot be put
        // down to a missing or broken file.
        db::copyDatabaseFile(templates + QStringLiteral("/db.emp"), outside("away.mdb"));
        put(outside("precious"), "precious");
        put(m_dir.filePath(QStringLiteral("incoming/Game.app")), "a handheld application");
        // Some writers in the table, such as WriteVoiceSampleFile(0x10, "sample"), are passed no
        // folder, so the user folder has to reach them through this global. It must be set before
        // a kind's write runs.
        g_strUserFolder = userFolder();
    }
    // The global outlives the fixture while the temporary folder does not, so it is emptied rather
    // than left naming a deleted folder for the next test.
    void TearDown() override { g_strUserFolder.clear(); }

    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }
    // The trailing slash is part of the value; callers that want the bare folder use in("3")
    // instead.
    QString userFolder() const { return in(QStringLiteral("3/")); }
    QString in(const QString& rel) const { return programs() + QLatin1Char('/') + rel; }
    QString outside(const char* name) const {
        return m_dir.filePath(QStringLiteral("outside/") + QLatin1String(name));
    }
    // ASSERT needs a void function and returns only from this one, so a caller runs on after a
    // failure; writeWith therefore asks HasFatalFailure(). Opening follows a link in the path, so
    // with a folder link planted the data lands in outside/away.
    static void put(const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(data.size(), f.write(data));
    }
    // Taken before and after a write and compared as a whole, so an added file counts as a change
    // just as a lost one does.
    QStringList outsideState() const {
        return kavritest::folderContent(m_dir.filePath(QStringLiteral("outside")));
    }

    // Public because the functions in kKinds are not members and reach incoming through it. The
    // folder is deleted along with the fixture.
    QTemporaryDir m_dir;
};

// A write whose program says why through the files layer's failure sink, as
// the session's log and the viewers' messages do.
Outcome told(const std::function<bool()>& write) {
    // The sink copies each failure in here, so the value is still good once the sink is gone; if
    // several are reported, the last one stays.
    std::optional<files::WriteFailure> failure;
    bool done = false;
    {
        // The sink is in place only for this inner block, which ends before the message is put
        // together.
        const files::ScopedWriteFailureSink sink(
            [&failure](const files::WriteFailure& f) { failure = f; });
        done = write();
    }
    return {done, failure ? failure->path + QStringLiteral(": ") + failure->reason() : QString()};
}

// A database's own: what a program shows is the file and its plain reason.
Outcome opened(const std::function<void()>& use) {
    // Only DbError becomes an Outcome. Another exception passes through and fails the test by
    // itself, instead of looking like a refusal.
    try {
        use();
        return {true, {}};
    } catch (const db::DbError& e) {
        return {false, e.file() + QStringLiteral(": ") + db::plainReason(e)};
    }
}

// The folder and copyFile must agree with the table's path 3/Sketch/copy.bmp, since keepCopy is
// given only the record's file name and not the target.
viewer::AttachmentPolicy sketchFiles() {
    viewer::AttachmentPolicy policy;
    policy.folder = QStringLiteral("Sketch");
    policy.extension = QStringLiteral(".skt");
    policy.copyFile = QStringLiteral("copy.bmp");
    return policy;
}

// A person who says yes to every question and reads every message.
class Consenting : public platform::ui::Prompter {
public:
    platform::ui::PromptAnswer ask(const platform::ui::PromptRequest& request) override {
        // Kept so that the queue's kind can return the texts as its message, there being no
        // failure object to read in that case.
        shown << request.text;
        platform::ui::PromptAnswer answer;
        answer.button = request.offers(platform::ui::Button::Yes) ? platform::ui::Button::Yes
                                                                  : platform::ui::Button::Ok;
        return answer;
    }
    QStringList shown;
};

// One row of the table. Both link tests run on every row, and each derives the place of its link
// from path alone.
struct FileKind {
    const char* name;
    // Must be the very file that write produces. With a wrong name the planted link would stay
    // untouched and the first test would fail on isSymLink().
    const char* path; // below the program folder
    // Takes the fixture as an argument because the table is built before any fixture exists, while
    // the temporary paths differ from test to test.
    std::function<Outcome(PlantedLinks&)> write;
    // What must be there before (the link planted already): written the
    // way a user or an earlier run left it.
    std::function<void(PlantedLinks&)> before = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FileKind's namespace;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const FileKind& kind, std::ostream* out) {
    *out << kind.name;
}

QByteArray handheldPicture() {
    return picture::PictureToHandheld(picture::Picture::blankSketch());
}

// Record numbers turn into eight hexadecimal digits in the file name: 0x10 gives 00000010.skt and
// 0x11 gives 00000011.txt. A new row needs a number and a path that match in this way.
const FileKind kKinds[] = {
    {"the session log", "3/sync.log",
     [](PlantedLinks& t) {
         CSessionLog log;
         log.Append(QStringLiteral("Pi-Vane  today"));
         return told([&] { return log.WriteLogFile(t.in(QStringLiteral("3"))); });
     }},
    {"the session log's backup", "3/sync.bak",
     [](PlantedLinks& t) {
         // The same call as for the log itself; what differs is that an earlier sync.log is there,
         // giving the session something to keep as sync.bak.
         CSessionLog log;
         log.Append(QStringLiteral("Pi-Vane  today"));
         return told([&] { return log.WriteLogFile(t.in(QStringLiteral("3"))); });
     },
     [](PlantedLinks& t) { PlantedLinks::put(t.in(QStringLiteral("3/sync.log")), "yesterday"); }},
    {"a sketch's picture from the handheld", "3/Sketch/00000010.skt",
     [](PlantedLinks& t) {
         return told(
             [&] { return picture::WriteSketchPicture(t.userFolder(), 0x10, handheldPicture()); });
     }},
    {"a memo's picture from the handheld", "3/Memo/00000010.skt",
     [](PlantedLinks& t) {
         return told(
             [&] { return picture::WriteMemoPicture(t.userFolder(), 0x10, handheldPicture()); });
     }},
    {"a voice memo's sample from the handheld", "3/Vox/00000010.alp",
     [](PlantedLinks&) { return told([] { return WriteVoiceSampleFile(0x10, "sample"); }); }},
    {"an appointment's voice alarm", "3/SchVox/00000010.alp",
     [](PlantedLinks&) {
         return told([] { return WriteVoiceAttachmentFile(kSchVoiceTable, 0x10, "sample"); });
     }},
    {"a to-do's voice note", "3/ToDoVox/00000010.alp",
     [](PlantedLinks&) {
         return told([] { return WriteVoiceAttachmentFile(kToDoVoiceTable, 0x10, "sample"); });
     }},
    {"handwriting macros from the handheld", "3/Vox/1.mac",
     [](PlantedLinks&) { return told([] { return WriteJotFile(JotKind::Macro, 1, "macro"); }); }},
    {"a mail body from the handheld", "3/EMail/00000010.txt",
     [](PlantedLinks& t) {
         return told([&] {
             return WriteEmailBody(t.userFolder(), EmailBodyFileName(0x10), QStringLiteral("hi"));
         });
     }},
    {"a fetched mail's body", "3/EMail/00000011.txt",
     [](PlantedLinks& t) {
         // Success needs all three in order: the parser returns 0, it reports the body as written,
         // and the batch commits. The && stops at the first that fails, so a failed parse is never
         // committed.
         return told([&] {
             files::WriteBatch batch;
             ReceivedMailParser parser(t.userFolder(), QStringLiteral("3\\"));
             parser.setWriteBatch(&batch);
             return parser.ParseReceivedMail("Subject: hi\r\n\r\nthe body\r\n", 0x11) == 0 &&
                    parser.bodyWritten() && batch.commit();
         });
     }},
    {"a drawing saved by the sketch dialog", "3/Sketch/0000000a.skt",
     [](PlantedLinks& t) {
         // This writer hands its failure back through a parameter, so told() and its sink are not
         // needed.
         files::WriteFailure failure;
         const bool done = picture::SavePictureFile(t.in(QStringLiteral("3/Sketch/0000000a.skt")),
                                                    picture::Picture::blankSketch(), &failure);
         return Outcome{done, failure.path + QStringLiteral(": ") + failure.reason()};
     }},
    {"a recording saved by the voice dialog", "3/ToDoVox/0000000b.alp",
     [](PlantedLinks& t) {
         // Reads the work.wav that this row's before function makes in incoming; only the encoded
         // result goes into the program folder.
         const platform::voxcodec::VoxResult result = platform::voxcodec::encodeWaveFile(
             t.m_dir.filePath(QStringLiteral("incoming/work.wav")),
             t.in(QStringLiteral("3/ToDoVox/0000000b.alp")), 8000);
         // The error text is passed on as it is, so it has to name the file by itself for the
         // folder test to pass.
         return Outcome{result.ok, result.error};
     },
     [](PlantedLinks& t) {
         platform::voxcodec::PcmWave wave;
         wave.samples.assign(800, 100);
         ASSERT_TRUE(platform::voxcodec::writeWaveFile(
             t.m_dir.filePath(QStringLiteral("incoming/work.wav")), wave));
     }},
    {"a record's file placed by a viewer", "3/Sketch/0000000c.skt",
     [](PlantedLinks& t) {
         const viewer::Attachments attachments(sketchFiles(), QStringLiteral("Sketch"),
                                               t.userFolder());
         files::WriteFailure failure;
         const bool done =
             attachments.place({t.m_dir.filePath(QStringLiteral("incoming/Game.app")), true},
                               QStringLiteral("0000000c.skt"), true, &failure);
         return Outcome{done, failure.path + QStringLiteral(": ") + failure.reason()};
     }},
    {"a viewer's copy for Paste", "3/Sketch/copy.bmp",
     [](PlantedLinks& t) {
         const viewer::Attachments attachments(sketchFiles(), QStringLiteral("Sketch"),
                                               t.userFolder());
         // Only the source record is named here; the target copy.bmp, where the link sits, comes
         // from the policy in sketchFiles().
         return told([&] { return attachments.keepCopy(QStringLiteral("0000000d.skt")); });
     },
     [](PlantedLinks& t) {
         PlantedLinks::put(t.in(QStringLiteral("3/Sketch/0000000d.skt")), "the record's own");
     }},
    {"a viewer's note of a move between the databases", "3/Memo.move",
     [](PlantedLinks& t) {
         files::WriteFailure failure;
         // The journal forms its file name from the two arguments: folder 3 and Memo give
         // 3/Memo.move.
         const viewer::MoveJournal journal(t.in(QStringLiteral("3")), QStringLiteral("Memo"));
         const bool done = journal.write({12, QStringLiteral("Archive.mdb"), {}, {}}, &failure);
         return Outcome{done, failure.path + QStringLiteral(": ") + failure.reason()};
     }},
    {"an application queued for the handheld", "3/Acc/Game.app",
     [](PlantedLinks& t) {
         // Declared before the queue, which is constructed with it, so that it outlives the
         // dialog. It answers each question at once, and the test never waits for a person.
         Consenting person;
         CInstallQueueDlg queue(t.programs(), QStringLiteral("3\\"), person);
         if (!queue.OnInitDialog())
             return Outcome{false, person.shown.join(QLatin1Char('\n'))};
         // No result is looked at here; whether the file was queued is read from Entries()
         // afterwards.
         queue.AddFile(t.m_dir.filePath(QStringLiteral("incoming/Game.app")));
         return Outcome{queue.Entries().contains(QStringLiteral("Game.app")),
                        person.shown.join(QLatin1Char('\n'))};
     }},
    {"a new user's database from a template", "4/Current.mdb",
     [](PlantedLinks& t) {
         return opened([&] {
             db::copyDatabaseFile(kavritest::templateFile("db.def"),
                                  t.in(QStringLiteral("4/Current.mdb")));
         });
     }},
    {"a user's database backed up by the session", "3/current.bak",
     [](PlantedLinks& t) {
         // In the folder test the source lies behind the same link as the target, so the refusal
         // may name either; both paths contain the folder that the test looks for.
         return opened([&] {
             db::copyDatabaseFile(t.in(QStringLiteral("3/Current.mdb")),
                                  t.in(QStringLiteral("3/current.bak")));
         });
     }},
};

// The databases every program opens, by every spelling it uses: never
// through a link that leads out.
const char* const kDatabases[] = {
    "Profile.mdb",   "Program.mdb", "profile.mdb", "3/Current.mdb", "3/Archive.mdb",
    "3/Recycle.mdb", "3/AppDB.mdb", "3/Appdb.mdb", "3/appdb.mdb",   "3/current.mdb",
};

// WithParamInterface is added to the fixture instead of deriving from TestWithParam, because
// PlantedLinks is already a Test and also serves the plain TEST_F below.
class PlantedLinkTable : public PlantedLinks, public ::testing::WithParamInterface<FileKind> {
protected:
    // The kind's write, confined to the program folder as every program
    // is, once `plant` has planted its link; nothing outside may change.
    Outcome writeWith(const std::function<void()>& plant) {
        const FileKind& kind = GetParam();
        // The link goes in first, so the confinement and the before function both meet a program
        // folder that already holds it.
        plant();
        const files::ScopedProgramFolder confined(programs());
        if (kind.before)
            kind.before(*this);
        // An ASSERT in plant or before leaves only that function. Without this check the write
        // would run on a half-prepared folder and could pass for the wrong reason.
        if (HasFatalFailure())
            return {};
        // Taken after before has run: in the folder test, the sync.log or 0000000d.skt it puts
        // down goes through the link into outside/away, and an earlier snapshot would blame the
        // write for it.
        const QStringList before = outsideState();
        const Outcome outcome = kind.write(*this);
        // EXPECT rather than ASSERT, since this function returns a value and the caller still has
        // the outcome to check.
        EXPECT_EQ(outsideState(), before);
        return outcome;
    }
    QString path() const { return in(QString::fromLatin1(GetParam().path)); }
};

TEST_P(PlantedLinkTable, ALinkAtTheFilesNameIsReplacedAndWhatItPointsToStays) {
    const Outcome outcome = writeWith([this] {
        // Clears the name for the link. Where there is no such file yet, remove just returns
        // false, which is why its result is not checked.
        QFile::remove(path());
        ASSERT_TRUE(QFile::link(outside("precious"), path()));
    });
    EXPECT_TRUE(outcome.done) << outcome.message.toStdString();
    // This check carries the weight: isFile() follows links, so the next line would also hold for
    // an untouched link to precious.
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(QFileInfo(path()).isFile());
}

TEST_P(PlantedLinkTable, AFolderThatLeadsOutIsNotWrittenAndTheMessageNamesTheFile) {
    // For 3/Sketch/00000010.skt this is programs/3/Sketch, but for 3/sync.log it is the whole user
    // folder programs/3, databases included.
    const QString folder = QFileInfo(path()).absolutePath();
    const Outcome outcome = writeWith([&] {
        // Moved aside, not deleted, to free the name for the link; the folder may hold files
        // already, and a rename takes them along in one step.
        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".real")));
        ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside/away")), folder));
    });
    EXPECT_FALSE(outcome.done);
    // A writer may be stopped at the file or already at its folder, so either name will do. Both
    // are converted to native separators, the form expected in the messages.
    EXPECT_TRUE(outcome.message.contains(QDir::toNativeSeparators(path())) ||
                outcome.message.contains(QDir::toNativeSeparators(folder)))
        << outcome.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryFileKind, PlantedLinkTable, ::testing::ValuesIn(kKinds));

TEST_F(PlantedLinks, NoDatabaseIsOpenedThroughALinkWhateverItsSpelling) {
    // Holds for the whole loop, so each spelling is tried under the same confinement.
    const files::ScopedProgramFolder confined(programs());
    for (const char* name : kDatabases) {
        SCOPED_TRACE(name);
        const QString path = in(QString::fromLatin1(name));
        // Removes the name itself and never what a link points to. Where the file system ignores
        // case, a later spelling such as 3/current.mdb meets the link left by 3/Current.mdb and
        // takes it away here.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(outside("away.mdb"), path));
        const QStringList before = outsideState();
        const Outcome outcome = opened([&] {
            db::Database database = db::openDatabase(path);
            // Reached only if the open wrongly succeeds; the new table would then leave its mark
            // in away.mdb.
            database.execute(QStringLiteral("create table Planted (Name text)"));
        });
        EXPECT_FALSE(outcome.done);
        // The text before the first colon is the file name that opened() adds. arg() binds to the
        // literal alone, so a percent sign in path is not taken for a placeholder.
        EXPECT_EQ(outcome.message,
                  path + QStringLiteral(": it leads to %1 through a link, outside the program "
                                        "folder %2; it is not opened")
                             .arg(outside("away.mdb"), programs()));
        EXPECT_EQ(outsideState(), before);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Created before the tests and alive until they end, as Qt expects of its application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Nonzero when a test has failed, which is how the caller of the program learns of it.
    return RUN_ALL_TESTS();
}
