#include "viewers/anniversaries/AnniversariesProgram.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "viewers/anniversaries/AnniversaryProjection.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/RecordDoc.h"

#include <QDate>
#include <QDateTime>
#include <utility>

using viewer::ColumnAlign;

CAnniversariesProgram::CAnniversariesProgram() {
    viewer::ProgramDescriptor& d = m_descriptor;
    d.word = QStringLiteral("Anniversaries");
    d.appDbRow = QStringLiteral("Anniversary");
    d.recordTable = QStringLiteral("Anniversary");
    d.listTable = QStringLiteral("Anniversary1");
    d.hasArchive = true;
    d.panesAtStart = true;
    d.startSortCode = 2;
    d.sortOrders = {
        {1, QStringLiteral(" ORDER BY left$(Content, 255) ASC, AnniDate ASC")},
        {10, QStringLiteral(" ORDER BY left$(Content, 255) DESC, AnniDate ASC")},
        {2, QStringLiteral(" ORDER BY AnniDate ASC, left$(Content, 255) ASC")},
        {20, QStringLiteral(" ORDER BY AnniDate DESC, left$(Content, 255) ASC")},
    };
    // The list shows one year; the table keeps other years built beside it.
    d.orderIndexLeads = {QStringLiteral("AnniYear")};
    d.listTableHoldsOthers = true;
    d.columns = {
        {.heading = QStringLiteral("Title"), .width = 350, .sortKey = 1},
        {.heading = QStringLiteral("Date"), .width = 120, .sortKey = 2},
        {.heading = QStringLiteral("Status"),
         .width = 45,
         .icon = true,
         .icons = {{QStringLiteral("1"), QStringLiteral("appointment-soon")}}},
    };
    d.displayOrder = {1, 0, 2};
    d.bufferColumns = {QStringLiteral("ModifyDate"), QStringLiteral("AlarmStatus"),
                       QStringLiteral("Content"),    QStringLiteral("AnniDate"),
                       QStringLiteral("AlarmDate"),  QStringLiteral("YearlyRepeat"),
                       QStringLiteral("AnniYear"),   QStringLiteral("AnniWeek"),
                       QStringLiteral("AnniDay"),    QStringLiteral("Sequence"),
                       QStringLiteral("AnniMonth"),  QStringLiteral("AlarmIndicate"),
                       QStringLiteral("InputYear")};
    d.pasteColumns = {QStringLiteral("AlarmStatus"),  QStringLiteral("Content"),
                      QStringLiteral("AnniDate"),     QStringLiteral("AlarmDate"),
                      QStringLiteral("YearlyRepeat"), QStringLiteral("AnniWeek"),
                      QStringLiteral("Sequence"),     QStringLiteral("InputYear")};
    d.dbCorruptedText = QStringLiteral("ERROR: Database corrupted! Please add a new user.");
    d.launchRefusalText =
        QStringLiteral("ERROR: Please close any popup before opening another program.");
    d.printAllText = QStringLiteral("Prints all records in current year.");
    d.aboutText = QStringLiteral("Anniversaries Version 2.0");
    d.reportLayout = QStringLiteral("Anniversaries.rpt");
    // 40 pixels below 800 of screen, 50 up to 1023, 70 beyond.
    d.toolbarWidthBands = true;
    d.reportTable = QStringLiteral("Anniversary1");
}

namespace {

// Without figures of its own SQLite takes the rows of one anniversary
// (RecordID = ?) for as many as those of a year (AnniYear = ?), and finds an
// anniversary's days (a record's place when the list opens on it, or after
// New) by walking the whole year along the list's index, a table row looked
// up for each: half a second in a year of 100,000 days. One figure, for the
// record id's index alone, tells it an id has a few rows among very many;
// every other choice keeps what SQLite assumes without figures.
const QString kIdIndex = QStringLiteral("Anniversary1_RecordID");
const QString kIdFigure = QStringLiteral("1000000 2");

void describeRecordIds(platform::db::Database& db) {
    using platform::db::RecordsetType;
    try {
        const bool indexed =
            db.openRecordset(RecordsetType::Snapshot,
                             QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                            "'index' AND name = ? AND tbl_name = 'Anniversary1'"),
                             {kIdIndex})
                .value(0)
                .toLongLong() > 0;
        if (!indexed)
            return;
        const bool statTable =
            db.openRecordset(RecordsetType::Snapshot,
                             QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                            "'table' AND name = 'sqlite_stat1'"))
                .value(0)
                .toLongLong() > 0;
        if (statTable &&
            db.openRecordset(RecordsetType::Snapshot,
                             QStringLiteral("SELECT count(*) FROM sqlite_stat1 WHERE tbl = "
                                            "'Anniversary1' AND idx = ? AND stat = ?"),
                             {kIdIndex, kIdFigure})
                    .value(0)
                    .toLongLong() > 0)
            return;
        {
            platform::db::Transaction figure(db);
            // Makes SQLite's table of figures where there is none, and
            // reads no table of the user's.
            db.execute(QStringLiteral("ANALYZE sqlite_master"));
            db.execute(QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl = 'Anniversary1' AND "
                                      "idx = ?"),
                       {kIdIndex});
            db.execute(QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES "
                                      "('Anniversary1', ?, ?)"),
                       {kIdIndex, kIdFigure});
            figure.commit();
        }
        // Figures written by hand are read again only so.
        db.execute(QStringLiteral("ANALYZE sqlite_master"));
    } catch (const platform::db::DbError&) {
        // The list is right without the figure, only slower to place a
        // record; it is written the next time.
    }
}

} // namespace

std::optional<QDate> CAnniversariesProgram::storedDate(viewer::RecordDoc& doc, qint32 id) {
    const platform::db::Recordset row = doc.recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT AnniDate FROM Anniversary WHERE RecordID = ?"), {id});
    if (row.isEof())
        return std::nullopt;
    return row.value(0).toDateTime().date();
}

void CAnniversariesProgram::showingRecord(viewer::RecordDoc& doc, qint32 id) {
    try {
        if (const std::optional<QDate> date = storedDate(doc, id); date && date->isValid())
            m_year = date->year();
    } catch (const platform::db::DbError&) {
        // The year stays; the list's own query reports what is wrong.
    }
}

viewer::ListQuery CAnniversariesProgram::prepareListQuery(viewer::RecordDoc& doc) {
    if (m_year == 1000) {
        if (const std::optional<QDate> date = storedDate(doc, doc.currRecord());
            date && date->isValid())
            m_year = date->year();
    }
    // A year is written without the list's indexes, and the index of the
    // order on show made afresh; the others when their orders are chosen.
    QStringList names;
    for (const viewer::ListIndex& index : viewer::listIndexes(m_descriptor))
        names.append(index.name);
    anniversaries::ProjectYearWhenChanged(doc.recordDb(), m_year, doc.readStartOfWeek(), names);
    for (const viewer::ListIndex& index :
         viewer::missingListIndexes(doc.recordDb(), m_descriptor)) {
        if (index.code != doc.sortCode())
            continue;
        try {
            doc.recordDb().execute(index.createSql());
        } catch (const platform::db::DbError&) {
            // The list sorts the year; the list tells the log why.
        }
    }
    describeRecordIds(doc.recordDb());
    // The year and the day are numbers and a date made here, never text from
    // outside. A day is matched as a whole, whatever time a date carries.
    // Every date of the year is after 1000: the list's index (led by the
    // year, then in the list's order) is walked for it, not a range of dates
    // that would then have to be sorted (the plus keeps the date's term off
    // the indexes).
    // ListDay is the stored date's day as text: the list shows only the day,
    // and reading it so costs no time-zone lookup per row. listRow reads the
    // columns by these positions.
    viewer::ListQuery list;
    list.columns = QStringLiteral("RecordID, Content, AnniDate, AlarmDate, AlarmStatus, "
                                  "strAnniDate, strAlarmDate, substr(AnniDate, 1, 10) AS ListDay");
    list.table = QStringLiteral("Anniversary1");
    list.where = anniversaries::YearListCondition(m_year);
    if (m_filterOn && m_filterDay.isValid()) {
        list.where += QStringLiteral(" AND AnniDate >= #%1# AND AnniDate < #%2#")
                          .arg(m_filterDay.toString(QStringLiteral("MM/dd/yyyy")),
                               m_filterDay.addDays(1).toString(QStringLiteral("MM/dd/yyyy")));
    } else {
        // A year's days are counted as the year is built or mended.
        list.lengthSql = anniversaries::KeptListLengthSql(m_year);
    }
    return list;
}

viewer::ListRow CAnniversariesProgram::listRow(const platform::db::Recordset& row,
                                               const viewer::RecordDoc& doc) const {
    // By position in the list query, once per row of a long list.
    enum { kRecordId = 0, kContent = 1, kAlarmStatus = 4, kListDay = 7 };
    viewer::ListRow list;
    list.id = static_cast<qint32>(row.value(kRecordId).toLongLong());
    list.texts = {row.value(kContent).toString(),
                  doc.formatDate(QDate::fromString(row.value(kListDay).toString(), Qt::ISODate)),
                  row.value(kAlarmStatus).toLongLong() != 0 ? QStringLiteral("1")
                                                            : QStringLiteral("0")};
    return list;
}

void CAnniversariesProgram::recordRowsChanging(platform::db::Database& db, qint32) {
    m_changing = anniversaries::CurrentProjections(db);
}

void CAnniversariesProgram::recordRowsChanged(platform::db::Database& db, qint32 id) {
    if (const std::vector<anniversaries::Projection> made = std::exchange(m_changing, {});
        !made.empty())
        anniversaries::ProjectRecord(db, id, made);
}

void CAnniversariesProgram::printing(viewer::RecordDoc& doc) {
    anniversaries::KeepOnlyYear(doc.recordDb(), m_year);
}

bool CAnniversariesProgram::completeRecord(QVariantMap& record) const {
    const QDateTime anniDate = record.value(QStringLiteral("AnniDate")).toDateTime();
    if (!anniDate.isValid() || anniDate.date().year() <= 1000)
        return false;
    const QDate date = anniDate.date();
    record.insert(QStringLiteral("AnniYear"), date.year());
    record.insert(QStringLiteral("AnniMonth"), date.month());
    record.insert(QStringLiteral("AnniDay"), date.dayOfWeek() % 7);
    const QVariant alarm = record.value(QStringLiteral("AlarmDate"));
    record.insert(QStringLiteral("AlarmIndicate"),
                  alarm.isValid() && !alarm.isNull() && alarm.toDateTime() != anniDate ? 1 : 0);
    return true;
}

QVariantMap CAnniversariesProgram::printTexts(const platform::db::Recordset& row,
                                              const viewer::RecordDoc& doc) const {
    // An alarm that is off prints no alarm date, rather than one left from
    // an earlier run.
    const bool alarmOn = row.value(QStringLiteral("AlarmStatus")).toLongLong() != 0;
    return {{QStringLiteral("strAnniDate"), doc.formatDate(row.value(QStringLiteral("AnniDate")))},
            {QStringLiteral("strAlarmDate"),
             alarmOn ? doc.formatDate(row.value(QStringLiteral("AlarmDate"))) : QString()}};
}
