#include "link/StopFlag.h"

#include <QtGlobal>
#include <chrono>

void StopFlag::raise()
{
    {
        // Under the lock, so a pause between its check and its wait cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        raised = true;
    }
    wake.notify_all();
}

bool StopFlag::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(qMax(ms, 0)),
                          [this] { return raised.load(); });
}
