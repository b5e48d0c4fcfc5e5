// Compiled into every target that links platform_ui, beside the prompts' hook:
// where a display is, file-open requests show Qt's file dialog.
#include "platform/ui/QtFileChooser.h"

namespace {

[[maybe_unused]] const bool g_qtFileChooserRegistered =
    (platform::ui::fileChoosers().setScreen(&platform::ui::qtScreenFileChooser), true);

} // namespace
