#include "TitleWatch.h"

#include "Bus.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace platform::bus {

TitleWatch::TitleWatch(const QString& title, QObject* parent) : QObject(parent), m_title(title) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The owner changes rather than vanishes when a second program was queued
    // for the title: the one that held it has gone all the same.
    m_watcher = new QDBusServiceWatcher(busNameForTitle(title), bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString&) {
                if (!oldOwner.isEmpty())
                    emit gone();
            });
}

TitleWatch::~TitleWatch() = default;

} // namespace platform::bus
