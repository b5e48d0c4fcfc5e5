#pragma once
// "Pi-Vane Logfile": the session log, read-only, with Close and Delete. Pivane
// closes it by its title when a session starts or ends.

#include "tools/tracereader/TraceLog.h"

#include <QDialog>

class QPushButton;

namespace platform::bus {
class BusWindow;
}

namespace tracereader {

class LogTextView;

class LogViewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit LogViewerDlg(TraceLog log, QWidget* parent = nullptr);
    ~LogViewerDlg() override;

    LogTextView* textBox() const { return m_text; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    TraceLog m_log;
    LogTextView* m_text = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_delete = nullptr;
    std::unique_ptr<platform::bus::BusWindow> m_busWindow;
};

} // namespace tracereader
