#pragma once
// The shape every kind of question window shares: code asks through an
// interface; tests install their own answerer for a scope; the program's
// windows register the Qt implementation; where nobody can see a window the
// unattended answer is given at once. Prompter uses it, and so does any
// program-specific window with rules of its own (a selection list, a form):
// declare the interface, one channel for it, and register the Qt window.

namespace platform::ui {

// Whether a person can see a window (Unattended.h).
bool displayAvailable();

template <typename Interface> class PromptChannel {
public:
    using Factory = Interface& (*)();

    explicit PromptChannel(Factory unattended) : m_unattended(unattended) {}
    PromptChannel(const PromptChannel&) = delete;
    PromptChannel& operator=(const PromptChannel&) = delete;

    // The installed answerer, else the screen's where a display is, else the
    // unattended one.
    Interface& current() const {
        if (m_installed)
            return *m_installed;
        if (m_screen && displayAvailable())
            return m_screen();
        return m_unattended();
    }

    // What shows the question on the screen (the Qt window).
    void setScreen(Factory screen) { m_screen = screen; }

    // Installs `answerer` for as long as this object lives, then the previous
    // one again.
    class Scoped {
    public:
        Scoped(PromptChannel& channel, Interface& answerer)
            : m_channel(channel), m_previous(channel.m_installed) {
            channel.m_installed = &answerer;
        }
        ~Scoped() { m_channel.m_installed = m_previous; }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        PromptChannel& m_channel;
        Interface* m_previous;
    };

private:
    Interface* m_installed = nullptr;
    Factory m_screen = nullptr;
    Factory m_unattended;
};

} // namespace platform::ui
