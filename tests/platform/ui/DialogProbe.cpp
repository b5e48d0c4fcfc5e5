// Opens the dialogs a user meets, one after the other, on whatever screen and
// desktop it is started on, and prints where each opened once the screen
// shows it (frames, title bar included):
//
//   FREE x y w h                          the screen's free area
//   CASE <name> x y w h [OVER x y w h]    a dialog, and the window it belongs to
//   TEXT <name> w h x y w h hfw           a prompt's size inside its frame, where
//                                         its text lies in it, and the height
//                                         that text needs at its width
//
//   dialog_probe [--framed]
//
// --framed: a window manager frames the windows; each is looked at only once
// its frame is there.

#include "libraries/inkpane/Inkpane.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/QtPrompter.h"
#include "tests/X11Desktop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int kSettleMs = 60000;
bool g_framed = false;

QString numbers(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "dialog_probe: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::exit(2);
}

void waitFor(const std::function<bool()>& condition, const QString& what) {
    const QDeadlineTimer deadline(kSettleMs);
    while (!condition()) {
        if (deadline.hasExpired())
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Where the screen shows the window, its frame included. On an X server as
// the server has it, once it has carried out what Qt last asked of it (Qt
// may keep a frame it read before the window manager framed the window);
// elsewhere as Qt has it.
std::optional<QRect> shownFrame(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
        return window.frameGeometry();
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!size)
        return std::nullopt;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, size->root, 0, 0), nullptr);
    const QRect client = at ? QRect(at->dst_x, at->dst_y, size->width, size->height) : QRect();
    std::free(at);
    std::free(size);
    if (client.isNull() || client != window.geometry())
        return std::nullopt;
    if (!g_framed)
        return client;
    const std::vector<uint32_t> extents = kavritest::X11Desktop::property(
        c, id, kavritest::X11Desktop::atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() != 4)
        return std::nullopt;
    // Left, right, top, bottom.
    return client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
}

// Until the screen shows the window as the user sees it: exposed, framed
// where a window manager frames it, and the same on two looks, every request
// to the window system answered in between. Where it shows then.
QRect settle(QWidget& window, const QString& name) {
    waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
            name + QStringLiteral(" never showed"));
    std::optional<QRect> last;
    waitFor(
        [&] {
            QGuiApplication::sync();
            const std::optional<QRect> now = shownFrame(window);
            const bool settled = now && now == last;
            last = now;
            return settled;
        },
        name + QStringLiteral(" never settled on the screen"));
    return *last;
}

// The window a dialog belongs to, in the bottom right-hand corner of the free
// area, so that a dialog over it is nowhere near the screen's corner.
class Window : public QWidget {
public:
    explicit Window(const QRect& free) {
        setWindowTitle(QStringLiteral("Window"));
        resize(free.width() * 11 / 20, free.height() * 3 / 5);
        show();
        QRect frame = settle(*this, QStringLiteral("the window"));
        const QPoint corner(free.right() - frame.width() - 20, free.bottom() - frame.height() - 20);
        move(corner);
        frame = settle(*this, QStringLiteral("the window"));
        if (frame.topLeft() != corner)
            fail(QStringLiteral("the window did not move into the corner: ") + numbers(frame));
        // The prompter asks over the window in use.
        activateWindow();
        waitFor([this] { return isActiveWindow(); }, QStringLiteral("the window never activated"));
        m_frame = settle(*this, QStringLiteral("the window"));
    }

    QRect frame() const { return m_frame; }

private:
    QRect m_frame;
};

// Opens a dialog by `open` (which returns once it is closed again) and prints
// where it showed.
void probe(const QString& name, const Window* over, const std::function<void()>& open) {
    QTimer::singleShot(0, [name, over] {
        QWidget* dialog = nullptr;
        waitFor(
            [&dialog] {
                dialog = QApplication::activeModalWidget();
                return dialog != nullptr;
            },
            name + QStringLiteral(" never opened"));
        QString line =
            QStringLiteral("CASE ") + name + QLatin1Char(' ') + numbers(settle(*dialog, name));
        if (over)
            line += QStringLiteral(" OVER ") + numbers(over->frame());
        if (const auto* text = dialog->findChild<QLabel*>(QStringLiteral("promptText"))) {
            line += QStringLiteral("\nTEXT %1 %2 %3 %4 %5")
                        .arg(name)
                        .arg(dialog->width())
                        .arg(dialog->height())
                        .arg(numbers(text->geometry()))
                        .arg(text->heightForWidth(text->width()));
        }
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        // A question without a way to dismiss it ignores Escape and reject().
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
    });
    open();
}

// A part whose size is known only once it shows, as a list's is once its
// scroll bar appears: the dialog's layout settles after the dialog's own
// showing has begun, and grows it.
class GrowsAsItShows : public QWidget {
public:
    GrowsAsItShows(const QSize& before, const QSize& after) : m_before(before), m_after(after) {}
    QSize sizeHint() const override { return m_shown ? m_after : m_before; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent*) override {
        if (!m_shown) {
            m_shown = true;
            updateGeometry();
        }
    }

private:
    QSize m_before, m_after;
    bool m_shown = false;
};

// Sized, as Pivane's settings dialog is, to take the screen's whole height
// less a frame, before it knew its final size.
void dialogThatSettlesAsItShows(const QRect& free) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settles"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new GrowsAsItShows(QSize(360, free.height() - 80), QSize(360, free.height() - 48)));
    dialog.resize(dialog.sizeHint());
    dialog.exec();
}

void plainDialog(QWidget* parent, const QSize& size) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Dialog"));
    dialog.resize(size);
    dialog.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    g_framed = QCoreApplication::arguments().contains(QStringLiteral("--framed"));
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    std::printf("FREE %s\n", qPrintable(numbers(free)));

    {
        // A program's question, asked through the prompter over the window
        // in use.
        Window window(free);
        probe(QStringLiteral("message-box-over-its-window"), &window, [] {
            platform::ui::QtPrompter prompter;
            platform::ui::messageBox(prompter, QStringLiteral("Rosterkeep"),
                                     QStringLiteral("Delete highlighted user?"),
                                     platform::ui::ButtonSet::YesNo, platform::ui::Icon::Question);
        });
    }
    {
        // A question with a line longer than two thirds of a small screen:
        // Pivane's kept decision asked again (dialog 176).
        Window window(free);
        probe(QStringLiteral("long-message-box-over-its-window"), &window, [] {
            platform::ui::QtPrompter prompter;
            platform::ui::messageBox(
                prompter, QStringLiteral("Pi-Vane"),
                QStringLiteral("An unfinished session decided on 2026-12-17 22:13:33: all records "
                               "from PDA will transfer to PC. No, then OK, repeats it; Yes, the "
                               "default, does the opposite.\n\nPDA has been reset or last "
                               "synchronization was failed, do you want to restore the data "
                               "from PC?"),
                platform::ui::ButtonSet::YesNo, platform::ui::Icon::Question);
        });
    }
    {
        Window window(free);
        probe(QStringLiteral("dialog-over-its-window"), &window,
              [&window] { plainDialog(&window, QSize(360, 240)); });
    }
    {
        // A dialog library's dialog, called by the window in use: Sketch's
        // New and Edit, Memo's Edit Sketch.
        Window window(free);
        probe(QStringLiteral("sketch-dialog-over-its-window"), &window, [] {
            int note = 0;
            int exists = 0;
            QString noteText;
            QString name;
            QString title;
            ShowSketchDlg(0, &note, &noteText, &exists, 1, &name, &title);
        });
    }
    probe(QStringLiteral("dialog-without-a-window"), nullptr,
          [] { plainDialog(nullptr, QSize(360, 240)); });
    probe(QStringLiteral("dialog-settling-as-it-shows"), nullptr,
          [free] { dialogThatSettlesAsItShows(free); });
    {
        Window window(free);
        probe(QStringLiteral("dialog-larger-than-the-free-area"), &window,
              [&window, free] { plainDialog(&window, free.size() + QSize(200, 150)); });
    }
    return 0;
}
