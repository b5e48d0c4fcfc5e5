#pragma once
// FormTracereader: the log in a read-only box, Close and Delete. Pivane
// closes it by its title "Pi-Vane Logfile" when a session starts or ends.

#include "platform/bus/BusWindow.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class FormTracereader : public QDialog {
    Q_OBJECT
public:
    FormTracereader(const QString& logPath, const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* textBox() const { return m_text; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    void onCommand(int index);

    QString m_logPath;
    QPlainTextEdit* m_text;
    QPushButton* m_close;
    QPushButton* m_delete;
    platform::bus::BusWindow m_busWindow;
};
