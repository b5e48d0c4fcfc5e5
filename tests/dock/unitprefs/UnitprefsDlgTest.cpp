// The settings viewer over a user's AppDB.mdb made from the template: every
// page, the fixed translations, the lookup tables and the masked secrets.

#include "dock/unitprefs/UnitprefsDlg.h"

#include "tests/dock/DockFixture.h"

namespace {

using namespace docktest;
using platform::ui::Button;
using Rows = std::vector<CUnitprefsDlg::Row>;

// Changes rows of the SystemSetting table in a user's database and checks the captions and texts
// the dialog then returns for each page. Tests call open once and then ask for pages, by tab index
// or by the page's own method. The set and drop helpers write straight to the file the dialog
// reads, before or after it is opened. googletest builds a new fixture for each test, so the edits
// of one test do not reach another. The failure test makes its own dialogs, and LeadingNumber is
// checked without a fixture.
class UnitprefsTest : public DockTest {
protected:
    // A failed ASSERT here returns from this helper only, so the calling test still runs on after
    // the failure is recorded.
    void open() { ASSERT_TRUE(m_dlg.OnInitDialog(root())); }
    // This is a plain UPDATE: it changes a row that exists and does nothing when the row is
    // missing. A setting removed with drop therefore cannot be brought back with set.
    void set(const char* item, const char* subItem, const QVariant& value) {
        execOn(
            file("1/AppDB.mdb"),
            QStringLiteral("UPDATE SystemSetting SET SystemValue = ? WHERE SystemSettingItem = ? "
                           "AND SystemSettingSubItem = ?"),
            {value, QString::fromLatin1(item), QString::fromLatin1(subItem)});
    }
    void drop(const char* item, const char* subItem) {
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("DELETE FROM SystemSetting WHERE SystemSettingItem = ? AND "
                              "SystemSettingSubItem = ?"),
               {QString::fromLatin1(item), QString::fromLatin1(subItem)});
    }
    // Leaves out the captions so that a whole page can be compared with one list of texts.
    QStringList values(const Rows& rows) const {
        QStringList shown;
        for (const CUnitprefsDlg::Row& row : rows)
            shown << row.value;
        return shown;
    }

    CUnitprefsDlg m_dlg{kUser, m_prompter};
};

// A user who never synchronised: every page fills from the template's rows.
TEST_F(UnitprefsTest, EveryPageFillsFromTheTemplate) {
    open();
    EXPECT_EQ(m_dlg.OnSelchangeTab(0), (Rows{{"International Time:", "London (GMT)"},
                                             {"International Time DST:", "Inactive"},
                                             {"Home Time:", "London (GMT)"},
                                             {"Home Time DST:", "Inactive"},
                                             {"Auto Off Time:", "3 minutes"}}));
    EXPECT_EQ(m_dlg.OnSelchangeTab(1), (Rows{{"Regional Settings:", "United States"},
                                             {"Time Format:", "24-Hour display"},
                                             {"Date Format:", "Day/Month/Year"},
                                             {"Start Of Week:", "Sunday"},
                                             {"Numbers:", "1,000.00"}}));
    EXPECT_EQ(m_dlg.OnSelchangeTab(2), (Rows{{"Button 1:", "Scheduler"},
                                             {"Button 2:", "Scheduler"},
                                             {"Button 3:", "Scheduler"},
                                             {"Button 4:", "Scheduler"},
                                             {"Button 5:", "Scheduler"}}));
    // Tabs 3 to 6 are the email accounts 1 to 4, so the tab is the account number plus two: EMAIL2
    // is on tab 4.
    for (int tab = 3; tab <= 6; ++tab) {
        SCOPED_TRACE(tab);
        const Rows rows = m_dlg.OnSelchangeTab(tab);
        // Stops before rows[0] and rows[13] are read from a page that is too short.
        ASSERT_EQ(rows.size(), 14u);
        EXPECT_EQ(rows[0].caption, QStringLiteral("ISP Name:"));
        EXPECT_EQ(rows[13].caption, QStringLiteral("Delete mail on server:"));
        EXPECT_EQ(values(rows), (QStringList{"", "", "", "", "", "", "", "", "", "", "",
                                             "Automatic", "Off", "Off"}));
    }
    // Tab 7 is one past the last page and gives no rows.
    EXPECT_TRUE(m_dlg.OnSelchangeTab(7).empty());
}

// All cases run against one open dialog and one database, and their edits add up. Within a
// sub-item the missing-row case must therefore come last: once AUTOTIMEOFF is dropped, a later set
// for it would change nothing.
TEST_F(UnitprefsTest, StoredCodesShowTheirTexts) {
    struct Case {
        const char* item;
        const char* subItem;
        const char* stored; // nullptr: the row is missing
        int tab;
        int row;
        const char* shown;
    };
    // Codes without a text show as they are stored: STARTOFWEEK 6 is Saturday, but 7 shows "7". A
    // missing row can fall back to a default instead, as AUTOTIMEOFF does with "3 minutes".
    const Case cases[] = {
        {"CLOCK", "DSTB", "1", 0, 1, "Active"},
        {"CLOCK", "DSTA", "2", 0, 3, "2"},
        {"CLOCK", "AUTOTIMEOFF", "1", 0, 4, "1 minute"},
        {"CLOCK", "AUTOTIMEOFF", "2", 0, 4, "2 minutes"},
        {"CLOCK", "AUTOTIMEOFF", nullptr, 0, 4, "3 minutes"},
        {"CLOCK", "COUNTRYA", "15", 0, 2, "Tokyo (GMT+9)"},
        {"COUNTRY", "REGIONALSETTING", "4", 1, 0, "Germany"},
        {"COUNTRY", "TIMEFORMAT", "0", 1, 1, "12-Hour display"},
        {"COUNTRY", "TIMEFORMAT", nullptr, 1, 1, "24-Hour display"},
        {"COUNTRY", "DATEFORMAT", "0", 1, 2, "Year/Month/Day"},
        {"COUNTRY", "DATEFORMAT", "2", 1, 2, "Month/Day/Year"},
        {"COUNTRY", "STARTOFWEEK", "6", 1, 3, "Saturday"},
        {"COUNTRY", "STARTOFWEEK", "7", 1, 3, "7"},
        {"COUNTRY", "NUMBERS", "2", 1, 4, "1 000,00"},
        {"COUNTRY", "NUMBERS", "5", 1, 4, "1000.00"},
        {"COUNTRY", "NUMBERS", "9", 1, 4, "9"},
        {"KEY_MAPPING", "BUTTON3", "7", 2, 2, "Sketch"},
        {"EMAIL2", "IPADDRESS", "10 - 0 - 0 - 7", 4, 11, "10 - 0 - 0 - 7"},
        {"EMAIL4", "POP3", "pop.example.org", 6, 5, "pop.example.org"},
    };
    open();
    for (const Case& c : cases) {
        // The missing case needs its own text, because a null pointer must not be appended to a
        // std::string.
        SCOPED_TRACE(std::string(c.subItem) + "=" + (c.stored ? c.stored : "(missing)"));
        if (c.stored)
            set(c.item, c.subItem, QString::fromLatin1(c.stored));
        else
            drop(c.item, c.subItem);
        const Rows rows = m_dlg.OnSelchangeTab(c.tab);
        // Guards the index below. The size is cast to int so that both sides of the comparison are
        // signed.
        ASSERT_LT(c.row, int(rows.size()));
        EXPECT_EQ(rows[std::size_t(c.row)].value, QString::fromLatin1(c.shown));
    }
}

// A number its table has no row for shows as the number, and the rest of
// the page still reads its settings; so does a database without the tables.
TEST_F(UnitprefsTest, ANumberWithoutALookupRowShowsTheNumber) {
    set("CLOCK", "COUNTRYB", "77");
    set("CLOCK", "DSTB", "1");
    set("CLOCK", "COUNTRYA", "-3x");
    set("CLOCK", "DSTA", "1");
    set("CLOCK", "AUTOTIMEOFF", "2");
    open();
    // The stored "-3x" is cut to its leading number, and as -3 has no lookup row the page shows
    // "-3". The B settings fill the first two rows and the A settings the next two.
    EXPECT_EQ(values(m_dlg.ShowClockPage()),
              (QStringList{"77", "Active", "-3", "Active", "2 minutes"}));

    // The table goes while the dialog is open, so the button page has to cope with a lookup that
    // fails.
    execOn(file("1/AppDB.mdb"), QStringLiteral("DROP TABLE UnitprefsKey"));
    set("KEY_MAPPING", "BUTTON1", "3");
    set("KEY_MAPPING", "BUTTON5", "");
    // An empty setting counts as 0. Buttons 2 to 4 still hold the template's code 0, which shows
    // as "Scheduler" while the table exists.
    EXPECT_EQ(values(m_dlg.ShowButtonPage()), (QStringList{"3", "0", "0", "0", "0"}));
    // Currency names do not depend on the dropped table.
    EXPECT_EQ(m_dlg.GetCurrencyName(11), QStringLiteral("Japan"));
}

// Secrets show one fixed mask whatever their length; an empty one nothing.
TEST_F(UnitprefsTest, PasswordsShowAFixedMask) {
    set("EMAIL1", "PASSWORD", "***");
    set("EMAIL1", "POP3PASSWORD", "secret-of-twenty-one");
    set("EMAIL1", "LOGIN", "ann");
    open();
    // This method takes the account number from 1, not the tab index.
    const Rows rows = m_dlg.ShowEmailPage(1);
    EXPECT_EQ(rows[3].value, QStringLiteral("ann"));
    // Rows 4 and 7 hold a password of three characters and one of twenty, and both must give the
    // same mask.
    EXPECT_EQ(rows[4].value, CUnitprefsDlg::kSecretMask);
    EXPECT_EQ(rows[7].value, CUnitprefsDlg::kSecretMask);
    // Account 2 keeps the template's empty password, so its row stays blank and shows that nothing
    // is stored.
    EXPECT_EQ(m_dlg.ShowEmailPage(2)[4].value, QString());
}

// Items and sub-items match exactly; the values are read afresh for every
// page, so a session's copy in between shows.
TEST_F(UnitprefsTest, SettingsMatchExactlyAndAreReadForEveryPage) {
    open();
    // The WHERE clause names the sub-item only; afterwards no row is left under the upper-case
    // item for DSTB.
    execOn(file("1/AppDB.mdb"),
           QStringLiteral("UPDATE SystemSetting SET SystemSettingItem = 'clock' WHERE "
                          "SystemSettingSubItem = 'DSTB'"));
    EXPECT_EQ(m_dlg.ShowClockPage()[1].value, QString()) << "a lower-case item is another item";
    // The renamed row is still found under its exact new spelling, with the template's value.
    EXPECT_EQ(m_dlg.GetSetting(QStringLiteral("clock"), QStringLiteral("DSTB")),
              QStringLiteral("0"));
    set("COUNTRY", "STARTOFWEEK", "1");
    EXPECT_EQ(m_dlg.ShowCountryPage()[3].value, QStringLiteral("Monday"));
}

TEST_F(UnitprefsTest, OpeningFailuresAreReportedAndCloseTheDialog) {
    struct Case {
        const char* name;
        // The test passes itself in, so that a case can reach the fixture's files.
        std::function<void(UnitprefsTest&)> arrange;
        QString user;
        QString message;
    };
    // The cases share one folder and nothing is restored between them. Profile.mdb must be removed
    // last, because the case before it still updates that file.
    const std::vector<Case> cases = {
        {"no user", [](UnitprefsTest&) {}, QStringLiteral("Bo Berg"), CUnitprefsDlg::kNoUser},
        {"no appdb", [](UnitprefsTest& t) { ASSERT_TRUE(QFile::remove(t.file("1/AppDB.mdb"))); },
         kUser, CUnitprefsDlg::kCannotOpenAppDb},
        {"a path leaving the program folder",
         [](UnitprefsTest& t) {
             // Without a WHERE clause this changes the path of every user. The stored text is two
             // dots and one backslash, which means the parent folder.
             execOn(t.file("Profile.mdb"), QStringLiteral("UPDATE UserData SET Path = ?"),
                    {QStringLiteral("..\\")});
         },
         kUser, CUnitprefsDlg::kCannotOpenAppDb},
        {"no profile", [](UnitprefsTest& t) { ASSERT_TRUE(QFile::remove(t.file("Profile.mdb"))); },
         kUser, CUnitprefsDlg::kCannotOpenProfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        CUnitprefsDlg dlg(c.user, m_prompter);
        // The answer is queued first because the message is asked for inside OnInitDialog.
        m_prompter.answer(Button::Ok);
        EXPECT_FALSE(dlg.OnInitDialog(root()));
        // Calling back() on an empty list is undefined, so the test stops here if nothing was
        // asked.
        ASSERT_FALSE(m_prompter.asked().empty());
        // The prompter is shared by all cases, so only its latest message belongs to this one.
        EXPECT_EQ(m_prompter.asked().back().text, c.message);
    }
}

TEST(LeadingNumber, ReadsTheLeadingDigits) {
    // A leading blank and a sign are accepted, and reading stops at the first other character.
    // Text without a leading number gives 0, and a number too large for an int stops at
    // 0x7FFFFFFF, which is 2147483647.
    const std::vector<std::pair<const char*, int>> cases = {
        {"12", 12}, {"12abc", 12}, {" 5", 5}, {"-3", -3},
        {"+4", 4},  {"", 0},       {"x1", 0}, {"99999999999999", 0x7FFFFFFF}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(LeadingNumber(QString::fromLatin1(text)), number) << text;
}

} // namespace
