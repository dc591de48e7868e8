/*
 * Gives each test a freshly created folder under the system temporary folder and removes it, with
 * everything in it, on destruction. read_bytes and write_bytes read and write whole files in
 * binary mode, so tests compare exact bytes. The folder name joins two random_device draws, so
 * concurrent tests are unlikely to share a folder.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace morvane::test {

class ScratchDir {
public:
    ScratchDir() {
        std::random_device seed;
        _path = std::filesystem::temp_directory_path() /
                ("morvane-config-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        // Owner permissions are added back first so a test that removed them cannot stop
        // remove_all; both calls report into `ignored`, so the destructor does not throw.
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(std::string_view name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // trunc discards earlier content, so afterwards the file holds exactly `bytes`, even when they
    // are empty.
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace morvane::test
