#pragma once

#include <QString>

namespace platform::ui {
class Prompter;
}

namespace inkpane {

// The note dialog's rules: Save and Cancel ask first, Detach does not.
class NoteDlgController {
public:
    enum class Outcome { Stay, Saved, Cancelled, Detached };

    NoteDlgController(bool note, const QString& text, platform::ui::Prompter& prompter);

    // What the edit field starts with: the note, when there is one.
    QString initialText() const { return m_note ? m_text : QString(); }

    Outcome save(const QString& edited);
    Outcome cancel();
    Outcome detach();

    // ShowNoteDlg's values and result: 1 saved, 2 detached, 0 otherwise.
    int finish(bool& note, QString& text) const;

private:
    bool m_note;
    QString m_text;
    platform::ui::Prompter& m_prompter;
    Outcome m_outcome = Outcome::Stay;
};

} // namespace inkpane
