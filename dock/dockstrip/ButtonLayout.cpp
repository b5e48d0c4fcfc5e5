#include "dock/dockstrip/ButtonLayout.h"

#include "dock/dockstrip/AppBar.h"

#include <algorithm>

namespace dockstrip {

QString ButtonLayout::fitText(const QString& text, int limit, int width, const Measure& measure) {
    if (width <= limit)
        return text;
    QString rest = text;
    while (!rest.isEmpty()) {
        rest.chop(1);
        if (measure(rest) <= limit)
            break;
    }
    // One more character goes to make room for the dots.
    if (!rest.isEmpty())
        rest.chop(1);
    return rest + QStringLiteral("...");
}

void ButtonLayout::fill(const Input& input, int labelRight, Result& result, int& x) const {
    const bool floating = !isDocked(input.edge);
    const int most = floating ? kFloatingButtons : kDockedButtons;
    // The room the cycle, About and Close buttons need after the last
    // program button.
    const auto full = [&](int right) {
        const int fromWindowLeft = right + input.clientOffset;
        return floating ? fromWindowLeft + 200 >= input.screenWidth / 2
                        : fromWindowLeft + 190 >= input.screenWidth;
    };
    // How many buttons the width allows: the one that reaches the limit
    // still goes in.
    int fit = 0;
    for (int right = labelRight; fit < most;) {
        right += (fit == 0 ? 5 : 1) + m_metrics.programWidth;
        ++fit;
        if (full(right))
            break;
    }
    const int n = std::max(0, input.programCount);
    if (!floating) {
        // About stands at a fixed place at the strip's right end: the last
        // program button and the cycle buttons after it, when some program
        // has no button, end before it.
        const int aboutX = dockedAboutX(input.screenWidth);
        for (; fit > 0; --fit) {
            const int shown = std::min(fit, n);
            const int right =
                labelRight + 5 + (shown > 0 ? shown * (m_metrics.programWidth + 1) - 1 : 0);
            const int cycles = shown < n ? 2 * (1 + m_metrics.cycleWidth) : 0;
            if (right + cycles < aboutX)
                break;
        }
    }
    // A list that shrank, or a cycle position from before, never leaves
    // buttons beyond the last row: the first row moves back as far as needed.
    result.firstRow = std::clamp(input.firstRow, 1, std::max(1, n - fit + 1));
    result.shownCount = std::min(fit, n - result.firstRow + 1);
    result.programs.clear();
    x = labelRight;
    for (int i = 0; i < result.shownCount; ++i) {
        const int at = x + (i == 0 ? 5 : 1);
        result.programs.push_back({at, result.firstRow - 1 + i});
        x = at + m_metrics.programWidth;
    }
    if (result.shownCount == 0)
        x += 5;
}

ButtonLayout::Result ButtonLayout::layout(const Input& input, const Measure& measure) const {
    Result result;
    const bool floating = !isDocked(input.edge);
    const int limit = floating ? kFloatingLabelLimit : kDockedLabelLimit;
    const int nameWidth = measure(input.userName);
    int w = nameWidth + 10;
    result.labelText = input.userName;
    if (nameWidth > limit) {
        result.labelText = fitText(input.userName, limit, nameWidth, measure);
        w = limit;
    }
    result.labelWidth = 4 * w / 5;

    Input filled = input;
    // A docked bar starts again at the first program.
    if (!floating)
        filled.firstRow = 1;
    int x = 0;
    fill(filled, m_metrics.labelLeft + result.labelWidth, result, x);

    // Whenever some program has no button, the cycle buttons reach it.
    if (result.shownCount < input.programCount) {
        result.cycleLeftX = x + 1;
        x = *result.cycleLeftX + m_metrics.cycleWidth;
        result.cycleRightX = x + 1;
        x = *result.cycleRightX + m_metrics.cycleWidth;
    }

    if (floating) {
        result.closeX = x + 1;
        x = result.closeX + m_metrics.closeWidth;
        result.windowWidth = x + input.clientOffset + 5;
        result.savedPosition =
            QRect(input.window.left(), input.window.top(), result.windowWidth, 16);
    } else {
        result.aboutX = dockedAboutX(input.screenWidth);
        result.closeX = input.screenWidth - 10 - m_metrics.closeWidth;
        const int across =
            m_metrics.closeHeight + input.dockFrame.top() + input.dockFrame.bottom() + 5;
        const int along = m_metrics.closeWidth + input.dockFrame.left() + input.dockFrame.right();
        result.dockSizes = {along, across, along, across};
    }
    return result;
}

int ButtonLayout::dockedAboutX(int screenWidth) const {
    return screenWidth - 15 - m_metrics.closeWidth - m_metrics.aboutWidth;
}

ButtonLayout::Result ButtonLayout::shift(const Input& input, const Result& last) const {
    Result result = last;
    int x = 0;
    fill(input, m_metrics.labelLeft + last.labelWidth, result, x);
    return result;
}

void ButtonLayout::apply(AppBar& bar, Edge edge, const Result& result) {
    AppBarState state = bar.state();
    if (isDocked(edge)) {
        state.edge = edge;
        state.dockSizes = result.dockSizes;
    } else {
        bar.setSavedPosition(result.savedPosition);
        bar.setMinClientWidth(result.windowWidth);
        state.edge = Edge::Floating;
        state.floatRect = result.savedPosition;
    }
    bar.setAppBarState(state);
}

std::optional<int> ButtonLayout::cycleLeft(int firstRow) {
    if (firstRow <= 1)
        return std::nullopt;
    return firstRow - 1;
}

std::optional<int> ButtonLayout::cycleRight(int firstRow, int shownCount, int programCount) {
    if (firstRow + shownCount - 1 >= programCount)
        return std::nullopt;
    return firstRow + 1;
}

} // namespace dockstrip
