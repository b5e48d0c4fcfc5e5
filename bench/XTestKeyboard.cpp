/*
 * Sends fake key events to an X server over a connection of its own. The constructor connects,
 * finds the root window and looks for XTEST, recording a failure in m_error; after a failure
 * keycodeOf answers 0 and the key calls do nothing. A caller turns a keysym into a keycode, then
 * hands it to press and release, which both go through fake.
 */
#include "bench/XTestKeyboard.h"

#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace bench {

namespace {

// XTEST's FakeInput request (minor opcode 2): 36 bytes, as the extension's
// protocol lays it out.
constexpr std::uint8_t kFakeInput = 2;
struct FakeInputRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t pad0[2];
    std::uint32_t time;
    std::uint32_t root;
    std::uint8_t pad1[8];
    std::int16_t rootX;
    std::int16_t rootY;
    std::uint8_t pad2[7];
    std::uint8_t deviceId;
};
static_assert(sizeof(FakeInputRequest) == 36);

// xcb keeps the number it gives this extension in the second member, so the lookup in the
// constructor and the request in fake share this one object, and it cannot be const.
xcb_extension_t xtestExtension = {"XTEST", 0};

} // namespace

XTestKeyboard::XTestKeyboard(const QString& display) {
    int screenNumber = 0;
    m_connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        m_error = QStringLiteral("cannot connect to the display ") + display;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // For the display ":1.1" screenNumber is 1, so one step reaches the second screen.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    // The reply belongs to the connection's cache and must not be freed here.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(m_connection, &xtestExtension);
    if (!extension || !extension->present)
        m_error = QStringLiteral("the display ") + display + QStringLiteral(" has no XTEST");
}

XTestKeyboard::~XTestKeyboard() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint8_t XTestKeyboard::keycodeOf(std::uint32_t keysym) const {
    if (!ok())
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        m_connection,
        xcb_get_keyboard_mapping(m_connection, static_cast<xcb_keycode_t>(first),
                                 static_cast<std::uint8_t>(count)),
        nullptr);
    if (!mapping)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKey = mapping->keysyms_per_keycode;
    std::uint8_t found = 0;
    for (int key = 0; key < count && !found; ++key) {
        // The first symbol in a key's row is the unshifted one. With first 8 and perKey 7, key 30
        // is read at syms[210] and gives keycode 38; the lowest matching keycode wins.
        if (perKey > 0 && syms[key * perKey] == keysym)
            found = static_cast<std::uint8_t>(first + key);
    }
    std::free(mapping);
    return found;
}

void XTestKeyboard::press(std::uint8_t keycode) {
    fake(XCB_KEY_PRESS, keycode);
}

void XTestKeyboard::release(std::uint8_t keycode) {
    fake(XCB_KEY_RELEASE, keycode);
}

void XTestKeyboard::fake(std::uint8_t type, std::uint8_t keycode) {
    if (!ok())
        return;
    FakeInputRequest request{};
    request.type = type;
    request.detail = keycode;
    request.time = XCB_CURRENT_TIME; // now, no delay
    request.root = m_root;
    request.deviceId = XCB_NONE; // the core keyboard
    const xcb_protocol_request_t protocol = {
        .count = 2, .ext = &xtestExtension, .opcode = kFakeInput, .isvoid = 1};
    // xcb_send_request may use the two entries before the pointer it is given, so parts[0] and
    // parts[1] are left for it. parts[3] is the padding to a multiple of four, and 36 bytes need
    // none.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_send_request(m_connection, 0, parts + 2, &protocol);
    // The server queues a fake event as it queues a device's and handles
    // its queue when it next wakes: a round trip wakes it now, as a
    // keyboard's interrupt would, instead of with the next request.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace bench
