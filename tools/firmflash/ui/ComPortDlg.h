#pragma once
// The port dialog shown when the port would not open: a port and a speed,
// both to be chosen. The rules are ComPortChoice's.

#include <QDialog>

class CFlashPort;
class QListWidget;

class CComPortDlg : public QDialog {
    Q_OBJECT
public:
    CComPortDlg(CFlashPort& port, QWidget* parent = nullptr);

    QListWidget* portList() const { return m_ports; }
    QListWidget* speedList() const { return m_speeds; }

    void accept() override; // OnOK

private:
    CFlashPort& m_port;
    QListWidget* m_ports;
    QListWidget* m_speeds;
};
