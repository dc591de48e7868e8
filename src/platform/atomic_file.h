#pragma once
// Replacing a file so that it is never seen half written: the new content goes to a fresh file
// in the same folder, is flushed to the disk, and is then renamed over the old one in a single
// step. A crash, a full disk or a power cut leaves either the old file or the new one, whole.

#include <filesystem>
#include <string_view>

namespace morvane {

// Creates or replaces `target` with `bytes`. A symbolic link is followed (the file it points
// at is replaced, the link stays); an existing file's permissions are kept. Throws
// std::system_error when the file cannot be written; `target` is then left as it was and no
// temporary file remains.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The file that write_file_atomically replaces for `requested`: the file a link points at.
std::filesystem::path _atomic_write_target(const std::filesystem::path& requested);

}  // namespace morvane
