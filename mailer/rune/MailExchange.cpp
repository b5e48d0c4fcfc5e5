#include "mailer/rune/MailExchange.h"

#include "mailer/proto/PopSession.h"
#include "mailer/proto/ReceivedMailParser.h"
#include "mailer/proto/SmtpSession.h"
#include "mailer/rune/AddressList.h"
#include "mailer/rune/MailruneFiles.h"
#include "mailer/rune/OutboxNotes.h"
#include "mailer/rune/OutgoingFile.h"
#include "mailer/rune/SentMark.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderLock.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/settings/Settings.h"
#include "sync/records/EmailPassword.h"
#include "sync/records/MailStore.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace db = platform::db;
namespace files = platform::files;
namespace settings = platform::settings;

int MailRunResult::ExitStatus() const {
    if (!started)
        return 1;
    if (refused > 0)
        return 3;
    return loginFailed || receiveStopped || receiveFailures > 0 || cancelled || sendFailures > 0 ||
                   sendStopped
               ? 2
               : 0;
}

namespace {

int& MailTurnWaitMs() {
    static int ms = kMailTurnWaitMs;
    return ms;
}

std::function<bool(SendStep)>& SendStopHook() {
    static std::function<bool(SendStep)> stop;
    return stop;
}

// Thrown where a test's ScopedSendStop ends a run as a kill would.
struct StoppedHere {};

} // namespace

ScopedMailTurnWait::ScopedMailTurnWait(int ms) : m_previous(MailTurnWaitMs()) {
    MailTurnWaitMs() = ms;
}

ScopedMailTurnWait::~ScopedMailTurnWait() {
    MailTurnWaitMs() = m_previous;
}

ScopedSendStop::ScopedSendStop(std::function<bool(SendStep)> stop)
    : m_previous(std::exchange(SendStopHook(), std::move(stop))) {
}

ScopedSendStop::~ScopedSendStop() {
    SendStopHook() = std::move(m_previous);
}

MailServerAddress SplitServerAddress(const QString& text, quint16 defaultPort) {
    auto port = [](const QString& digits) -> std::optional<quint16> {
        bool ok = false;
        const uint value = digits.toUInt(&ok);
        return ok && value > 0 && value < 65536 ? std::optional<quint16>(quint16(value))
                                                : std::nullopt;
    };
    // "[::1]:2525" or "[::1]": the brackets keep the address's colons apart
    // from the port's.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 1) {
            const QString host = text.mid(1, close - 1);
            const QString rest = text.mid(close + 1);
            if (rest.isEmpty())
                return {host, defaultPort};
            if (rest.startsWith(QLatin1Char(':')))
                if (const std::optional<quint16> given = port(rest.mid(1)))
                    return {host, *given};
        }
        return {text, defaultPort};
    }
    // More than one colon: an IPv6 address without a port.
    if (text.count(QLatin1Char(':')) > 1)
        return {text, defaultPort};
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0)
        if (const std::optional<quint16> given = port(text.mid(colon + 1)))
            return {text.left(colon), *given};
    return {text, defaultPort};
}

namespace {

const QString kCannotLogin = QStringLiteral("Cannot login");
const QString kSettingsProblem = QStringLiteral("Problem with email settings");
const QString kEmptySettings = QStringLiteral(
    "Empty email settings detected. Please input the email settings from the User Manager.");
const QString kChooseUser = QStringLiteral("Choose the user in the User Manager first.");
// The next record id when the bookkeeping row does not say: the mailbox's
// own start, in this station's range and far above the handheld's ids.
constexpr qint32 kFirstMailRecordId = 0x70000000;
// Messages whose files go to the disk together, with one wait, before their
// rows are committed in one transaction: up to this many messages, or
// fewer once they have this many files (fewer than a write batch keeps
// open, so that all of them wait for the disk once).
constexpr int kMessagesPerCommit = 100;
constexpr int kFilesPerCommit = 100;
// How often a run waiting for its turn at the mail looks again (and lets the
// person cancel).
constexpr int kMailTurnPollMs = 100;

// The record id a name in the body folder keeps from new mail: a message's
// body or part file in any letter case, or a temporary file one of them was
// being written to. A message stored under that id would meet the file (a
// write finds a file of another spelling and writes over it).
std::optional<quint32> IdKeptBy(const QString& name) {
    static const QRegularExpression temporary(QStringLiteral("\\.tmp[0-9a-z]+$"));
    QString lower = name.toLower();
    lower.remove(temporary);
    return MessageFileId(lower);
}

class MailRun {
public:
    MailRun(QString programFolder, MailProgress* progress)
        : m_programFolder(std::move(programFolder)), m_progress(progress) {}

    MailRunResult Run() {
        // A person's run and a timed one must not take the same ids, send the
        // same outbox twice, or clean up after each other as after a killed
        // run. The lock lives in the program folder, where a run started by a
        // timer (a runtime folder of its own, or none) meets the desktop's.
        if (!m_runLock.tryTakeInside(m_programFolder)) {
            if (m_runLock.failure().isEmpty()) {
                m_result.alreadyRunning = true;
                Tell(QStringLiteral("Another mail exchange is running on %1; this one ends.")
                         .arg(QDir::toNativeSeparators(m_programFolder)));
            } else {
                Tell(QStringLiteral("The mail exchange cannot start: %1").arg(m_runLock.failure()));
            }
            return m_result;
        }
        // A restore of the user's folder the gate went on with is told as
        // the run tells the rest: in its window or its output, not a box.
        std::optional<platform::instance::ScopedRecoveryTeller> recovery;
        if (m_progress)
            recovery.emplace([this](const QString& text) { Tell(text); });
        if (!ReadSettings() || !TakeMailTurn() || !OpenDatabases())
            return m_result;
        m_result.started = true;
        // This run holds the program folder: a temporary file of one of
        // Mailrune's files is what a killed run left.
        TrashMailruneLeftovers(EmailBodyFolder(m_userFolder));
        Receive();
        // A cancel during the receive step ends the run: the person wants
        // it over, not the send step started.
        if (!m_result.cancelled)
            Send();
        return m_result;
    }

private:
    void Tell(const QString& text) {
        if (m_progress)
            m_progress->Tell(text);
    }
    // A database that does not open, or leads out of the program folder and
    // is not opened: the person learns which and why, or would wait for
    // mail that never comes.
    void TellNotOpened(const db::DbError& e) {
        Tell(e.file().isEmpty()
                 ? e.message()
                 : QDir::toNativeSeparators(e.file()) + QStringLiteral(": ") + db::plainReason(e));
    }
    bool Cancelled() {
        if (m_progress && m_progress->Cancelled())
            m_result.cancelled = true;
        return m_result.cancelled;
    }

    // The user LastUser names, whatever the letter case: one row, or none
    // opened. A profile holding the name twice is told, naming both.
    std::optional<UserMatch> LookUpUser(db::Database& profile, const QString& profilePath) {
        const UserMatch match = FindUser(profile, m_userName);
        if (match.result == UserMatch::Result::Ambiguous)
            Tell(AmbiguousUserText(match.names, profilePath));
        else if (!match.found())
            Tell(QStringLiteral("The user \"%1\" the settings name is not in %2. %3")
                     .arg(m_userName, QDir::toNativeSeparators(profilePath), kChooseUser));
        if (!match.found())
            return std::nullopt;
        return match;
    }

    bool ReadSettings() {
        const settings::ValueRead user = settings::readValueChecked(
            settings::Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser"));
        // A settings file whose damage cost the user says what is wrong
        // with it; one that is not there, or names nobody, says what is
        // missing: either way the person would wait for mail that never
        // comes.
        if (!user.value || user.value->isEmpty()) {
            const QString file =
                QDir::toNativeSeparators(settings::hivePath(settings::Hive::CurrentUser));
            if (!user.fault.isEmpty())
                Tell(user.fault);
            else if (!settings::hiveProblem(settings::Hive::CurrentUser).isEmpty())
                Tell(QStringLiteral("The mail exchange has no user: the settings file %1 is not "
                                    "there. %2")
                         .arg(file, kChooseUser));
            else
                Tell(QStringLiteral("The mail exchange has no user: the settings file %1 names "
                                    "none (\"LastUser\" under %2). %3")
                         .arg(file, settings::kSharedKey, kChooseUser));
            return false;
        }
        m_userName = *user.value;
        try {
            const QString profilePath =
                files::resolve(m_programFolder + QStringLiteral("/Profile.mdb"));
            db::Database profile = db::openDatabase(profilePath);
            std::optional<UserMatch> match = LookUpUser(profile, profilePath);
            if (!match)
                return false;
            const std::optional<QString> folder =
                UserFolderIn(m_programFolder, NormaliseUserPath(match->path));
            if (!folder) {
                Tell(QStringLiteral("The folder \"%1\" that %2 gives the user \"%3\" is not a "
                                    "folder in %4.")
                         .arg(match->path, QDir::toNativeSeparators(profilePath), match->userName,
                              QDir::toNativeSeparators(m_programFolder)));
                return false;
            }
            m_userFolder = *folder;
            // Entered for the run: a restore of the user that a kill left
            // unfinished is finished first (or the run refused), nobody
            // restores or deletes the user under it, and no database leading
            // outside the program folder is written through.
            if (!m_gate.enter(m_programFolder, m_userFolder)) {
                Tell(m_gate.refusal());
                return false;
            }
            // A restore the gate finished wrote the user's row anew: the
            // settings are the restored ones.
            match = LookUpUser(profile, profilePath);
            if (!match || UserFolderIn(m_programFolder, NormaliseUserPath(match->path)) != folder)
                return false;
            db::Recordset row = profile.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select * from UserData where rowid = ?"), {match->rowId});
            if (row.isEof())
                return false;
            auto text = [&row](const char* name) {
                return row.value(QString::fromLatin1(name)).toString();
            };
            m_smtp = text("EMailSMTP").trimmed();
            m_pop3 = text("EMailPop3").trimmed();
            m_pop3User = text("EMailUsername").trimmed();
            m_sender = text("EMailAddress");
            const QString stored = text("EMailPassword");
            m_userPath = NormaliseUserPath(text("Path"));
            const std::optional<QString> password = DecodeEmailPassword(stored);
            if (!password) {
                Tell(kSettingsProblem + QStringLiteral(": the stored password cannot be read."));
                return false;
            }
            m_password = *password;
            if (m_smtp.isEmpty() && m_pop3.isEmpty() && m_pop3User.isEmpty() &&
                m_password.isEmpty()) {
                Tell(kEmptySettings);
                return false;
            }
        } catch (const db::DbError& e) {
            qWarning().noquote() << "Mail settings not read:" << e.message();
            TellNotOpened(e);
            return false;
        }
        return true;
    }

    // The user's mail tables are written by one program at a time: this run,
    // or Pivane's session as its mail conduit synchronises the handheld's
    // mail (the same id counters, the same outbox). A run that finds the
    // conduit at work waits for it rather than ending: the conduit holds the
    // tables for its own length only, and the person who asked for the mail
    // sees why and may cancel. Past the bound the run ends, changing
    // nothing, and the mail is the next run's. The lock is kept to the end
    // of the run, receive and send.
    bool TakeMailTurn() {
        if (m_mailLock.tryTake(m_userFolder))
            return true;
        const QString folder = QDir::toNativeSeparators(m_gate.folder());
        const QString holder = m_mailLock.holder();
        const bool waits = m_mailLock.failure().isEmpty() && m_progress;
        if (waits)
            m_progress->Waiting(
                QStringLiteral("%1 is synchronising this user's mail (%2); the mail exchange "
                               "starts when it is done.")
                    .arg(holder, folder));
        const QDeadlineTimer deadline(MailTurnWaitMs());
        while (m_mailLock.failure().isEmpty() && !Cancelled() && !deadline.hasExpired()) {
            QThread::msleep(kMailTurnPollMs);
            if (m_mailLock.tryTake(m_userFolder))
                break;
        }
        if (waits)
            m_progress->Waiting(QString());
        if (m_mailLock.isHeld())
            return true;
        if (!m_mailLock.failure().isEmpty()) {
            Tell(QStringLiteral("The mail of %1 cannot be locked for this run: %2")
                     .arg(folder, m_mailLock.failure()));
        } else if (!m_result.cancelled) {
            m_result.mailBusy = true;
            Tell(QStringLiteral("%1 is still synchronising this user's mail (%2); this mail "
                                "exchange ends without changing it. The next run fetches and "
                                "sends the mail.")
                     .arg(holder, folder));
        }
        return false;
    }

    bool OpenDatabases() {
        try {
            m_current =
                db::openDatabase(files::resolve(m_userFolder + QStringLiteral("Current.mdb")));
            m_appDb = db::openDatabase(files::resolve(m_userFolder + QStringLiteral("AppDB.mdb")));
            db::Recordset flag = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select Secret from EmailMessage where RecordID = ?"),
                {static_cast<qint32>(kDeleteOnServerFolderRecord)});
            m_deleteOnServer = !flag.isEof() && flag.value(0).toInt() != 0;
        } catch (const db::DbError& e) {
            qWarning().noquote() << "Mail databases not opened:" << e.message();
            TellNotOpened(e);
            return false;
        }
        return true;
    }

    // --- Receive ---------------------------------------------------------------

    // The next record id, from the bookkeeping row; a missing row is made,
    // starting at the mailbox's own start (TakeId passes over any id in use).
    qint32 ReadNextId() {
        try {
            db::Recordset row = m_appDb.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
                {kEmailMessageDatabaseName});
            if (!row.isEof() && !row.isNull(0))
                return row.value(0).toInt();
            if (row.isEof())
                m_appDb.execute(
                    QStringLiteral("insert into ApplicationDB (DatabaseName, NewPC) values (?, ?)"),
                    {kEmailMessageDatabaseName, kFirstMailRecordId});
            return kFirstMailRecordId;
        } catch (const db::DbError& e) {
            qWarning().noquote() << "Mail bookkeeping not read:" << e.message();
            return kFirstMailRecordId;
        }
    }

    // The names in the body folder, read once per step: a look-up per new
    // message would list the whole folder each time.
    void ReadBodyFolderNames() {
        // Only the names are needed, unsorted: a sorted QDir listing builds a
        // file information object per entry, several times the cost. A
        // folder under a body file's name counts too: that id is passed over.
        m_bodyNames.clear();
        std::error_code error;
        for (std::filesystem::directory_iterator it(
                 QFile::encodeName(files::resolve(EmailBodyFolder(m_userFolder))).toStdString(),
                 error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            m_bodyNames.insert(
                QFile::decodeName(QByteArray::fromStdString(it->path().filename().native())));
        NoteKeptIds();
    }

    // The ids the names in the body folder keep from new mail.
    void NoteKeptIds() {
        m_keptIds.clear();
        for (const QString& name : std::as_const(m_bodyNames))
            if (const std::optional<quint32> id = IdKeptBy(name))
                m_keptIds.insert(qint32(*id));
    }

    bool HasRow(qint32 id) {
        db::Recordset row = m_current.openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select 1 from EmailMessage where RecordID = ?"), {id});
        return !row.isEof();
    }

    // Whether a message of this id stands in a folder; so taken when that
    // cannot be read: what is kept for it waits for a run that can tell.
    bool StandsInAFolder(qint32 id) {
        try {
            return HasRow(id);
        } catch (const db::DbError& e) {
            qWarning().noquote() << "Mail row not looked up:" << e.message();
            return true;
        }
    }

    // Below `next`, the first id no row and no file of the body folder
    // (IdKeptBy) has.
    qint32 TakeId(qint32& next) {
        for (;;) {
            const qint32 id = --next;
            if (id <= 0)
                return 0;
            if (!m_keptIds.contains(id) && !HasRow(id))
                return id;
        }
    }

    // A message whose files are in the batch; its row and UID wait for the
    // batch's commit.
    struct Held {
        int number; // on the server
        qint32 id;
        int parts;
        QString uid;
        // The row's texts: sender, receivers, copy receivers, subject, body
        // file, attachments.
        QVariantList texts;
    };

    // What a run storing mail has under way, in the body folder for the run
    // after it should it be killed: "next <id>", the next id before the group
    // of messages it is putting into place, and "ids <id> ...", that group's
    // ids. Written as the step starts and before each group's files are put
    // into place; gone when the step ends.
    void WriteJournal(qint32 groupNext, const QList<Held>& held) {
        QByteArray text = "next " + QByteArray::number(groupNext) + "\nids";
        for (const Held& h : held)
            text += ' ' + QByteArray::number(h.id);
        // On the disk with the group's files: the commit's flush covers it,
        // and until then only a kill, which leaves it in place, can stop
        // the run.
        files::writeOwnFile(EmailBodyFolder(m_userFolder) + kRunJournal, text + '\n',
                            files::Durability::NextFlush);
    }
    void RemoveJournal() { files::removeOwnFile(EmailBodyFolder(m_userFolder) + kRunJournal); }

    // A killed run leaves the files of the group it was putting into place
    // with no rows naming them, and the temporary files of the group it was
    // reading, at the first free ids below its group's next id (an id left
    // free by a killed run is taken again). Those go to the trash, so that
    // neither the disk nor the ids fill up with them. They are the run's
    // only under the names Mailrune writes (OwnMessageFileId) and as the
    // plain files it made: a file named alike in another letter case or
    // with more to the name, or a link, is the person's and stays, and so
    // does any other file. A journal is a killed run's only while this run
    // holds the program folder's run lock: a run under way holds it too,
    // and its journal, files and ids are its own.
    void CleanAfterKilledRun() {
        if (!m_runLock.isHeld())
            return;
        const QString folder = EmailBodyFolder(m_userFolder);
        const std::optional<QByteArray> text = files::readOwnFile(folder + kRunJournal);
        if (!text)
            return;
        qint32 groupNext = 0;
        QList<qint32> ids;
        for (const QByteArray& line : text->split('\n')) {
            QList<QByteArray> words = line.simplified().split(' ');
            const QByteArray key = words.takeFirst();
            if (key == "next" && !words.isEmpty())
                groupNext = words.first().toInt();
            else if (key == "ids")
                for (const QByteArray& word : std::as_const(words))
                    ids << word.toInt();
        }
        QHash<qint32, QStringList> byId;
        for (const QString& name : std::as_const(m_bodyNames))
            if (const std::optional<quint32> id = OwnMessageFileId(name))
                byId[qint32(*id)].append(name);
        auto discard = [&](const QString& name) {
            QString why;
            if (files::moveOwnFileToTrash(folder + name, &why))
                m_bodyNames.remove(name);
            else
                qWarning().noquote() << "Left in place:" << folder + name << why;
        };
        for (const qint32 id : std::as_const(ids))
            if (byId.contains(id) && !HasRow(id))
                for (const QString& name : byId.value(id))
                    discard(name);
        int free = 0;
        for (qint32 id = groupNext - 1; id > 0 && free < kMessagesPerCommit + kFilesPerCommit;
             --id) {
            if (HasRow(id))
                continue;
            ++free;
            for (const QString& name : byId.value(id))
                if (files::temporaryFileTarget(name))
                    discard(name);
        }
        RemoveJournal();
        NoteKeptIds();
    }

    QString WhyFolderNotWritable(const QString& folder) {
        if (m_lastWriteFailure.error != 0)
            return m_lastWriteFailure.reason();
        return WhyFolderRefusesFiles(folder);
    }

    // The files this run has just written for a message whose row did not
    // come, under the names it wrote them.
    void RemoveFiles(quint32 id, int parts) {
        const QString folder = EmailBodyFolder(m_userFolder);
        files::removeOwnFile(folder + EmailBodyFileName(id));
        for (int i = 0; i < parts; ++i)
            files::removeOwnFile(folder + MakeAttachmentName(id, i));
    }

    // Fetching stops at the first message that cannot be stored (the folder
    // or the database refuses it): the rest would fail alike. One message
    // says so for the run.
    void StopStoring(const QString& why) {
        m_result.receiveStopped = true;
        Tell(why);
    }

    // Parses the message into files in the batch and its row; nullopt when
    // not all of its files could be written (none of them stays pending,
    // and its id is not used up).
    std::optional<Held> Stage(const QByteArray& text, int number, const QString& uid,
                              qint32& next) {
        const qint32 before = next;
        const qint32 id = TakeId(next);
        if (id == 0) {
            next = before;
            StopStoring(QStringLiteral("No record id is left for new mail."));
            return std::nullopt;
        }
        m_lastWriteFailure = {};
        const QString folder = EmailBodyFolder(m_userFolder);
        const int mark = m_batch.size();
        ReceivedMailParser parser(m_userFolder, m_userPath);
        parser.setWriteBatch(&m_batch);
        parser.setPartCounter(0);
        const int parsed = parser.ParseReceivedMail(text, quint32(id));
        bool written = parser.bodyWritten();
        if (parsed != 0)
            written = WriteFileInFolder(folder, EmailBodyFileName(quint32(id)),
                                        DecodeMailText(text).toUtf8(), m_batch);
        if (!written || parser.partNames().size() != parser.partCounter()) {
            m_batch.discardFrom(mark);
            next = before;
            StopStoring(QStringLiteral("New mail cannot be stored: the folder %1 cannot be written "
                                       "(%2). It stays on the server.")
                            .arg(QDir::toNativeSeparators(folder), WhyFolderNotWritable(folder)));
            return std::nullopt;
        }
        QStringList items;
        for (int i = 0; i < parser.partNames().size(); ++i)
            items << m_userPath + QStringLiteral("EMail\\") + MakeAttachmentName(quint32(id), i)
                  << parser.partNames().at(i);
        return Held{number,
                    id,
                    parser.partCounter(),
                    uid,
                    {parser.sender(), parser.receivers(), parser.copyReceivers(), parser.subject(),
                     EmailBodyFileName(quint32(id)), items.join(QLatin1Char('*'))}};
    }

    // The held messages' files onto the disk, then their rows and UIDs in one
    // transaction: a row never names a file that is not complete on the disk,
    // and a message whose files or row could not be stored is not marked
    // fetched, so the next run fetches it again (and its id is taken again).
    void StoreHeld(QList<Held>& held, PopSession& pop, qint32& next) {
        if (held.isEmpty())
            return;
        const QString folder = EmailBodyFolder(m_userFolder);
        WriteJournal(held.first().id + 1, held);
        m_lastWriteFailure = {};
        bool stored = m_batch.commit();
        if (!stored) {
            StopStoring(QStringLiteral("New mail cannot be stored: the folder %1 cannot be "
                                       "written (%2). It stays on the server.")
                            .arg(QDir::toNativeSeparators(folder), WhyFolderNotWritable(folder)));
        } else {
            const QDateTime now = QDateTime::currentDateTime();
            try {
                db::Transaction transaction(m_current);
                for (const Held& h : held) {
                    m_current.execute(
                        QStringLiteral(
                            "insert into EmailMessage (RecordID, ModifyDate, Category, Secret, "
                            "Lock, MailDate, TimeIndex, MailFrom, MailTo, MailCC, Subject, Body, "
                            "Attachment, MessageID) values (?, ?, 1, 0, 0, ?, 0, ?, ?, ?, ?, ?, "
                            "?, ?)"),
                        QVariantList{h.id, now, now} + h.texts + QVariantList{h.uid});
                    m_current.execute(QStringLiteral("insert into EMailMessageID (ModifyDate, "
                                                     "MessageID) values (?, ?)"),
                                      {now, h.uid});
                }
                transaction.commit();
            } catch (const db::DbError& e) {
                stored = false;
                StopStoring(QStringLiteral("New mail cannot be stored: %1. It stays on the server.")
                                .arg(e.message()));
            }
        }
        if (!stored) {
            for (const Held& h : held)
                RemoveFiles(quint32(h.id), h.parts);
            // The ids were never used: the first of the group is the next.
            next = held.first().id + 1;
            held.clear();
            return;
        }
        for (const Held& h : held) {
            ++m_result.received;
            if (m_deleteOnServer)
                pop.Delete(h.number);
        }
        held.clear();
    }

    // The ids of every message fetched before, read once per step.
    QSet<QString> FetchedIds() {
        QSet<QString> ids;
        for (db::Recordset rows =
                 m_current.openRecordset(db::RecordsetType::Snapshot,
                                         QStringLiteral("select MessageID from EMailMessageID"));
             !rows.isEof(); rows.moveNext())
            ids.insert(rows.value(0).toString());
        return ids;
    }

    // The next id is written back once, at the end of the step: an id taken
    // by a run that stopped before has its row or its files, which the next
    // run's TakeId passes over (and CleanAfterKilledRun clears).
    void WriteNextId(qint32 next) {
        m_appDb.tryExecute(
            QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
            {next, kEmailMessageDatabaseName});
    }

    // The connection is gone (a time-out, a close): nothing more can be
    // fetched in this run.
    static bool ConnectionLost(MailError error) {
        return error == MailError::TimedOut || error == MailError::Closed ||
               error == MailError::NetworkError || error == MailError::NotConnected ||
               error == MailError::ReplyTooLarge;
    }

    void Receive() {
        const MailServerAddress server = SplitServerAddress(m_pop3, 110);
        PopSession pop;
        if (!pop.Connect(server.host, m_pop3User, m_password, server.port)) {
            m_result.loginFailed = true;
            Tell(kCannotLogin + QStringLiteral(": ") + pop.GetLastReply());
            return;
        }
        if (!pop.Noop()) {
            m_result.loginFailed = true;
            pop.Disconnect();
            Tell(kCannotLogin + QStringLiteral(": ") + pop.GetLastReply());
            return;
        }
        int count = 0;
        qint64 size = 0;
        // The mailbox said nothing of its mail (or cut its listing short):
        // none can be called fetched or new.
        std::optional<QStringList> uids;
        if (!pop.Statistics(count, size) || !(uids = pop.ListUids())) {
            m_result.receiveStopped = true;
            Tell(QStringLiteral("The mailbox cannot be listed: %1").arg(pop.GetLastReply()));
            pop.Disconnect();
            return;
        }
        QList<QPair<int, QString>> fresh;
        try {
            const QSet<QString> fetched = FetchedIds();
            // Every new message in this run, as many as the listing really
            // holds: a user with a full mailbox gets it all at once, and the
            // commit groups below keep the run's memory flat.
            for (int i = 1; i <= uids->size(); ++i) {
                if (!fetched.contains(uids->at(i - 1)))
                    fresh.append({i, uids->at(i - 1)});
                else if (m_deleteOnServer)
                    // Stored by an earlier run that ended before its QUIT
                    // (killed, or its connection lost): its DELE never took.
                    pop.Delete(i);
            }
        } catch (const db::DbError& e) {
            m_result.receiveStopped = true;
            Tell(QStringLiteral("The fetched-mail list cannot be read: %1").arg(e.message()));
            pop.Disconnect();
            return;
        }
        const int n = int(fresh.size());
        m_result.newMessages = n;
        qint32 next = ReadNextId();
        ReadBodyFolderNames();
        try {
            CleanAfterKilledRun();
        } catch (const db::DbError& e) {
            qWarning().noquote() << "A killed run's files not checked:" << e.message();
        }
        if (n > 0)
            WriteJournal(next, {});
        if (m_progress)
            m_progress->Begin(MailStep::Receive, n);
        // The last failed write's reason, for the message that tells it.
        files::ScopedWriteFailureSink sink(
            [this](const files::WriteFailure& failure) { m_lastWriteFailure = failure; });
        QList<Held> held;
        int handled = 0;
        int notFetched = 0;
        QString fetchFailure;
        for (int a = 0; a < n && !m_result.receiveStopped; ++a) {
            if (Cancelled())
                break;
            const std::optional<QByteArray> text = pop.Retrieve(fresh[a].first);
            // The server sends the next message while this one is parsed and
            // written.
            if (a + 1 < n)
                pop.RequestAhead(fresh[a + 1].first);
            handled = a + 1;
            if (!text) {
                ++notFetched;
                fetchFailure = pop.GetLastReply();
                if (ConnectionLost(pop.lastError())) {
                    m_result.receiveStopped = true;
                    Tell(QStringLiteral("The connection to the mail server was lost: %1. The "
                                        "rest of the new mail stays on the server.")
                             .arg(fetchFailure));
                    fetchFailure.clear();
                }
            } else {
                const int mark = m_batch.size();
                const qint32 before = next;
                try {
                    if (std::optional<Held> staged =
                            Stage(*text, fresh[a].first, fresh[a].second, next))
                        held.append(std::move(*staged));
                } catch (const db::DbError& e) {
                    m_batch.discardFrom(mark);
                    next = before;
                    StopStoring(
                        QStringLiteral("New mail cannot be stored: %1. It stays on the server.")
                            .arg(e.message()));
                }
            }
            if (held.size() >= kMessagesPerCommit || m_batch.size() >= kFilesPerCommit)
                StoreHeld(held, pop, next);
            if (m_progress)
                m_progress->Advance(MailStep::Receive, a + 1, n);
        }
        StoreHeld(held, pop, next);
        m_batch.discardFrom(0);
        RemoveJournal();
        // What was not stored stays on the server for a later run; after a
        // cancel, the messages never asked for are simply the next run's.
        m_result.receiveFailures = (m_result.cancelled ? handled : n) - m_result.received;
        if (!fetchFailure.isEmpty())
            Tell(QStringLiteral("%1 message(s) could not be fetched: %2. They stay on the server.")
                     .arg(notFetched)
                     .arg(fetchFailure));
        WriteNextId(next);
        if (m_progress)
            m_progress->End(MailStep::Receive);
        // QUIT reads the reply of a message asked for ahead first: the
        // server ends the session cleanly and carries out its DELEs.
        pop.Disconnect();
    }

    // --- Send ------------------------------------------------------------------

    struct Row {
        qint32 id;
        QString to, cc, bcc, subject, body, attachment, modified;
    };

    // A line that names an outbox message and says what became of it.
    QString MessageLine(const QString& opening, const Row& row, const QString& why,
                        const QString& closing) const {
        QStringList receivers;
        for (const QString& list : {row.to, row.cc, row.bcc})
            for (const MailAddress& address : SplitAddressList(list))
                receivers << address.address.simplified();
        QString reason = why.simplified();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        return QStringLiteral("%1: to %2, \"%3\": %4 %5")
            .arg(opening,
                 receivers.isEmpty() ? QStringLiteral("nobody")
                                     : receivers.join(QStringLiteral(", ")),
                 row.subject.simplified(), reason, closing);
    }

    // A message that did not go, and why.
    enum class Retry { NextRun, AfterChange };
    void NotSent(const Row& row, const QString& why, Retry retry) {
        m_result.notSent << MessageLine(
            QStringLiteral("Not sent"), row, why,
            retry == Retry::NextRun
                ? QStringLiteral("It is tried again at the next run.")
                : QStringLiteral("It stays in the outbox until it is changed."));
        if (retry == Retry::NextRun)
            ++m_result.sendFailures;
        else
            ++m_result.refused;
    }

    // The server took the message, and it is not (or not wholly) in Sent:
    // said as it stands, and the run sends nothing more, so that no other
    // message is numbered before this one's move is finished.
    void SentNotMoved(const Row& row, const QString& opening, const QString& why,
                      const QString& closing) {
        m_result.notSent << MessageLine(opening, row, why, closing);
        ++m_result.sendFailures;
        m_result.sendStopped = true;
        m_serverUnreachable = false;
        m_stopReason = QStringLiteral("the run stopped after a message it sent could not be "
                                      "moved to Sent");
    }
    void NotMoved(const Row& row, const QString& why, bool recorded) {
        SentNotMoved(row, QStringLiteral("Sent, but not moved to Sent"), why,
                     recorded ? QStringLiteral("It stays in the outbox; the next run moves it "
                                               "without sending it again.")
                              : QStringLiteral("It stays in the outbox, and the next run may "
                                               "send it again."));
    }

    static QString DatabaseReason(const db::DbError& e, const db::Database& database) {
        return QDir::toNativeSeparators(e.file().isEmpty() ? database.path() : e.file()) +
               QStringLiteral(": ") + db::plainReason(e);
    }

    // A kill, for a test, at one of the named points.
    static void StopHere(SendStep step) {
        if (SendStopHook() && SendStopHook()(step))
            throw StoppedHere{};
    }

    // The Sent counter: the last order number given on the desktop, or 4096
    // when the bookkeeping row does not say.
    int ReadSentCounter(bool& rowMissing) {
        db::Recordset counter = m_appDb.openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select EmailNewPCSent from ApplicationDB where DatabaseName = ?"),
            {kEmailMessageDatabaseName});
        rowMissing = counter.isEof();
        return rowMissing || counter.isNull(0) ? 4096 : counter.value(0).toInt();
    }

    // The counter at `order` at least, in a commit of its own. Without its
    // bookkeeping row the counter gets one, so that the next message does
    // not take 4097 again.
    void KeepSentCounter(int order) {
        db::Transaction transaction(m_appDb);
        bool rowMissing = false;
        const int counter = ReadSentCounter(rowMissing);
        if (rowMissing)
            m_appDb.execute(QStringLiteral("insert into ApplicationDB (DatabaseName, NewPC, "
                                           "EmailNewPCSent) values (?, ?, ?)"),
                            {kEmailMessageDatabaseName, kFirstMailRecordId, order});
        else if (counter < order)
            m_appDb.execute(QStringLiteral("update ApplicationDB set EmailNewPCSent = ? where "
                                           "DatabaseName = ?"),
                            {order, kEmailMessageDatabaseName});
        transaction.commit();
    }

    // Whether the row stands in Sent under `order`, as the database holds it
    // now.
    bool RowInSent(qint32 id, int order) {
        db::Recordset row = m_current.openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select 1 from EmailMessage where RecordID = ? and Category = 3 and "
                           "TimeIndex = ?"),
            {id, order});
        return !row.isEof();
    }
    // The same after a failed commit, to say what it truly left; nullopt
    // when that cannot be read.
    std::optional<bool> InSent(qint32 id, int order) {
        try {
            return RowInSent(id, order);
        } catch (const db::DbError&) {
            return std::nullopt;
        }
    }

    // The accepted message of `row` into Sent. The move spans two
    // databases, one unit: the order number goes into the message's mark
    // before either commit; the row (Current.mdb) moves first and a counter
    // (AppDB.mdb) that cannot follow takes it back; a run cut between the
    // two leaves the mark, and the next run finishes the move under that
    // number before it numbers another message. False when the message is
    // not wholly in Sent, said.
    bool MoveMarked(const Row& row, SentMark& mark) {
        // Whether the next run moves it rather than sending it again is
        // what the mark on the disk says.
        auto notMoved = [&](const QString& why) {
            NotMoved(row, why, mark.state() != SentMark::State::Sending);
            return false;
        };
        int order = 0;
        try {
            bool rowMissing = false;
            order = ReadSentCounter(rowMissing) + 1;
        } catch (const db::DbError& e) {
            return notMoved(DatabaseReason(e, m_appDb));
        }
        // A number a cut move took is taken again, never given to another.
        if (mark.state() == SentMark::State::Moving)
            order = std::max(order, mark.order());
        QString why;
        if (!mark.Set(SentMark::State::Moving, order, why))
            return notMoved(
                QStringLiteral("the record of sent mail cannot be written (%1)").arg(why));
        StopHere(SendStep::Numbered);

        QVariantList before;
        try {
            db::Recordset old = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select ModifyDate, TimeIndex, MailDate from EmailMessage where "
                               "RecordID = ? and Category = 2"),
                {row.id});
            if (old.isEof()) {
                // Gone from the outbox since it was read: nothing to move,
                // and no number taken.
                mark.Remove();
                return true;
            }
            before = {old.value(0), old.value(1), old.value(2)};
            const QDateTime now = QDateTime::currentDateTime();
            db::Transaction transaction(m_current);
            m_current.execute(
                QStringLiteral("update EmailMessage set ModifyDate = ?, Category = 3, "
                               "TimeIndex = ?, MailDate = ? where RecordID = ? and "
                               "Category = 2"),
                {now, order, now, row.id});
            transaction.commit();
        } catch (const db::DbError& e) {
            if (InSent(row.id, order) != true)
                return notMoved(DatabaseReason(e, m_current));
        }
        StopHere(SendStep::RowMoved);

        try {
            KeepSentCounter(order);
        } catch (const db::DbError& e) {
            const QString reason = DatabaseReason(e, m_appDb);
            try {
                db::Transaction transaction(m_current);
                m_current.execute(QStringLiteral("update EmailMessage set ModifyDate = ?, "
                                                 "TimeIndex = ?, MailDate = ?, Category = 2 "
                                                 "where RecordID = ? and Category = 3 and "
                                                 "TimeIndex = ?"),
                                  before + QVariantList{row.id, order});
                transaction.commit();
            } catch (const db::DbError&) {
            }
            const std::optional<bool> inSent = InSent(row.id, order);
            if (inSent == false)
                return notMoved(QStringLiteral("the Sent counter cannot be kept: ") + reason);
            SentNotMoved(
                row,
                (inSent ? QStringLiteral("Sent and moved to Sent as number %1")
                        : QStringLiteral("Sent, and perhaps moved to Sent as number %1"))
                    .arg(order),
                QStringLiteral("the Sent counter cannot be kept: ") + reason,
                QStringLiteral("The next run keeps it before it numbers another message."));
            return false;
        }
        StopHere(SendStep::CounterKept);
        // A mark left behind names a message standing in Sent under its
        // number: the next run only clears it.
        mark.Remove();
        return true;
    }

    // The marks of messages no longer in the outbox, before anything is
    // sent: a move cut after its row went into Sent has its counter kept
    // now, so that the number is not given again. The mark of a message
    // moved to another folder stays with it, as its note does: back in the
    // outbox unchanged, a message the server took is only moved to Sent.
    // Any other such mark speaks of a message that has left every folder,
    // and goes. A counter that cannot be kept is said, and the run then
    // numbers nothing.
    void FinishMarksOutsideOutbox(std::vector<SentMark>& marks, const QSet<qint32>& outbox) {
        for (auto it = marks.begin(); it != marks.end();) {
            SentMark& mark = *it;
            if (outbox.contains(mark.id()) ||
                (mark.state() != SentMark::State::Moving && StandsInAFolder(mark.id()))) {
                ++it;
                continue;
            }
            if (mark.state() == SentMark::State::Moving) {
                const db::Database* failed = &m_current;
                try {
                    // A session between the runs may have renumbered the
                    // folder, moving the row up and the counter with it but
                    // from behind the row: the counter is kept at the row's
                    // number as it stands now.
                    db::Recordset moved = m_current.openRecordset(
                        db::RecordsetType::Snapshot,
                        QStringLiteral("select TimeIndex from EmailMessage where RecordID = ? and "
                                       "Category = 3 and TimeIndex >= ?"),
                        {mark.id(), mark.order()});
                    if (!moved.isEof()) {
                        failed = &m_appDb;
                        KeepSentCounter(moved.value(0).toInt());
                    }
                } catch (const db::DbError& e) {
                    // The mark stays for a run that can.
                    const QString reason = DatabaseReason(e, *failed);
                    m_result.sendStopped = true;
                    m_stopReason =
                        QStringLiteral("the Sent counter cannot be kept (%1)").arg(reason);
                    Tell(QStringLiteral("An earlier run moved a message to Sent as number %1, and "
                                        "the Sent counter cannot be brought up to it: %2. Nothing "
                                        "is sent until it is.")
                             .arg(mark.order())
                             .arg(reason));
                    return;
                }
            }
            mark.Remove();
            it = marks.erase(it);
        }
    }

    // The file an attachment item names: a path stored relative to the
    // program folder ("1\EMail\6fffffff.001"), or the full path the mailbox
    // has always stored (the program folder, the user path, "EMail\" and the
    // file). A name that leaves the program folder names nothing; where a
    // link leads is checked as the file is read (ReadOutgoingFile).
    std::optional<QString> AttachmentFile(const QString& stored, QString& why) {
        QString relative = stored;
        const bool full = stored.startsWith(QLatin1Char('/')) ||
                          (stored.size() > 2 && stored[1] == QLatin1Char(':'));
        if (full) {
            const QString given =
                QDir::cleanPath(QString(stored).replace(QLatin1Char('\\'), QLatin1Char('/')));
            relative.clear();
            for (const QString& spelling :
                 {m_programFolder, QFileInfo(m_programFolder).canonicalFilePath()}) {
                const QString folder = QDir::cleanPath(spelling) + QLatin1Char('/');
                if (!spelling.isEmpty() && given.startsWith(folder, Qt::CaseInsensitive))
                    relative = given.mid(folder.size());
            }
            if (relative.isEmpty()) {
                why = kOutsideProgramFolder;
                return std::nullopt;
            }
        }
        const std::optional<QString> path = files::locate(m_programFolder, relative);
        if (!path)
            why = kOutsideProgramFolder;
        return path;
    }

    // The outbox row as a message, whole: its body and every attachment
    // read. nullopt, with the file and why, when something of it cannot be.
    std::optional<MailEnvelope> Compose(const Row& row, QString& why) {
        MailEnvelope envelope;
        envelope.sender = {m_userName, m_sender};
        for (const MailAddress& to : SplitAddressList(row.to))
            envelope.AddTo(to);
        for (const MailAddress& cc : SplitAddressList(row.cc))
            envelope.AddCc(cc);
        for (const MailAddress& bcc : SplitAddressList(row.bcc))
            envelope.AddBcc(bcc);
        for (const MailAddress& address : envelope.to() + envelope.cc() + envelope.bcc()) {
            why = address.unsendableReason();
            if (!why.isEmpty())
                return std::nullopt;
        }
        envelope.subject = row.subject;
        // The body is read as the attachments are: a body file that is a
        // link to a file outside the program folder is no more the
        // message's than such an attachment.
        if (!row.body.trimmed().isEmpty()) {
            const std::optional<QString> path = EmailBodyPath(m_userFolder, row.body);
            const OutgoingFile body =
                path ? ReadOutgoingFile(m_programFolder, *path)
                     : OutgoingFile{std::nullopt,
                                    QStringLiteral("not a file name in the body folder")};
            if (!body.bytes) {
                why = QStringLiteral("the body file %1: %2.")
                          .arg(QDir::toNativeSeparators(path.value_or(row.body)), body.why);
                return std::nullopt;
            }
            envelope.SetBody(DecodeEmailBody(*body.bytes));
        }
        const QStringList items =
            row.attachment.isEmpty() ? QStringList() : row.attachment.split(QLatin1Char('*'));
        QByteArray seed = QByteArray::number(row.id) + '\n' + row.to.toUtf8() + '\n' +
                          row.cc.toUtf8() + '\n' + row.bcc.toUtf8() + '\n' + row.subject.toUtf8() +
                          '\n' + envelope.body().toUtf8();
        for (int i = 0; i + 1 < items.size(); i += 2) {
            QString reason;
            const std::optional<QString> file = AttachmentFile(items[i], reason);
            const OutgoingFile read = file ? ReadOutgoingFile(m_programFolder, *file)
                                           : OutgoingFile{std::nullopt, reason};
            if (!read.bytes) {
                why = QStringLiteral("the attachment %1 cannot be sent: %2.")
                          .arg(QDir::toNativeSeparators(items[i]), read.why);
                return std::nullopt;
            }
            auto attachment = std::make_shared<MailAttachment>();
            attachment->Set(*read.bytes, items[i + 1]);
            seed += '\n' + attachment->name().toUtf8() + '\n' +
                    QCryptographicHash::hash(attachment->data(), QCryptographicHash::Sha256);
            envelope.AddAttachment(attachment);
        }
        // The same message sent again (after an answer that never came)
        // keeps its id, so receivers can tell it is the one they have.
        envelope.messageId = MailEnvelope::MakeMessageId(envelope.sender, seed);
        return envelope;
    }

    // What a message the server refused for good was offered as, as a
    // fingerprint; the refusal holds while it stays. It is the message as
    // composed (its Message-ID hashes the sender's address, the receivers,
    // the subject, the body and the attachments), the row's modify date (set
    // again when a session stores the message anew: a person's way to have
    // the server asked once more), and whom it was offered as and where:
    // another server may take it.
    QString RefusalFingerprint(const Row& row, const MailEnvelope& envelope) const {
        return Fingerprint(envelope.messageId + QLatin1Char('\n') + row.modified +
                           QLatin1Char('\n') + m_userName + QLatin1Char('\n') + m_smtp);
    }
    static QString Fingerprint(const QString& text) {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    }

    void Send() {
        QList<Row> rows;
        QSet<qint32> ids;
        try {
            // In the order the outbox holds them: the oldest first.
            db::Recordset outbox = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select * from EmailMessage where Category = 2 and RecordID >= 0"));
            for (; !outbox.isEof(); outbox.moveNext()) {
                auto text = [&outbox](const char* name) {
                    return outbox.value(QString::fromLatin1(name)).toString();
                };
                rows.append({outbox.value(QStringLiteral("RecordID")).toInt(), text("MailTo"),
                             text("MailCC"), text("MailBCC"), text("Subject"), text("Body"),
                             text("Attachment"), text("ModifyDate")});
                ids.insert(rows.last().id);
            }
        } catch (const db::DbError& e) {
            m_result.sendStopped = true;
            Tell(QStringLiteral("The outbox cannot be read: %1").arg(e.message()));
            return;
        }
        // The list of sent ids is what an older Mailrune kept of messages
        // sent and not yet moved: those are moved, not sent, and one that
        // left the outbox since is forgotten. The notes of waiting messages
        // last as long as their message, in whichever folder it stands: one
        // moved out of the outbox and back unchanged is still the message
        // the server refused or may have taken (DropNotesOfGoneMessages).
        const QString folder = EmailBodyFolder(m_userFolder);
        QStringList damaged;
        std::vector<SentMark> marks = SentMark::ReadAll(folder, &damaged);
        OutboxNotes sentIds(folder, kSentLedger);
        OutboxNotes waiting(folder, kRefusedLedger);
        sentIds.Read();
        sentIds.KeepOnly(ids);
        waiting.Read();
        DropNotesOfGoneMessages(waiting, damaged);
        FinishMarksOutsideOutbox(marks, ids);
        // The step's end. The notes go to their files once, whatever the
        // step changed in them: every note forgotten in it went only after
        // what depended on it was done (its mark in the trash, a sent id's
        // mark written), so a run cut short before this leaves notes that
        // the next run forgets again, and a note this run added, lost so,
        // is added again by the next (a mark that cannot be read holds its
        // message back by itself; a refused message is offered once more).
        // Then the marks no message claims are said, once the outbox
        // messages have claimed theirs: a mark that the note of a message
        // still standing names (outside the outbox, or not composed in this
        // run) waits with that message, unsaid.
        auto endStep = [&] {
            RetireReleasedMarks(rows.size(), waiting, damaged);
            sentIds.Write();
            waiting.Write();
            for (const QString& path : std::as_const(damaged))
                if (!m_heldMarks.contains(QFileInfo(path).fileName()))
                    Tell(QStringLiteral("The record of sent mail %1 cannot be read; it is left as "
                                        "it is.")
                             .arg(QDir::toNativeSeparators(path)));
        };
        if (rows.isEmpty()) {
            endStep();
            return;
        }
        const int n = int(rows.size());
        if (m_progress)
            m_progress->Begin(MailStep::Send, n);
        const MailServerAddress server = SplitServerAddress(m_smtp, 25);
        for (int a = 0; a < n && !Cancelled(); ++a) {
            SendOne(rows[a], server, sentIds, waiting, marks, damaged);
            if (m_progress)
                m_progress->Advance(MailStep::Send, a + 1, n);
        }
        if (m_progress)
            m_progress->End(MailStep::Send);
        endStep();
        if (!m_result.notSent.isEmpty())
            Tell(m_result.notSent.join(QLatin1Char('\n')));
    }

    // This row's mark, by the message as composed now; the marks of this
    // row that speak of another message (it changed since) go.
    std::optional<SentMark> TakeMark(std::vector<SentMark>& marks, const Row& row,
                                     const QString& messageId) {
        std::optional<SentMark> found;
        for (auto it = marks.begin(); it != marks.end();) {
            if (it->id() != row.id) {
                ++it;
                continue;
            }
            if (it->messageId() == messageId)
                found = std::move(*it);
            else
                it->Remove();
            it = marks.erase(it);
        }
        return found;
    }

    // A note that holds a message back for its unreadable mark: a
    // fingerprint of the message held, the mark's file name and the
    // Message-ID whose mark that is. The Message-ID is what the message
    // would send (it hashes the receivers, subject, body and attachments):
    // while the message composes to it, it is the message held, whatever
    // date a session stored it under since. The note counts only for the
    // message it names by both: one naming a mark that is not its
    // Message-ID's, or no Message-ID at all (as an older Mailrune wrote
    // it), counts for none. The fingerprint is only read past (older notes
    // hold one of the message and its modify date).
    struct MarkNote {
        QString mark, messageId;
    };
    static QString HeldNote(const QString& messageId) {
        return Fingerprint(messageId) + QLatin1Char(' ') + SentMarkName(messageId) +
               QLatin1Char(' ') + messageId;
    }
    // The mark's file name where a note names one.
    static QString MarkOf(const QString& note) { return note.section(QLatin1Char(' '), 1, 1); }
    static bool IsMarkNote(const QString& note) { return IsSentMarkName(MarkOf(note)); }
    static std::optional<MarkNote> ReadMarkNote(const QString& note) {
        const QStringList words = note.split(QLatin1Char(' '));
        if (words.size() != 3 || words[1] != SentMarkName(words[2]))
            return std::nullopt;
        return MarkNote{words[1], words[2]};
    }

    static bool NamesMark(const QString& note, const QString& mark) { return MarkOf(note) == mark; }

    // The unreadable mark `name` to the trash: it speaks of a message as it
    // was. False when it is still there.
    bool RetireMark(const QString& name, QStringList& damaged) {
        const QString path = EmailBodyFolder(m_userFolder) + name;
        if (!damaged.contains(path))
            return true;
        if (!files::moveToTrash(path))
            return false;
        damaged.removeOne(path);
        return true;
    }

    // The note of `id` dropped with the unreadable mark it names: the mark
    // to the trash first, then the note. A note dropped first would leave,
    // after a cut between the two (a kill, a ledger that cannot be
    // written), a mark no note names, which every later run could only say
    // it cannot read; a note left by such a cut finds its mark gone at the
    // next run, and goes. A mark that stays keeps its note.
    void DropWithMark(OutboxNotes& waiting, qint32 id, const QString& mark, QStringList& damaged) {
        if (!RetireMark(mark, damaged))
            return;
        StopHere(SendStep::HeldMarkTrashed);
        // The id may have a note of its own since: its message, changed,
        // held back for another mark.
        if (const std::optional<QString> note = waiting.Note(id); note && NamesMark(*note, mark))
            waiting.Remove(id);
    }

    // The notes of messages that stand in no folder any more (deleted, not
    // moved). The unreadable mark such a note names goes with it, whatever
    // the other messages: no message can be the one it names. One that the
    // note of a message still standing names too is that note's (this one
    // was copied by hand) and stays. The marks named by notes of standing
    // messages are kept in m_heldMarks.
    void DropNotesOfGoneMessages(OutboxNotes& waiting, QStringList& damaged) {
        QList<qint32> gone;
        for (auto note = waiting.notes().cbegin(); note != waiting.notes().cend(); ++note) {
            if (!StandsInAFolder(note.key()))
                gone << note.key();
            else if (const std::optional<MarkNote> read = ReadMarkNote(note.value()))
                m_heldMarks.insert(read->mark);
        }
        for (const qint32 id : std::as_const(gone)) {
            const std::optional<MarkNote> read = ReadMarkNote(waiting.Note(id).value_or(QString()));
            if (!read || m_heldMarks.contains(read->mark))
                waiting.Remove(id);
            else
                DropWithMark(waiting, id, read->mark, damaged);
        }
    }

    // The marks of notes released in this run (their message changed), at
    // the end of the send step, each with its note, and only when every one
    // of the `outbox` messages was composed and none of them is the message
    // the mark names: a note may have been copied by hand, and a mark
    // retired under a message it was not written for would release that
    // message. A mark a composed message owns is that message's: only the
    // note goes. Otherwise both wait for a later run.
    void RetireReleasedMarks(qsizetype outbox, OutboxNotes& waiting, QStringList& damaged) {
        if (m_outboxMarks.size() != outbox)
            return;
        for (const auto& [id, mark] : std::as_const(m_released)) {
            if (!m_outboxMarks.contains(mark))
                DropWithMark(waiting, id, mark, damaged);
            else if (const std::optional<QString> note = waiting.Note(id);
                     note && NamesMark(*note, mark))
                waiting.Remove(id);
        }
    }

    // Whether the message waits for the person to change it, said: the
    // server refused it for good at an earlier run (the note names what it
    // was offered as, to which server), or its mark cannot be read, so the
    // server may have taken it already (the mark's name comes from the
    // Message-ID; the message is not sent twice on a guess) and only a
    // change of what it would send lets it go: a session that stores it
    // again (after a move between folders on the handheld) dates it anew
    // and changes nothing of that. A message changed since goes on to be
    // offered.
    bool WaitsForChange(const Row& row, const QString& messageId, const QString& offered,
                        OutboxNotes& waiting, QStringList& damaged) {
        const QString markName = SentMarkName(messageId);
        const QString markPath = EmailBodyFolder(m_userFolder) + markName;
        std::optional<QString> note = waiting.Note(row.id);
        if (note) {
            const std::optional<MarkNote> read = ReadMarkNote(*note);
            bool holds = false;
            if (!IsMarkNote(*note)) {
                holds = note->startsWith(offered + QLatin1Char(' '));
            } else if (read && read->messageId == messageId) {
                // Its own note: the same Message-ID, the same message, on
                // whatever date it was stored since.
                holds = true;
            } else if (read) {
                // The note of the message as it was: it goes with its mark
                // at the end of the step (RetireReleasedMarks).
                m_released.append({row.id, read->mark});
            }
            if (!holds) {
                // The note no longer speaks for it. One that names no mark
                // to go with (a refusal, or the form an older Mailrune
                // wrote) goes now.
                if (!read)
                    waiting.Remove(row.id);
                note.reset();
            }
        }
        if (damaged.removeOne(markPath)) {
            // Without the note the next run holds it back all the same.
            if (!note)
                waiting.Set(row.id, HeldNote(messageId));
            NotSent(row,
                    QStringLiteral("the record of sent mail %1 cannot be read, and the server may "
                                   "have taken it at an earlier run")
                        .arg(QDir::toNativeSeparators(markPath)),
                    Retry::AfterChange);
            return true;
        }
        if (!note)
            return false;
        if (IsMarkNote(*note)) {
            // The mark that held it back is gone: nothing says it was sent.
            waiting.Remove(row.id);
            return false;
        }
        NotSent(row,
                QStringLiteral("the server refused it at an earlier run (%1)")
                    .arg(note->mid(offered.size() + 1)),
                Retry::AfterChange);
        return true;
    }

    void SendOne(const Row& row, const MailServerAddress& server, OutboxNotes& sentIds,
                 OutboxNotes& waiting, std::vector<SentMark>& marks, QStringList& damaged) {
        // A server that cannot be reached stops the offers, not the moves
        // of messages it took at an earlier run: those need no server.
        if (m_result.sendStopped && !m_serverUnreachable) {
            NotSent(row, m_stopReason, Retry::NextRun);
            return;
        }
        QString why;
        const std::optional<MailEnvelope> envelope = Compose(row, why);
        if (envelope)
            m_outboxMarks.insert(SentMarkName(envelope->messageId));
        if (sentIds.Has(row.id)) {
            // Sent by an older Mailrune that ended before its move: its id
            // becomes a mark, and the message is only moved. The id is
            // forgotten at the step's end; a run cut short before that
            // finds the mark it wrote, and goes on from it (the order
            // number its move took included).
            const QString messageId =
                envelope ? envelope->messageId : QStringLiteral("outbox row %1").arg(row.id);
            std::optional<SentMark> mark = TakeMark(marks, row, messageId);
            if (!mark || mark->state() == SentMark::State::Sending) {
                mark = SentMark::Begin(EmailBodyFolder(m_userFolder), row.id, messageId, why);
                if (!mark || !mark->Set(SentMark::State::Accepted, 0, why)) {
                    NotMoved(
                        row,
                        QStringLiteral("the record of sent mail cannot be written (%1)").arg(why),
                        true);
                    return;
                }
            }
            sentIds.Remove(row.id);
            MoveMarked(row, *mark);
            return;
        }
        if (!envelope) {
            NotSent(row, why, Retry::AfterChange);
            return;
        }
        std::optional<SentMark> mark = TakeMark(marks, row, envelope->messageId);
        if (mark && mark->state() != SentMark::State::Sending) {
            // The server took it at an earlier run that ended before its
            // move was done: it is only moved now.
            MoveMarked(row, *mark);
            return;
        }
        // A message that waits for the person says so whatever the server.
        const QString offered = RefusalFingerprint(row, *envelope);
        if (WaitsForChange(row, envelope->messageId, offered, waiting, damaged))
            return;
        if (m_result.sendStopped) {
            NotSent(row, m_stopReason, Retry::NextRun);
            return;
        }
        // Marked before it is offered: once the server has taken it, the
        // acceptance is recorded in place, with no room on the disk needed.
        // Without the mark it is not offered at all; the next message tries
        // its own.
        mark = SentMark::Begin(EmailBodyFolder(m_userFolder), row.id, envelope->messageId, why);
        if (!mark) {
            NotSent(row, QStringLiteral("the record of sent mail cannot be written (%1)").arg(why),
                    Retry::NextRun);
            return;
        }
        SmtpSession smtp;
        if (!smtp.Connect(server.host, server.port)) {
            mark->Remove();
            Tell(kSettingsProblem + QStringLiteral(": ") + smtp.lastReply());
            m_result.sendStopped = true;
            m_serverUnreachable = true;
            m_stopReason = QStringLiteral("the mail server cannot be reached (%1)")
                               .arg(smtp.lastReply().simplified());
            NotSent(row, m_stopReason, Retry::NextRun);
            return;
        }
        StopHere(SendStep::Marked);
        if (smtp.SendMail(*envelope)) {
            ++m_result.sent;
            StopHere(SendStep::Accepted);
            // Should this fail the mark still says Sending, and what the
            // move below says of the next run follows it.
            mark->Set(SentMark::State::Accepted, 0, why);
            StopHere(SendStep::Recorded);
            MoveMarked(row, *mark);
            smtp.Disconnect();
            return;
        }
        mark->Remove();
        if (smtp.lastFailureIsPermanent()) {
            NotSent(row, smtp.lastReply(), Retry::AfterChange);
            // Without the note the next run offers it once more, no worse.
            waiting.Set(row.id, offered + QLatin1Char(' ') + smtp.lastReply());
        } else {
            NotSent(row, smtp.lastReply(), Retry::NextRun);
        }
        smtp.Disconnect();
    }

    QString m_programFolder;
    MailProgress* m_progress;
    MailRunResult m_result;
    QString m_userName, m_smtp, m_pop3, m_pop3User, m_password, m_sender, m_userPath;
    QString m_userFolder;
    platform::instance::FolderLock m_runLock{kMailRunLock, QStringLiteral("Mailrune")};
    platform::instance::UserFolderGate m_gate{QStringLiteral("Mailrune"),
                                              platform::instance::HoldUse::Mail};
    platform::instance::FolderLock m_mailLock{platform::instance::kMailLock,
                                              QStringLiteral("Mailrune")};
    bool m_deleteOnServer = false;
    QSet<QString> m_bodyNames;
    QSet<qint32> m_keptIds;
    files::WriteBatch m_batch;
    files::WriteFailure m_lastWriteFailure;
    QString m_stopReason;
    bool m_serverUnreachable = false;
    // The send step's: the notes that no longer hold their changed message
    // back (its id and the unreadable mark it names), the marks named by
    // notes of messages that stand in a folder, and the marks of the outbox
    // messages composed.
    QList<std::pair<qint32, QString>> m_released;
    QSet<QString> m_heldMarks;
    QSet<QString> m_outboxMarks;
    db::Database m_current;
    db::Database m_appDb;
};

} // namespace

MailRunResult RunMailExchange(const QString& programFolder, MailProgress* progress) {
    // A timer's run and an outside caller's alike: nothing of it reaches
    // out of the program folder through a link planted in a user's folder.
    const files::ScopedProgramFolder confined(programFolder);
    try {
        return MailRun(programFolder, progress).Run();
    } catch (const StoppedHere&) {
        return {};
    }
}
