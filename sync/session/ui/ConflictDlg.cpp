/*
 * Puts a record changed on both sides to the user and brings back which side wins.
 * CConflictDlg::DoModal packs the members its caller filled into a ConflictView, hands that to a
 * ConflictPrompter and writes the answer back to m_nResult and m_bApplyToAll. conflictPrompter()
 * decides who answers: an installed prompter, else, without a display, one that only notes the
 * question, else the Qt window. Sizes stay in twips until the window is built, since only then is
 * the screen's resolution known. ScopedConflictPrompter alone changes the shared g_installed.
 */
#include "sync/session/ui/ConflictDlg.h"

#include "platform/ui/Unattended.h"
#include "sync/session/ui/HoverBitmapButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Not owned: an installed prompter has to outlive the scope that installed it. Null means that
// none is installed.
ConflictPrompter* g_installed = nullptr;

int Clamped(int value, int max) {
    return std::clamp(value, 0, max);
}

// The names label the window's buttons and also appear in the scripted prompter's failure text.
// Dismissed has no button, so it leaves the switch and gets "Escape".
QString ChoiceName(ConflictAnswer::Choice choice) {
    switch (choice) {
    case ConflictAnswer::Choice::PcOverrides:
        return QStringLiteral("PC overides PDA");
    case ConflictAnswer::Choice::PdaOverrides:
        return QStringLiteral("PDA overides PC");
    case ConflictAnswer::Choice::DoNotSync:
        return QStringLiteral("Do Not Sync");
    case ConflictAnswer::Choice::Dismissed:
        break;
    }
    return QStringLiteral("Escape");
}

} // namespace

// --- prompters ---------------------------------------------------------------

ConflictPrompter& conflictPrompter() {
    // Tested before the display, so an installed prompter also answers on a machine without one.
    if (g_installed)
        return *g_installed;
    if (!platform::ui::displayAvailable()) {
        // Nobody to ask: the record is left as it is on both sides.
        class Unattended : public ConflictPrompter {
        public:
            ConflictAnswer ask(const ConflictView& view) override {
                platform::ui::noteUnattended(view.caption, view.message,
                                             QStringLiteral("Do not sync"));
                // The default answer is Dismissed, so DoModal returns 2 with m_nResult at
                // kConflictDoNotSync.
                return ConflictAnswer{};
            }
        };
        // Built on the first call and kept to the program's end, so the returned reference stays
        // valid.
        static Unattended unattended;
        return unattended;
    }
    static QtConflictPrompter qtPrompter;
    return qtPrompter;
}

ScopedConflictPrompter::ScopedConflictPrompter(ConflictPrompter& prompter)
    : m_previous(g_installed) {
    // m_previous took the old pointer before this line replaces it, so scopes nest. They must end
    // in reverse order; an outer scope ending first would have its prompter put back by the inner
    // one.
    g_installed = &prompter;
}

ScopedConflictPrompter::~ScopedConflictPrompter() {
    g_installed = m_previous;
}

ScriptedConflictPrompter::ScriptedConflictPrompter(FailureHandler onFailure)
    : m_onFailure(std::move(onFailure)) {
}

ScriptedConflictPrompter::~ScriptedConflictPrompter() {
    // Two answers scripted and one question asked reports 1 left over. The handler runs inside a
    // destructor here, so it must not throw.
    if (!m_script.empty())
        m_onFailure(QStringLiteral("%1 scripted conflict answer(s) were never asked for; "
                                   "the first: %2")
                        .arg(m_script.size())
                        .arg(ChoiceName(m_script.front().choice)));
}

ScriptedConflictPrompter& ScriptedConflictPrompter::answer(ConflictAnswer::Choice choice,
                                                           bool applyToAll) {
    m_script.push_back({choice, applyToAll});
    return *this;
}

ConflictAnswer ScriptedConflictPrompter::ask(const ConflictView& view) {
    // Recorded before the queue is looked at, so an unscripted question shows up in asked() as
    // well.
    m_asked.push_back(view);
    if (m_script.empty()) {
        m_onFailure(QStringLiteral("unscripted conflict: ") + view.caption);
        return {};
    }
    // Copied out first, because pop_front() destroys the element.
    const ConflictAnswer answer = m_script.front();
    m_script.pop_front();
    return answer;
}

// --- the dialog's rules ----------------------------------------------------------

ConflictView CConflictDlg::View() const {
    ConflictView view;
    view.caption = m_strCaption;
    view.message = m_strMessage;
    // The counts are cut before anything is copied, since the copies below read fixed arrays of 10
    // rows and 2 columns. An m_nRows of 12 gives 10 rows; -1 gives 0 and an empty grid.
    view.rows = Clamped(m_nRows, kMaxRows);
    view.cols = Clamped(m_nCols, kMaxCols);
    view.applyToAll = m_bApplyToAll != 0;
    view.colWidthTwips.assign(m_nColWidth, m_nColWidth + view.cols);
    view.rowHeightTwips.assign(m_nRowHeight, m_nRowHeight + view.rows);
    view.pcCells.assign(view.rows, std::vector<QString>(view.cols));
    view.pdaCells.assign(view.rows, std::vector<QString>(view.cols));
    for (int c = 0; c < view.cols; ++c) {
        for (int r = 0; r < view.rows; ++r) {
            // The stride is 2 whatever view.cols is: row 3, column 1 is element 7, and a
            // one-column grid reads elements 0, 2, 4 and so on.
            view.pcCells[r][c] = m_strPcCell[c + 2 * r];
            view.pdaCells[r][c] = m_strPdaCell[c + 2 * r];
        }
    }
    return view;
}

int CConflictDlg::DoModal(ConflictPrompter& prompter) {
    // Set before asking, so a dismissed dialog means "do not sync" and a result from an earlier
    // showing cannot carry over.
    m_nResult = kConflictDoNotSync;
    const ConflictAnswer answer = prompter.ask(View());
    switch (answer.choice) {
    case ConflictAnswer::Choice::PcOverrides:
        m_nResult = kConflictPcOverrides;
        break;
    case ConflictAnswer::Choice::PdaOverrides:
        m_nResult = kConflictPdaOverrides;
        break;
    case ConflictAnswer::Choice::DoNotSync:
        m_nResult = kConflictDoNotSync;
        break;
    case ConflictAnswer::Choice::Dismissed:
        // Returns before the check box is copied, so m_bApplyToAll keeps the value the caller gave
        // it.
        return 2;
    }
    m_bApplyToAll = answer.applyToAll ? 1 : 0;
    return 1;
}

int TwipsToPixels(int twips, double dotsPerInch) {
    // 1200 twips at 96 dots per inch are 80 pixels; 280 twips are 18.67, which rounds to 19.
    return static_cast<int>(std::lround(twips * dotsPerInch / 1440.0));
}

// --- the window ------------------------------------------------------------------

namespace {

// Called once for each side with the same view, so both grids get equal column widths and row
// heights. The cells and the size vectors are indexed unchecked and must cover view.rows and
// view.cols, as View() ensures.
QTableWidget* MakeGrid(const ConflictView& view, const std::vector<std::vector<QString>>& cells,
                       double dpi, QWidget* parent) {
    auto* grid = new QTableWidget(view.rows, view.cols, parent);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setWordWrap(true);
    for (int c = 0; c < view.cols; ++c)
        grid->setColumnWidth(c, TwipsToPixels(view.colWidthTwips[c], dpi));
    for (int r = 0; r < view.rows; ++r)
        grid->setRowHeight(r, TwipsToPixels(view.rowHeightTwips[r], dpi));
    // The table takes ownership of each item, and the parent owns the table, so nothing here needs
    // deleting.
    for (int r = 0; r < view.rows; ++r)
        for (int c = 0; c < view.cols; ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[r][c]));
    return grid;
}

} // namespace

ConflictDialog::ConflictDialog(const ConflictView& view, QWidget* parent) : QDialog(parent) {
    setWindowTitle(view.caption);
    setModal(true);
    // The twips are converted for the parent's screen, or for the primary one without a parent; 96
    // stands in when there is no screen at all.
    const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* message = new QLabel(view.message, this);
    message->setObjectName(QStringLiteral("conflictMessage"));
    // By default a label guesses whether its text is markup; plain text shows characters such as
    // "<" as they are.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    top->addWidget(message, 1);
    layout->addLayout(top);

    auto* grids = new QHBoxLayout;
    m_pcGrid = MakeGrid(view, view.pcCells, dpi, this);
    m_pcGrid->setObjectName(QStringLiteral("pcGrid"));
    m_pdaGrid = MakeGrid(view, view.pdaCells, dpi, this);
    m_pdaGrid->setObjectName(QStringLiteral("pdaGrid"));
    for (auto [label, grid] :
         {std::pair{QStringLiteral("PC"), m_pcGrid}, std::pair{QStringLiteral("PDA"), m_pdaGrid}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(label, this));
        column->addWidget(grid, 1);
        grids->addLayout(column, 1);
    }
    layout->addLayout(grids, 1);

    m_applyToAll = new QCheckBox(QStringLiteral("Apply to all"), this);
    m_applyToAll->setChecked(view.applyToAll);
    layout->addWidget(m_applyToAll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    struct ChoiceControl {
        const char* name;
        int controlId;
        ConflictAnswer::Choice choice;
    };
    const ChoiceControl choices[] = {
        {"pcOverrides", 1022, ConflictAnswer::Choice::PcOverrides},
        {"pdaOverrides", 1023, ConflictAnswer::Choice::PdaOverrides},
        {"doNotSync", 1024, ConflictAnswer::Choice::DoNotSync},
    };
    for (const auto& [name, controlId, choice] : choices) {
        auto* button = new CHoverBitmapButton(ChoiceName(choice), controlId, this);
        button->setObjectName(QString::fromLatin1(name));
        // Buttons in a dialog are auto-default unless told otherwise, and Enter would press the
        // focused one. Switched off, Enter goes to Do Not Sync, the default button.
        button->setAutoDefault(false);
        if (choice == ConflictAnswer::Choice::DoNotSync)
            button->setDefault(true);
        // A C++17 lambda cannot capture a structured binding, so the choice goes through an
        // ordinary variable.
        const ConflictAnswer::Choice c = choice;
        connect(button, &QPushButton::clicked, this, [this, c] { Choose(c); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    // Wide enough for both grids as the conduits size them.
    int gridWidth = 0;
    for (int twips : view.colWidthTwips)
        gridWidth += TwipsToPixels(twips, dpi);
    // With columns of 1200 and 5000 twips at 96 dots per inch, one grid is 80 + 333 = 413 pixels
    // and the window at least 2 * 413 + 60 = 886 wide.
    resize(std::max(width(), 2 * gridWidth + 60), sizeHint().height());
}

// Escape and the window's close box both end here, as QDialog routes closing through reject(). The
// answer goes back to Dismissed with the box unread.
void ConflictDialog::reject() {
    m_answer = ConflictAnswer{};
    QDialog::reject();
}

void ConflictDialog::Choose(ConflictAnswer::Choice choice) {
    m_answer.choice = choice;
    // The box is read only here, on the way out through a button; accept() then lets exec() return
    // to QtConflictPrompter::ask().
    m_answer.applyToAll = m_applyToAll->isChecked();
    accept();
}

ConflictAnswer QtConflictPrompter::ask(const ConflictView& view) {
    // activeWindow() is null when no window of the program is active; the dialog then opens
    // without a parent.
    ConflictDialog dialog(view, QApplication::activeWindow());
    // Blocks in a nested event loop, so timers and posted events of the program still run while
    // the question is open.
    dialog.exec();
    return dialog.Answer();
}
