#pragma once
// The rules of the handheld settings viewer ("System Setup"): the copy of the
// handheld's clock, country, button and e-mail settings that every session
// writes into SystemSetting of the user's AppDB.mdb, shown read-only on seven
// pages of captions and values. Numbers become names through fixed texts and
// through the lookup tables UnitprefsCurrency, UnitprefsTime and UnitprefsKey
// of the same database. Nothing is written. The window (ui/UnitprefsWindow)
// shows the rows of the page these give.

#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/ui/Prompter.h"

#include <QString>
#include <QStringList>
#include <vector>

class CUnitprefsDlg {
public:
    static inline const QString kCaption = QStringLiteral("System Setup");
    static inline const QString kCannotOpenProfile =
        QStringLiteral("ERROR: Cannot open profile.mdb");
    static inline const QString kNoUser = QStringLiteral("ERROR: No user found.");
    static inline const QString kCannotOpenAppDb = QStringLiteral("ERROR: Cannot open appdb.mdb");
    static inline const QStringList kTabs = {
        QStringLiteral("Clock Settings"),   QStringLiteral("Country Settings"),
        QStringLiteral("Button Mapping"),   QStringLiteral("Email Settings 1"),
        QStringLiteral("Email Settings 2"), QStringLiteral("Email Settings 3"),
        QStringLiteral("Email Settings 4")};
    static constexpr int kMaxRows = 14;
    // What a secret shows, whatever its length: the length is a secret too.
    static inline const QString kSecretMask = QStringLiteral("********");

    struct Row {
        QString caption;
        QString value;
        bool operator==(const Row&) const = default;
    };

    explicit CUnitprefsDlg(QString userName,
                           platform::ui::Prompter& prompter = platform::ui::prompter());

    // Opens the profile and the user's AppDB.mdb in `programFolder`. False
    // after its message: the dialog closes.
    bool OnInitDialog(const QString& programFolder);

    // The rows of page `index` (0 clock, 1 country, 2 buttons, 3 to 6 the
    // e-mail accounts 1 to 4), read afresh from the database. The window
    // hides the rows a page does not use.
    std::vector<Row> OnSelchangeTab(int index);
    std::vector<Row> ShowClockPage();
    std::vector<Row> ShowCountryPage();
    std::vector<Row> ShowButtonPage();
    std::vector<Row> ShowEmailPage(int account);

    // The stored value of a setting, items compared exactly; empty when the
    // row is missing or Null.
    QString GetSetting(const QString& item, const QString& subItem) const;

    // The lookup tables' names of a number; the number itself in decimal
    // when its table has no row for it (or no such table).
    QString GetCurrencyName(int number) const;
    QString GetTimeName(int number) const;
    QString GetKeyName(int number) const;

    QString UserFolder() const { return m_userFolder; }

private:
    void ReadSettings();
    void Refresh();
    QString LookupName(const QString& table, const QString& numberColumn, int number) const;
    void ShowError(const QString& text) const;

    QString m_userName;
    QString m_userFolder; // the stored Path
    platform::ui::Prompter& m_prompter;
    platform::db::Workspace m_workspace{QStringLiteral("workspace"), QStringLiteral("Admin")};
    // Let go after the database below closes.
    platform::instance::UserFolderGate m_gate{QStringLiteral("Unitprefs"),
                                              platform::instance::HoldUse::Aside};
    mutable platform::db::Database m_appDb;
    // item, sub-item, value of every SystemSetting row, in table order, as
    // the last page read them
    struct Setting {
        QString item, subItem, value;
    };
    std::vector<Setting> m_settings;
};

// A setting's text as a number: its leading digits after blanks and a sign,
// as the handheld's numbers are stored; 0 when there are none.
int LeadingNumber(const QString& text);
