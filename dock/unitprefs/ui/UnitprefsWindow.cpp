/*
 * Builds a dialog with a fixed pool of caption and value labels and refills it at each change of
 * tab. The constructor creates the labels once; ShowPage then asks the rules for the chosen page,
 * which reads the database again, and fills, clears, shows or hides the labels. The rules object
 * is held by reference and must outlive the window.
 */
#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

UnitprefsWindow::UnitprefsWindow(CUnitprefsDlg& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules) {
    setWindowTitle(CUnitprefsDlg::kCaption);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("pages"));
    m_tabs->setExpanding(false);
    // Seven tabs are wider than a small screen: the bar scrolls rather than
    // pushing the window's edge, and its Close button, off the screen.
    m_tabs->setUsesScrollButtons(true);
    for (const QString& tab : CUnitprefsDlg::kTabs)
        m_tabs->addTab(tab);

    // Fourteen rows are taller than a small screen leaves: they scroll.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    for (int row = 0; row < CUnitprefsDlg::kMaxRows; ++row) {
        auto* caption = new QLabel(page);
        auto* value = new QLabel(page);
        // Values come from the database and are shown literally; QLabel's automatic format could
        // take a value with tags for rich text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        m_captions.push_back(caption);
        m_values.push_back(value);
    }
    // An empty row below the last takes the spare height, so that a page with few rows stays at
    // the top.
    grid->setRowStretch(CUnitprefsDlg::kMaxRows, 1);
    auto* rows = new QScrollArea(this);
    rows->setObjectName(QStringLiteral("rows"));
    rows->setWidget(page);
    rows->setWidgetResizable(true);
    rows->setFrameShape(QFrame::NoFrame);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(rows, 1);
    layout->addLayout(bottom);
    // As wide as the seven tabs, as tall as the fourteen rows, as far as the
    // screen has room.
    QSize wanted(std::max(560, m_tabs->sizeHint().width() + 40),
                 page->sizeHint().height() + m_tabs->sizeHint().height() +
                     close->sizeHint().height() + 4 * layout->spacing() + 24);
    // With 1024 by 600 available, for instance, the window gets at most 984 by 540.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(wanted);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the tabs are added, since the first addTab already emits currentChanged,
    // before the labels exist; hence the explicit call for page 0.
    connect(m_tabs, &QTabBar::currentChanged, this, &UnitprefsWindow::ShowPage);
    ShowPage(0);
}

void UnitprefsWindow::ShowPage(int index) {
    const std::vector<CUnitprefsDlg::Row> rows = m_rules.OnSelchangeTab(index);
    // With 5 rows, labels 0 to 4 are filled and 5 to 13 emptied and hidden; rows beyond the
    // fourteenth would be dropped.
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        const bool used = i < rows.size();
        m_captions[i]->setText(used ? rows[i].caption : QString());
        m_values[i]->setText(used ? rows[i].value : QString());
        m_captions[i]->setVisible(used);
        m_values[i]->setVisible(used);
    }
}
