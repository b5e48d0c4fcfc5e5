/*
 * Reads the program list from a database in the program folder, uses it to pick which open windows
 * to tell, and hands their titles to the session sender. One call does it all in a fixed order:
 * read the list, choose the targets, send, then close the log viewer. The sender is a member that
 * lives as long as the notifier, so the start and the end of one session have to go through the
 * same object.
 */
#include "sync/host/ProgramNotifier.h"

#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "sync/host/SessionState.h"

#include <optional>
#include <vector>

namespace bus = platform::bus;
namespace db = platform::db;

namespace {

struct ProgramRow {
    QString path;
    QString caption;
};

// The program list in its stored order; nullopt when it cannot be read.
std::optional<std::vector<ProgramRow>> ReadProgramList(const db::Workspace& workspace,
                                                       const QString& programFolder) {
    const std::optional<QString> path =
        platform::files::locate(programFolder, QStringLiteral("Program.mdb"));
    if (!path || !platform::files::isFile(*path))
        return std::nullopt;
    try {
        // Declared before the recordset that reads from it, so on every way out, early return and
        // exception included, the recordset is destroyed first.
        db::Database database = workspace.openDatabase(*path);
        db::Recordset programs(database);
        programs.open(db::RecordsetType::Snapshot, QStringLiteral("Select * from ProgramInfo"));
        std::vector<ProgramRow> rows;
        // The caption is the fourth column, whatever the columns are called.
        if (programs.fieldCount() < 4)
            return std::nullopt;
        for (; !programs.isEof(); programs.moveNext())
            rows.push_back({programs.value(QStringLiteral("ProgramPath")).toString(),
                            programs.value(3).toString()});
        // An empty table gives an empty list, not nullopt: the caller then counts the list as read
        // and still sends the start, with the bar as its only possible target.
        return rows;
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

// The stateless bus every notifier shares.
bus::Peers& suiteBus() {
    static bus::BusPeers peers;
    return peers;
}

} // namespace

// m_sender is built from *m_peers, so m_peers must stay declared before it in the class. The
// default refusal test reads the flag when it is called, so a refusal that arrives after
// construction is still seen.
CProgramNotifier::CProgramNotifier(NotifyTitles titles, std::function<bool()> refused,
                                   platform::bus::Peers* peers)
    : m_titles(std::move(titles)), m_peers(peers ? peers : &suiteBus()),
      m_sender(
          *m_peers, refused ? std::move(refused) : [] { return g_bCancelledByOther != 0; }) {
}

NotifyResult CProgramNotifier::Notify(quint32 message, const db::Workspace& workspace,
                                      const QString& programFolder) {
    NotifyResult result;
    const std::optional<std::vector<ProgramRow>> programs =
        ReadProgramList(workspace, programFolder);
    result.programListRead = programs.has_value();

    // The bar, then the first open viewer of the list.
    QStringList targets;
    QString viewerTitle;
    QString viewerPath;
    if (programs) {
        if (m_peers->exists(m_titles.bar))
            targets << m_titles.bar;
        for (const ProgramRow& program : *programs) {
            const QString title = bus::viewerTitle(program.caption);
            const QString archiveTitle = bus::viewerArchiveTitle(program.caption);
            // The plain title wins over the archive one within a row, and an earlier row wins over
            // a later one. With the first program closed, the second open only as archive and the
            // third open, the second's archive window is chosen and the third is not looked at.
            if (m_peers->exists(title))
                viewerTitle = title;
            else if (m_peers->exists(archiveTitle))
                viewerTitle = archiveTitle;
            if (!viewerTitle.isEmpty()) {
                viewerPath = program.path;
                targets << viewerTitle;
                break;
            }
        }
    }

    if (message == bus::WM_SYNC_STARTING) {
        if (programs)
            result.sentTo = m_sender.start(targets);
    } else {
        // Any message but WM_SYNC_STARTING counts as the end. With an unreadable list the targets
        // are empty, but the call is still made.
        result.sentTo = m_sender.finish(targets);
    }
    // The sender decides who is really told, so the path is given only if the chosen title is
    // among those it reports.
    if (!viewerTitle.isEmpty() && result.sentTo.contains(viewerTitle))
        result.viewerPath = viewerPath;

    // This depends neither on the message nor on who was told; an unreadable or empty list leaves
    // the log viewer open.
    if (programs && !programs->empty() && m_peers->exists(m_titles.logViewer)) {
        m_peers->send(m_titles.logViewer, bus::WM_CLOSE);
        result.logViewerClosed = true;
    }
    return result;
}
