#pragma once
// The start menu: a borderless picture with three picture buttons (options,
// readme, exit) that light up and sound as the mouse passes over them.

#include "tools/setup/HoverGroup.h"
#include "tools/setup/ui/BackdropDialog.h"

#include <array>

namespace setup {

class HoverImage;

class SetupMainDlg : public BackdropDialog {
    Q_OBJECT
public:
    // `folder` holds the installers, the readme and the hover sound.
    explicit SetupMainDlg(QString folder, QWidget* parent = nullptr);

    void ShowOptionsDialog();
    void OpenReadme();

    const HoverGroup& hoverGroup() const { return m_group; }
    HoverImage* pictureButton(SetupAction action) const;

    // Set by tests: how long a completed click shows its hover picture first.
    void setClickPause(int ms) { m_clickPauseMs = ms; }

signals:
    // A click's action, before it runs.
    void actionChosen(int action);

private:
    void onMoved(int index, bool inside);
    void onPressed(int index);
    void onReleased(int index);
    void showPictures();
    void run(SetupAction action);

    QString m_folder;
    HoverGroup m_group;
    std::array<HoverImage*, 3> m_buttons{};
    int m_clickPauseMs = 100;
};

} // namespace setup
