#pragma once
// The launch bar's controls on its window: the menu icon, the user label, a
// flat button per program, the two cycle buttons, About and Close, placed by
// ButtonLayout.

#include "dock/dockstrip/ButtonLayout.h"
#include "dock/dockstrip/ProgramList.h"

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <array>
#include <vector>

class QLabel;
class QToolButton;
class QWidget;

namespace dockstrip {

class BarButtons : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgramButtons = ButtonLayout::kDockedButtons;

    // The controls become children of `bar`. Icons of the program list are
    // looked for in the `iconFolders` (program folder, the programs' own).
    BarButtons(QWidget& bar, QStringList iconFolders);

    // The full layout for `edge`; the caller hands the result to the toolbar
    // (ButtonLayout::apply).
    ButtonLayout::Result layout(Edge edge, const std::vector<ProgramEntry>& programs,
                                const QString& userName, int firstRow);
    // The program buttons again from `firstRow`, after a cycle.
    ButtonLayout::Result shift(Edge edge, const std::vector<ProgramEntry>& programs, int firstRow);

    const ButtonLayout::Result& last() const { return m_last; }
    QToolButton* programButton(int i) const { return m_programs.at(i); }
    QToolButton* cycleLeftButton() const { return m_cycleLeft; }
    QToolButton* cycleRightButton() const { return m_cycleRight; }
    QToolButton* aboutButton() const { return m_about; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* userLabel() const { return m_user; }
    QLabel* menuIcon() const { return m_menu; }

    // The icon a program's button shows: an image file named by `ProgramIcon`,
    // else the desktop theme's icon of that name; null when neither exists.
    QIcon programIcon(const QString& iconName) const;
    // What a button shows for a program without a picture: the first
    // letters of its caption ("Anniversaries" An, "Program 3" P3) on a
    // colour of its own.
    static QIcon badge(const QString& caption);
    static QString badgeLetters(const QString& caption);

signals:
    // Program button i (showing row first row - 1 + i) was clicked.
    void programClicked(int button);
    void cycleLeftClicked();
    void cycleRightClicked();
    void aboutClicked();
    void closeClicked();

private:
    ButtonLayout::Input input(Edge edge, int programCount, int firstRow) const;
    void placePrograms(const std::vector<ProgramEntry>& programs);
    QToolButton* makeButton(const QString& tip);

    QWidget& m_bar;
    QStringList m_iconFolders;
    ButtonLayout m_layout;
    ButtonLayout::Result m_last;
    QLabel* m_menu = nullptr;
    QLabel* m_user = nullptr;
    std::array<QToolButton*, kProgramButtons> m_programs{};
    QToolButton* m_cycleLeft = nullptr;
    QToolButton* m_cycleRight = nullptr;
    QToolButton* m_about = nullptr;
    QToolButton* m_close = nullptr;
};

} // namespace dockstrip
