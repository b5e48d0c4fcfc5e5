/*
 * Tracks hover, press and mouse hold for a group of picture buttons and tells the caller what each
 * mouse event leads to. A click needs press and then release on the same index, with no mouseMove
 * reporting the cursor outside in between. Entering a button resets the others, so at most one is
 * hovering. An index out of range throws std::out_of_range from at().
 */
#include "HoverGroup.h"

namespace setup {

HoverGroup::HoverGroup(std::vector<SetupAction> actions) {
    for (SetupAction action : actions)
        m_buttons.push_back(Button{action});
}

HoverEffects HoverGroup::mouseMove(int index, bool inside) {
    HoverEffects effects;
    Button& button = m_buttons.at(index);
    // Entering plays the sound; a move that only leaves (after a click that kept
    // the mouse) does not.
    if (!button.hovering && inside) {
        button.holdsMouse = true;
        for (int other = 0; other < size(); ++other) {
            if (other == index)
                continue;
            Button& sibling = m_buttons[other];
            sibling.picture = HoverPicture::Normal;
            sibling.hovering = false;
            sibling.pressed = false;
        }
        button.picture = HoverPicture::Hover;
        button.hovering = true;
        effects.playSound = true;
    }
    // Leaving also clears the press, so dragging off the button and back before the release gives
    // no action.
    if (!inside) {
        button.holdsMouse = false;
        button.picture = HoverPicture::Normal;
        button.hovering = false;
        button.pressed = false;
    }
    return effects;
}

void HoverGroup::press(int index) {
    Button& button = m_buttons.at(index);
    button.picture = HoverPicture::Pressed;
    button.pressed = true;
}

HoverEffects HoverGroup::release(int index) {
    HoverEffects effects;
    Button& button = m_buttons.at(index);
    if (!button.pressed)
        return effects;
    button.pressed = false;
    // With hovering cleared, the next move inside counts as a new entry and plays the sound again.
    button.hovering = false;
    button.picture = HoverPicture::Hover;
    switch (button.action) {
    case SetupAction::Options:
    case SetupAction::Exit:
        button.holdsMouse = false;
        break;
    case SetupAction::Readme:
        // The button keeps following the mouse until it next leaves.
        button.picture = HoverPicture::Normal;
        break;
    }
    effects.action = button.action;
    return effects;
}

} // namespace setup
