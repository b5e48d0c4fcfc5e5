#pragma once
// The record viewers' windows the bar finds by their titles: each program of
// the list in its current view ("Kavri Desktop - Memo") or its archive view
// ("Kavri Desktop - Memo (Archive)").

#include "dock/dockstrip/BarLink.h"
#include "dock/dockstrip/ProgramList.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace dockstrip {

class ViewerWindows {
public:
    // The titles that exist now, in the list's order, each program's current
    // view before its archive view. Rows without a caption name no window.
    static QStringList open(BarLink& link, const std::vector<ProgramEntry>& programs);

    // Asks `confirm` once per open viewer; true when every answer was yes (or
    // none was open), and `titles` then names the windows to close (the bar
    // asks each with 2026). The first no stops the questions.
    static bool confirmClosing(BarLink& link, const std::vector<ProgramEntry>& programs,
                               const std::function<bool(const QString& title)>& confirm,
                               QStringList* titles);
};

} // namespace dockstrip
