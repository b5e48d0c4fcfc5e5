#pragma once
// The simulated handheld on the real link, and a program folder with one
// user ("3") whose databases are copies of the templates, opened as a session
// opens them. The record tables a test needs are made by the test: the
// templates carry them only once their conduits exist.

#include "platform/db/Database.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/UserDatabases.h"
#include "tests/sync/link/RecordCommandsFixture.h"
#include "tests/sync/profiles/ProfileFixture.h"
#include "tests/sync/profiles/UserSessionFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace resettest {

using platform::db::Database;
using platform::db::Recordset;
using platform::db::RecordsetType;

// The columns every record table starts with, and what the tests read.
inline QString recordTableSql(const QString& table, const QString& extra = {}) {
    return QStringLiteral("create table %1 (RecordID INTEGER, ModifyDate DATETIME TEXT, Category "
                          "INTEGER, Secret YESNO INTEGER, Lock YESNO INTEGER%2)")
        .arg(table, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra);
}

// Makes `table` in `db` as the test needs it, in place of any table of that
// name the templates already carry.
inline void makeRecordTable(Database& db, const QString& table, const QString& extra = {}) {
    db.execute(QStringLiteral("drop table if exists %1").arg(table));
    db.execute(recordTableSql(table, extra));
}

inline sim::Bytes text(const std::string& value) {
    sim::Bytes bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

class ResetPassTest : public profiletest::UserSessionTest {
protected:
    void SetUp() override {
        RecordCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        openUser({"SchVox", "ToDoVox", "Vox"});
        if (HasFatalFailure())
            return;
        g_nStation = 1;
        ClearPdaCategoryDeletions();
    }

    void TearDown() override {
        ClearPdaCategoryDeletions();
        UserSessionTest::TearDown();
    }

    // The requests the handheld took, as "Name(arguments)".
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        for (const sim::CommandLogEntry& entry : servedLog())
            lines.push_back(entry.name + "(" + entry.arguments + ")");
        return lines;
    }
    std::vector<std::string> requestsNamed(const std::string& name) const {
        std::vector<std::string> lines;
        for (const sim::CommandLogEntry& entry : servedLog()) {
            if (entry.name == name)
                lines.push_back(entry.arguments);
        }
        return lines;
    }
    std::size_t countOf(const std::string& name) const { return requestsNamed(name).size(); }

    static std::string hex32(quint32 value) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%08X", value);
        return buffer;
    }

    // The first column of every row a query gives, as text (Null as "<null>").
    static std::vector<QString> column(Database* db, const QString& sql) {
        std::vector<QString> values;
        Recordset rows = db->openRecordset(RecordsetType::Snapshot, sql);
        for (; !rows.isEof(); rows.moveNext())
            values.push_back(rows.isNull(0) ? QStringLiteral("<null>") : rows.value(0).toString());
        return values;
    }

    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    platform::ui::ScopedPrompter m_scopedPrompter{m_prompter};
};

} // namespace resettest
