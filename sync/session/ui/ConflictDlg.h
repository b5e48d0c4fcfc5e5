#pragma once
// The modified-record dialog of two-way synchronisation: a record changed on
// both sides since the last session, shown side by side in two read-only
// grids, and the user's choice of which side wins. The conduits fill a
// CConflictDlg before each showing and read m_nResult and m_bApplyToAll
// afterwards. The showing goes through a ConflictPrompter, so conduits run
// headless in tests with scripted answers.

#include "sync/host/SessionHost.h"

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QTableWidget;
class QCheckBox;

// The grids as the dialog shows them, cells already mapped to rows and
// columns, sizes in twips as the conduits give them.
struct ConflictView {
    QString caption;
    QString message;
    int rows = 0;
    int cols = 0;
    std::vector<int> colWidthTwips;             // one per column
    std::vector<int> rowHeightTwips;            // one per row
    std::vector<std::vector<QString>> pcCells;  // [row][column]
    std::vector<std::vector<QString>> pdaCells; // [row][column]
    bool applyToAll = false;                    // the check box as it opens
};

struct ConflictAnswer {
    enum class Choice { PcOverrides, PdaOverrides, DoNotSync, Dismissed };
    Choice choice = Choice::Dismissed;
    bool applyToAll = false; // read only when a button closed the dialog
};

class ConflictPrompter {
public:
    virtual ~ConflictPrompter() = default;
    virtual ConflictAnswer ask(const ConflictView& view) = 0;
};

// The prompter the conduits ask through: the installed one, else the Qt one.
ConflictPrompter& conflictPrompter();
class ScopedConflictPrompter {
public:
    explicit ScopedConflictPrompter(ConflictPrompter& prompter);
    ~ScopedConflictPrompter();
    ScopedConflictPrompter(const ScopedConflictPrompter&) = delete;
    ScopedConflictPrompter& operator=(const ScopedConflictPrompter&) = delete;

private:
    ConflictPrompter* m_previous;
};

// Answers from a queue, keeping every view it was shown. A question with no
// answer left is reported to the failure handler and dismissed.
class ScriptedConflictPrompter : public ConflictPrompter {
public:
    using FailureHandler = std::function<void(const QString& message)>;
    explicit ScriptedConflictPrompter(FailureHandler onFailure);
    ~ScriptedConflictPrompter() override; // reports answers never asked for

    ScriptedConflictPrompter& answer(ConflictAnswer::Choice choice, bool applyToAll = false);
    ConflictAnswer ask(const ConflictView& view) override;
    const std::vector<ConflictView>& asked() const { return m_asked; }

private:
    FailureHandler m_onFailure;
    std::deque<ConflictAnswer> m_script;
    std::vector<ConflictView> m_asked;
};

class CConflictDlg {
public:
    static constexpr int kMaxRows = 10;
    static constexpr int kMaxCols = 2;
    // What the two-way routines fill in.
    static constexpr int kLabelWidthTwips = 1200;
    static constexpr int kValueWidthTwips = 5000;
    static constexpr int kRowHeightTwips = 280;
    static inline const QString kCaption = QStringLiteral("Modified Record in PC and PDA");
    static inline const QString kMessage = QStringLiteral(
        "The following record has been modified on PC desktop and PDA.  Please select an action:");

    int m_nResult = kConflictDoNotSync;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nColWidth[kMaxCols] = {};
    int m_nRowHeight[kMaxRows] = {};
    // The cell of row r and column c is element c + 2 * r.
    QString m_strPcCell[kMaxRows * kMaxCols];
    QString m_strPdaCell[kMaxRows * kMaxCols];
    QString m_strCaption;
    int m_bApplyToAll = 0;
    QString m_strMessage;

    // Shows the record; 1 (OK) when a button closed the dialog, 2 otherwise.
    // m_nResult is 3 unless a button said otherwise; m_bApplyToAll takes the
    // check box only when a button closed the dialog.
    int DoModal(ConflictPrompter& prompter = conflictPrompter());

    // The members as the grids show them. Row and column counts beyond what
    // the dialog holds are cut to its size, and negative ones count as 0.
    ConflictView View() const;
};

// Twips (1/1440 inch) to pixels at the given resolution, rounded.
int TwipsToPixels(int twips, double dotsPerInch);

// The window: two read-only grids under "PC" and "PDA", the three choices and
// "Apply to all".
class ConflictDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConflictDialog(const ConflictView& view, QWidget* parent = nullptr);
    ConflictAnswer Answer() const { return m_answer; }
    QTableWidget* PcGrid() const { return m_pcGrid; }
    QTableWidget* PdaGrid() const { return m_pdaGrid; }
    QCheckBox* ApplyToAllBox() const { return m_applyToAll; }

    void reject() override;

private:
    void Choose(ConflictAnswer::Choice choice);

    QTableWidget* m_pcGrid;
    QTableWidget* m_pdaGrid;
    QCheckBox* m_applyToAll;
    ConflictAnswer m_answer;
};

class QtConflictPrompter : public ConflictPrompter {
public:
    ConflictAnswer ask(const ConflictView& view) override;
};
