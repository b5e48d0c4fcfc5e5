#include "SyncSettingsDialog.h"

#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace platform::syncsettings {

namespace {

constexpr SyncChoice kChoices[] = {SyncChoice::Skip, SyncChoice::DesktopOverrides,
                                   SyncChoice::HandheldOverrides, SyncChoice::BothWays};

} // namespace

SyncSettingsDialog::SyncSettingsDialog(SyncSettingsEditor& editor, QWidget* parent)
    : QDialog(parent), m_editor(editor) {
    setWindowTitle(QStringLiteral("Synchronization Settings"));
    auto* layout = new QVBoxLayout(this);

    auto* databases = new QGroupBox(editor.userName().isEmpty()
                                        ? QStringLiteral("Databases")
                                        : QStringLiteral("Databases of %1").arg(editor.userName()),
                                    this);
    auto* databaseForm = new QFormLayout(databases);
    if (!editor.hasDatabase()) {
        databaseForm->addRow(new QLabel(
            QStringLiteral("This user has no synchronization settings yet; they are made at "
                           "the user's first synchronization."),
            databases));
    }
    for (int i = 0; i < static_cast<int>(editor.rows().size()); ++i) {
        const DatabaseRow& row = editor.rows()[static_cast<size_t>(i)];
        auto* box = new QComboBox(databases);
        box->setObjectName(QStringLiteral("direction.") + row.name);
        for (const SyncChoice choice : kChoices) {
            box->addItem(choiceLabel(choice), static_cast<int>(choice));
        }
        box->setCurrentIndex(box->findData(static_cast<int>(row.choice)));
        connect(box, &QComboBox::currentIndexChanged, this, [this, i, box] {
            m_editor.setChoice(i, static_cast<SyncChoice>(box->currentData().toInt()));
        });
        databaseForm->addRow(row.name, box);
        m_directions.push_back(box);
    }
    layout->addWidget(databases);

    auto* link = new QGroupBox(QStringLiteral("Cradle"), this);
    auto* linkForm = new QFormLayout(link);
    m_port = new QComboBox(link);
    m_port->setObjectName(QStringLiteral("port"));
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        m_port->addItem(QStringLiteral("COM%1").arg(port), port);
    }
    m_port->setCurrentIndex(m_port->findData(editor.port()));
    connect(m_port, &QComboBox::currentIndexChanged, this,
            [this] { m_editor.setPort(m_port->currentData().toInt()); });
    linkForm->addRow(QStringLiteral("Serial port:"), m_port);
    m_rate = new QComboBox(link);
    m_rate->setObjectName(QStringLiteral("rate"));
    for (const int rate : baudRates()) {
        m_rate->addItem(QString::number(rate), rate);
    }
    m_rate->setCurrentIndex(m_rate->findData(editor.baudRate()));
    connect(m_rate, &QComboBox::currentIndexChanged, this,
            [this] { m_editor.setBaudRate(m_rate->currentData().toInt()); });
    linkForm->addRow(QStringLiteral("Speed (baud):"), m_rate);
    layout->addWidget(link);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QComboBox* SyncSettingsDialog::directionBox(int row) const {
    return row >= 0 && row < static_cast<int>(m_directions.size())
               ? m_directions[static_cast<size_t>(row)]
               : nullptr;
}

void SyncSettingsDialog::accept() {
    QString error;
    if (!m_editor.save(&error)) {
        // Stays open, so the choices are not lost and the user may try again.
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"),
                                 QStringLiteral("ERROR: ") + error, platform::ui::ButtonSet::Ok,
                                 platform::ui::Icon::Error);
        return;
    }
    QDialog::accept();
}

int ShowPivaneManager(QString& userName, QString& programFolder, QString& userFolder) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return 0;
    }
    SyncSettingsEditor editor;
    QString error;
    if (!editor.load(userName, programFolder, userFolder, &error)) {
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("Error"),
                                 QStringLiteral("ERROR: ") + error, platform::ui::ButtonSet::Ok,
                                 platform::ui::Icon::Error);
        return 2;
    }
    SyncSettingsDialog dialog(editor);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

} // namespace platform::syncsettings
