// Talknote on the README's own desktop, an Xvfb with openbox, as a user
// drives it by keys: Edit opens the voice dialog, Save & Close its title
// prompt, and once both have closed Talknote's window is the active one and
// takes the next key. The prompt and the dialog close one right after the
// other; a window manager that answers late (held still here, as a loaded
// machine can hold it) finds neither to give the keyboard back to.

#include "../handshake/RealViewerTest.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "tests/X11Desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

using namespace viewertest;
using kavritest::X11Desktop;

namespace {

constexpr xcb_keysym_t kKeyE = 0x65;
constexpr xcb_keysym_t kKeyX = 0x78;
constexpr xcb_keysym_t kKeyReturn = 0xff0d;
constexpr xcb_keysym_t kKeyEscape = 0xff1b;

// The display as the test looks at it and types on it.
class Screen {
public:
    explicit Screen(const QString& display) {
        int number = 0;
        m_c = xcb_connect(display.toLatin1().constData(), &number);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < number; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
    }
    ~Screen() { xcb_disconnect(m_c); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return m_root != XCB_NONE; }

    xcb_window_t active() const {
        const std::vector<uint32_t> items = X11Desktop::property(
            m_c, m_root, X11Desktop::atom(m_c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return items.empty() ? xcb_window_t(XCB_NONE) : items.front();
    }
    // The window the keyboard's keys go to.
    xcb_window_t focus() const {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return window;
    }
    QString title(xcb_window_t window) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c,
            xcb_get_property(m_c, 0, window, X11Desktop::atom(m_c, "_NET_WM_NAME"),
                             X11Desktop::atom(m_c, "UTF8_STRING"), 0, 256),
            nullptr);
        QString text;
        if (reply && reply->format == 8)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }
    // The active window when it is titled `title`.
    std::optional<xcb_window_t> activeTitled(const QString& title) const {
        const xcb_window_t window = active();
        if (window == XCB_NONE || this->title(window) != title)
            return std::nullopt;
        return window;
    }
    bool exists(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    // A key pressed and let go, with `state` (modifier masks) held, where
    // the keyboard's focus is: nowhere when no window has it.
    void key(xcb_keysym_t keysym, uint16_t state = 0) {
        const xcb_keycode_t code = keycode(keysym);
        const xcb_window_t to = focus();
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = m_root;
            event.event = to;
            event.child = XCB_NONE;
            event.state = state;
            event.same_screen = 1;
            xcb_send_event(m_c, 1, XCB_SEND_EVENT_DEST_ITEM_FOCUS,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                 : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_c);
    }

private:
    xcb_keycode_t keycode(xcb_keysym_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const uint8_t first = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, first, count), nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            const int perCode = reply->keysyms_per_keycode;
            for (int i = 0; i < count && !found; ++i) {
                if (syms[i * perCode] == keysym)
                    found = static_cast<xcb_keycode_t>(first + i);
            }
        }
        std::free(reply);
        return found;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

class TalknoteFocusX11Test : public RealViewerTest {
protected:
    void SetUp() override {
        RealViewerTest::SetUp();
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/Vox")));
        // One memo with half a second of sound, which the voice dialog opens.
        std::vector<qint16> tone(4000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<qint16>(std::lround(6000 * std::sin(double(i) * 0.3)));
        writeBytes(file("1/Vox/00000090.alp"), platform::voxcodec::encodeSample(tone));
        execOn(file("1/Current.mdb"),
               QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, RecDate, "
                              "Filename, Notes) values (144, ?, 0, ?, '00000090.alp', 'Garden')"),
               {QDateTime(QDate(2020, 1, 1), QTime(8, 0)),
                QDateTime(QDate(2001, 3, 6), QTime(11, 20))});
    }
    void TearDown() override {
        if (m_talknote.state() != QProcess::NotRunning) {
            m_talknote.terminate();
            if (!m_talknote.waitForFinished(30000))
                m_talknote.kill();
            m_talknote.waitForFinished(30000);
        }
        RealViewerTest::TearDown();
    }

    // Waits (bounded, so a broken build cannot hang) while Talknote runs.
    bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
        const QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired() || m_talknote.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    std::string said() { return "\nTalknote said:\n" + m_talknote.readAll().toStdString(); }

    QProcess m_talknote;
};

TEST_F(TalknoteFocusX11Test, AfterTheVoiceDialogTalknoteHasTheKeyboard) {
    PrivateBus bus;
    ASSERT_TRUE(bus.connected()) << "no dbus-daemon";
    X11Desktop desktop;
    if (const QString problem = desktop.start(); !problem.isEmpty())
        GTEST_SKIP() << "no X server with a window manager could start (" << problem.toStdString()
                     << ")";
    Screen screen(desktop.display());
    ASSERT_TRUE(screen.ok());

    prepare(m_talknote, bus);
    QProcessEnvironment env = m_talknote.processEnvironment();
    const QProcessEnvironment onDesktop = desktop.environment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "ASAN_OPTIONS"})
        env.insert(QString::fromLatin1(name), onDesktop.value(QString::fromLatin1(name)));
    m_talknote.setProcessEnvironment(env);
    m_talknote.start(QStringLiteral(KAVRI_TALKNOTE_PROGRAM), {});
    ASSERT_TRUE(m_talknote.waitForStarted(60000));

    const QString frameTitle = QStringLiteral("Kavri Desktop - Talknote");
    const QString dialogTitle = QStringLiteral("Voice Engine");
    xcb_window_t frame = XCB_NONE;
    ASSERT_TRUE(waitFor([&] {
        frame = screen.activeTitled(frameTitle).value_or(XCB_NONE);
        return frame != XCB_NONE && screen.focus() == frame;
    })) << "Talknote's window never became the active one"
        << said();

    // Edit on the memo Talknote opens on; Save & Close asks for the title.
    screen.key(kKeyE, XCB_MOD_MASK_CONTROL);
    xcb_window_t dialog = XCB_NONE;
    ASSERT_TRUE(waitFor([&] {
        dialog = screen.activeTitled(dialogTitle).value_or(XCB_NONE);
        return dialog != XCB_NONE && screen.focus() == dialog;
    })) << "the voice dialog did not open"
        << said();
    screen.key(kKeyReturn);
    xcb_window_t prompt = XCB_NONE;
    ASSERT_TRUE(waitFor([&] {
        prompt = screen.activeTitled(dialogTitle).value_or(XCB_NONE);
        return prompt != XCB_NONE && prompt != dialog && screen.focus() == prompt;
    })) << "the title prompt did not open"
        << said();

    // A new title, and both close while the window manager is held still;
    // it hears of all of it at once.
    desktop.pauseWindowManager(true);
    screen.key(kKeyX);
    screen.key(kKeyReturn);
    const bool closed = waitFor([&] { return !screen.exists(prompt) && !screen.exists(dialog); });
    desktop.pauseWindowManager(false);
    ASSERT_TRUE(closed) << "the prompt and the dialog did not close" << said();
    EXPECT_TRUE(waitFor([&] { return screen.active() == frame && screen.focus() == frame; }, 30000))
        << "active window 0x" << std::hex << screen.active() << ", the keyboard's focus 0x"
        << screen.focus() << ", Talknote's window 0x" << frame;

    // The next key reaches Talknote: Edit opens the dialog again.
    screen.key(kKeyE, XCB_MOD_MASK_CONTROL);
    EXPECT_TRUE(waitFor([&] { return screen.activeTitled(dialogTitle).has_value(); }, 30000))
        << "the key after the dialog went nowhere" << said();
    screen.key(kKeyEscape);
    EXPECT_TRUE(waitFor([&] { return screen.activeTitled(frameTitle).has_value(); }, 30000));
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select Notes from Voice where RecordID = 144"))
                  .toString(),
              QStringLiteral("x"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
