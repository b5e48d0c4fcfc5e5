#include "dock/rosterkeep/UserManager.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserRestore.h"
#include "dock/rosterkeep/UserRows.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/instance/UserFolderRestore.h"
#include "platform/instance/UserNames.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Prompter.h"
#include "sync/records/NewUserFolder.h"
#include "sync/records/UserFolders.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>

using platform::db::DbError;
namespace files = platform::files;
namespace settings = platform::settings;
namespace ui = platform::ui;

namespace rosterkeep {

namespace {

const QString kLastUserValue = QStringLiteral("LastUser");

// Whether a row other than `except` has exactly this name (letter case
// counts). Asked inside the transaction that writes the name, so a second
// user manager writing the same name waits for the first and then finds it.
// The name of the row that already has `userName` (letter case aside), but
// the row `except`; nullopt when none has.
std::optional<QString> NameTaken(platform::db::Database& profile, const QString& userName,
                                 std::optional<qint64> except) {
    for (const UserRecord& row : ReadUserRows(profile)) {
        if ((!except || row.key != *except) &&
            platform::instance::sameUserName(row.userName, userName))
            return row.userName;
    }
    return std::nullopt;
}

// Lies beside a user's folder while the user is being deleted.
QString DeleteMarkOf(const QString& programFolder, int number) {
    return files::resolve(programFolder + QLatin1Char('/') + QString::number(number) +
                          platform::instance::kDeleteMarkSuffix);
}

// The row as the list shows it: with what the gate says of its folder.
UserEntry EntryOf(const QString& programFolder, const UserRecord& row) {
    UserEntry entry{row.key, row.userName, row.path, QString(), QString()};
    if (const std::optional<int> number = UserFolderNumber(row.path)) {
        const platform::instance::LinkedFolder linked = platform::instance::linkedFolder(
            programFolder,
            files::resolve(programFolder + QLatin1Char('/') + QString::number(*number)));
        entry.refusal = linked.refusal;
        entry.leadsTo = linked.leadsTo;
    }
    return entry;
}

} // namespace

bool ConfirmDeletion(ui::Prompter& prompter) {
    return ui::messageBox(prompter, kDeleteCaption, kDeleteQuestionText, ui::ButtonSet::YesNo,
                          ui::Icon::Question) == ui::Button::Yes;
}

UserManager::UserManager(QString programFolder, QString currentUser, QString userFolder,
                         ui::Prompter& prompter)
    : m_programFolder(std::move(programFolder)), m_currentUser(std::move(currentUser)),
      m_userFolder(std::move(userFolder)), m_prompter(prompter) {
}

void UserManager::Tell(const QString& text) {
    ui::messageBox(m_prompter, kErrorCaption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

bool UserManager::Open() {
    // A restore a kill cut short is finished or undone before anything else,
    // so that the list shows the users as they are.
    const std::vector<platform::instance::RecoveredRestore> recovered =
        platform::instance::recoverUnfinishedRestores(m_programFolder,
                                                      QStringLiteral("Rosterkeep"));
    const QString path = files::resolve(m_programFolder + QLatin1Char('/') + kProfileFileName);
    try {
        m_profile.open(path);
        m_users.clear();
        for (const UserRecord& row : ReadUserRows(m_profile))
            m_users.push_back(EntryOf(m_programFolder, row));
    } catch (const DbError& e) {
        m_profile.close();
        Tell(kCannotOpenProfileText + QLatin1Char('\n') + QDir::toNativeSeparators(path) +
             QStringLiteral(": ") + platform::db::plainReason(e));
        return false;
    }
    m_userFolder = m_users.empty() ? QString() : m_users.front().path;
    FinishInterruptedDeletes();
    TellRecoveredRestores(m_prompter, recovered);
    return true;
}

bool UserManager::Refresh() {
    try {
        std::vector<UserEntry> users;
        for (const UserRecord& row : ReadUserRows(m_profile))
            users.push_back(EntryOf(m_programFolder, row));
        m_users = std::move(users);
        return true;
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        return false;
    }
}

QString UserManager::ListText(const UserEntry& user) const {
    if (user.refusal.isEmpty())
        return user.userName;
    const QString number = QString::number(UserFolderNumber(user.path).value_or(0));
    if (user.leadsTo.isEmpty())
        return kLoopedUserEntryText.arg(
            user.userName, number,
            files::linkRefusal(QStringLiteral("it"), user.path, false, false, true));
    // Another folder of the program folder by its name there, as the user's
    // own is named; anywhere else by its whole path.
    const QString inside = QDir(m_programFolder).relativeFilePath(user.leadsTo);
    const bool named = inside != QLatin1String(".") && !inside.startsWith(QLatin1String("..")) &&
                       !QDir::isAbsolutePath(inside);
    return kRefusedUserEntryText.arg(user.userName, number,
                                     QDir::toNativeSeparators(named ? inside : user.leadsTo));
}

int UserManager::IndexOfKey(qint64 key) const {
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        if (m_users[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

int UserManager::IndexOfName(const QString& userName) const {
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        if (platform::instance::sameUserName(m_users[i].userName, userName))
            return static_cast<int>(i);
    }
    return -1;
}

int UserManager::InitialSelection() const {
    const int current = IndexOfName(m_currentUser);
    if (current >= 0)
        return current;
    return m_users.empty() ? -1 : 0;
}

QStringList UserManager::NamesExcept(std::optional<qint64> except) const {
    QStringList names;
    for (const UserEntry& user : m_users) {
        if (!except || user.key != *except)
            names << user.userName;
    }
    return names;
}

std::optional<UserRecord> UserManager::Read(qint64 key) {
    try {
        std::optional<UserRecord> row = ReadUserRow(m_profile, key);
        if (!row)
            Refresh(); // another program deleted it: show what is there
        return row;
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        return std::nullopt;
    }
}

std::optional<qint64> UserManager::CreateUserFolder(const UserDetails& details) {
    const UserDetails d = details.trimmed();
    UserRecord row;
    row.userName = UserNameOf(d.first, d.last);
    row.details = d;

    NewUserFolder folder(m_programFolder);
    if (folder.Make() != NewUserFolder::Made::Complete) {
        Tell(kCannotMakeFoldersText);
        return std::nullopt;
    }
    for (const UserTemplateFile& file : kUserTemplateFiles) {
        if (!CopyUserTemplate(m_programFolder, file, folder.Path())) {
            Tell(kCannotCopyText);
            return std::nullopt;
        }
    }
    row.path = folder.StoredPath();
    try {
        platform::db::Transaction work(m_profile);
        if (const std::optional<QString> taken = NameTaken(m_profile, row.userName, std::nullopt)) {
            work.rollback();
            Tell(UserExistsText(*taken));
            Refresh();
            return std::nullopt;
        }
        const qint64 key = InsertUserRow(m_profile, row);
        work.commit();
        folder.Keep();
        Refresh();
        return key;
    } catch (const DbError& e) {
        qWarning().noquote() << "UserData row not added:" << e.message();
        Tell(kCannotAddText);
        return std::nullopt;
    }
}

bool UserManager::UpdateUser(qint64 key, const UserDetails& details) {
    const UserDetails d = details.trimmed();
    try {
        platform::db::Transaction work(m_profile);
        if (const std::optional<QString> taken =
                NameTaken(m_profile, UserNameOf(d.first, d.last), key)) {
            work.rollback();
            Tell(UserExistsText(*taken));
            Refresh();
            return false;
        }
        const qint64 changed = m_profile.execute(
            QStringLiteral("update UserData set UserName = ?, Name1st = ?, Name2nd = ?, "
                           "EmailUserName = ?, EmailPassword = ?, EmailPOP3 = ?, EmailSMTP = ?, "
                           "EmailAddress = ?, Tel = ?, Company = ? where rowid = ?"),
            {UserNameOf(d.first, d.last), d.first, d.last, d.emailUserName, d.emailPassword, d.pop3,
             d.smtp, d.emailAddress, d.tel, d.company, key});
        if (changed != 1)
            throw DbError(platform::db::ErrorCode::NoCurrentRecord,
                          QStringLiteral("The user is no longer in the profile."));
        work.commit();
    } catch (const DbError& e) {
        qWarning().noquote() << "UserData row not changed:" << e.message();
        Tell(kCannotEditText);
        Refresh();
        return false;
    }
    Refresh();
    return true;
}

bool UserManager::DeleteUser(qint64 key) {
    const std::optional<UserRecord> row = Read(key);
    if (!row)
        return false;
    const std::optional<int> number = UserFolderNumber(row->path);
    const QString folder =
        number ? files::resolve(m_programFolder + QLatin1Char('/') + QString::number(*number))
               : QString();
    // Held alone from before the row goes until the folder has gone: a
    // program that has the user open keeps the user, and none opens it meanwhile.
    platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
    if (number && !hold.takeAlone(folder)) {
        Tell(NotHeldText(kDeleteRefusedText, kDeleteNoLockText, row->userName,
                         hold.refusal(QStringLiteral("the user's files")),
                         platform::instance::joinedNames(hold.holders())));
        return false;
    }
    // A mark beside the folder from before the row goes until the folder has
    // gone: a kill in between leaves a folder no row names, which the next
    // user manager sends after it (FinishInterruptedDeletes).
    const QString mark = number ? DeleteMarkOf(m_programFolder, *number) : QString();
    if (number && !files::writeFile(mark, row->userName.toUtf8() + '\n')) {
        Tell(kCannotDeleteFilesText + QLatin1Char('\n') + QDir::toNativeSeparators(mark) +
             QStringLiteral(": cannot be written"));
        return false;
    }
    try {
        m_profile.execute(QStringLiteral("delete from UserData where rowid = ?"), {key});
    } catch (const DbError& e) {
        if (number)
            files::removeFile(mark);
        Tell(kDatabaseErrorText.arg(e.message()));
        return false;
    }
    Refresh();

    if (!number) {
        Tell(kBadUserPathText.arg(row->userName, row->path));
        return true;
    }
    FinishDelete(*number, row->userName);
    return true;
}

void UserManager::FinishDelete(int number, const QString& userName) {
    const QString folder =
        files::resolve(m_programFolder + QLatin1Char('/') + QString::number(number));
    // Two rows naming one folder (an edited table): the folder still belongs
    // to the other user.
    for (const UserEntry& other : m_users) {
        if (UserFolderNumber(other.path) == number) {
            qWarning().noquote() << "Folder" << number << "of" << userName
                                 << "kept: it is also the folder of" << other.userName;
            files::removeFile(DeleteMarkOf(m_programFolder, number));
            return;
        }
    }
    QString reason;
    if (files::kindOf(folder) != files::Kind::Missing && !files::moveToTrash(folder, &reason)) {
        // The mark stays: the next start tries again.
        Tell(kCannotDeleteFilesText + QLatin1Char('\n') + QDir::toNativeSeparators(folder) +
             QStringLiteral(": ") + reason);
        Tell(kCannotRemoveFoldersText);
        return;
    }
    files::removeFile(DeleteMarkOf(m_programFolder, number));
}

void UserManager::FinishInterruptedDeletes() {
    static const QRegularExpression markName(QStringLiteral("^([0-9]+)\\.delete$"));
    for (const QString& name :
         files::listFiles(m_programFolder,
                          QStringLiteral("*") + platform::instance::kDeleteMarkSuffix)
             .value_or(QStringList())) {
        const QRegularExpressionMatch match = markName.match(name);
        if (!match.hasMatch())
            continue;
        const int number = match.captured(1).toInt();
        const QString folder =
            files::resolve(m_programFolder + QLatin1Char('/') + QString::number(number));
        platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
        if (!hold.takeAlone(folder))
            continue; // somebody has it open: a user still has it
        const QString userName =
            QString::fromUtf8(files::readFile(DeleteMarkOf(m_programFolder, number))
                                  .value_or(QByteArray())
                                  .trimmed());
        // Still named by a row: the delete never got as far as the row.
        FinishDelete(number, userName);
    }
}

bool UserManager::WriteLastUser(const QString& userName) {
    if (!settings::createKey(settings::Hive::CurrentUser, settings::kSharedKey) ||
        !settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, kLastUserValue,
                              userName)) {
        Tell(kCannotWriteRegistryText);
        return false;
    }
    return true;
}

void UserManager::ResetCurrentUser() {
    Refresh();
    const UserEntry first = m_users.empty() ? UserEntry{} : m_users.front();
    if (!WriteLastUser(first.userName))
        return;
    m_currentUser = first.userName;
    m_userFolder = first.path;
}

CloseOutcome UserManager::Close(std::optional<qint64> selected) {
    if (!Refresh())
        return CloseOutcome::StayOpen;
    if (m_users.empty())
        return CloseOutcome::NoUserLeft;
    // Users, but none highlighted (a click can take the highlight away): the
    // current user stays the current user; without one nothing is chosen.
    if (!selected) {
        const int current = IndexOfName(m_currentUser);
        if (current < 0)
            return CloseOutcome::StayOpen;
        selected = m_users[static_cast<std::size_t>(current)].key;
    }
    const int index = IndexOfKey(*selected);
    if (index < 0)
        return CloseOutcome::StayOpen; // gone meanwhile: the list shows what is left
    const UserEntry& chosen = m_users[static_cast<std::size_t>(index)];
    if (!WriteLastUser(chosen.userName))
        return CloseOutcome::StayOpen;
    m_currentUser = chosen.userName;
    m_userFolder = chosen.path;
    return CloseOutcome::Chosen;
}

} // namespace rosterkeep
