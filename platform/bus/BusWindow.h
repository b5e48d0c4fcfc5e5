#pragma once
// One window of this program as other programs see it: a title they can find
// and a handler for the messages they send or post to it. While the object
// lives and holds a title, that title's bus name belongs to this program.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::bus {

class BusWindow : public QObject {
    Q_OBJECT
public:
    // Returns the result the sender gets back (a posted message's result is dropped).
    using Handler = std::function<qlonglong(quint32 message, qlonglong wParam, qlonglong lParam)>;

    explicit BusWindow(QObject* parent = nullptr);
    BusWindow(const QString& title, Handler handler, QObject* parent = nullptr);
    ~BusWindow() override;

    BusWindow(const BusWindow&) = delete;
    BusWindow& operator=(const BusWindow&) = delete;

    // Takes the new title before giving up the old one, so a program looking
    // for either never finds neither. True when the window now answers to the
    // title; false when the bus is not there or another program holds the
    // title (this window then takes it over once that program lets it go), or
    // another window of this program has it. An empty title unregisters.
    bool setTitle(const QString& title);
    void clearTitle() { setTitle(QString()); }
    QString title() const { return m_title; }
    // True when messages for the title reach this window now.
    bool isReachable() const;

    // The handler runs inside the event loop and may send and post; it must not
    // destroy this window (deleteLater() it instead).
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Runs the handler as a message arriving from the bus would; 0 without one.
    qlonglong deliver(quint32 message, qlonglong wParam, qlonglong lParam);

private:
    struct Claim {
        bool held = false;    // the object is up and the name asked for: release later
        bool primary = false; // messages for the title reach this window now
    };
    Claim claim(const QString& title);
    void release(const QString& title);

    QString m_title;
    bool m_claimed = false;
    Handler m_handler;
    std::unique_ptr<QObject> m_endpoint; // the object exported on the bus
};

} // namespace platform::bus
