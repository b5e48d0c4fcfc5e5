#pragma once
// The launch bar's profile work at start-up and exit: which user is current,
// the fall-backs when the profile holds no users (its copy profile.bak, the
// empty template), and keeping that copy fresh. A profile that is there but
// cannot be opened or read is never replaced and never copied, so a damaged
// file or a moment's lock costs neither the profile nor its copy.

#include <QString>

namespace dockstrip {

enum class ProfileState {
    Missing,  // no such file
    Unusable, // there, but it does not open, fails its check or has no user table
    Empty,    // a sound profile without users
    HasUsers,
};

struct ProfileProbe {
    ProfileState state = ProfileState::Missing;
    QString firstUser; // the first user in table order, when there is one
    QString problem;   // why it is Unusable
};

// Opens the database at `path` read-only in effect, checks it and reads its
// users; never writes.
ProfileProbe probeProfile(const QString& path);

class BarProfile {
public:
    static const QString kProfile;  // "profile.mdb"
    static const QString kBackup;   // "profile.bak"
    static const QString kTemplate; // "profile.def"

    explicit BarProfile(QString programFolder);

    // The files in the program folder, in the spelling found on disk.
    QString profilePath() const;
    QString backupPath() const;

    struct Settled {
        enum class Outcome {
            Found,           // `user` is in the profile exactly once; `userPath` is its folder
            NeedUserManager, // no such user, or several: the user manager decides
            CannotOpen,      // the profile is unusable: `problem` says why
        };
        Outcome outcome = Outcome::CannotOpen;
        QString user;
        QString userPath;
        QString problem;
        bool restoredFromBackup = false;
        bool madeFromTemplate = false;
    };

    // The start-up's user: a missing profile is restored from profile.bak
    // when that holds users, else made from the template; with no user
    // recorded, an empty profile takes profile.bak's users and then the first
    // user of the profile is current. Then the user is looked up.
    Settled settle(const QString& lastUser);

    // Looks `user` up (the name bound, compared without regard to case as the
    // table does): Found only for exactly one row.
    Settled lookup(const QString& user) const;

    // Replaces profile.bak with a consistent copy of the profile, only when the
    // profile opens and passes its check; false (and profile.bak untouched)
    // otherwise.
    bool refreshBackup(QString* problem = nullptr) const;

private:
    bool copyOverProfile(const QString& from) const;

    QString m_folder;
};

} // namespace dockstrip
