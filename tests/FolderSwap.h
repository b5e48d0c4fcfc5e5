#pragma once
// For tests: a folder swapped for a link and back, over and over, on a
// thread of its own, while a test acts on it. Each turn renames the real
// folder aside (beside it, in the same folder), plants the link under its
// name, lets the other threads run, removes the link and puts the folder
// back. Held, it leaves the real folder in place.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdio>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace kavritest {

class FolderSwap {
public:
    // Swaps `folder` for a link holding `target` until it goes.
    FolderSwap(const QString& folder, const QString& target)
        : m_folder(QFile::encodeName(folder)),
          m_aside(QFile::encodeName(folder + QStringLiteral(".real"))),
          m_target(QFile::encodeName(target)), m_thread([this] { run(); }) {}
    ~FolderSwap() {
        m_stop = true;
        m_thread.join();
    }
    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    // Turns made so far.
    long swaps() const { return m_swaps; }
    // Waits until the real folder is in place, and leaves it there until
    // letGo().
    void hold() {
        m_hold = true;
        while (!m_held)
            sched_yield();
    }
    void letGo() { m_hold = false; }

private:
    void run() {
        while (!m_stop) {
            if (m_hold) {
                m_held = true;
                while (m_hold && !m_stop)
                    sched_yield();
                m_held = false;
                continue;
            }
            if (::rename(m_folder.constData(), m_aside.constData()) != 0)
                continue;
            if (::symlink(m_target.constData(), m_folder.constData()) == 0) {
                sched_yield();
                ::unlink(m_folder.constData());
            }
            ::rename(m_aside.constData(), m_folder.constData());
            ++m_swaps;
        }
    }

    const QByteArray m_folder;
    const QByteArray m_aside;
    const QByteArray m_target;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_held{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};

} // namespace kavritest
