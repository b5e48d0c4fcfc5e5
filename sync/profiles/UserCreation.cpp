/*
 * Makes a desktop user in steps that can be abandoned: the names are checked against UserData, a
 * numbered folder is made and filled, and the UserData row is added last. The folder is kept only
 * once that row is in, so an early return on the way leaves no user behind. A user made from
 * templates also has the owner record written to the handheld before the row; a duplicate takes
 * its files from another user's folder and leaves the handheld alone. Both ways share the profile
 * handle g_pProfileDb, which is opened on demand and left open for later steps.
 */
#include "UserCreation.h"

#include "OwnerRecord.h"
#include "OwnerSetup.h"
#include "UserDatabases.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/instance/UserFolderGate.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/UserLookup.h"

#include <QDir>

using platform::db::DbError;
namespace files = platform::files;

namespace {

// The program folder is the current directory, so it must not change while a user is being made.
// The path is cleaned because DuplicateUserProfile compares it as text with the cleaned source
// folder.
QString ProgramFolder() {
    return QDir::cleanPath(QDir::currentPath());
}

QString Child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

// Empty when copied; else the file that failed and why, for the message.
QString CopyDatabase(const QString& from, const QString& to) {
    try {
        platform::db::copyDatabaseFile(from, to);
        return QString();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Database %1 not copied to %2")
                             .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)),
                         e);
        // An error that names no file is put down to the source, so the message has a path in
        // either case.
        return QDir::toNativeSeparators(e.file().isEmpty() ? from : e.file()) +
               QStringLiteral(": ") + platform::db::plainReason(e);
    }
}

// Must return true before g_pProfileDb is dereferenced: a failed open resets the handle to null.
// The open shows no message of its own, which leaves the telling to the callers.
bool EnsureProfileOpen() {
    if (g_pProfileDb && g_pProfileDb->isOpen())
        return true;
    const platform::db::Workspace workspace(QStringLiteral("PDAWorkspace1"),
                                            QStringLiteral("Admin"));
    return OpenProfileDatabase(workspace, false) == UserDbResult::Opened;
}

// The numbered folder and its subfolders; a subfolder that could not be made
// is told but does not stop the user.
bool MakeUserFolder(NewUserFolder& folder, platform::ui::Prompter& prompter) {
    switch (folder.Make()) {
    case NewUserFolder::Made::Complete:
        return true;
    case NewUserFolder::Made::MissingSubfolders:
        ShowErrorBox(kCannotCreateFolderText, prompter);
        return true;
    case NewUserFolder::Made::NoFolder:
        break;
    }
    ShowErrorBox(kCannotCreateFolderText, prompter);
    return false;
}

// Columns and values pair up by position, so both lists need the same length and order. The values
// are bound, but the column names go into the SQL text as they are and must be fixed names from
// the code. Two columns UserName and Path give "insert into UserData (UserName, Path) values (?,
// ?)".
bool AddUserRow(const QStringList& columns, const QVariantList& values) {
    if (!EnsureProfileOpen())
        return false;
    QString marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    try {
        g_pProfileDb->execute(QStringLiteral("insert into UserData (") +
                                  columns.join(QStringLiteral(", ")) +
                                  QStringLiteral(") values (") + marks + QLatin1Char(')'),
                              values);
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("UserData row not added"), e);
        return false;
    }
}

} // namespace

// Two look-ups are needed because different splits can make the same user name: "Ann Mary" + "Lee"
// and "Ann" + "Mary Lee" both give "Ann Mary Lee", which only the look-up by user name catches.
// The one by first and last name catches a row whose UserName differs from its two names. A user
// found by both is listed once.
std::optional<QStringList> UsersOfName(const UserInfo& user) {
    if (!EnsureProfileOpen())
        return std::nullopt;
    try {
        QStringList names = FindUser(*g_pProfileDb, user.userName()).names;
        for (const QString& name : FindUserByNames(*g_pProfileDb, user.first, user.last).names) {
            if (!names.contains(name))
                names << name;
        }
        return names;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("UserData not read"), e);
        return std::nullopt;
    }
}

std::optional<bool> CheckUserNameFree(const UserInfo& user, platform::ui::Prompter& prompter) {
    const std::optional<QStringList> taken = UsersOfName(user);
    // An unreadable profile stays distinct from a taken name, so the caller decides what it means;
    // both callers here go on as if the name were free.
    if (!taken)
        return std::nullopt;
    if (taken->isEmpty())
        return true;
    ShowErrorBox(kUserExistsText + QLatin1Char('\n') + taken->join(QStringLiteral(", ")), prompter);
    return false;
}

OwnerWrite WriteOwnerRecord(const UserInfo& owner) {
    quint32 handle = 0;
    switch (OpenSetupDatabase(handle)) {
    case SetupOpen::Opened:
        break;
    case SetupOpen::NotOpened:
        return OwnerWrite::NotOpened;
    case SetupOpen::Lost:
        return OwnerWrite::Lost;
    }
    // Has to succeed before the first write; a refusal is reported like a lost session, and
    // nothing has been written by then.
    if (!EnterWritePhase())
        return OwnerWrite::Lost;
    // Field order is the record's layout: 0 is the id less 1000 as a single byte, then first name,
    // last name, telephone and company as 1 to 4. ReadOwnerContact reads fields 3 and 4 by these
    // positions, so a change here must be made there too.
    WritePdaRecordFields(handle, kOwnerRecordId, 0,
                         {QByteArray(1, static_cast<char>(kOwnerRecordId - 1000)),
                          TextToPda(owner.first), TextToPda(owner.last), TextToPda(owner.tel),
                          TextToPda(owner.company)});
    PdaCmdPing();
    // Judged after the ping, so Written means that the session was still going once the handheld
    // had been addressed again after the write.
    return SessionGoesOn() ? OwnerWrite::Written : OwnerWrite::Lost;
}

bool ReadOwnerContact(UserInfo& owner) {
    quint32 handle = 0;
    switch (OpenSetupDatabase(handle)) {
    case SetupOpen::Opened:
        break;
    case SetupOpen::NotOpened:
        // A setup database that will not open is no failure here: the contact fields stay as they
        // were and the session continues.
        return true;
    case SetupOpen::Lost:
        return false;
    }
    PdaRecordHeader header;
    QByteArray body;
    const int read = PdaCmdReadRecord(handle, kOwnerRecordId, &header, &body);
    // Checked before the read's result, so that a lost session is not taken for a record that
    // merely cannot be read.
    if (!SessionGoesOn())
        return false;
    if (read == kPdaCmdDone) {
        const RecordField tel = ReadRecordField(body, 3);
        const RecordField company = ReadRecordField(body, 4);
        // Each field is taken on its own: a missing telephone keeps its old value and does not
        // stop the company from being filled in.
        if (tel.status == FieldStatus::Found)
            owner.tel = TextFromPdaCut(tel.bytes);
        if (company.status == FieldStatus::Found)
            owner.company = TextFromPdaCut(company.bytes);
    }
    return true;
}

CreateResult CreateUserProfile(const UserInfo& user, platform::ui::Prompter& prompter) {
    // A profile that cannot be read does not keep the user from being made.
    if (!CheckUserNameFree(user, prompter).value_or(true))
        return CreateResult::Failed;
    NewUserFolder folder(ProgramFolder());
    if (!MakeUserFolder(folder, prompter))
        return CreateResult::Failed;

    // The databases must all be there; without the first mail's body the user
    // is still usable.
    for (const UserTemplateFile& file : kUserTemplateFiles) {
        if (!CopyUserTemplate(ProgramFolder(), file, folder.Path())) {
            ShowErrorBox(kCannotCreateDatabaseText, prompter);
            if (file.database)
                return CreateResult::Failed;
        }
    }

    // The handheld first: a user whose owner record could not be written is
    // not made at all, so the same names can be tried again.
    switch (WriteOwnerRecord(user)) {
    case OwnerWrite::Written:
        break;
    case OwnerWrite::NotOpened:
        return CreateResult::Failed;
    case OwnerWrite::Lost:
        return CreateResult::Lost;
    }
    if (!AddUserRow(
            {QStringLiteral("UserName"), QStringLiteral("Path"), QStringLiteral("Name1st"),
             QStringLiteral("Name2nd"), QStringLiteral("Tel"), QStringLiteral("Company")},
            {user.userName(), folder.StoredPath(), user.first, user.last, user.tel, user.company}))
        return CreateResult::Failed;
    // Comes after the row is added, since the row's Path must point to a folder that stays; each
    // return above leaves the folder unkept.
    folder.Keep();
    return CreateResult::Created;
}

bool DuplicateUserProfile(const QString& sourcePath, const QString& first, const QString& last,
                          platform::ui::Prompter& prompter) {
    const std::optional<QString> source =
        files::locate(ProgramFolder(), NormaliseUserPath(sourcePath));
    // The null check must come before the dereferences. The program folder itself is refused as
    // well, because a user's folder has to lie below it.
    if (sourcePath.trimmed().isEmpty() || !source || QDir::cleanPath(*source) == ProgramFolder() ||
        !files::isFolder(*source)) {
        ShowErrorBox(kCannotReadUserText, prompter);
        return false;
    }
    // Telephone and company stay empty and are left out of the row below, so the copy does not
    // take over the source user's contact details.
    const UserInfo user{first, last, {}, {}};
    if (!CheckUserNameFree(user, prompter).value_or(true))
        return false;
    // The source is read through its gate: never half restored, and not
    // replaced while it is copied.
    platform::instance::UserFolderGate gate(kSessionProgramName);
    if (!gate.enter(ProgramFolder(), *source)) {
        ShowErrorBox(kCannotReadUserText + QLatin1Char('\n') + gate.refusal(), prompter);
        return false;
    }
    NewUserFolder folder(ProgramFolder());
    if (!MakeUserFolder(folder, prompter))
        return false;

    // The profile database is not in this list because all users share it; the new user gets a row
    // in it instead. The first failed copy ends the whole duplicate.
    for (const QString* name : {&kCurrentFile, &kArchiveFile, &kRecycleFile, &kAppDbFile}) {
        if (const QString why = CopyDatabase(Child(*source, *name), folder.File(*name));
            !why.isEmpty()) {
            ShowErrorBox(kCannotCreateDatabaseText + QLatin1Char('\n') + why, prompter);
            return false;
        }
    }
    // Only files matching these patterns are carried over; a new kind of attachment needs its own
    // entry here, or duplicates will lack it.
    const struct {
        const char* folder;
        const char* pattern;
    } attachments[] = {{"EMail", "*.*"},  {"Vox", "*.alp"},     {"Sketch", "*.skt"},
                       {"Memo", "*.skt"}, {"TodoVox", "*.alp"}, {"SchVox", "*.alp"}};
    for (const auto& attachment : attachments) {
        const QString sub = QString::fromLatin1(attachment.folder);
        const std::optional<QStringList> names =
            files::listFiles(Child(*source, sub), QString::fromLatin1(attachment.pattern));
        // A folder that cannot be listed fails the duplicate, while an empty list is fine and
        // simply copies nothing.
        if (!names) {
            ShowErrorBox(kCannotCreateDatabaseText, prompter);
            return false;
        }
        for (const QString& name : *names) {
            if (!files::copyFile(Child(*source, sub + QLatin1Char('/') + name),
                                 folder.File(sub + QLatin1Char('/') + name))) {
                ShowErrorBox(kCannotCreateDatabaseText, prompter);
                return false;
            }
        }
    }
    if (!AddUserRow({QStringLiteral("UserName"), QStringLiteral("Path"), QStringLiteral("Name1st"),
                     QStringLiteral("Name2nd")},
                    {user.userName(), folder.StoredPath(), first, last}))
        return false;
    folder.Keep();
    return true;
}
