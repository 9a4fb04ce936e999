// The writes of terminal/writes.h on Windows, to a C runtime descriptor's handle.
#include "terminal/writes.h"

#include <windows.h>
#include <io.h>

namespace terminal {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

Written write_watching(int fd, std::string_view& bytes) {
    const HANDLE handle = handle_of(fd);
    while (!bytes.empty()) {
        DWORD written = 0;
        // A pipe's reader that has gone makes the write fail; one that is slow keeps it waiting,
        // as on any system.
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return Written::Failed;
        bytes.remove_prefix(written);
    }
    return Written::All;
}

std::size_t write_within(int fd, const char* bytes, std::size_t size, std::chrono::milliseconds budget) noexcept {
    const HANDLE handle = handle_of(fd);
    // A pipe is made not to wait for room meanwhile, so that a reader that has stopped cannot
    // hold the end; a file or a console takes the bytes at once anyway.
    DWORD mode = 0;
    const bool pipe = ::GetFileType(handle) == FILE_TYPE_PIPE && ::GetNamedPipeHandleStateW(handle, &mode, nullptr, nullptr, nullptr, nullptr, 0);
    if (pipe) {
        DWORD no_wait = (mode & ~static_cast<DWORD>(PIPE_WAIT)) | PIPE_NOWAIT;
        ::SetNamedPipeHandleState(handle, &no_wait, nullptr, nullptr);
    }
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(budget.count());
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr)) break;
        bytes += written;
        size -= written;
        if (written == 0) {
            if (!pipe || ::GetTickCount64() >= deadline) break;
            ::Sleep(1);
        }
    }
    if (pipe) ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    return size;
}

}  // namespace terminal
