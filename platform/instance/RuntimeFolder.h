#pragma once
// The folder of this user's session where programs leave their locks: the
// session's runtime folder, or a private one of this user's without a session.

#include <QString>

namespace platform::instance {

QString runtimeFolder();

} // namespace platform::instance
