/*
 * Finds a user in profile.mdb, opens the appdb.mdb of that user's folder and turns its
 * SystemSetting rows into label and value pairs for each tab. OnInitDialog must succeed first: it
 * leaves the database open and the gate entered, which the later calls rely on. A tab change goes
 * through OnSelchangeTab to a page method, which reads the settings again, picks values by item
 * and sub-item, and replaces stored codes with readable texts. Number codes are looked up in
 * tables of the same database.
 */
#include "dock/unitprefs/UnitprefsDlg.h"

#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

// Reads the number at the start of a text: blanks and tabs are skipped, one sign is taken, and
// digits count up to the first other character. " -12ab" gives -12 and "+7" gives 7; "x5" and an
// empty text give 0.
int LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Wider than the result, so the step past the limit still fits: at most 2147483647 * 10 + 9
    // before the check. "2147483648" gives 2147483647, and "-2147483648" gives -2147483647.
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Far beyond any number the handheld stores; stop before it overflows.
        if (value > 0x7FFFFFFF)
            return negative ? -0x7FFFFFFF : 0x7FFFFFFF;
    }
    return int(negative ? -value : value);
}

CUnitprefsDlg::CUnitprefsDlg(QString userName, ui::Prompter& prompter)
    : m_userName(std::move(userName)), m_prompter(prompter) {
}

// Returns false only after a message has been shown, so the caller need not add one. The steps
// depend on each other: the profile gives the user's folder, the folder must pass the gate, and
// only then is its database opened.
bool CUnitprefsDlg::OnInitDialog(const QString& programFolder) {
    UserMatch user;
    // When locate finds no file the path is empty and still goes to openDatabase, inside the try,
    // so a DbError from there ends in the message below.
    const QString profilePath =
        platform::files::locate(programFolder, QStringLiteral("profile.mdb")).value_or(QString());
    try {
        // The profile is needed only for this lookup and is local to the block; the match is what
        // outlives it.
        platform::db::Database profile = m_workspace.openDatabase(profilePath);
        user = FindUser(profile, m_userName);
    } catch (const DbError&) {
        ShowError(kCannotOpenProfile);
        return false;
    }
    // Tested before found(), so that several matching users get the message that names them and
    // not the one for no user.
    if (user.result == UserMatch::Result::Ambiguous) {
        ShowError(AmbiguousUserText(user.names, profilePath));
        return false;
    }
    if (!user.found()) {
        ShowError(kNoUser);
        return false;
    }
    m_userFolder = user.path;
    try {
        // The stored folder must lie inside the program folder.
        const std::optional<QString> folder =
            UserFolderIn(programFolder, NormaliseUserPath(m_userFolder));
        // Through the gate, as every program: never a half-restored folder.
        // The viewer only reads, so a session need not wait for it.
        if (folder && !m_gate.enter(programFolder, *folder)) {
            ShowError(kCannotOpenAppDb + QLatin1Char('\n') + m_gate.refusal());
            return false;
        }
        const std::optional<QString> appDb =
            folder ? UserFolderFile(*folder, QStringLiteral("appdb.mdb")) : std::nullopt;
        // A folder that UserFolderIn does not accept skips the gate and arrives here without a
        // path, as does a folder without the file. Throwing sends both through the same cleanup
        // and message as a failed open.
        if (!appDb)
            throw DbError(platform::db::ErrorCode::FileNotFound, QStringLiteral("appdb.mdb"));
        m_appDb = m_workspace.openDatabase(*appDb);
        ReadSettings();
    } catch (const DbError&) {
        // The database is closed before the gate is left, so it is no longer open in the folder
        // once the gate is given up. This also covers a ReadSettings that fails after the open
        // succeeded.
        m_appDb.close();
        m_gate.leave();
        ShowError(kCannotOpenAppDb);
        return false;
    }
    return true;
}

void CUnitprefsDlg::ReadSettings() {
    // The columns are taken by position, 1 to 3 for item, sub-item and value, and column 0 is
    // passed over. The column order of SystemSetting therefore matters.
    Recordset rows = m_appDb.openRecordset(RecordsetType::Snapshot,
                                           QStringLiteral("Select * FROM SystemSetting"));
    // Collected apart and moved in at the end, so an error halfway leaves the earlier settings
    // whole. Refresh depends on this.
    std::vector<Setting> settings;
    for (; !rows.isEof(); rows.moveNext())
        settings.push_back(
            {rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString()});
    m_settings = std::move(settings);
}

void CUnitprefsDlg::Refresh() {
    try {
        ReadSettings();
    } catch (const DbError&) {
        // The page shows what was read last.
    }
}

// The first matching row wins if a pair occurs twice, and letter case counts. A missing setting
// gives an empty text, which the callers cannot tell from a stored empty value.
QString CUnitprefsDlg::GetSetting(const QString& item, const QString& subItem) const {
    for (const Setting& setting : m_settings) {
        if (setting.item == item && setting.subItem == subItem)
            return setting.value;
    }
    return QString();
}

QString CUnitprefsDlg::LookupName(const QString& table, const QString& numberColumn,
                                  int number) const {
    // Table and column names cannot be bound, so they are put into the query text; the callers
    // pass fixed names. The number is bound, and the name comes from the first column of the first
    // row. With no row for 12 the result is "12".
    try {
        // A query of its own: the settings read for the page stay as they are.
        const Recordset row = m_appDb.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, numberColumn), {number});
        if (!row.isEof())
            return row.value(0).toString();
    } catch (const DbError&) {
        // An AppDB.mdb older than the lookup tables: the number it is.
    }
    return QString::number(number);
}

QString CUnitprefsDlg::GetCurrencyName(int number) const {
    return LookupName(QStringLiteral("UnitprefsCurrency"), QStringLiteral("CurrencyNumber"),
                      number);
}

QString CUnitprefsDlg::GetTimeName(int number) const {
    return LookupName(QStringLiteral("UnitprefsTime"), QStringLiteral("TimeNumber"), number);
}

QString CUnitprefsDlg::GetKeyName(int number) const {
    return LookupName(QStringLiteral("UnitprefsKey"), QStringLiteral("KeyNumber"), number);
}

// An index outside 0 to 6, such as -1 for no tab, gives no rows.
std::vector<CUnitprefsDlg::Row> CUnitprefsDlg::OnSelchangeTab(int index) {
    if (index == 0)
        return ShowClockPage();
    if (index == 1)
        return ShowCountryPage();
    if (index == 2)
        return ShowButtonPage();
    // Tabs 3 to 6 stand for accounts 1 to 4: tab 5 gives account 3, whose settings are stored
    // under EMAIL3.
    if (index >= 3 && index <= 6)
        return ShowEmailPage(index - 2);
    return {};
}

namespace {

// A value without an entry is shown as it is stored, so an unexpected code stays visible: a
// daylight saving value of "2" is shown as "2", and a missing one as empty.
QString Translated(const QString& value,
                   const std::vector<std::pair<const char*, const char*>>& texts) {
    for (const auto& [stored, shown] : texts) {
        if (value == QLatin1String(stored))
            return QString::fromLatin1(shown);
    }
    return value;
}

QString DaylightSaving(const QString& value) {
    return Translated(value, {{"0", "Inactive"}, {"1", "Active"}});
}

} // namespace

// A missing COUNTRYA or COUNTRYB becomes 0 through LeadingNumber, and the time name is then looked
// up for number 0.
std::vector<CUnitprefsDlg::Row> CUnitprefsDlg::ShowClockPage() {
    Refresh();
    const QString item = QStringLiteral("CLOCK");
    // Only "1" and "2" are told apart below; other values, a missing one included, show as 3
    // minutes.
    const QString autoOff = GetSetting(item, QStringLiteral("AUTOTIMEOFF"));
    return {
        {QStringLiteral("International Time:"),
         GetTimeName(LeadingNumber(GetSetting(item, QStringLiteral("COUNTRYB"))))},
        {QStringLiteral("International Time DST:"),
         DaylightSaving(GetSetting(item, QStringLiteral("DSTB")))},
        {QStringLiteral("Home Time:"),
         GetTimeName(LeadingNumber(GetSetting(item, QStringLiteral("COUNTRYA"))))},
        {QStringLiteral("Home Time DST:"),
         DaylightSaving(GetSetting(item, QStringLiteral("DSTA")))},
        {QStringLiteral("Auto Off Time:"),
         autoOff == QLatin1String("1")   ? QStringLiteral("1 minute")
         : autoOff == QLatin1String("2") ? QStringLiteral("2 minutes")
                                         : QStringLiteral("3 minutes")},
    };
}

std::vector<CUnitprefsDlg::Row> CUnitprefsDlg::ShowCountryPage() {
    Refresh();
    const QString item = QStringLiteral("COUNTRY");
    // Time and date format fall back to their last choice: a missing or unknown value shows as the
    // 24-hour display and as Month/Day/Year. Week start and number format go through Translated
    // instead, which shows an unknown code as it is.
    const QString timeFormat = GetSetting(item, QStringLiteral("TIMEFORMAT"));
    const QString dateFormat = GetSetting(item, QStringLiteral("DATEFORMAT"));
    return {
        {QStringLiteral("Regional Settings:"),
         GetCurrencyName(LeadingNumber(GetSetting(item, QStringLiteral("REGIONALSETTING"))))},
        {QStringLiteral("Time Format:"), timeFormat == QLatin1String("0")
                                             ? QStringLiteral("12-Hour display")
                                             : QStringLiteral("24-Hour display")},
        {QStringLiteral("Date Format:"),
         dateFormat == QLatin1String("0")   ? QStringLiteral("Year/Month/Day")
         : dateFormat == QLatin1String("1") ? QStringLiteral("Day/Month/Year")
                                            : QStringLiteral("Month/Day/Year")},
        {QStringLiteral("Start Of Week:"),
         Translated(GetSetting(item, QStringLiteral("STARTOFWEEK")), {{"0", "Sunday"},
                                                                      {"1", "Monday"},
                                                                      {"2", "Tuesday"},
                                                                      {"3", "Wednesday"},
                                                                      {"4", "Thursday"},
                                                                      {"5", "Friday"},
                                                                      {"6", "Saturday"}})},
        {QStringLiteral("Numbers:"),
         Translated(GetSetting(item, QStringLiteral("NUMBERS")), {{"0", "1,000.00"},
                                                                  {"1", "1.000,00"},
                                                                  {"2", "1 000,00"},
                                                                  {"3", "1 000.00"},
                                                                  {"4", "1000,00"},
                                                                  {"5", "1000.00"}})},
    };
}

std::vector<CUnitprefsDlg::Row> CUnitprefsDlg::ShowButtonPage() {
    Refresh();
    std::vector<Row> rows;
    // The button number serves both the label and the setting's name, so button 3 reads BUTTON3 of
    // KEY_MAPPING. A missing mapping is looked up as key 0, and the page still has its five rows.
    for (int button = 1; button <= 5; ++button) {
        rows.push_back(
            {QStringLiteral("Button %1:").arg(button),
             GetKeyName(LeadingNumber(GetSetting(QStringLiteral("KEY_MAPPING"),
                                                 QStringLiteral("BUTTON%1").arg(button))))});
    }
    return rows;
}

std::vector<CUnitprefsDlg::Row> CUnitprefsDlg::ShowEmailPage(int account) {
    Refresh();
    const QString item = QStringLiteral("EMAIL%1").arg(account);
    const auto stored = [&](const char* subItem) {
        return GetSetting(item, QString::fromLatin1(subItem));
    };
    // A stored password is replaced by the fixed mask, so neither its text nor its length gets
    // into the rows. An empty one stays empty, which shows that none is set.
    const auto secret = [&](const char* subItem) {
        return stored(subItem).isEmpty() ? QString() : kSecretMask;
    };
    return {
        {QStringLiteral("ISP Name:"), stored("ISPNAME")},
        {QStringLiteral("Dial-Up Number:"), stored("DIALUPNUMBER")},
        {QStringLiteral("Email Address:"), stored("EMAILADDRESS")},
        {QStringLiteral("Login Name:"), stored("LOGIN")},
        {QStringLiteral("Password:"), secret("PASSWORD")},
        {QStringLiteral("POP3 Server:"), stored("POP3")},
        {QStringLiteral("POP3 User Name:"), stored("POP3USERNAME")},
        {QStringLiteral("POP3 Password:"), secret("POP3PASSWORD")},
        {QStringLiteral("SMTP:"), stored("SMTP")},
        {QStringLiteral("PrimaryDNS:"), stored("PRIMARYDNS")},
        {QStringLiteral("SecondaryDNS:"), stored("SECONDARYDNS")},
        {QStringLiteral("IP Address:"), Translated(stored("IPADDRESS"), {{"0", "Automatic"}})},
        {QStringLiteral("APOP:"), stored("APOP")},
        {QStringLiteral("Delete mail on server:"), stored("DELETEMAIL")},
    };
}

// The box has only an OK button, so there is no answer to pass on.
void CUnitprefsDlg::ShowError(const QString& text) const {
    ui::messageBox(m_prompter, QStringLiteral("Unitprefs"), text, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
}
