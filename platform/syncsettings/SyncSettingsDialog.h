#pragma once
// The window over SyncSettingsEditor: one direction list per handheld
// database, the port (with the device it is) and the rate, OK and Cancel.

#include "SyncSettings.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;

namespace platform::syncsettings {

class SyncSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The editor must outlive the dialog; OK saves through it.
    explicit SyncSettingsDialog(SyncSettingsEditor& editor, QWidget* parent = nullptr);

    QComboBox* directionBox(int row) const;
    QComboBox* portBox() const { return m_port; }
    QComboBox* rateBox() const { return m_rate; }
    // The device the chosen port is.
    QLabel* deviceLabel() const { return m_device; }

    void accept() override;

private:
    SyncSettingsEditor& m_editor;
    std::vector<QComboBox*> m_directions;
    QComboBox* m_port = nullptr;
    QComboBox* m_rate = nullptr;
    QLabel* m_device = nullptr;
};

} // namespace platform::syncsettings
