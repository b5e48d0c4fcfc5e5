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
    // none was open), and `titles` then names the windows to close. The first
    // no stops the questions and closes nothing.
    static bool confirmClosing(BarLink& link, const std::vector<ProgramEntry>& programs,
                               const std::function<bool(const QString& title)>& confirm,
                               QStringList* titles);

    // Posts WM_CLOSE to each.
    static void close(BarLink& link, const QStringList& titles);
};

} // namespace dockstrip
