#pragma once
// How the launch bar reaches the other programs' windows, and the titles it
// looks for. An interface, so that every decision can be tested without the
// bus; tests that share one bus give the programs titles of their own.

#include "platform/bus/Messages.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace dockstrip {

struct BarTitles {
    QString bar = platform::bus::kTitleDockstrip;
    QString pivane = platform::bus::kTitlePivaneControl;
    QString agent = platform::bus::kTitleAgent;
};

class BarLink {
public:
    virtual ~BarLink() = default;
    virtual bool exists(const QString& title) = 0;
    // Waits (bounded) for the receiver's answer, serving this program's
    // messages meanwhile; nullopt when nobody answered.
    virtual std::optional<qlonglong> send(const QString& title, quint32 message) = 0;
    virtual bool post(const QString& title, quint32 message) = 0;
};

// The suite's bus (platform/bus).
class BusLink : public BarLink {
public:
    bool exists(const QString& title) override;
    std::optional<qlonglong> send(const QString& title, quint32 message) override;
    bool post(const QString& title, quint32 message) override;
};

} // namespace dockstrip
