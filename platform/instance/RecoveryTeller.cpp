/*
 * Sends a recovery text to the teller installed for the process, or to a message box when there is
 * none.
 */
#include "platform/instance/RecoveryTeller.h"

#include "platform/ui/Prompter.h"

namespace platform::instance {

namespace {

std::function<void(const QString&)>& installed() {
    static std::function<void(const QString&)> tell;
    return tell;
}

} // namespace

void tellRecovery(const QString& text) {
    if (text.isEmpty())
        return;
    if (installed()) {
        installed()(text);
        return;
    }
    ui::messageBox(ui::prompter(), kRecoveryCaption, text, ui::ButtonSet::Ok,
                   ui::Icon::Information);
}

// Scopes must end in reverse order of their making, as each puts back the teller it found. An
// empty `tell` brings the box back meanwhile.
ScopedRecoveryTeller::ScopedRecoveryTeller(std::function<void(const QString&)> tell)
    : m_previous(std::move(installed())) {
    installed() = std::move(tell);
}

ScopedRecoveryTeller::~ScopedRecoveryTeller() {
    installed() = std::move(m_previous);
}

} // namespace platform::instance
