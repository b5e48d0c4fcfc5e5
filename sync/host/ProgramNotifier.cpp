#include "sync/host/ProgramNotifier.h"

#include "platform/bus/Bus.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"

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
        return rows;
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

} // namespace

NotifyResult CProgramNotifier::Notify(quint32 message, const db::Workspace& workspace,
                                      const QString& programFolder) const {
    NotifyResult result;
    const std::optional<std::vector<ProgramRow>> programs =
        ReadProgramList(workspace, programFolder);
    if (!programs)
        return result;
    result.programListRead = true;

    if (bus::exists(m_titles.bar)) {
        bus::send(m_titles.bar, message);
        result.sentTo << m_titles.bar;
    }
    if (programs->empty())
        return result;

    for (const ProgramRow& program : *programs) {
        const QString title = bus::viewerTitle(program.caption);
        const QString archiveTitle = bus::viewerArchiveTitle(program.caption);
        const QString* found = bus::exists(title)          ? &title
                               : bus::exists(archiveTitle) ? &archiveTitle
                                                           : nullptr;
        if (!found)
            continue;
        bus::send(*found, message);
        result.sentTo << *found;
        result.viewerPath = program.path;
        break;
    }

    if (bus::exists(m_titles.logViewer)) {
        bus::send(m_titles.logViewer, bus::WM_CLOSE);
        result.logViewerClosed = true;
    }
    return result;
}
