#pragma once

// A named pipe where a package file is expected. Opening one for reading
// waits for a writer, so code that opens it would hang its test: after a
// grace time the pipe's watch plays that writer (opens and closes its end),
// which lets the reader go on to an empty file, and records that it had to.

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace upgradetest {

class FifoPackage
{
public:
    explicit FifoPackage(const QString &path, int graceMs = 2000)
        : path(QFile::encodeName(path)), graceMs(graceMs)
    {
        created = ::mkfifo(this->path.constData(), 0600) == 0;
        if (created)
            watcher = std::thread([this] { watch(); });
    }
    ~FifoPackage()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (watcher.joinable())
            watcher.join();
    }
    FifoPackage(const FifoPackage &) = delete;
    FifoPackage &operator=(const FifoPackage &) = delete;

    bool isValid() const { return created; }
    // True once someone had opened the pipe for reading and waited for a writer.
    bool readerWasBlocked() const { return blocked; }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return stopping; }))
            return;
        // Without a reader a non-blocking open for writing fails at once.
        while (!wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping; })) {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Noted before the close, which is what ends the reader's wait.
                blocked = true;
                ::close(fd);
            }
        }
    }

    const QByteArray path;
    const int graceMs;
    bool created = false;
    std::atomic_bool blocked{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};

} // namespace upgradetest

#endif
