#pragma once
// A home of the test process's own: HOME and the XDG folders point into a fresh temporary folder for as long
// as the object lives, so that nothing a test runs (the toolkit's file chooser keeps its sidebar and history
// in the configuration folder) reads or writes the user's own files. Made before the QApplication; the
// folder and everything in it is removed at the end.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TPrivateHome {
public:
    TPrivateHome() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "vantrel-home-XXXXXX").string();
        if (ec || !mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        Root_ = pattern;
        Set("HOME", "");
        Set("XDG_CONFIG_HOME", "/.config");
        Set("XDG_DATA_HOME", "/.local/share");
        Set("XDG_CACHE_HOME", "/.cache");
        Set("XDG_STATE_HOME", "/.local/state");
    }
    ~TPrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(Root_, ignored);
    }
    TPrivateHome(const TPrivateHome&) = delete;
    TPrivateHome& operator=(const TPrivateHome&) = delete;

    const std::string& Path() const { return Root_; }

private:
    void Set(const char* name, const std::string& below) {
        const std::string path = Root_ + below;
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        setenv(name, path.c_str(), 1);
    }
    std::string Root_;
};

} // namespace testsupport
