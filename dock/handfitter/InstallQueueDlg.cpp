/*
 * Keeps a user's installation queue folder and the list shown for it in step. Opening enters the
 * gate on the user's folder, then reads the queued names into a sorted list; the commands rely on
 * that gate, so opening comes first. Adding and removing look the folder up again, take a write
 * turn on the gate, change the disk and only then the list, so a failure leaves the entry as it
 * was. The selection is -1 or a row of the list, and each change of the list sets it again.
 */
#include "dock/handfitter/InstallQueueDlg.h"

#include "platform/files/Files.h"
#include "platform/instance/FolderWrite.h"
#include "sync/records/InstallQueue.h"
#include "sync/records/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace ui = platform::ui;
namespace files = platform::files;

namespace {

// Orders names without regard to case and breaks ties by exact spelling, so the result never
// depends on the order read from disk: "b.app", "a.app", "A.app" becomes "A.app", "a.app",
// "b.app".
void SortEntries(QStringList& entries) {
    std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

} // namespace

CInstallQueueDlg::CInstallQueueDlg(QString programFolder, QString userPath, ui::Prompter& prompter,
                                   ui::FileChooser& chooser)
    : m_programFolder(std::move(programFolder)), m_userPath(std::move(userPath)),
      m_prompter(prompter), m_chooser(chooser) {
}

// Looks at the disk on each call instead of keeping the path, so a folder that vanished while the
// dialog was open gives nullopt and not a stale path.
std::optional<QString> CInstallQueueDlg::QueueFolder() const {
    // A stored path that leaves the program folder names no user folder.
    const std::optional<QString> user =
        UserFolderIn(m_programFolder, NormaliseUserPath(m_userPath));
    if (!user)
        return std::nullopt;
    const std::optional<QString> queue = QueueFolderIn(*user);
    if (!queue || !files::isFolder(*queue))
        return std::nullopt;
    return queue;
}

bool CInstallQueueDlg::OnInitDialog() {
    m_entries.clear();
    m_selected = -1;
    // Only a folder that was found can be refused. A user path that leads nowhere skips the gate,
    // and the dialog still opens, with an empty list.
    if (const std::optional<QString> user =
            UserFolderIn(m_programFolder, NormaliseUserPath(m_userPath));
        user && !m_gate.enter(m_programFolder, *user)) {
        ShowError(kCannotOpen + QStringLiteral("\n\n") + m_gate.refusal());
        return false;
    }
    if (const std::optional<QString> queue = QueueFolder())
        m_entries = QueuedApplications(*queue) + QueuedDatabases(*queue);
    SortEntries(m_entries);
    m_selected = m_entries.isEmpty() ? -1 : 0;
    return true;
}

void CInstallQueueDlg::Select(int index) {
    // An index outside the list clears the selection: with three entries, 3 becomes -1, and
    // OnRemove then does nothing.
    m_selected = index >= 0 && index < m_entries.size() ? index : -1;
}

void CInstallQueueDlg::OnAdd() {
    ui::OpenFileRequest request;
    request.id = QStringLiteral("dialog-8000-open");
    request.filter = kFilter;
    request.defaultExtension = QStringLiteral("app");
    request.initialFile = QStringLiteral("*.app");
    // A cancelled chooser changes nothing. The filter also offers all files, so AddFile checks the
    // name itself.
    if (const std::optional<QString> chosen = m_chooser.openFile(request))
        AddFile(*chosen);
}

namespace {

// The files of `folder` named `name` in any letter case. Names are compared,
// never used as patterns: a name may hold "*" or "?".
QStringList Spellings(const QString& folder, const QString& name) {
    QStringList found;
    // A folder that cannot be listed counts as empty, so callers see no file of that name.
    for (const QString& present :
         files::listFiles(folder, QStringLiteral("*")).value_or(QStringList())) {
        if (present.compare(name, Qt::CaseInsensitive) == 0)
            found.append(present);
    }
    return found;
}

} // namespace

std::optional<QString> CInstallQueueDlg::QueuedFile(const QString& folder,
                                                    const QString& name) const {
    const QStringList present = Spellings(folder, name);
    if (present.isEmpty())
        return std::nullopt;
    // The exact spelling first, as the list shows it.
    return folder + QLatin1Char('/') + (present.contains(name) ? name : present.first());
}

QString CInstallQueueDlg::CopyFailure(const QString& source, const QString& target,
                                      const QString& reason) {
    return kCannotCopy +
           QStringLiteral("\n\n%1 was not copied to %2: %3.")
               .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target), reason);
}

// Repeats the steps of QueueFolder in the same order to find the one that failed; the last text is
// what remains when the user's folder exists.
QString CInstallQueueDlg::MissingQueueReason() const {
    const std::optional<QString> user =
        UserFolderIn(m_programFolder, NormaliseUserPath(m_userPath));
    if (!user)
        return QStringLiteral("the user's folder \"%1\" is no folder inside the program folder %2")
            .arg(m_userPath, QDir::toNativeSeparators(m_programFolder));
    if (!files::isFolder(*user))
        return QStringLiteral("the user's folder %1 does not exist")
            .arg(QDir::toNativeSeparators(*user));
    return QStringLiteral("the user's folder %1 has no folder %2 for the files to install")
        .arg(QDir::toNativeSeparators(*user), kQueueFolderName);
}

void CInstallQueueDlg::AddFile(const QString& source) {
    const QString name = QFileInfo(source).fileName();
    // The session installs only these; anything else would wait in the list
    // for ever.
    if (!IsQueuedFileName(name)) {
        ShowError(kNotInstallable);
        return;
    }
    const std::optional<QString> queue = QueueFolder();
    if (!queue) {
        ShowError(CopyFailure(source, kQueueFolderName, MissingQueueReason()));
        return;
    }
    // The name comes from outside: it must stay a plain name in the folder,
    // and the folder in the program folder.
    if (!files::isInside(m_programFolder, *queue)) {
        ShowError(CopyFailure(source, *queue,
                              QStringLiteral("that folder leads outside the program folder %1")
                                  .arg(QDir::toNativeSeparators(m_programFolder))));
        return;
    }
    // The path found must have the queue folder itself as its parent; a name that resolves to any
    // other folder is refused before anything is written.
    const std::optional<QString> target = files::locate(*queue, name);
    if (!target || QFileInfo(*target).absolutePath() != QFileInfo(*queue).absoluteFilePath()) {
        ShowError(CopyFailure(source, *queue, QStringLiteral("the name is no plain file name")));
        return;
    }
    const auto listed = std::find_if(m_entries.begin(), m_entries.end(), [&](const QString& entry) {
        return entry.compare(name, Qt::CaseInsensitive) == 0;
    });
    // The disk is asked as well as the list, since another program may have added a file after the
    // list was read. Case is ignored: choosing "foo.app" while "Foo.app" is queued asks first, and
    // any answer but Yes leaves both alone.
    if ((listed != m_entries.end() || !Spellings(*queue, name).isEmpty()) &&
        ui::messageBox(m_prompter, kCaption, kReplaceQuestion.arg(name), ui::ButtonSet::YesNo,
                       ui::Icon::Question) != ui::Button::Yes)
        return;
    // The turn is taken after the question, so none is held while the user thinks. The object
    // lives to the end of the method, which puts the copy and the removal of twins in the same
    // turn.
    const platform::instance::FolderWrite write(m_gate);
    if (!MayWrite(write, kCannotCopy))
        return;
    QString writeReason;
    bool copied = false;
    {
        // The sink lives only for this block, so it records why the copy failed and nothing from
        // the removals further down.
        files::ScopedWriteFailureSink sink(
            [&writeReason](const files::WriteFailure& failure) { writeReason = failure.reason(); });
        copied = files::copyFile(source, *target);
    }
    if (!copied) {
        // The source that cannot be read, else why the copy could not be written.
        QString reason = files::unreadableReason(source);
        // An empty reason means the source can be read, so the cause is sought at the target: a
        // folder in the way, then what the sink recorded, then a general text.
        if (!reason.isEmpty())
            reason = QStringLiteral("%1 cannot be read (%2)")
                         .arg(QDir::toNativeSeparators(source), reason);
        else if (files::isFolder(*target))
            reason = QStringLiteral("a folder of that name is in the way");
        else
            reason = writeReason.isEmpty() ? QStringLiteral("it cannot be written") : writeReason;
        ShowError(CopyFailure(source, *target, reason));
        return;
    }
    // One file per name, as the list shows: a twin in another letter case
    // (left by another program) goes, the copy kept the spelling found first.
    const QString written = QFileInfo(*target).fileName();
    for (const QString& other : Spellings(*queue, name)) {
        if (other != written)
            files::removeFile(*queue + QLatin1Char('/') + other);
    }
    // The list has not changed since the search, so the iterator still gives the row. A replaced
    // file keeps its entry and is just selected.
    if (listed != m_entries.end()) {
        m_selected = int(listed - m_entries.begin());
        return;
    }
    m_entries.append(written);
    SortEntries(m_entries);
    // Sorting may move the new entry, so its row is looked up afterwards: "b.app" added to "a.app"
    // and "c.app" is selected at 1.
    m_selected = int(m_entries.indexOf(written));
}

void CInstallQueueDlg::OnRemove() {
    if (m_selected < 0)
        return;
    const std::optional<QString> queue = QueueFolder();
    if (!queue)
        return;
    const platform::instance::FolderWrite write(m_gate);
    if (!MayWrite(write, kCannotRemove))
        return;
    const QString name = m_entries.at(m_selected);
    const std::optional<QString> file = QueuedFile(*queue, name);
    // A file gone already is no longer queued; one that stays is still queued.
    if (file && !files::removeFile(*file)) {
        ShowError(kCannotRemove);
        return;
    }
    m_entries.removeAt(m_selected);
    // The same index now names the following entry. Only removing the last row needs a step back:
    // row 2 of three becomes 1, and the sole entry's row 0 becomes -1.
    if (m_selected >= m_entries.size())
        m_selected = int(m_entries.size()) - 1;
}

void CInstallQueueDlg::OnRemoveAll() {
    const std::optional<QString> queue = QueueFolder();
    if (!queue || m_entries.isEmpty())
        return;
    const platform::instance::FolderWrite write(m_gate);
    if (!MayWrite(write, kCannotRemove))
        return;
    // One failure does not stop the loop. Names that could not be deleted are gathered in list
    // order, so the result is still sorted, and a single message at the end covers them all.
    QStringList kept;
    for (const QString& name : std::as_const(m_entries)) {
        const std::optional<QString> file = QueuedFile(*queue, name);
        if (file && !files::removeFile(*file))
            kept.append(name);
    }
    m_entries = kept;
    m_selected = m_entries.isEmpty() ? -1 : 0;
    if (!kept.isEmpty())
        ShowError(kCannotRemove);
}

// Shows the refusal itself, so callers just return. They own the write object and must keep it
// alive until their disk work is done.
bool CInstallQueueDlg::MayWrite(const platform::instance::FolderWrite& write,
                                const QString& text) const {
    if (!write.allowed())
        ShowError(text + QStringLiteral("\n\n") + write.refusal());
    return write.allowed();
}

void CInstallQueueDlg::ShowError(const QString& text) const {
    ui::messageBox(m_prompter, kErrorCaption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}
