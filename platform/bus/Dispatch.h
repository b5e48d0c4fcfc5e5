#pragma once
// Shared between the sending side (Bus.cpp) and the receiving side
// (BusWindow.cpp); not for use outside the bus library.

#include <QString>
#include <QtGlobal>

namespace platform::bus {
class BusWindow;
}

namespace platform::bus::detail {

inline const QString kInterface = QStringLiteral("org.kavri.Window");
inline const QString kDeliverMethod = QStringLiteral("Deliver");
inline const QString kPostMethod = QStringLiteral("Post");

// Runs a posted message now, or holds it until no send of this program waits.
void dispatchPosted(BusWindow* window, quint32 message, qlonglong wParam, qlonglong lParam);

} // namespace platform::bus::detail
