#pragma once

// What a test program handed to the disk with fsync(), by path and in order:
// the program's own fsync() (Linux) notes the file or folder that the
// descriptor names, then calls the system's. Included by one source file of a
// test program only.

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QString>
#include <QStringList>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace syncedtest {

inline std::mutex mutex;
inline QStringList paths;

// The paths synced since the last call, oldest first.
inline QStringList take()
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList taken;
    taken.swap(paths);
    return taken;
}

} // namespace syncedtest

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    char target[4096];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (length > 0) {
        std::lock_guard<std::mutex> lock(syncedtest::mutex);
        syncedtest::paths << QString::fromLocal8Bit(target, int(length));
    }
    return system(fd);
}
#endif
