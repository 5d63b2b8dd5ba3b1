#pragma once
// Helpers every test layer shares (and the benchmarks and fuzz targets): a temporary folder per test, and
// files written and read byte for byte. Header-only; included as "tests/support/TestFiles.h" (the source tree
// is on the include path of every target that links the model).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp), named `prefix` + "-XXXXXX", and
// removed with everything in it at the end: folders a test made read-only or unsearchable, at any depth, are
// given back to their owner first, so that nothing is left behind. Symbolic links are not followed.
class TTempDir {
public:
    explicit TTempDir(const std::string& prefix = "vantrel-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot create a temporary folder " + pattern);
        Path_ = name.data();
    }
    ~TTempDir() {
        AllowOwner(Path_);
        std::error_code ec;
        std::filesystem::remove_all(Path_, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Path_; }
    std::string File(const std::string& name) const { return Path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    static void AllowOwner(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->symlink_status(typeError).type() == fs::file_type::directory)
                AllowOwner(it->path());
        }
    }

    std::string Path_;
};

// Replaces the file at `path` with exactly `bytes`; throws when it cannot be written.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write test file " + path);
}

// Every byte of the file at `path`; throws when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read test file " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
