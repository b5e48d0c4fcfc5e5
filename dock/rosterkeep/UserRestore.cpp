/*
 * Carries a user's backup through the platform's restore and turns what came of it into a result
 * the user can be told. RestoreUserFolder gives the restore the row to write and a callback that
 * fills and checks the staging folder; the restore decides when to call it. TellRecoveredRestores
 * reports the restores that were recovered from an earlier run. Nothing here is kept between
 * calls.
 */
#include "dock/rosterkeep/UserRestore.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserFolderCopy.h"
#include "dock/rosterkeep/UserManager.h"
#include "platform/files/Files.h"
#include "platform/instance/UserFolderRestore.h"
#include "platform/ui/Prompter.h"
#include "sync/records/UserFolders.h"

#include <QDir>

namespace files = platform::files;
namespace instance = platform::instance;
namespace ui = platform::ui;

namespace rosterkeep {

namespace {

QString Child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

// Pairs each column of UserData with the record's value by name. The record's key is not passed
// on, so the restore cannot rely on the old row id.
instance::ProfileRow RowOf(const UserRecord& r) {
    const UserDetails& d = r.details;
    instance::ProfileRow row;
    row.userName = r.userName;
    const std::pair<const char*, QString> columns[] = {
        {"UserName", r.userName},
        {"Path", r.path},
        {"Name1st", d.first},
        {"Name2nd", d.last},
        {"EmailUserName", d.emailUserName},
        {"EmailPassword", d.emailPassword},
        {"EmailPOP3", d.pop3},
        {"EmailSMTP", d.smtp},
        {"EmailAddress", d.emailAddress},
        {"Tel", d.tel},
        {"Company", d.company},
        {"SyncID", r.syncId},
    };
    for (const auto& [name, value] : columns)
        row.columns.append({QString::fromLatin1(name), value});
    return row;
}

// Copies the backup into the staging folder and checks the copy: a copy
// without the user's records is no user's (a backup cut short or damaged by
// hand; every database the copy holds has passed its check).
QString Fill(const QString& source, const QString& staging) {
    const FolderCopy copy = CopyUserFolder(source, staging, LinkHandling::Refuse);
    if (!copy.ok)
        return copy.failure;
    const QString records = QStringLiteral("Current.mdb");
    // Looks in the staging folder, as that is what would go live, but names the file in the
    // backup, where the user can go and look.
    if (!files::isFile(Child(staging, records)))
        return QDir::toNativeSeparators(Child(source, records)) +
               QStringLiteral(": missing from the backup");
    return QString();
}

} // namespace

RestoreResult RestoreUserFolder(const QString& programFolder, const QString& source,
                                const UserRecord& restored, bool newFolder) {
    const int number = UserFolderNumber(restored.path).value_or(0);
    instance::UserFolderRestore restore(programFolder, QString::number(number));
    // The callback holds source by reference, which is sound while run is under way, as the
    // caller's string outlives this call.
    const instance::RestoreOutcome outcome =
        restore.run(RowOf(restored), newFolder,
                    [&source](const QString& staging) { return Fill(source, staging); });
    if (outcome.complete)
        return {RestoreResult::Failure::None, QString(), instance::replacedText(outcome)};
    // Asked before undone, so a stopped restore is reported as Stopped whatever its other flags
    // say, and without a reason.
    if (outcome.stopped)
        return {RestoreResult::Failure::Stopped, QString(), QString()};
    if (!outcome.undone)
        return {RestoreResult::Failure::Unfinished, outcome.failure,
                outcome.replacedAt.isEmpty() ? QString()
                                             : QDir::toNativeSeparators(outcome.replacedAt)};
    return {RestoreResult::Failure::NotRestored, outcome.failure, QString()};
}

void TellRecoveredRestores(ui::Prompter& prompter,
                           const std::vector<instance::RecoveredRestore>& recovered) {
    QStringList failed;
    QStringList done;
    for (const instance::RecoveredRestore& restore : recovered) {
        // An outcome with no text is passed over. With one failed restore and two finished ones,
        // the user gets a warning with one text, then an information box with two.
        const QString text = instance::recoveryText(restore.folder, restore.outcome);
        if (!text.isEmpty())
            (restore.failed() ? failed : done) << text;
    }
    if (!failed.isEmpty())
        ui::messageBox(prompter, kErrorCaption, failed.join(QLatin1Char('\n')), ui::ButtonSet::Ok,
                       ui::Icon::Warning);
    if (!done.isEmpty())
        ui::messageBox(prompter, kRestoreCaption, done.join(QLatin1Char('\n')), ui::ButtonSet::Ok,
                       ui::Icon::Information);
}

} // namespace rosterkeep
