/*
 * Loads and stores the toolbar's placement as separate integer entries of one profile section, and
 * turns the raw numbers back into a rectangle and an edge. read() keeps each value optional and
 * judges nothing; rect() and edge() decide afterwards whether the values can be used. write()
 * stores typed values under the same keys, so both directions must agree on what each number
 * means.
 */
#include "dock/dockstrip/AppBarIni.h"

#include "platform/settings/Settings.h"

namespace dockstrip {
namespace {

namespace settings = platform::settings;

const QString kLeft = QStringLiteral("Position Left");
const QString kTop = QStringLiteral("Position Top");
const QString kRight = QStringLiteral("Position Right");
const QString kBottom = QStringLiteral("Position Bottom");
const QString kState = QStringLiteral("State");
const QString kAutoHide = QStringLiteral("AutoHide");
const QString kAlwaysOnTop = QStringLiteral("AlwaysOnTop");

std::optional<int> readInt(const QString& key) {
    const std::optional<QString> text = settings::readProfileString(AppBarIni::kSection, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

const QString AppBarIni::kSection = QStringLiteral("Kavri Desktop Dockstrip");

AppBarIni AppBarIni::read() {
    AppBarIni ini;
    ini.left = readInt(kLeft);
    ini.top = readInt(kTop);
    ini.right = readInt(kRight);
    ini.bottom = readInt(kBottom);
    ini.state = readInt(kState);
    ini.autoHide = readInt(kAutoHide);
    ini.alwaysOnTop = readInt(kAlwaysOnTop);
    // Tests presence only: a State entry whose text is not a number leaves state empty but still
    // counts as saved.
    ini.stateSaved = settings::readProfileString(kSection, kState).has_value();
    return ini;
}

std::optional<QRect> AppBarIni::rect() const {
    if (!left || !top || !right || !bottom)
        return std::nullopt;
    // QRect's corner constructor takes the last pixel inside, while the file holds the edge just
    // past it. Left 10 and Right 110 give pixels 10 to 109, a width of 100, which write() turns
    // back into 110.
    return QRect(QPoint(*left, *top), QPoint(*right - 1, *bottom - 1));
}

Edge AppBarIni::edge(unsigned modes) const {
    if (!state)
        return Edge::Floating;
    switch (*state) {
    case static_cast<int>(Edge::Left):
    case static_cast<int>(Edge::Right):
        // With kLaunchBarModes, 0x36, bit 0x01 is clear, so a saved 0 or 2 comes back as Floating.
        return (modes & DockLeftRight) ? static_cast<Edge>(*state) : Edge::Floating;
    case static_cast<int>(Edge::Top):
    case static_cast<int>(Edge::Bottom):
        return (modes & DockTopBottom) ? static_cast<Edge>(*state) : Edge::Floating;
    default:
        // Floating itself, and any number no mode stands for.
        return Edge::Floating;
    }
}

bool AppBarIni::write(const QRect& windowRect, Edge edge, bool autoHide, bool alwaysOnTop) {
    const auto put = [](const QString& key, int value) {
        return settings::writeProfileString(kSection, key, QString::number(value));
    };
    // Right and bottom as the outer edges, the way the rectangle is read back.
    bool ok = put(kLeft, windowRect.left());
    // The call stands before "&& ok" so that a failed entry does not short-circuit the later ones.
    ok = put(kTop, windowRect.top()) && ok;
    ok = put(kRight, windowRect.left() + windowRect.width()) && ok;
    ok = put(kBottom, windowRect.top() + windowRect.height()) && ok;
    ok = put(kState, static_cast<int>(edge)) && ok;
    ok = put(kAutoHide, autoHide ? 1 : 0) && ok;
    ok = put(kAlwaysOnTop, alwaysOnTop ? 1 : 0) && ok;
    return ok;
}

} // namespace dockstrip
