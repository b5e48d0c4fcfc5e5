#include "mailer/rune/MailExchange.h"

#include "mailer/proto/PopSession.h"
#include "mailer/proto/ReceivedMailParser.h"
#include "mailer/proto/SmtpSession.h"
#include "mailer/rune/AddressList.h"
#include "mailer/rune/MailerStartUp.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/settings/Settings.h"
#include "sync/records/EmailPassword.h"
#include "sync/records/MailStore.h"
#include "sync/records/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <filesystem>
#include <memory>
#include <optional>

namespace db = platform::db;
namespace files = platform::files;
namespace settings = platform::settings;

int MailRunResult::ExitStatus() const {
    if (!started)
        return 1;
    return loginFailed || receiveStopped || receiveFailures > 0 || sendFailures > 0 || sendStopped
               ? 2
               : 0;
}

namespace {

const QString kCannotLogin = QStringLiteral("Cannot login");
const QString kSettingsProblem = QStringLiteral("Problem with email settings");
const QString kEmptySettings = QStringLiteral(
    "Empty email settings detected. Please input the email settings from the User Manager.");
// The next record id when the bookkeeping row does not say: below every
// id the handheld's mailbox hands out on the desktop.
constexpr qint32 kFirstMailRecordId = 0x70000000;
// Messages whose files go to the disk together, with one wait, before their
// rows are committed in one transaction: up to this many messages, or
// fewer once they have this many files (fewer than a write batch keeps
// open, so that all of them wait for the disk once).
constexpr int kMessagesPerCommit = 100;
constexpr int kFilesPerCommit = 100;
// Ids of outbox messages that were sent but could not be moved to Sent, one
// a line, in the user's body folder: the next run moves them without
// sending them again.
const QString kSentLedger = QStringLiteral("mailrune-sent.txt");

struct Server {
    QString host;
    quint16 port;
};

Server SplitServer(const QString& text, quint16 defaultPort) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port < 65536)
            return {text.left(colon), static_cast<quint16>(port)};
    }
    return {text, defaultPort};
}

class MailRun {
public:
    MailRun(QString programFolder, MailProgress* progress)
        : m_programFolder(std::move(programFolder)), m_progress(progress) {}

    MailRunResult Run() {
        if (!ReadSettings())
            return m_result;
        m_result.started = true;
        Receive();
        Send();
        return m_result;
    }

private:
    void Tell(const QString& text) {
        if (m_progress)
            m_progress->Tell(text);
    }
    bool Cancelled() { return m_progress && m_progress->Cancelled(); }

    bool ReadSettings() {
        const std::optional<QString> user = settings::readValue(
            settings::Hive::CurrentUser, settings::kSharedKey, QStringLiteral("LastUser"));
        if (!user || user->isEmpty())
            return false;
        m_userName = *user;
        try {
            db::Database profile =
                db::openDatabase(files::resolve(m_programFolder + QStringLiteral("/Profile.mdb")));
            db::Recordset row = profile.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select * from UserData where UserName = ?"), {m_userName});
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
            const std::optional<QString> folder = UserFolderIn(m_programFolder, m_userPath);
            if (!folder)
                return false;
            m_userFolder = *folder;
            // Held for the run: the user manager neither restores nor deletes the user under it.
            if (!m_hold.share(m_userFolder)) {
                Tell(m_hold.refusal(QStringLiteral("this user's files")));
                return false;
            }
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
            return false;
        }
        return true;
    }

    // --- Receive ---------------------------------------------------------------

    // The next record id, from the bookkeeping row; a missing row is made,
    // starting below the lowest id the mailbox already holds.
    qint32 ReadNextId() {
        try {
            db::Recordset row = m_appDb.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select NewPC from ApplicationDB where DatabaseName = ?"),
                {kEmailMessageDatabaseName});
            if (!row.isEof() && !row.isNull(0))
                return row.value(0).toInt();
            qint32 next = kFirstMailRecordId;
            db::Recordset lowest = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select min(RecordID) from EmailMessage where RecordID > 0"));
            if (!lowest.isEof() && !lowest.isNull(0))
                next = std::min(next, lowest.value(0).toInt());
            if (row.isEof())
                m_appDb.execute(
                    QStringLiteral("insert into ApplicationDB (DatabaseName, NewPC) values (?, ?)"),
                    {kEmailMessageDatabaseName, next});
            return next;
        } catch (const db::DbError& e) {
            qWarning().noquote() << "Mail bookkeeping not read:" << e.message();
            return kFirstMailRecordId;
        }
    }

    // The names in the body folder, in lower case, read once per step: a
    // look-up per new message would list the whole folder each time.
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
                QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()))
                    .toLower());
    }

    // Below `next`, the first id no row and no body file (in any spelling) has.
    qint32 TakeId(qint32& next) {
        for (;;) {
            const qint32 id = --next;
            if (id <= 0)
                return 0;
            if (m_bodyNames.contains(EmailBodyFileName(quint32(id))))
                continue;
            db::Recordset row = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select 1 from EmailMessage where RecordID = ?"), {id});
            if (row.isEof())
                return id;
        }
    }

    QString WhyFolderNotWritable(const QString& folder) {
        if (m_lastWriteFailure.error != 0)
            return m_lastWriteFailure.reason();
        QFile probe(folder + QStringLiteral(".mailrune-probe"));
        if (!probe.open(QIODevice::WriteOnly))
            return probe.errorString();
        probe.close();
        probe.remove();
        return QStringLiteral("a file could not be written");
    }

    void RemoveFiles(quint32 id, int parts) {
        const QString folder = EmailBodyFolder(m_userFolder);
        QFile::remove(folder + EmailBodyFileName(id));
        for (int i = 0; i < parts; ++i)
            QFile::remove(folder + MakeAttachmentName(id, i));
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

    // Parses the message into files in the batch and its row; nullopt when
    // not all of its files could be written (none of them stays pending).
    std::optional<Held> Stage(const QByteArray& text, int number, const QString& uid,
                              qint32& next) {
        const qint32 id = TakeId(next);
        if (id == 0)
            return std::nullopt;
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
                                        QString::fromUtf8(text).toUtf8(), m_batch);
        if (!written || parser.partNames().size() != parser.partCounter()) {
            m_batch.discardFrom(mark);
            Tell(QStringLiteral(
                     "A message could not be stored: the folder %1 cannot be written (%2). "
                     "It stays on the server.")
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
    // fetched, so the next run fetches it again.
    void StoreHeld(QList<Held>& held, PopSession& pop) {
        if (held.isEmpty())
            return;
        const QString folder = EmailBodyFolder(m_userFolder);
        m_lastWriteFailure = {};
        bool stored = m_batch.commit();
        if (!stored) {
            Tell(QStringLiteral("%1 message(s) could not be stored: the folder %2 cannot be "
                                "written (%3). They stay on the server.")
                     .arg(held.size())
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
                Tell(QStringLiteral(
                         "%1 message(s) could not be stored: %2. They stay on the server.")
                         .arg(held.size())
                         .arg(e.message()));
            }
        }
        for (const Held& h : held) {
            if (!stored) {
                RemoveFiles(quint32(h.id), h.parts);
                ++m_result.receiveFailures;
                continue;
            }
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
    // run's TakeId passes over.
    void WriteNextId(qint32 next) {
        m_appDb.tryExecute(
            QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
            {next, kEmailMessageDatabaseName});
    }

    void Receive() {
        const Server server = SplitServer(m_pop3, 110);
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
        if (!pop.Statistics(count, size)) {
            // The mailbox said nothing of its mail: none can be called fetched.
            m_result.receiveStopped = true;
            Tell(QStringLiteral("The mailbox cannot be listed: %1").arg(pop.GetLastReply()));
            pop.Disconnect();
            return;
        }
        QList<QPair<int, QString>> fresh;
        try {
            const QSet<QString> fetched = FetchedIds();
            // Every new message in this run: a user with a full mailbox gets
            // it all at once, and the commit groups below keep the run's
            // memory flat however many there are.
            for (int i = 1; i <= count; ++i) {
                QString uid;
                if (pop.GetMessageUid(i, uid) && !fetched.contains(uid))
                    fresh.append({i, uid});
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
        if (m_progress)
            m_progress->Begin(MailStep::Receive, n);
        // The last failed write's reason, for the message that tells it.
        files::ScopedWriteFailureSink sink(
            [this](const files::WriteFailure& failure) { m_lastWriteFailure = failure; });
        QList<Held> held;
        for (int a = 0; a < n; ++a) {
            if (Cancelled())
                break;
            const std::optional<QByteArray> text = pop.Retrieve(fresh[a].first);
            // The server sends the next message while this one is parsed and
            // written.
            if (a + 1 < n)
                pop.RequestAhead(fresh[a + 1].first);
            const int mark = m_batch.size();
            std::optional<Held> staged;
            try {
                if (text)
                    staged = Stage(*text, fresh[a].first, fresh[a].second, next);
            } catch (const db::DbError& e) {
                m_batch.discardFrom(mark);
                Tell(QStringLiteral("A message could not be stored: %1").arg(e.message()));
            }
            if (staged)
                held.append(std::move(*staged));
            else
                ++m_result.receiveFailures;
            if (held.size() >= kMessagesPerCommit || m_batch.size() >= kFilesPerCommit)
                StoreHeld(held, pop);
            if (m_progress)
                m_progress->Advance(MailStep::Receive, a + 1, n);
        }
        StoreHeld(held, pop);
        WriteNextId(next);
        if (m_progress)
            m_progress->End(MailStep::Receive);
        pop.Disconnect();
    }

    // --- Send ------------------------------------------------------------------

    QList<qint32> ReadLedger() {
        QList<qint32> ids;
        const std::optional<QByteArray> text =
            files::readFile(EmailBodyFolder(m_userFolder) + kSentLedger);
        if (text)
            for (const QByteArray& line : text->split('\n'))
                if (!line.trimmed().isEmpty())
                    ids << line.trimmed().toInt();
        return ids;
    }
    bool WriteLedger(const QList<qint32>& ids) {
        const QString folder = EmailBodyFolder(m_userFolder);
        if (ids.isEmpty()) {
            QFile::remove(folder + kSentLedger);
            return true;
        }
        QByteArray text;
        for (qint32 id : ids)
            text += QByteArray::number(id) + '\n';
        return WriteFileInFolder(folder, kSentLedger, text);
    }

    // The message moves to Sent with the folder's next order number.
    bool MoveToSent(qint32 id) {
        try {
            db::Recordset counter = m_appDb.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select EmailNewPCSent from ApplicationDB where DatabaseName = ?"),
                {kEmailMessageDatabaseName});
            const int order =
                (counter.isEof() || counter.isNull(0) ? 4096 : counter.value(0).toInt()) + 1;
            const QDateTime now = QDateTime::currentDateTime();
            m_current.execute(
                QStringLiteral("update EmailMessage set ModifyDate = ?, Category = 3, "
                               "TimeIndex = ?, MailDate = ? where RecordID = ?"),
                {now, order, now, id});
            m_appDb.tryExecute(
                QStringLiteral(
                    "update ApplicationDB set EmailNewPCSent = ? where DatabaseName = ?"),
                {order, kEmailMessageDatabaseName});
            return true;
        } catch (const db::DbError& e) {
            Tell(QStringLiteral("A sent message could not be moved to Sent: %1").arg(e.message()));
            return false;
        }
    }

    void Send() {
        struct Row {
            qint32 id;
            QString to, cc, bcc, subject, body, attachment;
        };
        QList<Row> rows;
        try {
            db::Recordset outbox = m_current.openRecordset(
                db::RecordsetType::Snapshot,
                QStringLiteral("select * from EmailMessage where Category = 2 and RecordID >= 0 "
                               "order by RecordID desc"));
            for (; !outbox.isEof(); outbox.moveNext()) {
                auto text = [&outbox](const char* name) {
                    return outbox.value(QString::fromLatin1(name)).toString();
                };
                rows.append({outbox.value(QStringLiteral("RecordID")).toInt(), text("MailTo"),
                             text("MailCC"), text("MailBCC"), text("Subject"), text("Body"),
                             text("Attachment")});
            }
        } catch (const db::DbError& e) {
            m_result.sendStopped = true;
            Tell(QStringLiteral("The outbox cannot be read: %1").arg(e.message()));
            return;
        }
        if (rows.isEmpty())
            return;
        QList<qint32> ledger = ReadLedger();
        const int n = int(rows.size());
        if (m_progress)
            m_progress->Begin(MailStep::Send, n);
        const Server server = SplitServer(m_smtp, 25);
        for (int a = 0; a < n && !m_result.sendStopped && !Cancelled(); ++a) {
            const Row& row = rows[a];
            if (ledger.contains(row.id)) {
                // Sent by an earlier run whose move failed: only move it now.
                if (MoveToSent(row.id)) {
                    ledger.removeAll(row.id);
                    WriteLedger(ledger);
                    ++m_result.sent;
                } else {
                    m_result.sendStopped = true;
                }
                if (m_progress)
                    m_progress->Advance(MailStep::Send, a + 1, n);
                continue;
            }
            MailEnvelope envelope;
            envelope.sender = {m_userName, m_sender};
            for (const MailAddress& to : SplitAddressList(row.to))
                envelope.AddTo(to);
            for (const MailAddress& cc : SplitAddressList(row.cc))
                envelope.AddCc(cc);
            for (const MailAddress& bcc : SplitAddressList(row.bcc))
                envelope.AddBcc(bcc);
            envelope.subject = row.subject;
            envelope.SetBody(ReadEmailBody(m_userFolder, row.body).value_or(QString()));
            const QStringList items = row.attachment.split(QLatin1Char('*'));
            for (int i = 0; i + 1 < items.size(); i += 2) {
                const std::optional<QString> file = files::locate(m_programFolder, items[i]);
                auto attachment = std::make_shared<MailAttachment>();
                if (file && attachment->Load(*file, items[i + 1]))
                    envelope.AddAttachment(attachment);
            }
            SmtpSession smtp;
            if (!smtp.Connect(server.host, server.port)) {
                Tell(kSettingsProblem + QStringLiteral(": ") + smtp.lastReply());
                m_result.sendStopped = true;
                m_result.sendFailures += n - a;
                break;
            }
            if (smtp.SendMail(envelope)) {
                if (MoveToSent(row.id)) {
                    ++m_result.sent;
                } else {
                    // Keep a note so that the next run does not send it again;
                    // without one, stop before anything else goes twice.
                    ledger.append(row.id);
                    if (!WriteLedger(ledger))
                        Tell(QStringLiteral("The record of sent mail in %1 cannot be written.")
                                 .arg(QDir::toNativeSeparators(EmailBodyFolder(m_userFolder))));
                    m_result.sendStopped = true;
                }
            } else {
                ++m_result.sendFailures;
            }
            smtp.Disconnect();
            if (m_progress)
                m_progress->Advance(MailStep::Send, a + 1, n);
        }
        if (m_progress)
            m_progress->End(MailStep::Send);
    }

    QString m_programFolder;
    MailProgress* m_progress;
    MailRunResult m_result;
    QString m_userName, m_smtp, m_pop3, m_pop3User, m_password, m_sender, m_userPath;
    QString m_userFolder;
    platform::instance::FolderHold m_hold{QStringLiteral("Mailrune")};
    bool m_deleteOnServer = false;
    QSet<QString> m_bodyNames;
    files::WriteBatch m_batch;
    files::WriteFailure m_lastWriteFailure;
    db::Database m_current;
    db::Database m_appDb;
};

} // namespace

MailRunResult RunMailExchange(const QString& programFolder, MailProgress* progress) {
    return MailRun(programFolder, progress).Run();
}

int SendEMail() {
    StartMailer();
    return RunMailExchange(QDir::currentPath(), nullptr).newMessages;
}
