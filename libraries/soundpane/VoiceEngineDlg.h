#pragma once
// The "Voice Engine" dialog: shows a VoiceEngine and passes the user's actions
// to it. Every rule lives in the engine.

#include "libraries/soundpane/VoiceEngine.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace soundpane {

class VoiceEngineDlg : public QDialog {
    Q_OBJECT
public:
    // The engine has been started; it outlives the dialog.
    explicit VoiceEngineDlg(VoiceEngine& engine, QWidget* parent = nullptr);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* addTransportButton(const QString& name, const QString& text, int icon,
                                    std::function<void(VoiceEngine&)> action);
    void exportWave();
    void saveAndClose();
    void refresh();

    VoiceEngine& m_engine;
    QLabel* m_title = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_notice = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_skipBack = nullptr;
    QToolButton* m_skipForward = nullptr;
    QToolButton* m_record = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_save = nullptr;
    QTimer* m_status = nullptr;
    bool m_shown = false;
};

} // namespace soundpane
