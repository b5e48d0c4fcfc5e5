#pragma once
// A program folder in a temporary directory for the launch bar's dialog
// libraries: Profile.mdb and Program.mdb from the generated templates, one
// user "Ann O'Lee" in folder "1\" with an AppDB.mdb and an empty Acc folder;
// a scripted prompter and a scripted file chooser.

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tests/TemplateData.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <vector>

namespace docktest {

using kavritest::execOn;
using kavritest::templateFolder;

inline std::vector<QVariantList> rowsOn(const QString& path, const QString& sql,
                                        const QVariantList& params = {}) {
    platform::db::Database db = platform::db::openDatabase(path);
    platform::db::Recordset rows =
        db.openRecordset(platform::db::RecordsetType::Snapshot, sql, params);
    std::vector<QVariantList> result;
    for (; !rows.isEof(); rows.moveNext()) {
        QVariantList row;
        for (int i = 0; i < rows.fieldCount(); ++i)
            row << rows.value(i);
        result.push_back(row);
    }
    return result;
}

// Answers file-open requests with the paths queued in advance (nullopt is
// Cancel) and keeps every request; an unscripted request fails the test.
class ScriptedChooser : public platform::ui::FileChooser {
public:
    ~ScriptedChooser() override {
        EXPECT_TRUE(m_script.empty()) << m_script.size() << " file answers never asked for";
    }
    ScriptedChooser& answer(std::optional<QString> path) {
        m_script.push_back({std::move(path), false});
        return *this;
    }
    // OK on the file the dialog opened with, as the system's dialog answers
    // it: absolute, a relative start taken from the current folder.
    ScriptedChooser& acceptShown() {
        m_script.push_back({std::nullopt, true});
        return *this;
    }
    std::optional<QString> openFile(const platform::ui::OpenFileRequest& request) override {
        m_asked.push_back(request);
        if (m_script.empty()) {
            ADD_FAILURE() << "unscripted file request " << request.initialFile.toStdString();
            return std::nullopt;
        }
        const Step next = m_script.front();
        m_script.pop_front();
        if (next.shown)
            return QFileInfo(request.initialFile).absoluteFilePath();
        return next.path;
    }
    const std::vector<platform::ui::OpenFileRequest>& asked() const { return m_asked; }

private:
    struct Step {
        std::optional<QString> path;
        bool shown;
    };
    std::deque<Step> m_script;
    std::vector<platform::ui::OpenFileRequest> m_asked;
};

inline const QString kUser = QStringLiteral("Ann O'Lee");

class DockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QString t = templateFolder() + QLatin1Char('/');
        ASSERT_TRUE(
            platform::files::copyFile(t + QStringLiteral("profile.def"), file("Profile.mdb")))
            << "templates in " << t.toStdString();
        ASSERT_TRUE(
            platform::files::copyFile(t + QStringLiteral("program.def"), file("Program.mdb")));
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/Acc")));
        ASSERT_TRUE(
            platform::files::copyFile(t + QStringLiteral("AppDB.def"), file("1/AppDB.mdb")));
        execOn(file("Profile.mdb"),
               QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
               {kUser, QStringLiteral("1\\")});
    }

public:
    QString root() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString file(const char* name) const { return file(QString::fromLatin1(name)); }

protected:
    QTemporaryDir m_dir;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    ScriptedChooser m_chooser;
};

} // namespace docktest
