#pragma once
// The window over SyncSettingsEditor: one direction list per handheld
// database, the port and the rate, OK and Cancel.

#include "SyncSettings.h"

#include <QDialog>
#include <vector>

class QComboBox;

namespace platform::syncsettings {

class SyncSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The editor must outlive the dialog; OK saves through it.
    explicit SyncSettingsDialog(SyncSettingsEditor& editor, QWidget* parent = nullptr);

    QComboBox* directionBox(int row) const;
    QComboBox* portBox() const { return m_port; }
    QComboBox* rateBox() const { return m_rate; }

    void accept() override;

private:
    SyncSettingsEditor& m_editor;
    std::vector<QComboBox*> m_directions;
    QComboBox* m_port = nullptr;
    QComboBox* m_rate = nullptr;
};

} // namespace platform::syncsettings
