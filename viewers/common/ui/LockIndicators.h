#pragma once
// The status bar's Caps Lock, Num Lock and Scroll Lock panes: each shows its
// text while its lock is on and is greyed while it is off. The state is read
// from the keyboard's lights after every key the program sees.

#include <QObject>

class QLabel;
class QStatusBar;

namespace viewer {

class LockIndicators : public QObject {
    Q_OBJECT
public:
    explicit LockIndicators(QStatusBar& bar);

    QLabel* caps() const { return m_caps; }
    QLabel* num() const { return m_num; }
    QLabel* scroll() const { return m_scroll; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_caps;
    QLabel* m_num;
    QLabel* m_scroll;
};

} // namespace viewer
