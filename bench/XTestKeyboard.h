#pragma once
// Keys pressed as a person presses them: through the X server's XTEST
// extension, so that they reach a program by the window system's own road
// (its input focus, its keymap, its event queue), as a keyboard's keys do.
// The request is sent with plain xcb: the extension has one request the
// benches need, and its layout is fixed by the protocol.

#include <QString>
#include <cstdint>

struct xcb_connection_t;

namespace bench {

class XTestKeyboard {
public:
    // Connects to `display` (":1"); ok() says whether that and the extension
    // are there, error() why not.
    explicit XTestKeyboard(const QString& display);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // The key that gives `keysym` (X11/keysymdef.h) unshifted; 0 for none.
    std::uint8_t keycodeOf(std::uint32_t keysym) const;

    // The key goes down (or, already down, repeats as a held key does) or
    // up; handled by the server before the call returns.
    void press(std::uint8_t keycode);
    void release(std::uint8_t keycode);

private:
    void fake(std::uint8_t type, std::uint8_t keycode);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    QString m_error;
};

} // namespace bench
