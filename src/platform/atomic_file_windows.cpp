/*
 * Windows version of write_file_atomically. It creates a new file beside the resolved target with
 * CREATE_NEW, writes the bytes, flushes them to the disk, closes the handle and then moves the
 * file over the target. Until the move succeeds, Temporary closes the handle and deletes the file
 * on any throw.
 */
#include "platform/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

namespace morvane {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(int(::GetLastError()), std::system_category(), what);
}

struct Temporary {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool renamed = false;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
        if (!renamed && !path.empty()) {
            ::DeleteFileW(path.c_str());
        }
    }
};

}  // namespace

void write_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
    const std::filesystem::path target = _atomic_write_target(requested);

    // Paths stay UTF-16 throughout: no code-page conversion of the user's folder names.
    static std::atomic<unsigned> counter{0};
    Temporary temporary;
    const std::wstring stem = target.wstring() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    // Up to 100 names are tried. Only ERROR_FILE_EXISTS leads to another try; any other error
    // throws at once.
    for (int attempt = 0; attempt < 100 && temporary.handle == INVALID_HANDLE_VALUE; ++attempt) {
        // The counter changes on every try, so a clash with a leftover file moves on to the next
        // number.
        std::wstring candidate = stem + std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount());
        const HANDLE handle = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temporary.path = std::move(candidate);
            temporary.handle = handle;
        } else if (::GetLastError() != ERROR_FILE_EXISTS) {
            fail("cannot create a file beside the target");
        }
    }
    if (temporary.handle == INVALID_HANDLE_VALUE) {
        fail("cannot create a file beside the target");
    }

    while (!bytes.empty()) {
        // WriteFile takes a DWORD length, so the bytes go in pieces of at most 0x40000000; for
        // example, 3 GiB takes three calls.
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : DWORD(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(temporary.handle, bytes.data(), chunk, &written, nullptr)) {
            fail("write");
        }
        bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(temporary.handle)) {
        fail("flush");
    }
    ::CloseHandle(temporary.handle);
    // Cleared right after closing so the destructor does not close the handle a second time.
    temporary.handle = INVALID_HANDLE_VALUE;
    if (!::MoveFileExW(temporary.path.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("replace");
    }
    // Marks success so the destructor no longer tries to delete the temporary path.
    temporary.renamed = true;
}

}  // namespace morvane
