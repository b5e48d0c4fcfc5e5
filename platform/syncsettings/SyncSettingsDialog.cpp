/*
 * Shows a loaded SyncSettingsEditor in a modal window and lets the user edit it. The constructor
 * fills the widgets from the editor once; after that each change of a box is passed straight to
 * the editor, so the choices live there and the dialog keeps only widget pointers. OK runs
 * accept(), which closes the window only once the editor has saved. The entry function loads the
 * editor before it builds the dialog, and on Cancel the edits disappear with that local editor.
 */
#include "SyncSettingsDialog.h"

#include "platform/serial/PortNames.h"
#include "platform/ui/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace platform::syncsettings {

namespace {

// This is also the order of the entries in every direction box. A choice missing here would not be
// found by findData(), which then gives -1 and leaves the box blank.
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
    // The databases one below the other, scrolled should a user have more of
    // them than the screen holds, so OK and Cancel stay on it.
    auto* scroll = new QScrollArea(databases);
    // Lets the list widget follow the width of the scroll area instead of keeping its own size.
    // With the horizontal bar switched off, anything wider would be cut off, hence the minimum
    // width set after the rows are in.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* databaseForm = new QFormLayout(list);
    databaseForm->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(list);
    auto* databaseLayout = new QVBoxLayout(databases);
    databaseLayout->addWidget(scroll);
    // Only the database part is replaced by a note; the port and rate below are still built and
    // can be saved.
    if (!editor.hasDatabase()) {
        auto* none = new QLabel(
            QStringLiteral("This user has no synchronization settings yet; they are made at "
                           "the user's first synchronization."),
            list);
        none->setWordWrap(true);
        databaseForm->addRow(none);
    }
    for (int i = 0; i < static_cast<int>(editor.rows().size()); ++i) {
        const DatabaseRow& row = editor.rows()[static_cast<size_t>(i)];
        auto* box = new QComboBox(list);
        box->setObjectName(QStringLiteral("direction.") + row.name);
        for (const SyncChoice choice : kChoices) {
            box->addItem(choiceLabel(choice), static_cast<int>(choice));
        }
        box->setCurrentIndex(box->findData(static_cast<int>(row.choice)));
        // Connected only after the box is filled: the first addItem() on an empty box already
        // selects entry 0 and emits this signal, which would overwrite the row's choice with Skip.
        connect(box, &QComboBox::currentIndexChanged, this, [this, i, box] {
            m_editor.setChoice(i, static_cast<SyncChoice>(box->currentData().toInt()));
        });
        databaseForm->addRow(row.name, box);
        // Boxes are added in row order, so the index here equals the editor's row number, which
        // directionBox() relies on.
        m_directions.push_back(box);
    }
    // The whole width always; the height as far as the screen allows (below).
    scroll->setMinimumWidth(list->sizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(databases, 1);

    auto* link = new QGroupBox(QStringLiteral("Cradle"), this);
    auto* linkForm = new QFormLayout(link);
    m_port = new QComboBox(link);
    m_port->setObjectName(QStringLiteral("port"));
    for (const int port : editor.portChoices()) {
        m_port->addItem(QStringLiteral("COM%1").arg(port), port);
    }
    m_port->setCurrentIndex(m_port->findData(editor.port()));
    m_device = new QLabel(link);
    m_device->setObjectName(QStringLiteral("device"));
    const auto showDevice = [this] {
        m_device->setText(platform::serial::devicePathForPort(m_port->currentData().toInt()));
    };
    // The signal is not connected yet, so the label gets its first text by this direct call.
    showDevice();
    connect(m_port, &QComboBox::currentIndexChanged, this, [this, showDevice] {
        m_editor.setPort(m_port->currentData().toInt());
        showDevice();
    });
    linkForm->addRow(QStringLiteral("Serial port:"), m_port);
    linkForm->addRow(QStringLiteral("Device:"), m_device);
    m_rate = new QComboBox(link);
    m_rate->setObjectName(QStringLiteral("rate"));
    for (const int rate : baudRates()) {
        m_rate->addItem(QString::number(rate), rate);
    }
    m_rate->setCurrentIndex(m_rate->findData(editor.baudRate()));
    // Connected after the filling for the same reason as the direction boxes: the first rate added
    // would otherwise replace the editor's.
    connect(m_rate, &QComboBox::currentIndexChanged, this,
            [this] { m_editor.setBaudRate(m_rate->currentData().toInt()); });
    linkForm->addRow(QStringLiteral("Speed (baud):"), m_rate);
    layout->addWidget(link);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() is virtual, so this reaches the override below and its save, not the plain closing
    // of QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Every database where the screen's free area (the window manager's
    // frame left aside) has room for them, else as many as it holds, a few
    // at least.
    const int wholeList = list->sizeHint().height();
    // The height of everything except the scroll area: both groups' frames, the cradle form, the
    // buttons and the spacing. It can be measured only now that all of them are in the layout.
    const int rest = sizeHint().height() - scroll->sizeHint().height();
    // Roughly four rows, counting 12 pixels around each line of text.
    const int fewRows = 4 * (fontMetrics().height() + 12);
    int listHeight = wholeList;
    if (const QScreen* screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        // With a free height of 768, room is 720; if the rest takes 300, 420 remain. A list of 600
        // is then cut to 420 and scrolls, while one of 200 keeps its 200. Where less than fewRows
        // remains, fewRows wins.
        listHeight = std::min(wholeList, std::max(fewRows, room.height() - rest));
        setMaximumSize(screen->availableGeometry().size());
    }
    scroll->setMinimumHeight(std::min(wholeList, listHeight));
    // Comes after the minimum height, which the size hint takes into account; in the other order
    // the window would open with the scroll area's smaller default height.
    resize(sizeHint());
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

// A console program's QCoreApplication fails the cast just as a missing application does, and both
// give 0 before anything is loaded. The editor is declared before the dialog, so it is destroyed
// after it, as the dialog's reference requires.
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
    // Closing the window by its title bar or Escape counts as a rejection and gives 2, like
    // Cancel.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

} // namespace platform::syncsettings
