#pragma once
// The start menu's picture buttons as states, without a window: which picture
// each shows, when the hover sound plays and which action a click gives. The
// buttons of one menu form a group, because entering one resets the others.

#include <optional>
#include <vector>

namespace setup {

enum class HoverPicture { Normal, Hover, Pressed };

// The action codes of the menu's buttons.
enum class SetupAction { Options = 0, Readme = 1, Exit = 2 };

struct HoverEffects {
    bool playSound = false;
    std::optional<SetupAction> action; // a completed click
};

class HoverGroup {
public:
    explicit HoverGroup(std::vector<SetupAction> actions);

    // The mouse moved while over button `index` or while that button holds the
    // mouse; `inside` tells whether the cursor lies within it.
    HoverEffects mouseMove(int index, bool inside);
    void press(int index);
    // A release ends a click only where the press happened and the cursor has
    // not left the button since.
    HoverEffects release(int index);

    int size() const { return int(m_buttons.size()); }
    HoverPicture picture(int index) const { return m_buttons.at(index).picture; }
    bool hovering(int index) const { return m_buttons.at(index).hovering; }
    bool pressed(int index) const { return m_buttons.at(index).pressed; }
    // Whether the button follows the mouse beyond its own edges.
    bool holdsMouse(int index) const { return m_buttons.at(index).holdsMouse; }

private:
    struct Button {
        SetupAction action;
        HoverPicture picture = HoverPicture::Normal;
        bool hovering = false;
        bool pressed = false;
        bool holdsMouse = false;
    };
    std::vector<Button> m_buttons;
};

} // namespace setup
