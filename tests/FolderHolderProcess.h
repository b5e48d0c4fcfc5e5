#pragma once
// The test program that holds a folder as another program of the suite would
// (tests/platform/instance/FolderHolder.cpp, its path in KAVRI_FOLDER_HOLDER),
// started for a test and waited for until it holds.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace kavritest {

// Starts the holder with `args` (mode, folder, program[, use]). With a
// `runtimeFolder` it starts as a timer starts a program: that runtime folder
// and no session bus. Null, and the test failed, when it did not hold.
inline std::unique_ptr<QProcess> startFolderHolder(const QStringList& args,
                                                   const QString& runtimeFolder = QString()) {
    auto holder = std::make_unique<QProcess>();
    if (!runtimeFolder.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        holder->setProcessEnvironment(env);
    }
    holder->start(QStringLiteral(KAVRI_FOLDER_HOLDER), args);
    if (!holder->waitForStarted(10000) || !holder->waitForReadyRead(10000)) {
        ADD_FAILURE() << "the holder did not answer";
        return nullptr;
    }
    const QByteArray line = holder->readLine().trimmed();
    if (line != "held") {
        ADD_FAILURE() << "the holder was refused: " << line.toStdString();
        return nullptr;
    }
    return holder;
}

} // namespace kavritest
