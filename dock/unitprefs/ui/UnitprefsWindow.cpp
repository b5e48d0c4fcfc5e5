#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

UnitprefsWindow::UnitprefsWindow(CUnitprefsDlg& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules) {
    setWindowTitle(CUnitprefsDlg::kCaption);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("pages"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    for (const QString& tab : CUnitprefsDlg::kTabs)
        m_tabs->addTab(tab);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (int row = 0; row < CUnitprefsDlg::kMaxRows; ++row) {
        auto* caption = new QLabel(this);
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        m_captions.push_back(caption);
        m_values.push_back(value);
    }
    grid->setRowStretch(CUnitprefsDlg::kMaxRows, 1);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);
    resize(560, 460);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_tabs, &QTabBar::currentChanged, this, &UnitprefsWindow::ShowPage);
    ShowPage(0);
}

void UnitprefsWindow::ShowPage(int index) {
    const std::vector<CUnitprefsDlg::Row> rows = m_rules.OnSelchangeTab(index);
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        const bool used = i < rows.size();
        m_captions[i]->setText(used ? rows[i].caption : QString());
        m_values[i]->setText(used ? rows[i].value : QString());
        m_captions[i]->setVisible(used);
        m_values[i]->setVisible(used);
    }
}
