/*
 * Puts the voice recorder's dialog on screen and forwards button presses, slider moves and timer
 * ticks to a VoiceEngine it holds by reference. Once the engine has handled an action, refresh()
 * copies its times, slider range, button states and tick interval back into the widgets, so the
 * dialog keeps no playback state of its own. The engine's outcome also steers closing: a cancelled
 * engine ends the dialog from within refresh(), while a successful save ends it as accepted.
 */
#include "libraries/soundpane/VoiceEngineDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace soundpane {

namespace {

// The engine counts in 64-bit milliseconds but QSlider takes int, so out-of-range values are
// pinned rather than wrapped: -5 gives 0 and 3000000000 gives 2147483647.
int toSlider(qint64 ms) {
    return static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX));
}

} // namespace

// Builds all widgets and the status timer before the closing refresh(), which dereferences nearly
// all of them. The engine must already be started, because its mode, title and notice are read
// here once and refresh() does not update them.
VoiceEngineDlg::VoiceEngineDlg(VoiceEngine& engine, QWidget* parent)
    : QDialog(parent), m_engine(engine) {
    setWindowTitle(QStringLiteral("Voice Engine"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    const auto addRow = [&](int row, const QString& label, const QString& name) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* value = new QLabel(this);
        value->setObjectName(name);
        grid->addWidget(value, row, 1);
        return value;
    };
    m_title = addRow(0, QStringLiteral("Title:"), QStringLiteral("title"));
    m_elapsed = addRow(1, QStringLiteral("Elapsed Time:"), QStringLiteral("elapsed"));
    m_remaining = addRow(2, QStringLiteral("Remaining Time:"), QStringLiteral("remaining"));
    m_title->setText(engine.mode() == 1 ? QStringLiteral("Untitled") : engine.title());
    layout->addLayout(grid);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("position"));
    m_slider->setTickPosition(QSlider::NoTicks);
    layout->addWidget(m_slider);
    // Keys and clicks beside the handle move at once; a drag counts when released.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // When this signal arrives, sliderPosition() already holds the new place but value() still
        // holds the old one, hence the different getter from the release handler below. The
        // setValue() in refresh() emits neither of these two signals, so showing the engine's
        // position never feeds back as a user move.
        if (action != QAbstractSlider::SliderMove) {
            m_engine.sliderMoved(m_slider->sliderPosition());
            refresh();
        }
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_engine.sliderMoved(m_slider->value());
        refresh();
    });

    auto* transport = new QHBoxLayout;
    transport->setSpacing(2);
    layout->addLayout(transport);
    const auto add = [&](QToolButton* button) {
        transport->addWidget(button);
        return button;
    };
    m_skipBack =
        add(addTransportButton(QStringLiteral("skipBack"), QStringLiteral("Back"),
                               QStyle::SP_MediaSeekBackward, [](VoiceEngine& e) { e.skipBack(); }));
    m_play = add(addTransportButton(QStringLiteral("play"), QStringLiteral("Play"),
                                    QStyle::SP_MediaPlay, [](VoiceEngine& e) { e.play(); }));
    m_pause = add(addTransportButton(QStringLiteral("pause"), QStringLiteral("Pause"),
                                     QStyle::SP_MediaPause, [](VoiceEngine& e) { e.pause(); }));
    m_stop = add(addTransportButton(QStringLiteral("stop"), QStringLiteral("Stop"),
                                    QStyle::SP_MediaStop, [](VoiceEngine& e) { e.stop(); }));
    m_skipForward = add(addTransportButton(QStringLiteral("skipForward"), QStringLiteral("Forward"),
                                           QStyle::SP_MediaSeekForward,
                                           [](VoiceEngine& e) { e.skipForward(); }));
    // Icon -1 makes this a text-only button.
    m_record = add(addTransportButton(QStringLiteral("record"), QStringLiteral("Record"), -1,
                                      [](VoiceEngine& e) { e.record(); }));
    transport->addStretch();

    m_notice = new QLabel(engine.deviceNotice(), this);
    m_notice->setObjectName(QStringLiteral("deviceNotice"));
    m_notice->setWordWrap(true);
    m_notice->setVisible(!m_notice->text().isEmpty());
    layout->addWidget(m_notice);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("export"));
    // Without this, Export would take over the Enter key while focused; now Enter stays with the
    // default button, Save && Close.
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, &VoiceEngineDlg::exportWave);
    buttons->addWidget(m_export);
    m_save = new QPushButton(QStringLiteral("Save && Close"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &VoiceEngineDlg::saveAndClose);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    m_status = new QTimer(this);
    connect(m_status, &QTimer::timeout, this, [this] {
        m_engine.statusUpdate();
        refresh();
    });
    refresh();
}

QToolButton* VoiceEngineDlg::addTransportButton(const QString& name, const QString& text, int icon,
                                                std::function<void(VoiceEngine&)> action) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(text);
    if (icon >= 0) {
        button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    // The button owns its action through this closure, and the refresh afterwards shows whatever
    // the engine changed, including which buttons are now allowed.
    connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
        action(m_engine);
        refresh();
    });
    return button;
}

void VoiceEngineDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can receive several show events, for instance after being hidden; the flag keeps
    // the decode from being queued twice.
    if (m_shown)
        return;
    m_shown = true;
    // The existing sample is decoded once the dialog is on screen.
    if (m_engine.needsDecode())
        QTimer::singleShot(0, this, [this] {
            m_engine.decodeExisting();
            refresh();
        });
}

void VoiceEngineDlg::exportWave() {
    QFileDialog chooser(this, QString(), QDir::homePath(),
                        QStringLiteral("Wave Files (*.wav);;All Files (*)"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "note" becomes "note.wav".
    chooser.setDefaultSuffix(QStringLiteral("wav"));
    chooser.setFileMode(QFileDialog::AnyFile);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    // The result can be dropped because exportTo() tells the user about a failure itself, and the
    // dialog stays open either way.
    m_engine.exportTo(chooser.selectedFiles().constFirst());
    refresh();
}

// Accepted means only that the engine agreed to close. The recording may still have failed to
// encode, so the caller has to read the engine's outcome() or result().
void VoiceEngineDlg::saveAndClose() {
    if (m_engine.saveAndClose())
        done(Accepted);
    else
        refresh();
}

// Esc and the close box both end up here, as does refresh() for an engine that is already
// cancelled. The outcome check keeps that last case from cancelling twice.
void VoiceEngineDlg::reject() {
    m_status->stop();
    if (m_engine.outcome() == Outcome::Open)
        m_engine.cancel();
    QDialog::reject();
}

void VoiceEngineDlg::refresh() {
    // A template that could not be copied ends the dialog.
    if (m_engine.outcome() == Outcome::Cancelled) {
        // This cannot recurse, since reject() never calls refresh(). The return skips the rest,
        // which could start the status timer again.
        reject();
        return;
    }
    m_elapsed->setText(m_engine.elapsedText());
    m_remaining->setText(m_engine.remainingText());
    m_slider->setEnabled(m_engine.sliderEnabled());
    // The range goes first because setValue() clamps to it: with the maximum still 0, a position
    // of 3000 would end up as 0.
    m_slider->setRange(0, toSlider(m_engine.sliderMaximum()));
    // While the user holds the handle, ticks keep updating the times but must not pull the handle
    // away.
    if (!m_slider->isSliderDown())
        m_slider->setValue(toSlider(m_engine.sliderPosition()));

    const TransportButtons& b = m_engine.buttons();
    m_play->setEnabled(b.play);
    m_pause->setEnabled(b.pause);
    m_stop->setEnabled(b.stop);
    m_skipBack->setEnabled(b.skipBack);
    m_skipForward->setEnabled(b.skipForward);
    m_record->setEnabled(b.record);
    m_export->setEnabled(b.exportWave);
    m_save->setEnabled(b.save);

    // The timer is restarted only when the interval differs. start() begins the wait anew, so
    // calling it on every refresh would let a click 900 ms into a 1000 ms interval push the next
    // tick back to 1900 ms.
    const int interval = m_engine.statusIntervalMs();
    if (interval <= 0)
        m_status->stop();
    else if (!m_status->isActive() || m_status->interval() != interval)
        m_status->start(interval);
}

} // namespace soundpane
