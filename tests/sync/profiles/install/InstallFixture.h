/*
 * Prepares the surroundings an install test runs in and the means to inspect the outcome. SetUp
 * runs the inherited preparation, opens the user and then creates the dialog; TearDown goes the
 * other way round. A test puts files in place with writeBytes, passes the dialog to the install,
 * and then compares three traces: the files in the folder, the handheld's served log and the
 * dialog's log lines. RunAllTests provides the application object that must exist before a dialog
 * is created.
 */
#pragma once
// A program folder with user "3" (its databases copied from the templates,
// its Vox and Acc folders), the user's databases open as a session opens
// them, a session dialog, and the simulated handheld on the real port.

#include "InstallFiles.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaRecord.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/session/SessionLog.h"
#include "sync/session/ui/SessionDlg.h"
#include "tests/sync/link/RecordCommandsFixture.h"
#include "tests/sync/profiles/ProfileFixture.h"
#include "tests/sync/profiles/UserSessionFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace installtest {

using sim::Bytes;
using sim::Command;
using sim::SimDatabase;
using sim::SimRecord;

inline Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

inline QByteArray qbytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

inline SimRecord simRecord(quint32 id, const std::vector<QByteArray>& fields) {
    SimRecord record;
    record.id = id;
    record.date = 0x36DF0800;
    for (const QByteArray& field : fields)
        record.fields.push_back(bytesOf(field));
    return record;
}

class InstallTest : public profiletest::UserSessionTest {
protected:
    void SetUp() override {
        // This calls RecordCommandsTest directly and not UserSessionTest, because openUser below
        // names the folders itself. A failed ASSERT in there returns from that function alone,
        // hence the HasFatalFailure checks.
        RecordCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        openUser({"Vox", "Acc", "SchVox", "ToDoVox"}, m_prompter);
        if (HasFatalFailure())
            return;
        m_dialog = std::make_unique<CSessionDlg>();
        g_nPdaState = 0xA0;
    }

    void TearDown() override {
        // The dialog goes first, while what the base class set up still exists.
        m_dialog.reset();
        UserSessionTest::TearDown();
    }
    QString voxFile(const QString& name) const {
        return programFile(QStringLiteral("3/Vox/") + name);
    }
    QString accFile(const QString& name) const {
        return programFile(QStringLiteral("3/Acc/") + name);
    }

    // gtest's ASSERT macros need a void function, so a failure is recorded but does not stop the
    // calling test.
    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray readBytes(const QString& path) {
        // A file that cannot be opened reads as empty, so compare with non-empty bytes or check
        // exists() as well.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool exists(const QString& path) { return QFile::exists(path); }

    // The names of the commands the handheld took, in order.
    std::vector<std::string> commandNames() const {
        std::vector<std::string> names;
        for (const sim::CommandLogEntry& entry : servedLog())
            names.push_back(entry.name);
        return names;
    }
    int countCommands(const std::string& name) const {
        int n = 0;
        for (const sim::CommandLogEntry& entry : servedLog())
            n += entry.name == name ? 1 : 0;
        return n;
    }

    QStringList logLines() const {
        return m_dialog->LogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order, so the scoped prompter, which refers to this one, is
    // gone before it.
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    platform::ui::ScopedPrompter m_scopedPrompter{m_prompter};
    std::unique_ptr<CSessionDlg> m_dialog;
};

// The tests' main: widgets need an application, offscreen unless told otherwise.
inline int RunAllTests(int argc, char** argv) {
    // Qt picks its platform when the QApplication is constructed, so the variable has to be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace installtest
