#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace morvane {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// An fd that closes itself, and a temporary file that removes itself unless it was renamed.
struct Temporary {
    std::string path;
    int fd = -1;
    bool renamed = false;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!renamed && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
};

// Opens a new file beside `target`. O_EXCL with a fresh name each try: never an existing file.
void create_beside(const std::filesystem::path& target, Temporary& temporary) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const std::string stem = target.string() + ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + std::to_string(counter++) + "-" + std::to_string(seed() % 1000000);
        // 0666 before the umask, as for any new file; an existing target's mode is copied below.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary.path = std::move(candidate);
            temporary.fd = fd;
            return;
        }
        if (errno != EEXIST) {
            fail("cannot create a file beside " + target.string());
        }
    }
    fail("cannot create a file beside " + target.string());
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write");
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
    const std::filesystem::path target = _atomic_write_target(requested);

    Temporary temporary;
    create_beside(target, temporary);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Best effort: a file we do not own may refuse, and the content matters more.
        (void)::fchmod(temporary.fd, existing.st_mode & 07777);
    }
    write_all(temporary.fd, bytes);
    if (::fsync(temporary.fd) != 0) {
        fail("fsync");
    }
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0) {
        fail("close");
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        fail("rename");
    }
    temporary.renamed = true;

    // Make the rename itself durable. Best effort: some file systems refuse to sync a folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

}  // namespace morvane
