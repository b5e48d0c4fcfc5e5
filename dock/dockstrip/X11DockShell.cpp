/*
 * Keeps a strip of an X11 screen edge free for one window and reports what other windows take up,
 * by reading and writing window properties through the EWMH helpers. The constructor fetches the
 * atoms and takes a first look at the window manager; watch() then listens for property changes on
 * the root and on the managed windows. Those events only start a timer, whose refresh() asks the
 * server again, stores the two cached answers and tells the watcher if either differs. freeArea()
 * and bringUp() rely on the cached docking answer, while otherWindows() walks the window tree
 * itself. The queries wait for the server's reply, and a window that vanishes between two of them
 * is skipped.
 */
#include "dock/dockstrip/X11DockShell.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <xcb/xcb_ewmh.h>

namespace dockstrip {

// The helper library's state. It is wiped only once ready, as before that its tables were not
// filled; the wipe leaves the xcb connection itself open for its owner.
struct X11DockShell::Ewmh {
    xcb_ewmh_connection_t connection{};
    bool ready = false;
    ~Ewmh() {
        if (ready)
            xcb_ewmh_connection_wipe(&connection);
    }
};

namespace {

// The window a running EWMH window manager names on the root window and on
// itself; none when no such manager runs.
bool windowManagerRuns(xcb_ewmh_connection_t* ewmh, int screen) {
    xcb_window_t check = XCB_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, ewmh->screens[screen]->root), &check,
            nullptr))
        return false;
    // A manager that ended without cleaning up can leave its window's id on the root. That window
    // is gone, or its id now belongs to another, so only a window that names itself counts as a
    // live manager.
    xcb_window_t self = XCB_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(
               ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, check), &self, nullptr) &&
           self == check;
}

bool supports(xcb_ewmh_connection_t* ewmh, int screen, xcb_atom_t atom) {
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_supported_reply(ewmh, xcb_ewmh_get_supported(ewmh, screen), &atoms, nullptr))
        return false;
    // The atoms lie inside the reply, so the search must be done before the wipe.
    const bool found = std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) !=
                       atoms.atoms + atoms.atoms_len;
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return found;
}

} // namespace

// Without a working connection the object stays not ready, and the queries then answer false,
// empty or the unchanged screen. The full-screen state is not read here; it stays false until the
// first refresh after watch().
X11DockShell::X11DockShell(xcb_connection_t* connection, WindowId window, int screenNumber)
    : m_ewmh(std::make_unique<Ewmh>()), m_window(std::move(window)), m_screenNumber(screenNumber) {
    if (!connection || xcb_connection_has_error(connection))
        return;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &m_ewmh->connection);
    m_ewmh->ready = cookies && xcb_ewmh_init_atoms_replies(&m_ewmh->connection, cookies, nullptr);
    m_canDock = windowManagerDocks();
}

X11DockShell::~X11DockShell() {
    // m_changed is set together with the installed filter, so it also tells whether there is one
    // to remove. The application may already be gone at this point.
    if (m_changed && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11DockShell::usable() const {
    // The order matters: the number of screens means something only once the atoms are ready, and
    // the range check guards the later indexing of screens.
    return m_ewmh->ready && m_screenNumber >= 0 && m_screenNumber < m_ewmh->connection.nb_screens;
}

bool X11DockShell::windowManagerDocks() const {
    if (!usable())
        return false;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    // Either hint is enough, because reserve() writes both.
    return windowManagerRuns(ewmh, m_screenNumber) &&
           (supports(ewmh, m_screenNumber, ewmh->_NET_WM_STRUT_PARTIAL) ||
            supports(ewmh, m_screenNumber, ewmh->_NET_WM_STRUT));
}

// Looks at the managed windows except the bar's own and stops at the first that covers the screen.
// An unreadable client list counts as no full-screen window.
bool X11DockShell::anyFullScreen() const {
    if (!usable())
        return false;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    const xcb_window_t self = m_window();
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, m_screenNumber),
                                        &clients, nullptr))
        return false;
    bool found = false;
    for (uint32_t i = 0; i < clients.windows_len && !found; ++i) {
        if (clients.windows[i] == self)
            continue;
        xcb_ewmh_get_atoms_reply_t state;
        if (!xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, clients.windows[i]),
                                         &state, nullptr))
            continue;
        xcb_atom_t* end = state.atoms + state.atoms_len;
        // A full-screen window that is minimised covers nothing.
        found = std::find(state.atoms, end, ewmh->_NET_WM_STATE_FULLSCREEN) != end &&
                std::find(state.atoms, end, ewmh->_NET_WM_STATE_HIDDEN) == end;
        // Both searches read from the reply, so it is freed only after them.
        xcb_ewmh_get_atoms_reply_wipe(&state);
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return found;
}

void X11DockShell::addEventMask(xcb_window_t window, uint32_t mask) {
    xcb_connection_t* c = m_ewmh->connection.connection;
    // Each client has its own mask on a window; this connection's may be the
    // toolkit's own for its windows, so it is added to, never replaced.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return;
    // For example, a window already followed with StructureNotify (0x20000) gets PropertyChange
    // (0x400000) added and ends with 0x420000. Writing the new bit alone would silence the events
    // the toolkit had asked for.
    const uint32_t wanted = attributes->your_event_mask | mask;
    // Windows seen before already have the bit, so repeated calls from followClients() send no
    // change for them.
    if (wanted != attributes->your_event_mask)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &wanted);
    free(attributes);
}

// Runs at the start and again whenever the client list changes, since a new window reports nothing
// to this connection until its mask is set.
void X11DockShell::followClients() {
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, m_screenNumber),
                                        &clients, nullptr))
        return;
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        addEventMask(clients.windows[i], XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_ewmh_get_windows_reply_wipe(&clients);
    // The mask changes are only queued by xcb; without the flush they could wait until something
    // else is sent.
    xcb_flush(ewmh->connection);
}

void X11DockShell::watch(std::function<void()> changed) {
    // Only the first watcher is taken; a later call changes nothing.
    if (!usable() || !QCoreApplication::instance() || m_changed)
        return;
    m_changed = std::move(changed);
    m_refresh = std::make_unique<QTimer>();
    m_refresh->setSingleShot(true);
    // With an interval of zero the timer fires once the events already waiting are handled, and
    // each start() before that begins it anew, so a burst ends in one refresh().
    m_refresh->setInterval(0);
    m_refresh->callOnTimeout([this] { refresh(); });
    // The root comes before the client list: a window added while the list is being read then
    // still raises an event, which makes followClients() run again.
    addEventMask(m_ewmh->connection.screens[m_screenNumber]->root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    followClients();
    QCoreApplication::instance()->installNativeEventFilter(this);
    // What changed since the construction, and a full-screen window open
    // before the bar came.
    m_refresh->start();
}

bool X11DockShell::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The cast below holds only for xcb's events, so any other kind is left alone.
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that another client sent. PropertyNotify is 28 and arrives as 156
    // when sent that way; masking gives 28 for both.
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    const bool root = property->window == ewmh->screens[m_screenNumber]->root;
    if (root && property->atom == ewmh->_NET_CLIENT_LIST) {
        // New windows need their mask before their state changes can be heard. The refresh is
        // needed as well, as a window may arrive already full screen, or the one that left may
        // have been the full-screen one.
        followClients();
        m_refresh->start();
    } else if ((root && (property->atom == ewmh->_NET_SUPPORTING_WM_CHECK ||
                         property->atom == ewmh->_NET_SUPPORTED)) ||
               (!root && property->atom == ewmh->_NET_WM_STATE)) {
        m_refresh->start();
    }
    // The toolkit sees every event too.
    return false;
}

void X11DockShell::refresh() {
    const bool docks = windowManagerDocks();
    const bool fullScreen = anyFullScreen();
    if (docks == m_canDock && fullScreen == m_fullScreen)
        return;
    // Both values are stored before the call, so a watcher that asks canDock() or fullScreenApp()
    // gets the new answers.
    m_canDock = docks;
    m_fullScreen = fullScreen;
    if (m_changed)
        m_changed();
}

// Takes the widest strut on each side, not their sum, since each is measured from the screen's
// edge. On a 1920 x 1080 screen at 0,0, top struts of 30 and 24 and a left one of 64 leave the
// corners 64,30 and 1919,1079, that is 1856 x 1050. The start and end of a partial strut are not
// looked at: it counts along the whole edge.
QRect X11DockShell::freeArea(const QRect& screen) const {
    if (!m_canDock)
        return screen;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    const xcb_window_t self = m_window();
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, m_screenNumber),
                                        &clients, nullptr))
        return screen;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    for (uint32_t i = 0; i < clients.windows_len; ++i) {
        const xcb_window_t other = clients.windows[i];
        // The bar's own strut must not count, or its strip would be taken from the area it is
        // placed in.
        if (other == self)
            continue;
        xcb_ewmh_wm_strut_partial_t strut{};
        if (xcb_ewmh_get_wm_strut_partial_reply(ewmh, xcb_ewmh_get_wm_strut_partial(ewmh, other),
                                                &strut, nullptr)) {
            left = std::max(left, strut.left);
            right = std::max(right, strut.right);
            top = std::max(top, strut.top);
            bottom = std::max(bottom, strut.bottom);
            // The older hint is asked for only when the window has no partial one.
            continue;
        }
        xcb_ewmh_get_extents_reply_t extents{};
        if (xcb_ewmh_get_wm_strut_reply(ewmh, xcb_ewmh_get_wm_strut(ewmh, other), &extents,
                                        nullptr)) {
            left = std::max(left, extents.left);
            right = std::max(right, extents.right);
            top = std::max(top, extents.top);
            bottom = std::max(bottom, extents.bottom);
        }
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return screen.intersected(
        QRect(QPoint(int(left), int(top)),
              QPoint(screen.width() - 1 - int(right), screen.height() - 1 - int(bottom))));
}

std::vector<QRect> X11DockShell::otherWindows() const {
    std::vector<QRect> found;
    if (!usable())
        return found;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    xcb_connection_t* c = ewmh->connection;
    const xcb_window_t root = ewmh->screens[m_screenNumber]->root;
    // The bar's window and whatever a window manager framed it in.
    std::set<xcb_window_t> own;
    // Climbs from the bar's window to the root, noting each window passed. A window manager may
    // put the bar inside a frame, and then it is the frame, not the bar, that appears among the
    // root's children below. The climb also ends if a window is gone or comes up twice.
    for (xcb_window_t w = m_window(); w != XCB_NONE && w != root && !own.count(w);) {
        own.insert(w);
        xcb_query_tree_reply_t* up = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!up)
            break;
        w = up->parent;
        std::free(up);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return found;
    // The children lie inside the tree reply, which therefore lives until the loop is over.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        if (own.count(window))
            continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        // Unmapped, input-only and menu-like (override-redirect) windows hide
        // nothing for long.
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                           !attributes->override_redirect &&
                           attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        if (!shown)
            continue;
        // A desktop's background lies under every window.
        xcb_ewmh_get_atoms_reply_t types;
        // A window without a readable type is kept and counted like an ordinary one.
        if (xcb_ewmh_get_wm_window_type_reply(ewmh, xcb_ewmh_get_wm_window_type(ewmh, window),
                                              &types, nullptr)) {
            xcb_atom_t* end = types.atoms + types.atoms_len;
            const bool desktop =
                std::find(types.atoms, end, ewmh->_NET_WM_WINDOW_TYPE_DESKTOP) != end;
            xcb_ewmh_get_atoms_reply_wipe(&types);
            if (desktop)
                continue;
        }
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry)
            continue;
        // X gives the size without the border but the position of the border's outer corner. A 300
        // x 200 window with a border of 2 thus covers 304 x 204.
        const int border = 2 * geometry->border_width;
        found.emplace_back(geometry->x, geometry->y, geometry->width + border,
                           geometry->height + border);
        std::free(geometry);
    }
    std::free(tree);
    return found;
}

// The title must match exactly, and the first match in the client list is taken. True means that
// the requests were sent, not that the window manager has carried them out.
bool X11DockShell::bringUp(const QString& title) {
    if (!m_canDock)
        return false;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, m_screenNumber),
                                        &clients, nullptr))
        return false;
    xcb_window_t found = XCB_NONE;
    for (uint32_t i = 0; i < clients.windows_len && found == XCB_NONE; ++i) {
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (!xcb_ewmh_get_wm_name_reply(ewmh, xcb_ewmh_get_wm_name(ewmh, clients.windows[i]), &name,
                                        nullptr))
            continue;
        // The name carries its length and need not end in a zero byte, so the length is passed
        // along.
        if (QString::fromUtf8(name.strings, int(name.strings_len)) == title)
            found = clients.windows[i];
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    if (found == XCB_NONE)
        return false;
    // One request sets both directions. The source type marks it as a pager-like tool acting for
    // the user, as window managers may turn down an ordinary application that asks for the focus.
    xcb_ewmh_request_change_wm_state(
        ewmh, m_screenNumber, found, XCB_EWMH_WM_STATE_ADD, ewmh->_NET_WM_STATE_MAXIMIZED_VERT,
        ewmh->_NET_WM_STATE_MAXIMIZED_HORZ, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_ewmh_request_change_active_window(
        ewmh, m_screenNumber, found, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
    xcb_flush(ewmh->connection);
    return true;
}

// Writes the strut for a docked bar. A floating bar or an empty rectangle leaves all values at
// zero, and writing those gives up an earlier reservation.
void X11DockShell::reserve(Edge edge, const QRect& rect) {
    if (!m_ewmh->ready)
        return;
    xcb_ewmh_connection_t* ewmh = &m_ewmh->connection;
    const xcb_screen_t* screen = ewmh->screens[m_screenNumber];
    xcb_ewmh_wm_strut_partial_t strut{};
    if (isDocked(edge) && !rect.isEmpty()) {
        // The hints are unsigned: a coordinate of -5 would otherwise become 4294967291.
        const auto from = [](int v) { return uint32_t(std::max(0, v)); };
        switch (edge) {
        case Edge::Left:
            // Struts reach from the screen's edge to the bar's inner side, including whatever lies
            // between. A top bar 40 high, placed under a strip of 30, therefore reserves 70.
            strut.left = from(rect.left() + rect.width());
            strut.left_start_y = from(rect.top());
            strut.left_end_y = from(rect.bottom());
            break;
        case Edge::Top:
            strut.top = from(rect.top() + rect.height());
            strut.top_start_x = from(rect.left());
            strut.top_end_x = from(rect.right());
            break;
        case Edge::Right:
            // Counted from the far edge: on a screen 1920 wide, a bar whose left is at 1856
            // reserves 64. The bottom edge works the same way with the height.
            strut.right = from(screen->width_in_pixels - rect.left());
            strut.right_start_y = from(rect.top());
            strut.right_end_y = from(rect.bottom());
            break;
        default:
            strut.bottom = from(screen->height_in_pixels - rect.top());
            strut.bottom_start_x = from(rect.left());
            strut.bottom_end_x = from(rect.right());
            break;
        }
    }
    // Both forms, for window managers that know only the older one.
    const xcb_window_t window = m_window();
    if (window == XCB_NONE)
        return;
    xcb_ewmh_set_wm_strut_partial(ewmh, window, strut);
    xcb_ewmh_set_wm_strut(ewmh, window, strut.left, strut.right, strut.top, strut.bottom);
    xcb_flush(ewmh->connection);
}

} // namespace dockstrip
