#pragma once

// A program folder with one user's folder in it, in a temporary place of its
// own, for the tests of what programs share about a user's folder.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavritest {

class ProgramFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("programs/1")));
    }
    QString programs() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString folder() const { return m_dir.filePath(QStringLiteral("programs/1")); }
    QString locks() const { return m_dir.filePath(QStringLiteral("programs/.locks")); }

    QTemporaryDir m_dir;
};

} // namespace kavritest
