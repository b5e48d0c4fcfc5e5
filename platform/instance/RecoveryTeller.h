#pragma once
// Where a program tells its user what a gate did on the way into a user's
// folder: a restore a kill had cut short, finished (and where the folder it
// replaced went) or undone. The gate tells it here itself as it lets the
// program in (UserFolderGate::enter), so no program that enters a user's
// folder can leave its user unaware that the files changed under them.
//
// Unless the program says otherwise, it is an information box through the
// program's prompter: a window where a person sees it, else a line on
// standard error and in the run's note sink (platform/ui/Unattended.h). A
// program that cannot stop for a box there (Pivane's session, with the
// handheld waiting on the line) or tells things its own way (a mail run)
// installs its own teller for as long as it runs.

#include <QString>
#include <functional>

namespace platform::instance {

// The caption of the box.
inline const QString kRecoveryCaption = QStringLiteral("User Restore");

// Tells `text` (a gate's recovery()) where this program tells it now.
void tellRecovery(const QString& text);

// Installs `tell` for as long as it lives, then the previous teller again.
class ScopedRecoveryTeller {
public:
    explicit ScopedRecoveryTeller(std::function<void(const QString& text)> tell);
    ~ScopedRecoveryTeller();
    ScopedRecoveryTeller(const ScopedRecoveryTeller&) = delete;
    ScopedRecoveryTeller& operator=(const ScopedRecoveryTeller&) = delete;

private:
    std::function<void(const QString&)> m_previous;
};

} // namespace platform::instance
