#pragma once
// "Choose An Option": the installers the disc offers. Opening it leaves the
// folder marker for the suite's installer; choosing the suite leaves the start
// marker too and starts it.

#include <QDialog>
#include <QMap>
#include <QString>

namespace setup {

class IconPushButton;

class OptionDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog's buttons, as the options are known by.
    enum Id {
        InstallSuite = 1001,
        InstallReader = 1002,
        ExitMenu = 1003,
        InstallCompanion = 1004,
        ConvertDatabase = 1006,
        UpdateHandheld = 1007
    };

    explicit OptionDlg(QString folder, QWidget* parent = nullptr);
    IconPushButton* button(Id id) const;

private:
    void choose(Id id);
    void start(const char* program);

    QString m_folder;
    QMap<int, IconPushButton*> m_buttons;
};

} // namespace setup
