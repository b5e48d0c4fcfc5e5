#pragma once
// Pivane's About box: its picture, version, the maker's web address as a link
// and the OK button. While it is up the tray menu does not open.

#include <QDialog>

class CHoverBitmapButton;
class QLabel;

// The maker's web address the About box links to.
inline constexpr const char* kMakerWebAddress = "https://kavri.example.org/";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Runs the box modally; the tray menu stays shut until it closes.
    int DoModal();

    QLabel* Link() const { return m_pLink; }
    CHoverBitmapButton* OkButton() const { return m_pOk; }

private:
    QLabel* m_pLink = nullptr;
    CHoverBitmapButton* m_pOk = nullptr;
};
