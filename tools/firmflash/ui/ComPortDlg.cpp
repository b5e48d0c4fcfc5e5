/*
 * Shows why the port is being asked for and lets the user pick a port and a speed. The constructor
 * fills both lists and leaves them unselected; OK runs accept(), which hands the two rows to
 * applyComPortChoice together with the caller's CFlashPort. A problem text coming back is shown in
 * a box and the dialog stays up for another try. Escape bypasses that call, so nothing here
 * touches the port then.
 */
#include "tools/firmflash/ui/ComPortDlg.h"

#include "platform/ui/Prompter.h"
#include "tools/firmflash/ComPortChoice.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

namespace ui = platform::ui;

CComPortDlg::CComPortDlg(CFlashPort& port, const QString& reason, QWidget* parent)
    : QDialog(parent), m_port(port), m_ports(new QListWidget(this)),
      m_speeds(new QListWidget(this)), m_reason(new QLabel(reason, this)) {
    setWindowTitle(QStringLiteral("COM Port Configuration"));
    // OnInitDialog: both lists filled, nothing selected.
    m_ports->addItems(firmflash::comPortEntries());
    m_speeds->addItems(firmflash::comSpeedEntries());
    for (QListWidget* list : {m_ports, m_speeds}) {
        list->setCurrentRow(-1);
        // Caps each list at about four rows: a row hint of 17 and a frame of 1 give 17 * 4 + 2 + 4
        // = 74 pixels.
        list->setMaximumHeight(list->sizeHintForRow(0) * 4 + 2 * list->frameWidth() + 4);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CComPortDlg::accept);

    // A device path can be long: the text wraps, and can be copied.
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reason->setVisible(!reason.isEmpty());

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_reason, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Please specify the COM configuration :"), this), 1,
                      0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("COM Port :"), this), 2, 0);
    layout->addWidget(new QLabel(QStringLiteral("Speed :"), this), 2, 1);
    layout->addWidget(m_ports, 3, 0);
    layout->addWidget(m_speeds, 3, 1);
    layout->addWidget(
        new QLabel(QStringLiteral("Note : The speed must match with the current setting in Kavri"),
                   this),
        4, 0, 1, 2);
    layout->addWidget(buttons, 5, 0, 1, 2);
}

void CComPortDlg::accept() {
    // A row can stay current after Ctrl+click deselects it, so the selection decides; -1 stands
    // for no choice.
    const auto selected = [](const QListWidget* list) {
        return list->selectedItems().isEmpty() ? -1 : list->currentRow();
    };
    if (const auto problem =
            firmflash::applyComPortChoice(m_port, selected(m_ports), selected(m_speeds))) {
        ui::messageBox(ui::prompter(), QStringLiteral("Kavri OS Update"), *problem,
                       ui::ButtonSet::Ok, ui::Icon::Information);
        return;
    }
    QDialog::accept();
}
