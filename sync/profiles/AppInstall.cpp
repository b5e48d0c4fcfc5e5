/*
 * Carries queued package files from the Acc folder to the handheld and records the outcome in each
 * file's extension. InstallApplications checks the option and the session direction, may let the
 * user put installed packages back in the queue through CAppSelectDlg, then passes each queued
 * file to InstallApplicationFile. That reads the file, has ParseAppPackage cut it into parts,
 * sends them and renames the file. The dialog works on the same folder by renaming or deleting
 * .apo files, so it has to finish before the queue is read. The end of the session is learnt from
 * SessionGoesOn, not from the result of a single install.
 */
#include "AppInstall.h"

#include "OwnerRecord.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaInstallCommands.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaText.h"
#include "sync/records/InstallQueue.h"

#include <QtEndian>
#include <algorithm>

using platform::ui::Button;
using platform::ui::PromptAnswer;
using platform::ui::PromptRequest;

int g_bAppSelectShown = 0;

namespace {

constexpr int kAppTrailerSize = 4 + kPdaAppBlockSize; // header length field and block
// Dialog 196 is offered up to this many times while it cannot get going.
constexpr int kAppSelectShowings = 4;

// The caller must have checked that four bytes lie at the offset; nothing is checked here.
qint32 ReadInt32(QByteArrayView bytes, qsizetype offset) {
    return qFromLittleEndian<qint32>(bytes.data() + offset);
}

// Cuts exactly four characters, so the path must end in a dot and three letters: "X.app" with
// ".apo" gives "X.apo".
QString WithExtension(const QString& path, const QString& extension) {
    return path.left(path.size() - 4) + extension;
}

// The option of the 'Install' row, the session direction applied: 0 nothing
// is installed.
int InstallOption() {
    // The default of 1 survives a closed database, a missing row and a failed query, so in all
    // three cases the installation goes ahead.
    int option = 1;
    if (g_pAppDb && g_pAppDb->isOpen()) {
        try {
            platform::db::Recordset rows = g_pAppDb->openRecordset(
                platform::db::RecordsetType::Snapshot,
                QStringLiteral("select SyncOption, LastPDA from ApplicationDB "
                               " where DatabaseName = 'Install'"));
            if (!rows.isEof())
                option = rows.value(0).toInt();
        } catch (const platform::db::DbError&) {
            // An unreadable row installs as a missing one does.
        }
    }
    // The direction outranks the stored option: 1 installs even when the row says 0, and 2
    // installs nothing whatever the row says.
    if (g_nSessionDirection == 1)
        return 1;
    if (g_nSessionDirection == 2)
        return 0;
    // Option 3 is folded into 1; the caller tests for 0 alone.
    return option == 3 ? 1 : option;
}

// The port is the handheld's line; while the user looks at dialog 196 the
// handheld's keep-alive bytes must not pile up behind the session's back.
void OfferInstalledApplications(const QString& accFolder) {
    if (g_pComPort)
        g_pComPort->Close();
    g_bAppSelectShown = 0;
    // OnInitDialog sets the flag once it has found the folder, before it looks for packages. An
    // empty folder therefore ends the loop after one round, and so does a Cancel by the user; a
    // folder that cannot be found uses up all four rounds.
    for (int showing = 0; showing < kAppSelectShowings; ++showing) {
        CAppSelectDlg dialog;
        dialog.m_strAccPath = accFolder;
        dialog.DoModal();
        if (g_bAppSelectShown)
            break;
    }
    if (g_pComPort)
        g_pComPort->Open();
}

} // namespace

// The header length H does not count its own four bytes, so the block's length field starts at H +
// 4 - 4 = H and the block at H + 4. With H = 60 the rest is 8 bytes from offset 56, the block
// starts at 64 and the image at 64 + 408 = 472.
std::optional<AppPackage> ParseAppPackage(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    // Covers the reads at fixed offsets, which end at byte 56. The later check against H is the
    // stricter one: even the smallest H of 52 needs 52 + 412 + 28 = 492 bytes.
    if (size < kAppMinimumFileSize)
        return std::nullopt;
    // The length is signed and comes from the file, so it is held to its range before it enters a
    // sum or a slice. The lower bound also keeps the size of the rest, H - 52, from going
    // negative.
    const qint32 headerLength = ReadInt32(bytes, 0);
    if (headerLength < kAppHeaderLengthMin || headerLength > kAppHeaderLengthMax)
        return std::nullopt;
    // Every part the install reads must be there: the block behind the
    // header and the image's own header.
    if (size < qsizetype(headerLength) + kAppTrailerSize + kPdaAppImageHeaderSize)
        return std::nullopt;
    // The text fills 27 of the field's 28 bytes, and the last one must be zero.
    const QByteArrayView signature = bytes.sliced(kAppSignatureOffset, kAppSignatureSize);
    if (signature.first(kAppSignature.size()) != kAppSignature ||
        signature[kAppSignature.size()] != '\0')
        return std::nullopt;

    // The parts are copied, so the package stays valid after the file's bytes are gone. The name
    // block's last byte is set to zero before the name is taken from it, which bounds a name that
    // fills the whole block.
    AppPackage package;
    package.info = ReadInt32(bytes, kAppInfoOffset);
    package.nameBlock = bytes.sliced(kAppNameOffset, kPdaAppNameBlockSize).toByteArray();
    package.nameBlock[kPdaAppNameBlockSize - 1] = '\0';
    package.name = TextFromPdaCut(package.nameBlock);
    package.rest = bytes.sliced(kAppRestOffset, headerLength - kAppHeaderLengthMin).toByteArray();
    package.block = bytes.sliced(qsizetype(headerLength) + 4, kPdaAppBlockSize).toByteArray();
    package.image = bytes.sliced(qsizetype(headerLength) + kAppTrailerSize).toByteArray();
    return package;
}

// An unreadable file and a malformed package both give the substitute name, so the selection list
// still shows a row for them.
QString ReadAppInfoName(const QString& path) {
    const std::optional<QByteArray> bytes = platform::files::readFile(path);
    const std::optional<AppPackage> package = bytes ? ParseAppPackage(*bytes) : std::nullopt;
    return package ? package->name : kUnknownAppName;
}

// A result without a case of its own is logged as a plain "Fail". For a package named Chess,
// success reads "Chess OK", with the name first and without the prefix that the failures share.
QString AppInstallLogLine(int result, const QString& name) {
    const QString failed = kInstallApplicationText + QLatin1Char(' ') + name + QLatin1Char(' ');
    switch (result) {
    case kPdaInstallDone:
        return name + QStringLiteral(" OK");
    case kPdaInstallLimitReached:
        return failed + kAppLimitText;
    case kPdaInstallAlreadyThere:
        return failed + kAppAlreadyThereText;
    case kPdaInstallNoSpace:
        return failed + kAppNoSpaceText;
    default:
        return failed + QStringLiteral("Fail");
    }
}

std::optional<QString> AccFolder() {
    return QueueFolderIn(g_strUserFolder);
}

// --- the session step ---------------------------------------------------------------

int InstallApplications(SessionHost& host) {
    if (!SessionGoesOn())
        return 1;
    if (InstallOption() == 0)
        return 0;
    const std::optional<QString> acc = AccFolder();
    if (!acc || !platform::files::isFolder(*acc))
        return 0;
    // Must come before the queue is listed: OnOK turns chosen .apo files back into .app files, and
    // they are to be part of this session's installation.
    if (g_nSessionDirection == 1)
        OfferInstalledApplications(*acc);

    const QStringList packages = QueuedApplications(*acc);
    // With nothing queued the handheld is sent no command at all.
    if (packages.isEmpty())
        return 0;

    host.SetStatus(kInstallApplicationText);
    // Both the ping and the begin command can end the session, so its state is checked after each
    // before anything more is sent.
    PdaCmdPing();
    if (!SessionGoesOn())
        return 1;
    PdaCmdBeginInstall();
    if (!SessionGoesOn())
        return 1;
    for (const QString& name : packages) {
        InstallApplicationFile(host, *acc + QLatin1Char('/') + name);
        // A package the handheld did not answer has asked for a stop.
        if (!SessionGoesOn())
            return 1;
    }
    return 0;
}

// Returns 0 on every path, failures included, so that one bad package does not hold up the next;
// the caller asks SessionGoesOn instead.
int InstallApplicationFile(SessionHost& host, const QString& path) {
    const std::optional<QByteArray> bytes = platform::files::readFile(path);
    // A file that cannot be opened keeps its name and stays queued, whereas one that opens but
    // does not parse is renamed below and leaves the queue.
    if (!bytes) {
        host.AppendLog(kCannotOpenApplicationText + QStringLiteral(" [") + path + QLatin1Char(']'));
        return 0;
    }
    const std::optional<AppPackage> package = ParseAppPackage(*bytes);
    if (!package) {
        host.AppendLog(QLatin1Char('[') + path + QStringLiteral("] ") + kCannotOpenApplicationText);
        platform::files::moveFile(path, path + QStringLiteral(".err"), true);
        return 0;
    }

    host.SetStatus(kInstallingText + QLatin1Char(' ') + package->name);
    const int result = PdaCmdInstallApplication(package->nameBlock, package->info, package->block,
                                                package->rest, package->image);
    host.AppendLog(AppInstallLogLine(result, package->name));
    // After any other result the file keeps its .app name, so a package refused for lack of space,
    // for example, is still queued for a later session.
    if (result == kPdaInstallDone) {
        const QString installed = WithExtension(path, QStringLiteral(".apo"));
        // Installed must never mean queued again: without its new name the
        // package goes.
        if (!platform::files::moveFile(path, installed, true))
            platform::files::removeFile(path);
    }
    host.SetStatus(kInstallApplicationText);
    return 0;
}

// --- 197 ----------------------------------------------------------------------------

void CDeleteAppsDlg::OnOpen() {
    // m_nCount must be set before the prompt opens, because the text is built here once and
    // Describe merely passes it on. A count of 1 gives "1 Application", 3 gives "3 Applications".
    m_strText = QStringLiteral("You are going to delete %1 Application").arg(m_nCount);
    if (m_nCount > 1)
        m_strText += QLatin1Char('s');
}

PromptRequest CDeleteAppsDlg::Describe() const {
    PromptRequest request;
    request.id = QString::fromLatin1(kId);
    request.caption = kPromptCaption;
    request.text = m_strText;
    request.icon = platform::ui::Icon::Warning;
    request.buttons = {{Button::Ok, {}}, {Button::Cancel, {}}};
    request.defaultButton = Button::Ok;
    request.escapeButton = Button::Cancel;
    return request;
}

// Whatever button is not Ok counts as Cancel, so files are deleted on an explicit Ok alone.
int CDeleteAppsDlg::OnAnswer(const PromptAnswer& answer) {
    return answer.button == Button::Ok ? kDialogOk : kDialogCancel;
}

// --- 196 ----------------------------------------------------------------------------

namespace {

// Nobody to choose: nothing is queued again.
class UnattendedAppSelect : public AppSelectPrompter {
public:
    // Returns without calling OnOK, so no file is renamed.
    int Run(CAppSelectDlg&) override {
        platform::ui::noteUnattended(kPromptCaption, CAppSelectDlg::kText,
                                     QStringLiteral("Cancel"));
        return kDialogCancel;
    }
};

AppSelectPrompter& unattendedAppSelect() {
    static UnattendedAppSelect unattended;
    return unattended;
}

} // namespace

platform::ui::PromptChannel<AppSelectPrompter>& appSelectPrompters() {
    static platform::ui::PromptChannel<AppSelectPrompter> channel(&unattendedAppSelect);
    return channel;
}

// Looked up on every call. As DoModal's default argument it is evaluated at each call too, so a
// prompter registered later is picked up.
AppSelectPrompter& appSelectPrompter() {
    return appSelectPrompters().current();
}

// The list is filled before the prompter runs, so a prompter can rely on at least one entry when
// it starts.
int CAppSelectDlg::DoModal(AppSelectPrompter& prompter) {
    if (!OnInitDialog())
        return kDialogCancel;
    return prompter.Run(*this);
}

QString CAppSelectDlg::AccFile(const QString& name) const {
    return platform::files::resolve(m_strAccPath + QLatin1Char('/') + name);
}

// The flag is set before the list is filled: it tells that the folder was reached, not that there
// was something to show.
bool CAppSelectDlg::OnInitDialog() {
    if (m_strAccPath.isEmpty() || !platform::files::isFolder(m_strAccPath))
        return false;
    m_bDeleting = 0;
    g_bAppSelectShown = 1;
    return FillList();
}

// Builds the entries anew, which also clears every selection. A folder that cannot be listed is
// treated as an empty one.
bool CAppSelectDlg::FillList() {
    m_entries.clear();
    const QStringList installed =
        platform::files::listFiles(m_strAccPath, QStringLiteral("*.apo")).value_or(QStringList());
    for (const QString& name : installed) {
        Entry entry;
        entry.text = ReadAppInfoName(AccFile(name));
        // Three characters are cut and the dot stays: "X.apo" becomes "X." and then "X.app". OnOK
        // and OnDeleteSelection reverse this to find the file on disk.
        entry.appFile = name.left(name.size() - 3) + QStringLiteral("app");
        m_entries.push_back(std::move(entry));
    }
    return !m_entries.empty();
}

void CAppSelectDlg::OnSelectAll() {
    for (Entry& entry : m_entries)
        entry.selected = true;
}

void CAppSelectDlg::OnSelectNone() {
    for (Entry& entry : m_entries)
        entry.selected = false;
}

// An index outside the list is ignored.
void CAppSelectDlg::Select(int index, bool selected) {
    if (index >= 0 && index < static_cast<int>(m_entries.size()))
        m_entries[static_cast<std::size_t>(index)].selected = selected;
}

int CAppSelectDlg::SelectedCount() const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const Entry& e) { return e.selected; }));
}

// Only renames; the installing is done by InstallApplications, which lists the queue after the
// dialog has closed.
int CAppSelectDlg::OnOK() {
    for (const Entry& entry : m_entries) {
        if (!entry.selected)
            continue;
        const QString installed =
            entry.appFile.left(entry.appFile.size() - 3) + QStringLiteral("apo");
        // A package queued under the same name already waits; that one stays.
        platform::files::moveFile(AccFile(installed), AccFile(entry.appFile), false);
    }
    return kDialogOk;
}

// The return value says whether the dialog stays open, not whether anything was deleted.
bool CAppSelectDlg::OnDeleteSelection(platform::ui::Prompter& prompter) {
    // The confirmation is modal, so a second request can arrive while it is open; the flag turns
    // that one away.
    if (m_bDeleting)
        return true;
    const int count = SelectedCount();
    if (count == 0)
        return true;
    m_bDeleting = 1;
    CDeleteAppsDlg confirm;
    confirm.m_nCount = count;
    bool stays = true;
    if (confirm.DoModal(prompter) == kDialogOk) {
        for (const Entry& entry : m_entries) {
            if (entry.selected)
                platform::files::removeFile(
                    AccFile(entry.appFile.left(entry.appFile.size() - 3) + QStringLiteral("apo")));
        }
        // Refilled only after the loop, since FillList clears the entries the loop walks over.
        // After a Cancel the list and its selections stay as they were.
        stays = FillList();
    }
    m_bDeleting = 0;
    return stays;
}
