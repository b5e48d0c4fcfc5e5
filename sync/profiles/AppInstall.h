#pragma once
// Handheld applications queued as package files in the user's Acc folder:
// X.app waits, X.apo is installed (offered again after a handheld reset),
// X.app.err could not be read and is never tried again. The package is read
// and checked here; the session step and the per-package install are members
// of the session dialog (InstallApplications, InstallApplicationFile).
//
// Dialog 196 offers the installed packages again and dialog 197 confirms
// deleting some of them. Their rules live in CAppSelectDlg and
// CDeleteAppsDlg; the window of 196 is whatever AppSelectPrompter the
// channel gives, so the rules run headless in tests.

#include "sync/host/SessionPrompts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Package layout: header length H, the signature, the info value and the
// name block, the rest of the header, the 408-byte block, the image.
constexpr int kAppHeaderLengthMin = 52;
constexpr int kAppHeaderLengthMax = 1000;
constexpr int kAppSignatureOffset = 4;
constexpr int kAppSignatureSize = 28;
constexpr int kAppInfoOffset = 32;
constexpr int kAppNameOffset = 36;
constexpr int kAppRestOffset = 56;
// The shortest file that is a package at all.
constexpr int kAppMinimumFileSize = 462;
inline const QByteArray kAppSignature = QByteArrayLiteral("Qentu Kavri App Inf V1.0   ");

inline const QString kUnknownAppName = QStringLiteral("Unknown App");

// The log and status texts of the installation.
inline const QString kInstallApplicationText = QStringLiteral("Insatll Application");
inline const QString kInstallingText = QStringLiteral("Installing");
inline const QString kCannotOpenApplicationText = QStringLiteral("Cannot open application file");
inline const QString kAppLimitText = QStringLiteral("fail - Application in PDA meets limit");
inline const QString kAppAlreadyThereText = QStringLiteral("fail - Application already in PDA");
inline const QString kAppNoSpaceText = QStringLiteral("Not enough space in PDA");

// A package's parts as the install command takes them.
struct AppPackage {
    QByteArray nameBlock; // 20 bytes, the last one always 0
    qint32 info = 0;
    QByteArray rest;
    QByteArray block; // 408 bytes
    QByteArray image; // at least the 28 bytes of its own header
    QString name;     // the name block up to its first zero byte
};

// The package in `bytes`; nullopt unless every part the install reads lies
// inside it: the header length within 52..1000, the signature with its zero
// byte, the 408-byte block and an image of at least 28 bytes.
std::optional<AppPackage> ParseAppPackage(QByteArrayView bytes);

// The application name of the package at `path`, or "Unknown App".
QString ReadAppInfoName(const QString& path);

// The log line for an install result.
QString AppInstallLogLine(int result, const QString& name);

// The user's Acc folder as spelt on disk; nullopt while no user is known.
std::optional<QString> AccFolder();

// Set when dialog 196 got into the Acc folder; the session clears it before
// the first showing.
extern int g_bAppSelectShown;

// 197: "You are going to delete 3 Applications".
class CDeleteAppsDlg : public CSessionPrompt {
public:
    static constexpr const char* kId = "dialog-197";
    int m_nCount = 0;
    QString m_strText;

protected:
    void OnOpen() override;
    platform::ui::PromptRequest Describe() const override;
    int OnAnswer(const platform::ui::PromptAnswer& answer) override;
};

class CAppSelectDlg;

// Shows dialog 196 and lets the user work it until it closes; returns
// kDialogOk or kDialogCancel. Pivane's windows register the Qt one
// (sync/session/ui/AppSelectWindow.h); nobody to choose cancels.
class AppSelectPrompter {
public:
    virtual ~AppSelectPrompter() = default;
    virtual int Run(CAppSelectDlg& dialog) = 0;
};
platform::ui::PromptChannel<AppSelectPrompter>& appSelectPrompters();
AppSelectPrompter& appSelectPrompter();
class ScopedAppSelectPrompter : public platform::ui::PromptChannel<AppSelectPrompter>::Scoped {
public:
    explicit ScopedAppSelectPrompter(AppSelectPrompter& prompter)
        : Scoped(appSelectPrompters(), prompter) {}
};

// 196: "Select applications to install to PDA:" over the installed packages,
// by application name, in file-name order.
class CAppSelectDlg {
public:
    static constexpr const char* kId = "dialog-196";
    static inline const QString kText = QStringLiteral("Select applications to install to PDA:");

    struct Entry {
        QString text;    // the application name
        QString appFile; // the package's queued name, "X.app"
        bool selected = false;
    };

    QString m_strAccPath;
    int m_bDeleting = 0;

    // Shows the dialog; kDialogCancel at once when the Acc folder or the
    // installed packages are missing.
    int DoModal(AppSelectPrompter& prompter = appSelectPrompter());

    // False: the dialog closes as Cancel.
    bool OnInitDialog();
    bool FillList();
    void OnSelectAll();
    void OnSelectNone();
    void Select(int index, bool selected);
    // Queues the selected packages again (X.apo back to X.app); kDialogOk.
    int OnOK();
    // Asks with dialog 197 and deletes the selected packages' .apo files.
    // False when the list is empty afterwards: the dialog closes as Cancel.
    bool OnDeleteSelection(platform::ui::Prompter& prompter = platform::ui::prompter());

    const std::vector<Entry>& Entries() const { return m_entries; }
    int SelectedCount() const;

private:
    QString AccFile(const QString& name) const;
    std::vector<Entry> m_entries;
};

class SessionHost;
// The session's step: every queued package onto the handheld. 0 done, 1 the
// session must end.
int InstallApplications(SessionHost& host);
// One package: installed, logged, and renamed .apo (or .err when unreadable).
int InstallApplicationFile(SessionHost& host, const QString& path);
