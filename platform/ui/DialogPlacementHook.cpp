// Compiled into every target that links platform_ui, so every program and
// dialog library with windows opens its dialogs whole on the screen without
// having to say so.
#include "platform/ui/DialogPlacement.h"

#include <QCoreApplication>

namespace {

void placeDialogs() {
    platform::ui::keepDialogsOnScreen();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(placeDialogs)
