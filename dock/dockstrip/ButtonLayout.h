#pragma once
// Where the bar's controls go: the user label, one button per program of the
// list (as many as fit), the two cycle buttons, About and Close, floating (a
// short bar) or docked (a strip across the screen). Pixels in the bar's
// client coordinates unless said otherwise; no window needed.

#include "dock/dockstrip/AppBarState.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace dockstrip {

// The controls' fixed measures, from the bar's template.
struct ButtonMetrics {
    int labelLeft = 50;
    int programWidth = 42;
    int cycleWidth = 42;
    int aboutWidth = 40;
    int closeWidth = 40;
    int closeHeight = 34;
};

class AppBar;

class ButtonLayout {
public:
    static constexpr int kFloatingButtons = 8;
    static constexpr int kDockedButtons = 15;
    static constexpr int kFloatingLabelLimit = 100;
    static constexpr int kDockedLabelLimit = 200;

    // The text's width in pixels in the label's font.
    using Measure = std::function<int(const QString&)>;

    struct Input {
        Edge edge = Edge::Floating; // floating or a docked edge
        int screenWidth = 1024;
        QRect window;         // the bar's window rectangle, screen coordinates
        int clientOffset = 0; // the client area's left edge minus the window's
        QMargins dockFrame;   // what the window adds around a captionless client area
        QString userName;
        int programCount = 0;
        int firstRow = 1; // 1-based row of the list on program button 0
    };

    struct Place {
        int x = 0;
        int row = 0; // 0-based row of the program list
    };

    struct Result {
        QString labelText;
        int labelWidth = 0;
        // Program button i goes to programs[i]; every other one is hidden.
        std::vector<Place> programs;
        int firstRow = 1;
        int shownCount = 0;
        std::optional<int> cycleLeftX;
        std::optional<int> cycleRightX;
        std::optional<int> aboutX; // docked only
        int closeX = 0;
        // Floating: the window's width and the rectangle to keep as its
        // floating place (height 16: the window's minimum raises it).
        int windowWidth = 0;
        QRect savedPosition;
        // Docked: the strip's thickness on each edge.
        std::array<int, 4> dockSizes{};
    };

    explicit ButtonLayout(ButtonMetrics metrics = {}) : m_metrics(metrics) {}
    const ButtonMetrics& metrics() const { return m_metrics; }

    // The whole layout for the input's edge.
    Result layout(const Input& input, const Measure& measure) const;
    // The program buttons again after cycling, from where the last layout
    // put the label; nothing else moves.
    Result shift(const Input& input, const Result& last) const;

    // Hands a layout's result to the toolbar: floating, the bar's new width
    // and floating place; docked on `edge`, the strip's thickness.
    static void apply(AppBar& bar, Edge edge, const Result& result);

    // The first row after a cycle, nullopt when there is nothing to cycle to.
    static std::optional<int> cycleLeft(int firstRow);
    static std::optional<int> cycleRight(int firstRow, int shownCount, int programCount);

    // The text shortened to fit `limit` pixels, ending in "...".
    static QString fitText(const QString& text, int limit, int width, const Measure& measure);

private:
    // The one routine that fills the program buttons from the label's right
    // edge; `x` becomes the right edge of the last button.
    void fill(const Input& input, int labelRight, Result& result, int& x) const;
    // Where a docked bar's About button stands.
    int dockedAboutX(int screenWidth) const;

    ButtonMetrics m_metrics;
};

} // namespace dockstrip
