/*
 * Ties a handheld to a desktop user by reading and writing two texts in its setup database, the
 * SyncID and the station string, and by keeping the user's UserData row in step with them. Each
 * read or write opens the setup database anew, tests the session flags on the way, and on a write
 * touches the user's row only after the handheld's record. The station check reads both strings,
 * compares them and ends by keeping, choosing or taking a station, which settles g_nStation. The
 * profile and bookkeeping databases and g_strSyncId are shared with the session and have to be set
 * before these routines can do their work.
 */
#include "OwnerRecord.h"

#include "CategorySync.h"
#include "MailTurn.h"
#include "OwnerSetup.h"
#include "SyncMarks.h"
#include "UserDatabases.h"
#include "platform/db/Database.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/FailedSteps.h"

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>

using platform::db::Database;
using platform::db::DbError;
using platform::db::RecordsetType;

SetupOpen OpenSetupDatabase(quint32& handle) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return SetupOpen::Lost;
    PdaCmdBeginRead();
    if (!SessionGoesOn())
        return SetupOpen::Lost;
    QByteArray info;
    // A refused open and a lost link both give something other than kPdaCmdDone, so the session is
    // tested once more to tell them apart. The handle is for use only after Opened.
    if (PdaCmdOpenDatabase(kSetupDatabaseName, &handle, &info) != kPdaCmdDone)
        return SessionGoesOn() ? SetupOpen::NotOpened : SetupOpen::Lost;
    return SetupOpen::Opened;
}

QByteArray SetupText(const QString& text) {
    return EncodeWindows1252(text);
}

// The column names become part of the SQL text, so they must come from the code and not from
// input; the values are bound. Both lists pair by position and need the same length, because the
// rowid is bound after the last value: for SyncID the statement reads "update UserData set SyncID
// = ? where rowid = ?".
bool UpdateUserColumns(const QString& userName, const QStringList& columns,
                       const QVariantList& values) {
    if (!g_pProfileDb || !g_pProfileDb->isOpen())
        return false;
    QString assignments;
    for (const QString& column : columns)
        assignments += (assignments.isEmpty() ? QString() : QStringLiteral(", ")) + column +
                       QStringLiteral(" = ?");
    try {
        const std::optional<UserRow> row = FindUserRow(*g_pProfileDb, userName);
        if (!row)
            return false;
        QVariantList params = values;
        params << row->rowId;
        g_pProfileDb->execute(QStringLiteral("update UserData set ") + assignments +
                                  QStringLiteral(" where rowid = ?"),
                              params);
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("UserData of %1 not updated").arg(userName), e);
        return false;
    }
}

void WritePdaRecordFields(quint32 handle, quint32 recordId, quint8 category,
                          const std::vector<QByteArray>& fields) {
    QByteArray body;
    std::vector<quint32> lengths;
    lengths.reserve(fields.size());
    // All fields are packed before anything is sent, so a field that is too long returns here with
    // the old record still on the handheld.
    for (const QByteArray& field : fields) {
        if (!AppendRecordField(body, field)) {
            qWarning() << "Setup record" << recordId << "not written: a field is too long";
            return;
        }
        lengths.push_back(static_cast<quint32>(field.size()));
    }
    PdaRecordHeader header;
    // The header carries the padded length of the whole body, while `lengths` holds the bare size
    // of each field.
    header.bodyLength = PaddedBodyLength(body.size());
    header.recordId = recordId;
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
    header.fieldCount = static_cast<quint16>(fields.size());
    header.category = category;
    header.flags = 0;

    PdaCmdDeleteRecord(handle, recordId);
    // Without an answer to the delete the write would only wait in vain.
    if (!g_bSessionAlive || g_bStopRequested)
        return;
    PdaCmdWriteRecord(handle, recordId, lengths, header, body);
}

namespace {

// Field 1 of a setup record, up to its terminator.
std::optional<QString> ReadSetupText(quint32 recordId) {
    quint32 handle = 0;
    if (OpenSetupDatabase(handle) != SetupOpen::Opened)
        return std::nullopt;
    PdaRecordHeader header;
    QByteArray body;
    const int read = PdaCmdReadRecord(handle, recordId, &header, &body);
    QString text;
    // A record that is missing, or that has no field 1, leaves the text empty, which means the
    // handheld has none. That must stay distinct from nullopt, which means nobody knows.
    if (read == kPdaCmdDone && g_bSessionAlive && !g_bStopRequested) {
        const RecordField field = ReadRecordField(body, 1);
        if (field.status == FieldStatus::Found)
            text = TextFromPdaCut(field.bytes);
    }
    // A read can also fail because the link went. Testing the session after one more ping turns
    // that case into nullopt, so that callers do not take it for an empty record and write a new
    // value.
    PdaCmdPing();
    if (!SessionGoesOn())
        return std::nullopt;
    return text;
}

// Writes a two-field setup record (the id less 1000, then the text without a
// terminator). False when the database would not open or the session ended.
bool WriteSetupText(quint32 recordId, const QString& text) {
    quint32 handle = 0;
    if (OpenSetupDatabase(handle) != SetupOpen::Opened)
        return false;
    // OpenSetupDatabase left the handheld in the read phase, so the write phase has to be entered
    // after the open and before the record is sent.
    if (!EnterWritePhase())
        return false;
    // The first field is one byte derived from the id: 20 for record 1020 and 21 for record 1021.
    // The text comes second, where ReadSetupText looks for it.
    WritePdaRecordFields(handle, recordId, 0,
                         {QByteArray(1, static_cast<char>(recordId - 1000)), SetupText(text)});
    return SessionGoesOn();
}

// The station string when it has the two characters a station string has;
// anything else is as good as lost.
QByteArray StationBytes(const QString& station) {
    // The size is tested after encoding, so it counts the handheld's bytes. Callers may index 0
    // and 1 whenever the result is not empty.
    const QByteArray bytes = SetupText(station);
    return bytes.size() == 2 ? bytes : QByteArray();
}

// Station characters are compared as signed bytes whatever the sign of the platform's char, so a
// byte of 0x80 or more ranks below '1'.
qint8 Signed(char c) {
    return static_cast<qint8>(c);
}

// The array has no terminator, so the length 2 must be passed along with it.
QString StationText(char first, char second) {
    const char bytes[2] = {first, second};
    return DecodeWindows1252(QByteArrayView(bytes, 2));
}

} // namespace

std::optional<QString> ReadPdaSyncId() {
    return ReadSetupText(kSyncIdRecordId);
}

std::optional<QString> ReadPdaStation() {
    return ReadSetupText(kStationRecordId);
}

QString MakeSyncId() {
    QString id;
    id.reserve(kSyncIdLength);
    QRandomGenerator* random = QRandomGenerator::system();
    // bounded(41) gives 0 to 40, so the characters run from '1' (49) to 'Y' (89), the same range
    // IsWellFormedSyncId accepts.
    for (int i = 0; i < kSyncIdLength; ++i)
        id += QChar(kSyncIdFirstChar + static_cast<int>(random->bounded(kSyncIdAlphabetSize)));
    return id;
}

bool IsWellFormedSyncId(const QString& syncId) {
    if (syncId.size() != kSyncIdLength)
        return false;
    for (QChar c : syncId) {
        // The upper bound is exclusive: 49 + 41 is 90, so 'Z' is the first character refused.
        if (c.unicode() < kSyncIdFirstChar || c.unicode() >= kSyncIdFirstChar + kSyncIdAlphabetSize)
            return false;
    }
    return true;
}

// g_strSyncId is only read here; a caller that needs the settled id must take it from the return
// value. When the user's row cannot be read the id stays empty, and a fresh one is made as for a
// user without any.
QString AssignSyncId(const QString& userName) {
    QString id = g_strSyncId;
    if (id.isEmpty() && g_pProfileDb && g_pProfileDb->isOpen()) {
        try {
            if (const std::optional<UserRow> row = FindUserRow(*g_pProfileDb, userName))
                id = row->syncId;
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("SyncID of %1 not read").arg(userName), e);
        }
    }
    if (id.isEmpty())
        id = MakeSyncId();

    // The handheld goes first: if the session ends during this write, the user's row keeps the
    // SyncID it had.
    if (!WriteSetupText(kSyncIdRecordId, id))
        return {};
    UpdateUserColumns(userName, {QStringLiteral("SyncID")}, {id});
    return id;
}

bool UserHasSyncId(const QString& userName, const QString& syncId) {
    if (!g_pProfileDb || !g_pProfileDb->isOpen())
        return false;
    try {
        const std::optional<UserRow> row = FindUserRow(*g_pProfileDb, userName);
        return row && row->syncId == syncId;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("SyncID of %1 not read").arg(userName), e);
    }
    return false;
}

// Callers take an empty return for a failure, so `station` itself must not be empty. The strings
// passed in this code always have two characters.
QString WritePdaStation(const QString& userName, const QString& station) {
    if (!WriteSetupText(kStationRecordId, station))
        return {};
    UpdateUserColumns(userName, {QStringLiteral("StationNo")}, {station});
    return station;
}

int StationFromBookkeeping() {
    if (!g_pAppDb || !g_pAppDb->isOpen())
        return 1;
    try {
        const platform::db::Recordset rows = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select max(NewPC) from ApplicationDB where databaseid >= 0"));
        // max() over no rows still yields one row, holding Null, so the Null test is the one that
        // catches empty bookkeeping.
        if (rows.isEof() || rows.isNull(0))
            return 1;
        const quint32 top = static_cast<quint32>(rows.value(0).toLongLong());
        // Desktop ids count down from their station's top. The top itself is included because
        // ResetMarksForStation2 sets the marks exactly there, before any id has been given out.
        return top >= kPdaIdLimit && top <= static_cast<quint32>(kStation2Top) ? 2 : 1;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Bookkeeping not read for the station"), e);
        return 1;
    }
}

namespace {

bool ResetMarksForStation2() {
    if (!g_pAppDb || !g_pAppDb->isOpen())
        return false;
    try {
        // Both updates share one transaction: the Scheduler's counters must not stay in the old
        // range while the id marks have moved, or the other way round.
        g_pAppDb->beginTrans();
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastPC = ?, NewPC = ? "
                                         "where databaseid >= 0"),
                          {kStation2Top, kStation2Top});
        // The Scheduler keeps its desktop-made alarm numbers and keys in these
        // counters; they move to station 2's range with the ids.
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set EmailNewPCDraft = ?, "
                                         "EmailLastSyncDraft = ?, EmailNewPCSent = ? "
                                         "where DatabaseName = 'Scheduler'"),
                          {kStation2Top, kStation2Top, kStation2Top});
        g_pAppDb->commitTrans();
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Bookkeeping not moved to station 2"), e);
        try {
            // beginTrans may itself have been what failed, in which case there is nothing to roll
            // back. A failing rollback is passed over because the first error is already reported.
            if (g_pAppDb->transactionDepth() > 0)
                g_pAppDb->rollback();
        } catch (const DbError&) {
        }
        return false;
    }
}

// Takes station `station` with the string `text`. Station 2's bookkeeping is
// moved before the handheld learns of it, so that a failure leaves both as
// they were rather than a station-2 handheld with station-1 marks.
StationCheck TakeStation(const QString& userName, int station, const QString& text,
                         const StationDecided& decided) {
    if (decided && !decided(StationCheck::TookStation, text))
        return StationCheck::Unknown;
    if (station == 2) {
        // Station 2's marks include the mailbox's next id: not while the
        // mailer gives ids from it.
        const std::unique_ptr<MailTurn> mail = TakeMailTurnOrEnd();
        // `mail` lives to the end of this block, so it spans the reset of the marks but not the
        // write to the handheld that follows.
        if (!mail || !ResetMarksForStation2())
            return StationCheck::Unknown;
    }
    if (WritePdaStation(userName, text).isEmpty())
        return StationCheck::Unknown;
    // Set last, once the handheld has been written: CurrentStationTop works from g_nStation, so a
    // failed attempt must not change it.
    g_nStation = station;
    return StationCheck::TookStation;
}

// `pda` must hold both characters, since they are indexed without a test; CheckStationFor calls
// this only after it has ruled out an empty string.
StationCheck ChooseStation(const QString& userName, const QByteArray& pda,
                           platform::ui::Prompter& prompter, const StationDecided& decided) {
    CStationDlg dialog;
    dialog.m_nStation = 0;
    if (dialog.DoModal(prompter) != kDialogOk) {
        // An unanswered dialog ends like a cancelled one, but its question is noted as still
        // waiting.
        if (dialog.AnsweredUnattended())
            NoteQuestionWaits(dialog.Request().text);
        return StationCheck::Cancelled;
    }
    // The dialog counts from 0, so 1 is station 2. The chosen station's character goes up by one
    // and the other stays: from "12", station 2 makes "13" and station 1 makes "22".
    if (dialog.m_nStation == 1)
        return TakeStation(userName, 2, StationText(pda[0], static_cast<char>(pda[1] + 1)),
                           decided);
    return TakeStation(userName, 1, StationText(static_cast<char>(pda[0] + 1), pda[1]), decided);
}

// The PC keeps what it already has; the handheld gets the user's string back
// when `give` says so. This PC's station is then the one its bookkeeping shows.
StationCheck KeepStation(const QString& userName, const QString& userStation, bool give,
                         StationCheck result, const StationDecided& decided = {}) {
    // `decided` is heard only for a give-back. A string rewritten under Unchanged goes to the
    // handheld without asking.
    if (give && result == StationCheck::GaveBack && decided && !decided(result, userStation))
        return StationCheck::Unknown;
    if (give && WritePdaStation(userName, userStation).isEmpty())
        return StationCheck::Unknown;
    g_nStation = StationFromBookkeeping();
    return result;
}

} // namespace

void ResetSyncMarksForStation(int station) {
    if (station == 2)
        ResetMarksForStation2();
}

StationCheck CheckStationFor(const QString& userName, platform::ui::Prompter& prompter,
                             const StationDecided& decided, QString* found) {
    const std::optional<QString> pdaText = ReadPdaStation();
    if (!pdaText)
        return StationCheck::Unknown;
    QString userText;
    if (!g_pProfileDb || !g_pProfileDb->isOpen())
        return StationCheck::Unknown;
    try {
        // A user without a row leaves the text empty, just like a row without a station, and so
        // counts as a PC that has none yet. A database error must not look like that, or this PC
        // would take a station it may already have.
        if (const std::optional<UserRow> row = FindUserRow(*g_pProfileDb, userName))
            userText = row->stationNo;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("StationNo of %1 not read").arg(userName), e);
        return StationCheck::Unknown;
    }

    const QByteArray pda = StationBytes(*pdaText);
    if (found)
        *found = pda.isEmpty() ? QString() : StationText(pda[0], pda[1]);
    const QByteArray pc = StationBytes(userText);
    // The '1' only keeps the indexing in bounds: pcText is used below solely where `pc` has both
    // its characters.
    const QString pcText = StationText(pc.isEmpty() ? '1' : pc[0], pc.isEmpty() ? '1' : pc[1]);

    if (pda.isEmpty() && pc.isEmpty()) {
        // A new handheld meets a new user.
        if (WritePdaStation(userName, QStringLiteral("11")).isEmpty())
            return StationCheck::Unknown;
        g_nStation = 1;
        return StationCheck::Unchanged;
    }
    if (pda.isEmpty())
        return KeepStation(userName, pcText, true, StationCheck::GaveBack, decided);
    if (pc.isEmpty()) {
        // "11" means that only one PC has taken a station so far, so this one becomes station 2
        // without a question. With any other string, such as "12", the user has to choose.
        if (pda == "11")
            return TakeStation(userName, 2, QStringLiteral("12"), decided);
        return ChooseStation(userName, pda, prompter, decided);
    }
    if (pda == pc)
        return KeepStation(userName, pcText, false, StationCheck::Unchanged);
    // One equal character means the strings are related, and the higher one stands. With "12" on
    // the handheld and "11" here nothing is written; with "11" on the handheld and "12" here it
    // gets "12" back.
    if (pda[0] == pc[0])
        return KeepStation(userName, pcText, Signed(pda[1]) < Signed(pc[1]),
                           StationCheck::Unchanged);
    if (pda[1] == pc[1])
        return KeepStation(userName, pcText, Signed(pda[0]) < Signed(pc[0]),
                           StationCheck::Unchanged);
    // Both characters differ, for example "22" against "11", so neither string can be derived from
    // the other and the user decides.
    return ChooseStation(userName, pda, prompter, decided);
}
