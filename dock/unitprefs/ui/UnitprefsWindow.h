#pragma once
// The window of the settings viewer: the seven tabs over one column of up to
// fourteen caption and value rows; a page hides the rows it does not use.

#include "dock/unitprefs/UnitprefsDlg.h"

#include <QDialog>
#include <vector>

class QLabel;
class QTabBar;

class UnitprefsWindow : public QDialog {
    Q_OBJECT
public:
    explicit UnitprefsWindow(CUnitprefsDlg& rules, QWidget* parent = nullptr);

    QTabBar* tabs() const { return m_tabs; }
    const std::vector<QLabel*>& captions() const { return m_captions; }
    const std::vector<QLabel*>& values() const { return m_values; }

private:
    void ShowPage(int index);

    CUnitprefsDlg& m_rules;
    QTabBar* m_tabs = nullptr;
    std::vector<QLabel*> m_captions;
    std::vector<QLabel*> m_values;
};
