/*
 * Decides which profile file and which user the bar starts with, and copies the profile to its
 * backup. probeProfile() sorts a file into one of four states, and settle() and refreshBackup()
 * consult that state before they copy anything. settle() first tries to replace a missing profile,
 * then may pick a user when none was recorded, and ends in lookup(), which sets the final outcome.
 * Database errors are caught here and become problem texts or a false result.
 */
#include "dock/dockstrip/BarProfile.h"

#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/files/Files.h"
#include "sync/records/NewUserFolder.h"
#include "sync/records/UserLookup.h"

#include <QDir>
#include <cstdio>

namespace dockstrip {

namespace db = platform::db;
namespace files = platform::files;

const QString BarProfile::kProfile = QStringLiteral("profile.mdb");
const QString BarProfile::kBackup = QStringLiteral("profile.bak");
const QString BarProfile::kTemplate = QStringLiteral("profile.def");

ProfileProbe probeProfile(const QString& path) {
    ProfileProbe probe;
    if (files::kindOf(path) == files::Kind::Missing)
        return probe;
    // Set before the checks, so that an early return or a DbError from opening or querying leaves
    // the file Unusable. settle() may copy over a Missing or an Empty profile, but not over one in
    // this state.
    probe.state = ProfileState::Unusable;
    if (!files::isFile(path)) {
        probe.problem = QStringLiteral("%1: not a file").arg(path);
        return probe;
    }
    try {
        db::Database database;
        database.open(path);
        // SQLite's quick_check gives a single row reading "ok" for a sound file; having no row at
        // all yields an empty verdict, which counts as damage too.
        db::Recordset check = database.openRecordset(db::RecordsetType::Snapshot,
                                                     QStringLiteral("PRAGMA quick_check"));
        const QString verdict = check.isEof() ? QString() : check.value(0).toString();
        if (verdict != QLatin1String("ok")) {
            probe.problem = QStringLiteral("%1 is damaged (%2)").arg(path, verdict);
            return probe;
        }
        db::Recordset users = database.openRecordset(db::RecordsetType::Snapshot,
                                                     QStringLiteral("Select * FROM UserData"));
        if (users.isEof()) {
            probe.state = ProfileState::Empty;
        } else {
            probe.state = ProfileState::HasUsers;
            probe.firstUser = users.value(0).toString();
        }
    } catch (const db::DbError& error) {
        probe.problem = QStringLiteral("%1: %2").arg(path, error.what());
    }
    return probe;
}

BarProfile::BarProfile(QString programFolder) : m_folder(std::move(programFolder)) {
}

QString BarProfile::profilePath() const {
    return files::resolve(QDir(m_folder).filePath(kProfile));
}

QString BarProfile::backupPath() const {
    return files::resolve(QDir(m_folder).filePath(kBackup));
}

// A DbError is reported on stderr and returned as false, which lets settle() go on to its next
// source.
bool BarProfile::copyOverProfile(const QString& from) const {
    try {
        db::copyDatabaseFile(from, profilePath());
        return true;
    } catch (const db::DbError& error) {
        std::fprintf(stderr, "Dockstrip: %s could not be copied over %s: %s\n", qPrintable(from),
                     qPrintable(profilePath()), error.what());
        return false;
    }
}

BarProfile::Settled BarProfile::settle(const QString& lastUser) {
    Settled settled;
    ProfileProbe profile = probeProfile(profilePath());
    const ProfileProbe backup = probeProfile(backupPath());

    // Each copy is part of its condition, so a backup that holds users but fails to copy still
    // falls through to the template.
    if (profile.state == ProfileState::Missing) {
        // Lost, not locked: the copy with users is worth more than an empty template.
        if (backup.state == ProfileState::HasUsers && copyOverProfile(backupPath())) {
            settled.restoredFromBackup = true;
        } else if (const auto tmpl = TemplateFile(m_folder, kTemplate);
                   tmpl && copyOverProfile(*tmpl)) {
            settled.madeFromTemplate = true;
        }
        // Probed again whether or not a copy succeeded, because the steps below go by the file as
        // it now stands; a copied template may well be Empty.
        profile = probeProfile(profilePath());
    }
    if (profile.state == ProfileState::Missing || profile.state == ProfileState::Unusable) {
        // A Missing probe carries no problem text, so one is made here. The outcome keeps its
        // default, CannotOpen.
        settled.problem = profile.state == ProfileState::Missing
                              ? QStringLiteral("%1: no such file, and no template to make it from")
                                    .arg(profilePath())
                              : profile.problem;
        return settled;
    }

    // A recorded name is kept even when the profile is Empty: the restore below is skipped, and
    // lookup() leaves the choice to the user manager.
    QString user = lastUser;
    if (user.isEmpty() && backup.state != ProfileState::Missing) {
        if (profile.state == ProfileState::Empty && backup.state == ProfileState::HasUsers &&
            copyOverProfile(backupPath())) {
            settled.restoredFromBackup = true;
            // The earlier probe saw no users, so its firstUser is empty; only a new probe can
            // supply the name taken below.
            profile = probeProfile(profilePath());
        }
        if (profile.state == ProfileState::HasUsers)
            user = profile.firstUser;
    }
    // lookup() returns a fresh Settled, so the two flags set above are carried over by hand; a
    // plain assignment would lose them.
    settled = [&] {
        Settled found = lookup(user);
        found.restoredFromBackup = settled.restoredFromBackup;
        found.madeFromTemplate = settled.madeFromTemplate;
        return found;
    }();
    return settled;
}

BarProfile::Settled BarProfile::lookup(const QString& user) const {
    Settled settled;
    settled.user = user;
    try {
        db::Database database;
        database.open(profilePath());
        const UserMatch match = FindUser(database, user);
        if (match.found()) {
            settled.outcome = Settled::Outcome::Found;
            settled.user = match.userName;
            settled.userPath = match.path;
        } else {
            // Not a failure of the profile: problem is filled only for an ambiguous name and stays
            // empty when there is simply no such user.
            settled.outcome = Settled::Outcome::NeedUserManager;
            if (match.result == UserMatch::Result::Ambiguous)
                settled.problem = AmbiguousUserText(match.names, profilePath());
        }
    } catch (const db::DbError& error) {
        settled.outcome = Settled::Outcome::CannotOpen;
        settled.problem = QStringLiteral("%1: %2").arg(profilePath(), error.what());
    }
    return settled;
}

bool BarProfile::refreshBackup(QString* problem) const {
    // Probing first keeps a damaged profile from replacing the backup. An Empty profile passes and
    // is copied like one with users.
    const ProfileProbe profile = probeProfile(profilePath());
    if (profile.state == ProfileState::Missing || profile.state == ProfileState::Unusable) {
        if (problem)
            *problem = profile.state == ProfileState::Missing
                           ? QStringLiteral("%1: no such file").arg(profilePath())
                           : profile.problem;
        return false;
    }
    try {
        db::copyDatabaseFile(profilePath(), backupPath());
        return true;
    } catch (const db::DbError& error) {
        if (problem)
            *problem = QStringLiteral("%1: %2").arg(backupPath(), error.what());
        return false;
    }
}

} // namespace dockstrip
