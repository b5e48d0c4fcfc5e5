#pragma once
// What a kill of the program left in its folder is cleared once its window
// has painted, never before: the sweep looks on a thread of its own
// (LeftoverSweep) while the list shows and takes keys, and what it found goes
// to the trash on this thread when no dialog is open, so no command of the
// program is under way on those files; a few files at a time, so that keys
// and paints come in between however much was left.

#include "viewers/common/Attachments.h"

#include <QObject>
#include <memory>
#include <vector>

class QWidget;

namespace viewer {

class LeftoverSweep;
class RecordDoc;

class LeftoverClearing : public QObject {
    Q_OBJECT
public:
    // Watches `window` (its parent) for its first paint; `doc` outlives it.
    LeftoverClearing(QWidget& window, RecordDoc& doc);
    ~LeftoverClearing() override;

    // Over: cleared, or nothing was to be cleared.
    bool done() const { return m_done; }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void clearWhenIdle();

    RecordDoc& m_doc;
    std::unique_ptr<LeftoverSweep> m_sweep;
    std::vector<Leftover> m_found; // taken from the sweep, cleared as far as m_next
    std::size_t m_next = 0;
    bool m_started = false;
    bool m_done = false;
};

} // namespace viewer
