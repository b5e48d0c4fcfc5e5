#pragma once
// The port dialog shown when the port would not open: why it would not (the
// port, its device and the reason), then a port and a speed, both to be
// chosen. The rules are ComPortChoice's.

#include <QDialog>

class CFlashPort;
class QLabel;
class QListWidget;

class CComPortDlg : public QDialog {
    Q_OBJECT
public:
    CComPortDlg(CFlashPort& port, const QString& reason, QWidget* parent = nullptr);

    QListWidget* portList() const { return m_ports; }
    QListWidget* speedList() const { return m_speeds; }
    QLabel* reasonLabel() const { return m_reason; }

    void accept() override; // OnOK

private:
    CFlashPort& m_port;
    QListWidget* m_ports;
    QListWidget* m_speeds;
    QLabel* m_reason;
};
