#include "app/WindowsPipe.h"

#include <QDeadlineTimer>
#include <QWinEventNotifier>
#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace {

// The pipe's own buffers; a longer line arrives in several reads.
constexpr DWORD BufferBytes = 4096;

std::wstring pipePath(const QString &name)
{
    return (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
}

// The user of this process as its token says (a TOKEN_USER); empty on failure.
std::vector<char> tokenUser()
{
    std::vector<char> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

PSID sidOf(std::vector<char> &user)
{
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
}

// Waits for an overlapped request up to the deadline; cancels it on time-out.
bool finished(HANDLE file, OVERLAPPED &request, const QDeadlineTimer &deadline, DWORD *count)
{
    const qint64 left = std::max<qint64>(0, deadline.remainingTime());
    if (WaitForSingleObject(request.hEvent, DWORD(left)) != WAIT_OBJECT_0) {
        CancelIoEx(file, &request);
        GetOverlappedResult(file, &request, count, TRUE);
        return false;
    }
    return GetOverlappedResult(file, &request, count, FALSE) != 0;
}

} // namespace

struct WindowsPipe::Io
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED request{};
    bool pending = false;

    // The next overlapped request starts with the event cleared.
    OVERLAPPED *fresh()
    {
        request = OVERLAPPED{};
        request.hEvent = event;
        return &request;
    }
    void cancel()
    {
        if (!pending)
            return;
        DWORD count = 0;
        CancelIoEx(pipe, &request);
        GetOverlappedResult(pipe, &request, &count, TRUE);
        pending = false;
    }
};

WindowsPipe::WindowsPipe(QByteArray answer, int maxLineBytes, int lineTimeoutMs, Handler handler,
                         QObject *parent)
    : QObject(parent), reply(std::move(answer)), maxLine(maxLineBytes), lineTimeout(lineTimeoutMs),
      handle(std::move(handler)), io(std::make_unique<Io>())
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &WindowsPipe::drop);
}

WindowsPipe::~WindowsPipe()
{
    delete notifier;
    if (io->pipe != INVALID_HANDLE_VALUE) {
        io->cancel();
        CloseHandle(io->pipe);
    }
    if (io->event)
        CloseHandle(io->event);
}

bool WindowsPipe::listen(const QString &name)
{
    // Owned by this user and open to this user alone: no other account may
    // read what a start hands over, or answer in the window's place.
    std::vector<char> user = tokenUser();
    LPWSTR sidText = nullptr;
    if (!sidOf(user) || !ConvertSidToStringSidW(sidOf(user), &sidText))
        return false;
    const std::wstring sid(sidText);
    LocalFree(sidText);
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The first instance, or none: a name someone else holds is not taken over.
    io->pipe = CreateNamedPipeW(
        pipePath(name).c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        BufferBytes, BufferBytes, 0, &attributes);
    LocalFree(descriptor);
    if (io->pipe == INVALID_HANDLE_VALUE)
        return false;
    io->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io->event)
        return false;
    notifier = new QWinEventNotifier(io->event);
    connect(notifier, &QWinEventNotifier::activated, this, &WindowsPipe::onSignalled);
    accept();
    return true;
}

void WindowsPipe::accept()
{
    state = State::Connecting;
    line.clear();
    if (ConnectNamedPipe(io->pipe, io->fresh()) || GetLastError() == ERROR_IO_PENDING) {
        io->pending = true;
        return;
    }
    if (GetLastError() == ERROR_PIPE_CONNECTED) {
        // Connected between the pipe's creation and this call: nothing pends.
        SetEvent(io->event);
        return;
    }
    // A caller that came and went before the call: ready for the next.
    DisconnectNamedPipe(io->pipe);
    QTimer::singleShot(100, this, &WindowsPipe::accept);
}

void WindowsPipe::onSignalled()
{
    DWORD count = 0;
    bool ok = true;
    if (io->pending) {
        ok = GetOverlappedResult(io->pipe, &io->request, &count, FALSE) != 0;
        // A signal left over from a request that was cancelled.
        if (!ok && GetLastError() == ERROR_IO_INCOMPLETE)
            return;
        io->pending = false;
    }
    ResetEvent(io->event);
    if (!ok) {
        // Read or drained: the caller has closed its end.
        drop();
        return;
    }
    switch (state) {
    case State::Idle:
        return;
    case State::Connecting:
        timer.start(lineTimeout);
        startRead(State::Reading);
        return;
    case State::Reading: {
        line.append(chunk.constData(), int(count));
        const int end = line.indexOf('\n');
        if (end < 0) {
            if (line.size() > maxLine)
                drop();
            else
                startRead(State::Reading);
            return;
        }
        if (end + 1 > maxLine || !handle || !handle(line.left(end + 1))) {
            drop();
            return;
        }
        startWrite();
        return;
    }
    case State::Writing:
        if (int(count) != reply.size())
            drop();
        else
            startRead(State::Draining);
        return;
    case State::Draining:
        // Disconnecting discards what the caller has not read yet: the answer
        // stays until the caller closes (its read fails) or the time is up.
        startRead(State::Draining);
        return;
    }
}

// An overlapped request started, or the caller dropped when it could not be.
void WindowsPipe::pend(bool started)
{
    if (started || GetLastError() == ERROR_IO_PENDING)
        io->pending = true;
    else
        drop();
}

void WindowsPipe::startRead(State next)
{
    state = next;
    chunk.resize(int(BufferBytes));
    pend(ReadFile(io->pipe, chunk.data(), DWORD(chunk.size()), nullptr, io->fresh()));
}

void WindowsPipe::startWrite()
{
    state = State::Writing;
    pend(WriteFile(io->pipe, reply.constData(), DWORD(reply.size()), nullptr, io->fresh()));
}

void WindowsPipe::drop()
{
    timer.stop();
    io->cancel();
    DisconnectNamedPipe(io->pipe);
    ResetEvent(io->event);
    accept();
}

QByteArray WindowsPipe::request(const QString &name, const QByteArray &message, int maxReply,
                                int timeoutMs, const std::function<void()> &connected)
{
    const QDeadlineTimer deadline(timeoutMs);
    const std::wstring path = pipePath(name);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: the window may learn who calls, never act as them.
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        // Not there: no window runs. Busy: another start is being served.
        if (GetLastError() != ERROR_PIPE_BUSY)
            return QByteArray();
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !WaitNamedPipeW(path.c_str(), DWORD(std::max<qint64>(1, left))))
            return QByteArray();
    }
    // A pipe of that name that another account made is not this user's window.
    std::vector<char> user = tokenUser();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool ours = GetSecurityInfo(file, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                      nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                      owner && sidOf(user) && EqualSid(owner, sidOf(user));
    if (descriptor)
        LocalFree(descriptor);
    HANDLE event = ours ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!event) {
        CloseHandle(file);
        return QByteArray();
    }
    if (connected)
        connected();

    QByteArray answer;
    OVERLAPPED request{};
    request.hEvent = event;
    DWORD count = 0;
    bool ok = (WriteFile(file, message.constData(), DWORD(message.size()), nullptr, &request) ||
               GetLastError() == ERROR_IO_PENDING) &&
              finished(file, request, deadline, &count) && int(count) == message.size();
    QByteArray chunk(std::max(1, maxReply), '\0');
    while (ok && !answer.endsWith('\n') && answer.size() < maxReply) {
        request = OVERLAPPED{};
        request.hEvent = event;
        ok = (ReadFile(file, chunk.data(), DWORD(maxReply - answer.size()), nullptr, &request) ||
              GetLastError() == ERROR_IO_PENDING) &&
             finished(file, request, deadline, &count);
        if (ok && count == 0)
            break;
        if (ok)
            answer.append(chunk.constData(), int(count));
    }
    CloseHandle(event);
    CloseHandle(file);
    return answer;
}
