#pragma once
// A launch bar window without the launch bar program: the toolbar window and
// its buttons over a made-up program list, laid out for each edge and cycled
// as the bar does it. The X11 probe and the window tests both use it.

#include "dock/dockstrip/ui/AppBarWindow.h"
#include "dock/dockstrip/ui/BarButtons.h"

#include <QLabel>
#include <QToolButton>
#include <memory>
#include <vector>

namespace bartest {

using namespace dockstrip;

class LoneBar {
public:
    LoneBar(int programCount, const QString& user) : m_user(user) {
        for (int i = 1; i <= programCount; ++i) {
            const QString name = QStringLiteral("Program %1").arg(i);
            m_programs.push_back({name, QString(), name});
        }
        m_window.setWindowTitle(QStringLiteral("Kavri Desktop - Dockstrip"));
        m_buttons = std::make_unique<BarButtons>(m_window, QStringList());
        m_window.resize(126, 37);
        QObject::connect(&m_window, &AppBarWindow::relayoutRequested,
                         [this](Edge edge) { layout(edge); });
        QObject::connect(m_buttons.get(), &BarButtons::cycleLeftClicked,
                         [this] { shift(ButtonLayout::cycleLeft(m_firstRow)); });
        QObject::connect(m_buttons.get(), &BarButtons::cycleRightClicked, [this] {
            shift(ButtonLayout::cycleRight(m_firstRow, m_buttons->last().shownCount,
                                           static_cast<int>(m_programs.size())));
        });
    }

    // Registers with the desktop (`shell`, else the real one) and lays the
    // buttons out for the edge the toolbar took, as the bar's start-up does.
    void start(std::unique_ptr<DockShell> shell = nullptr) {
        m_window.startAppBar(std::move(shell));
        layout(m_window.appBar()->currentEdge());
    }
    void layout(Edge edge) {
        const ButtonLayout::Result r = m_buttons->layout(edge, m_programs, m_user, m_firstRow);
        m_firstRow = r.firstRow;
        ButtonLayout::apply(*m_window.appBar(), edge, r);
    }

    AppBarWindow& window() { return m_window; }
    BarButtons& buttons() { return *m_buttons; }
    int firstRow() const { return m_firstRow; }

    // The controls that show, each as its rectangle on the bar.
    std::vector<QWidget*> shownControls() const {
        std::vector<QWidget*> shown;
        const auto add = [&shown](QWidget* w) {
            if (w->isVisibleTo(w->parentWidget()))
                shown.push_back(w);
        };
        add(m_buttons->menuIcon());
        add(m_buttons->userLabel());
        for (int i = 0; i < BarButtons::kProgramButtons; ++i)
            add(m_buttons->programButton(i));
        add(m_buttons->cycleLeftButton());
        add(m_buttons->cycleRightButton());
        add(m_buttons->aboutButton());
        add(m_buttons->closeButton());
        return shown;
    }
    // Pairs of shown controls that lie one over the other.
    int overlaps() const {
        const std::vector<QWidget*> shown = shownControls();
        int count = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                count += shown[i]->geometry().intersects(shown[j]->geometry()) ? 1 : 0;
        return count;
    }
    // Shown controls not wholly inside the bar's window, or off the screen.
    int outside(const QRect& screen) const {
        int count = 0;
        for (QWidget* w : shownControls()) {
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            count += m_window.rect().contains(w->geometry()) && screen.contains(global) ? 0 : 1;
        }
        return count;
    }

private:
    void shift(std::optional<int> row) {
        if (!row)
            return;
        m_firstRow = *row;
        m_buttons->shift(m_window.appBar()->currentEdge(), m_programs, m_firstRow);
    }

    QString m_user;
    std::vector<ProgramEntry> m_programs;
    AppBarWindow m_window;
    std::unique_ptr<BarButtons> m_buttons;
    int m_firstRow = 1;
};

} // namespace bartest
