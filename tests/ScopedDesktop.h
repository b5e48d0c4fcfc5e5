#pragma once
// A desktop of the test's own for programs that hand files to the desktop's
// opener: which programs it has for which types, as the XDG folders say.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace kavritest {

// A desktop of the test's own: the XDG folders point into a temporary folder
// (the system's MIME database kept, without the applications beside it)
// until the object goes, and the files given are written there first.
class ScopedDesktop {
public:
    explicit ScopedDesktop(const std::vector<std::pair<const char*, QString>>& files = {}) {
        for (const char* variable : kVariables)
            m_saved.push_back(qEnvironmentVariableIsSet(variable)
                                  ? std::optional<QByteArray>(qgetenv(variable))
                                  : std::nullopt);
        for (const char* folder : {"home/applications", "system/applications", "config", "etc"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        for (const auto& [where, content] : files) {
            const QString file = m_dir.filePath(QString::fromLatin1(where));
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content.toUtf8());
        }
        const QString shared = sharedMime();
        m_hasMime = !shared.isEmpty();
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS",
                (m_dir.filePath(QStringLiteral("system")) + QLatin1Char(':') + shared).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", m_dir.filePath(QStringLiteral("etc")).toUtf8());
    }
    ~ScopedDesktop() {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                qputenv(kVariables[i], *m_saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }
    // The desktop's MIME database was found (shared-mime-info).
    bool hasMime() const { return m_hasMime; }

    // A desktop entry of a program that opens `mime` files.
    static QString entry(const char* mime, const char* extra = "") {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n"
                              "MimeType=%1;\n%2")
            .arg(QString::fromLatin1(mime), QString::fromLatin1(extra));
    }

private:
    // A folder whose "mime" is the system's MIME database, the same one for
    // every desktop of the process: Qt keeps the database it read from a
    // folder for a while, and would go on reading one gone with an earlier
    // desktop. Empty when the system has none.
    static QString sharedMime() {
        static const QString folder = [] {
            const QString mime =
                QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                       QStandardPaths::LocateDirectory);
            static QTemporaryDir shared;
            if (mime.isEmpty() || !shared.isValid() ||
                !QFile::link(mime, shared.filePath(QStringLiteral("mime"))))
                return QString();
            return shared.path();
        }();
        return folder;
    }

    static constexpr const char* kVariables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS",
                                                 "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    QTemporaryDir m_dir;
    std::vector<std::optional<QByteArray>> m_saved;
    bool m_hasMime = false;
};

} // namespace kavritest
