// Compiled into every target that links platform_ui, so a program (or a
// dialog library) with windows asks through Qt dialogs where a display is
// without having to say so, while the code below its windows links only the
// widget-free prompt interface.
#include "platform/ui/QtPrompter.h"

namespace {

[[maybe_unused]] const bool g_qtPromptsRegistered =
    (platform::ui::setScreenPrompterFactory(&platform::ui::qtScreenPrompter), true);

} // namespace
