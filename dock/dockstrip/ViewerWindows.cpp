/*
 * Finds which viewer windows of the listed programs are open and asks about each before the caller
 * goes on. It closes nothing itself.
 */
#include "dock/dockstrip/ViewerWindows.h"

namespace dockstrip {

namespace bus = platform::bus;

QStringList ViewerWindows::open(BarLink& link, const std::vector<ProgramEntry>& programs) {
    QStringList titles;
    for (const ProgramEntry& program : programs) {
        if (program.caption.isEmpty())
            continue;
        for (const QString& title :
             {bus::viewerTitle(program.caption), bus::viewerArchiveTitle(program.caption)}) {
            // Two rows may share a caption; its window is listed once.
            if (!titles.contains(title) && link.exists(title))
                titles << title;
        }
    }
    return titles;
}

bool ViewerWindows::confirmClosing(BarLink& link, const std::vector<ProgramEntry>& programs,
                                   const std::function<bool(const QString& title)>& confirm,
                                   QStringList* titles) {
    const QStringList found = open(link, programs);
    for (const QString& title : found) {
        // The first refusal ends the questions and leaves *titles untouched. With no window open
        // nothing is asked, the answer is true and *titles becomes empty.
        if (!confirm(title))
            return false;
    }
    *titles = found;
    return true;
}

} // namespace dockstrip
