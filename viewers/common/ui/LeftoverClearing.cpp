#include "viewers/common/ui/LeftoverClearing.h"

#include "viewers/common/LeftoverSweep.h"
#include "viewers/common/RecordDoc.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace viewer {

namespace {

// How long a sweep's finds wait while a dialog is open before looking again.
constexpr int kIdleRetryMs = 500;
// One turn of the event loop clears no more than this: a key held meanwhile
// waits for one slice at most.
constexpr int kSliceMs = 4;
constexpr std::size_t kSliceFiles = 16;

} // namespace

LeftoverClearing::LeftoverClearing(QWidget& window, RecordDoc& doc) : QObject(&window), m_doc(doc) {
    window.installEventFilter(this);
}

LeftoverClearing::~LeftoverClearing() = default;

bool LeftoverClearing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !m_started) {
        m_started = true;
        watched->removeEventFilter(this);
        // After this paint, not inside it.
        QMetaObject::invokeMethod(this, &LeftoverClearing::start, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void LeftoverClearing::start() {
    // The sweep's thread ends before this object does (the sweep waits for
    // it), and its finds are taken on this object's thread.
    m_sweep = m_doc.sweepLeftovers([this] {
        QMetaObject::invokeMethod(this, &LeftoverClearing::clearWhenIdle, Qt::QueuedConnection);
    });
    if (!m_sweep) {
        m_done = true;
        emit finished();
    }
}

void LeftoverClearing::clearWhenIdle() {
    if (m_done)
        return;
    // A dialog may be drawing on a working copy or about to store a record's
    // file: the finds wait until it is closed.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(kIdleRetryMs, this, &LeftoverClearing::clearWhenIdle);
        return;
    }
    if (const std::unique_ptr<LeftoverSweep> sweep = std::move(m_sweep)) {
        m_found = sweep->take();
        m_next = 0;
    }
    m_next = m_doc.clearLeftovers(m_found, m_next, QDeadlineTimer(kSliceMs), kSliceFiles);
    if (m_next < m_found.size()) {
        // The keys and paints waiting come first.
        QTimer::singleShot(0, this, &LeftoverClearing::clearWhenIdle);
        return;
    }
    m_found.clear();
    m_done = true;
    emit finished();
}

} // namespace viewer
