/*
 * Moves voice attachments out of the handheld's id range into free ids counted down from the NewPC
 * mark, and hands out single new ids by the same rule. An id lives in several places at once: the
 * voice row, the sample's file name and the VoiceID of the owner rows, so they have to change
 * together. The file is renamed first and the rows follow in a transaction, with the rename undone
 * if the database refuses. The NewPC mark links the calls: each run starts below the id where the
 * last one stopped.
 */
#include "VoiceRenumber.h"

#include "SyncMarks.h"
#include "UserDatabases.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "sync/host/SessionState.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <set>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The sample file of `recordId` in `folder` of the user's folder; nullopt
// when no user folder is known.
std::optional<QString> voiceFilePath(const QString& folder, quint32 recordId) {
    // The backslash is part of the relative name passed on; UserFolderFile joins it to the user's
    // folder.
    return UserFolderFile(g_strUserFolder,
                          folder + QLatin1Char('\\') + MakeVoiceFileName(recordId));
}

bool rowHoldsId(Database* database, const QString& table, qint32 id) {
    if (!isOpen(database))
        return false;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select 1 from %1 where RecordID = ?").arg(table), {id});
        return !rows.isEof();
    } catch (const DbError&) {
        // A table that cannot be read holds no row to clash with.
        return false;
    }
}

// Whether `id` is held by a row in any of the session's databases (and the
// one being renumbered) or by a sample file.
bool idTaken(const QString& table, const QString& folder, Database* database, qint32 id) {
    // The database being renumbered is usually one of the session's three and is then asked twice,
    // which does no harm. Closed or absent ones are skipped by rowHoldsId.
    for (Database* db : {database, g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        if (rowHoldsId(db, table, id))
            return true;
    }
    const std::optional<QString> file = voiceFilePath(folder, static_cast<quint32>(id));
    // Anything at that path counts, a folder too, since the sample could not be given that name.
    // With no user folder known, only the rows decide.
    return file && platform::files::kindOf(*file) != platform::files::Kind::Missing;
}

// The highest id below `below` that no row or file holds, stepping down,
// never into the handheld's own range; nullopt when none is left.
std::optional<quint32> freeIdBelow(const QString& table, const QString& folder, Database* database,
                                   quint32 below) {
    // The search starts one below the mark. If `below` is 0x5000 and a row holds 0x4FFF, the
    // result is 0x4FFE, as long as that is still above kPdaIdLimit.
    quint32 candidate = below - 1;
    while (candidate > kPdaIdLimit &&
           idTaken(table, folder, database, static_cast<qint32>(candidate)))
        --candidate;
    // The loop also stops at the limit itself, without testing it, so the limit must not be given
    // out.
    if (candidate <= kPdaIdLimit)
        return std::nullopt;
    return candidate;
}

QString folderOf(const QString& table) {
    return table.compare(QStringLiteral("ToDoVoice"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("ToDoVox")
               : QStringLiteral("SchVox");
}

// Moves the row, its sample file and its owners from `oldId` to `newId`.
// False when the database refused; everything is then as it was.
bool moveRow(Database& database, const QString& table, const QString& ownerTable,
             const QString& folder, qint32 oldId, qint32 newId) {
    const std::optional<QString> oldFile = voiceFilePath(folder, static_cast<quint32>(oldId));
    const std::optional<QString> newFile = voiceFilePath(folder, static_cast<quint32>(newId));
    bool renamed = false;
    // A row without a sample file is not held back; it just gets its new id.
    if (oldFile && newFile && platform::files::isFile(*oldFile)) {
        // The file goes first because it cannot be part of the transaction, while a rename can be
        // undone by hand in the handler below.
        if (!platform::files::moveFile(*oldFile, *newFile)) {
            ReportFailedStep(
                QStringLiteral("Row %1 of %2 not renumbered").arg(IntToText(oldId), table),
                *oldFile, QStringLiteral("the voice sample cannot be renamed"));
            // True although nothing was moved: only this sample is stuck, so the caller should go
            // on with the other rows.
            return true;
        }
        renamed = true;
    }
    try {
        platform::db::Transaction transaction(database);
        // The stored file name is made from the new id, just as newFile was, so row and file agree
        // again.
        database.execute(
            QStringLiteral("update %1 set RecordID = ?, Filename = ? where RecordID = ?")
                .arg(table),
            {newId, MakeVoiceFileName(static_cast<quint32>(newId)), oldId});
        database.execute(
            QStringLiteral("update %1 set VoiceID = ? where VoiceID = ?").arg(ownerTable),
            {newId, oldId});
        // Repeating appointments name the appointments' attachments too; an
        // older file may not have their table.
        if (table.compare(QStringLiteral("SchVoice"), Qt::CaseInsensitive) == 0) {
            const platform::db::ExecResult repeats = database.tryExecute(
                QStringLiteral("update SchRepeat set VoiceID = ? where VoiceID = ?"),
                {newId, oldId});
            // Thrown so that it reaches the handler below before the commit; only a missing table
            // is let through.
            if (!repeats.ok() && repeats.error->code() != platform::db::ErrorCode::TableNotFound)
                throw *repeats.error;
        }
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Row %1 of %2 not renumbered").arg(IntToText(oldId), table),
                         e);
        // Only a rename done here is undone. If that fails too, the message names the file as it
        // should be, so it can be put right by hand.
        if (renamed && !platform::files::moveFile(*newFile, *oldFile))
            ReportFailedStep(QStringLiteral("Voice sample not renamed back"), *newFile,
                             QStringLiteral("its name should be ") +
                                 QDir::toNativeSeparators(*oldFile));
        return false;
    }
}

} // namespace

// Eight digits hold any 32-bit id, so the names all have the same length: id 26 is 1a in hex and
// gives "0000001a.alp".
QString MakeVoiceFileName(quint32 recordId) {
    return QStringLiteral("%1.alp").arg(recordId, 8, 16, QLatin1Char('0'));
}

void RenumberVoiceTables(const QString& table) {
    const bool toDo = table.compare(QStringLiteral("ToDoVoice"), Qt::CaseInsensitive) == 0;
    const QString owner = toDo ? QStringLiteral("ToDo") : QStringLiteral("Scheduler");
    // The databases must run one after the other: each call reads the NewPC mark that the call
    // before it left, which is what keeps their new ids apart.
    for (Database* database : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
        RenumberVoiceRecords(table, folderOf(table), owner, database);
}

// Finds the id and moves the mark down to it in one go. The mark is left alone when no id is free,
// and an unknown table gives nullopt before any mark is read.
std::optional<quint32> TakeVoiceAttachmentId(const QString& table) {
    const std::optional<QString> voiceTable = RecordTableName(table);
    if (!voiceTable)
        return std::nullopt;
    qint32 newPc = CurrentStationTop();
    ReadSyncMarks(*voiceTable, nullptr, nullptr, &newPc);
    const std::optional<quint32> id = freeIdBelow(*voiceTable, folderOf(*voiceTable),
                                                  g_pCurrentDb.get(), static_cast<quint32>(newPc));
    if (id)
        SetNewPcMark(*voiceTable, static_cast<qint32>(*id));
    return id;
}

void RenumberVoiceRecords(const QString& table, const QString& folder, const QString& ownerTable,
                          Database* database) {
    qint32 newPc = CurrentStationTop();
    ReadSyncMarks(table, nullptr, nullptr, &newPc);
    // Holds the lowest id tried so far. From 0x5000 the first row gets 0x4FFF and the second
    // 0x4FFE, if both are free.
    quint32 next = static_cast<quint32>(newPc);

    const std::optional<QString> voiceTable = RecordTableName(table);
    const std::optional<QString> owner = RecordTableName(ownerTable);
    if (voiceTable && owner && isOpen(database)) {
        // The ids are gathered before any row is changed, so the updates cannot disturb the query.
        // After a read error those gathered so far are still renumbered.
        std::vector<qint32> ids;
        try {
            Recordset rows = database->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select RecordID from %1 where RecordID < ? and RecordID > 0 "
                               "order by RecordID")
                    .arg(*voiceTable),
                {static_cast<qint32>(kPdaIdLimit)});
            for (; !rows.isEof(); rows.moveNext())
                ids.push_back(static_cast<qint32>(rows.value(0).toLongLong()));
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Voice rows of %1 not read").arg(*voiceTable), e);
        }

        std::set<qint32> done;
        for (const qint32 oldId : ids) {
            // The update in moveRow matches on the old id and so takes all rows that share it.
            if (!done.insert(oldId).second)
                continue; // a second row with this id moved with the first
            // Step down past every id a row or a file already holds; never
            // into the handheld's own range.
            const std::optional<quint32> candidate =
                freeIdBelow(*voiceTable, folder, database, next);
            // A later row would search from the same point and find nothing either, so the loop
            // ends.
            if (!candidate) {
                ReportFailedStep(QStringLiteral("Voice rows of %1 not renumbered").arg(*voiceTable),
                                 QFileInfo(database->path()).fileName(),
                                 QStringLiteral("no free PC id left"));
                break;
            }
            if (!moveRow(*database, *voiceTable, *owner, folder, oldId,
                         static_cast<qint32>(*candidate)))
                break;
            // Moves on even when the sample could not be renamed and its row kept the old id; the
            // id tried is then passed over.
            next = *candidate;
        }
    }
    // Reached on each path, also with a closed database or after a break, so that ids already used
    // are not offered again. If no row was moved, `next` is still the mark read at the start.
    ResetPcMarks(table, static_cast<qint32>(next));
    SetLastPdaMark(table, 0);
}
