#include "viewers/common/ui/LeftoverClearing.h"

#include "viewers/common/LeftoverSweep.h"
#include "viewers/common/RecordDoc.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace viewer {

namespace {

// How long a sweep's finds wait while a dialog is open before looking again.
constexpr int kIdleRetryMs = 500;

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
    if (!m_sweep)
        return;
    // A dialog may be drawing on a working copy or about to store a record's
    // file: the finds wait until it is closed.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(kIdleRetryMs, this, &LeftoverClearing::clearWhenIdle);
        return;
    }
    const std::unique_ptr<LeftoverSweep> sweep = std::move(m_sweep);
    m_doc.clearLeftovers(sweep->take());
    m_done = true;
    emit finished();
}

} // namespace viewer
