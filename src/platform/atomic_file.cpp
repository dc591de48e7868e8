#include "platform/atomic_file.h"

#include <system_error>

namespace morvane {

std::filesystem::path _atomic_write_target(const std::filesystem::path& requested) {
    std::error_code error;
    if (!std::filesystem::is_symlink(requested, error)) {
        return requested;
    }
    // Replacing the link itself would turn a linked configuration into a local copy.
    auto target = std::filesystem::weakly_canonical(requested, error);
    if (error) {
        throw std::system_error(error, "cannot follow the link " + requested.string());
    }
    return target;
}

}  // namespace morvane
