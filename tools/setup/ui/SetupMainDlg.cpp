/*
 * Runs the start menu's buttons and what they lead to. The HoverImage buttons report mouse events
 * by index, and m_group decides from these which picture each button shows, whether the sound
 * plays and whether a release completes a click. A completed click passes through onReleased() to
 * run(), while the backdrop's own signals reach the options, the readme and the exit without
 * touching the group. The options dialog, the readme and the sound all work from m_folder.
 */
#include "SetupMainDlg.h"

#include "platform/process/Process.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Prompter.h"
#include "tools/setup/SetupPrograms.h"
#include "tools/setup/ui/HoverImage.h"
#include "tools/setup/ui/OptionDlg.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>

namespace setup {

namespace {

// The three picture numbers are those in the bitmap resources' names; `y` is in pixels from the
// window's top.
struct ButtonArt {
    SetupAction action;
    int normal, hover, pressed;
    int y;
};
// In the order of their action codes.
constexpr ButtonArt kButtons[] = {
    {SetupAction::Options, 143, 132, 133, 60},
    {SetupAction::Readme, 144, 131, 134, 198},
    {SetupAction::Exit, 145, 141, 135, 336},
};
constexpr int kBackground = 140;
constexpr int kButtonWidth = 165;
constexpr int kButtonHeight = 45;
// Measured from the window's right edge to a button's left edge: in a window 440 wide the buttons
// run from 266 to 431 and leave 9 pixels free.
constexpr int kRightInset = 174;

QImage bitmap(int id) {
    DibBitmap picture;
    picture.LoadResource(QStringLiteral(":/setup/bitmap%1.bmp").arg(id));
    return picture.image();
}

} // namespace

// The group's actions stand in the order of kButtons, because one index means the same button in
// m_group, in m_buttons and in the buttons' signals.
SetupMainDlg::SetupMainDlg(QString folder, QWidget* parent)
    : BackdropDialog(parent), m_folder(std::move(folder)),
      m_group({SetupAction::Options, SetupAction::Readme, SetupAction::Exit}) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Must come before the size is worked out: the window is as large as the loaded background, or
    // 440 by 440 when there is none.
    SetBitmap(QStringLiteral(":/setup/bitmap%1.bmp").arg(kBackground), 1);
    setWindowIcon(QIcon(QStringLiteral(":/setup/icon128.png")));
    setWindowTitle(QStringLiteral("Setup"));
    const QSize size = background().isNull() ? QSize(440, 440)
                                             : QSize(background().width(), background().height());
    setFixedSize(size);

    for (int i = 0; i < 3; ++i) {
        const ButtonArt& art = kButtons[i];
        auto* button = new HoverImage(i, this);
        button->setPictures(bitmap(art.normal), bitmap(art.hover), bitmap(art.pressed));
        button->setGeometry(size.width() - kRightInset, art.y, kButtonWidth, kButtonHeight);
        connect(button, &HoverImage::moved, this, &SetupMainDlg::onMoved);
        connect(button, &HoverImage::pressed, this, &SetupMainDlg::onPressed);
        connect(button, &HoverImage::released, this, &SetupMainDlg::onReleased);
        m_buttons[i] = button;
    }
    // These signals skip the click pause and actionChosen, which belong to the picture buttons.
    connect(this, &BackdropDialog::installChosen, this, &SetupMainDlg::ShowOptionsDialog);
    connect(this, &BackdropDialog::readmeChosen, this, &SetupMainDlg::OpenReadme);
    connect(this, &BackdropDialog::exitChosen, this, &QDialog::reject);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The action's code is the index, so a new action needs its row at that place in kButtons, and
// m_buttons and the loop that fills it need room for it.
HoverImage* SetupMainDlg::pictureButton(SetupAction action) const {
    return m_buttons[static_cast<int>(action)];
}

// Copies the state of the whole group to the buttons, not only to the one that reported; call it
// after each change to m_group.
void SetupMainDlg::showPictures() {
    for (int i = 0; i < m_group.size(); ++i)
        m_buttons[i]->showPicture(static_cast<int>(m_group.picture(i)));
}

void SetupMainDlg::onMoved(int index, bool inside) {
    const HoverEffects effects = m_group.mouseMove(index, inside);
    showPictures();
    if (effects.playSound) {
        // Painted at once, because the sound holds up the event loop and a queued paint would show
        // the hover picture only after it.
        m_buttons[index]->repaint();
        // Held until the sound has played, as the menu always was.
        platform::sound::playWaveFile(
            QDir(m_folder).filePath(QString::fromLatin1(kHoverSoundName)));
    }
}

void SetupMainDlg::onPressed(int index) {
    m_group.press(index);
    showPictures();
}

void SetupMainDlg::onReleased(int index) {
    const HoverEffects effects = m_group.release(index);
    // No action means the release did not complete a click, so only the pictures are brought up to
    // date.
    if (!effects.action) {
        showPictures();
        return;
    }
    // Set past the group for the length of the pause. It is painted at once because the sleep
    // below stops the event loop.
    m_buttons[index]->showPicture(static_cast<int>(HoverPicture::Hover));
    m_buttons[index]->repaint();
    if (m_clickPauseMs > 0)
        QThread::msleep(m_clickPauseMs);
    // Back to the group's own pictures before the action runs, since that may open a dialog over
    // the menu.
    showPictures();
    emit actionChosen(static_cast<int>(*effects.action));
    run(*effects.action);
}

void SetupMainDlg::run(SetupAction action) {
    switch (action) {
    case SetupAction::Options:
        ShowOptionsDialog();
        break;
    case SetupAction::Readme:
        OpenReadme();
        break;
    case SetupAction::Exit:
        reject();
        break;
    }
}

void SetupMainDlg::ShowOptionsDialog() {
    // On the stack although it has a parent: exec() returns only when the dialog has ended, and it
    // is destroyed before its parent could delete it.
    OptionDlg options(m_folder, this);
    options.exec();
    // However the options were left, the menu's work is done.
    close();
}

// Three failures get their own message: the folder holds no readme, the opener reports a problem
// at once, or it starts and gives up later, which arrives through noViewer.
void SetupMainDlg::OpenReadme() {
    const auto cannotOpen = [](const QString& text) {
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"), text,
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
    };
    const std::optional<QString> readme = findReadme(m_folder);
    if (!readme) {
        cannotOpen(QStringLiteral("Cannot open %1: the folder %2 holds no such file.")
                       .arg(QString::fromLatin1(kReadmeName), QDir::toNativeSeparators(m_folder)));
        return;
    }
    // What is missing is said, also when the desktop's opener gives up
    // after it started: the file is there and the desktop names a program
    // for text, so what is missing is a text viewer that runs. The opener's
    // own words only tell a helper which.
    const QString file = QDir::toNativeSeparators(*readme);
    // Holds copies of the file name and of cannotOpen, because it may be called after this method
    // has returned.
    const auto noViewer = [file, cannotOpen](const platform::process::OpenProblem& problem) {
        QString reason = problem.reason;
        // The reason stands as a sentence of its own in this message, hence the capital; an empty
        // one has no first letter to change.
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        cannotOpen(QStringLiteral("Cannot open %1: no text viewer could be started to show it.\n\n"
                                  "%2.\n\n"
                                  "Install a text viewer (a text editor will do), then choose "
                                  "Readme again.")
                       .arg(file, reason));
    };
    if (const auto problem = platform::process::openDocumentChecked(*readme, this, noViewer);
        !problem.isEmpty()) {
        // When there is nothing to install this is empty, and the message ends after the reason.
        const QString install = platform::process::whatToInstall(
            problem, QStringLiteral("a text viewer (a text editor will do)"));
        cannotOpen(QStringLiteral("Cannot open %1: %2.").arg(file, problem.reason) +
                   (install.isEmpty()
                        ? QString()
                        : QStringLiteral("\n\n%1, then choose Readme again.").arg(install)));
    }
}

} // namespace setup
