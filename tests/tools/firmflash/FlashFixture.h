#pragma once
// A Firmflash test's world: a settings store of its own whose "COM3" is the
// simulated handheld's pseudo-terminal, payloads given in the test or the
// ones built into the program, and a window that records what it was told.

#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sim/flash/FlashHandheld.h"
#include "tools/firmflash/FlashDeadline.h"
#include "tools/firmflash/FlashPayloads.h"
#include "tools/firmflash/FlashWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace flashtest {

namespace settings = platform::settings;

inline QByteArray readPayloadFile(const char* name) {
    QFile file(QStringLiteral(FIRMFLASH_PAYLOAD_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline sim::Bytes toBytes(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

// Deterministic bytes of every value, so a byte out of place shows.
inline QByteArray patterned(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    }
    return bytes;
}

class GivenPayloads : public firmflash::FlashPayloads {
public:
    std::map<firmflash::PayloadId, QByteArray> bytes;
    std::optional<QByteArray> Load(firmflash::PayloadId id) const override {
        const auto found = bytes.find(id);
        if (found == bytes.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

class RecordingWindow : public firmflash::FlashWindow {
public:
    std::vector<QString> statuses;
    std::vector<int> progress;
    int waitShown = 0;
    int waitClosed = 0;
    int portDialogs = 0;
    QStringList portDialogReasons;
    bool ended = false;
    std::function<void(CFlashPort&)> onPortDialog;
    std::function<void(int)> onProgress;

    void SetStatus(const QString& text) override { statuses.push_back(text); }
    void SetProgress(int percent) override {
        progress.push_back(percent);
        if (onProgress) {
            onProgress(percent);
        }
    }
    void ShowWaitDialog() override { ++waitShown; }
    void CloseWaitDialog() override { ++waitClosed; }
    void RunPortDialog(CFlashPort& port, const QString& reason) override {
        ++portDialogs;
        portDialogReasons << reason;
        if (onPortDialog) {
            onPortDialog(port);
        }
    }
    void EndDialog() override { ended = true; }
};

// A clock that stands still until the test moves it; its deadlines expire
// inside Advance, on the test's thread, when their time has come.
class ManualClock : public firmflash::FlashClock {
public:
    TimePoint Now() const override { return m_now; }
    bool WokenByTimers() const override { return false; }
    void Armed(firmflash::FlashDeadline& deadline) override { m_armed.insert(&deadline); }
    void Disarmed(firmflash::FlashDeadline& deadline) override { m_armed.erase(&deadline); }

    void Advance(std::chrono::milliseconds by) {
        m_now += by;
        const std::set<firmflash::FlashDeadline*> due = m_armed;
        for (firmflash::FlashDeadline* deadline : due) {
            if (m_armed.count(deadline) != 0) {
                deadline->Check();
            }
        }
    }
    bool HasArmed() const { return !m_armed.empty(); }

private:
    TimePoint m_now = TimePoint(std::chrono::hours(1));
    std::set<firmflash::FlashDeadline*> m_armed;
};

// Serves the event loop until `done` or a generous bound.
inline bool pumpUntil(const std::function<bool()>& done, int boundMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

class FlashFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        settings::setRootFolder(m_dir.filePath(QStringLiteral("store")));
    }
    void TearDown() override { settings::setRootFolder(QString()); }

    // The handheld expecting `loader` and `image`, on COM3 at `baud`; a
    // paced one takes the bytes and answers no faster than that line would.
    void startHandheld(const QByteArray& loader, const QByteArray& image, int baud = 57600,
                       bool paced = false) {
        m_handheld = std::make_unique<sim::FlashHandheld>(toBytes(loader), toBytes(image));
        if (paced) {
            m_handheld->setPacing(baud);
        }
        std::string error;
        ASSERT_TRUE(m_handheld->start(&error)) << error;
        const auto user = settings::Hive::CurrentUser;
        ASSERT_TRUE(settings::writeValue(user, settings::kPortMapKey, QStringLiteral("COM3"),
                                         QString::fromStdString(m_handheld->devicePath())));
        ASSERT_TRUE(settings::writeValue(user, settings::kSharedKey, QStringLiteral("ComSetting"),
                                         QString::number(baud)));
        ASSERT_TRUE(settings::writeValue(user, settings::kSharedKey, QStringLiteral("SerialPort"),
                                         QStringLiteral("COM3")));
    }

    std::optional<QString> version() const {
        return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                   QStringLiteral("Version"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<sim::FlashHandheld> m_handheld;
};

} // namespace flashtest
