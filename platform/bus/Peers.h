#pragma once
// How a program reaches the other programs' windows by their titles. An
// interface, so that the rules between the programs can be tested without the
// bus; BusPeers is the suite's bus.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform::bus {

class Peers {
public:
    virtual ~Peers() = default;
    virtual bool exists(const QString& title) = 0;
    // Waits (bounded) for the receiver's answer, serving this program's
    // messages meanwhile; nullopt when nobody answered.
    virtual std::optional<qlonglong> send(const QString& title, quint32 message) = 0;
    virtual bool post(const QString& title, quint32 message) = 0;
};

class BusPeers : public Peers {
public:
    bool exists(const QString& title) override;
    std::optional<qlonglong> send(const QString& title, quint32 message) override;
    bool post(const QString& title, quint32 message) override;
};

} // namespace platform::bus
