#pragma once
// Shared helpers of the fuzz targets: one scratch folder per fuzzing process, inputs written to files (the
// readers take paths), an independent line splitter to compare the readers against, and session comparison.
//
// A broken invariant calls Fail(), which prints what was expected and aborts, so that libFuzzer keeps the
// input.

#include "model/Session.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool ok, const std::string& what) {
    if (!ok)
        Fail(what);
}

// The scratch folder of this process, created on first use (ends without '/'). Left behind by design:
// libFuzzer ends the process with _exit, and the folder holds at most a few small files.
const std::string& ScratchDir();

// Writes the bytes to `path`, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The lines of a file as the tool's line reader sees them, computed independently: split at LF, one CR right
// before an LF dropped, a last line without LF kept with any CR; a file ending in LF has no empty last line.
std::vector<std::string> SplitLines(const std::string& bytes);

// The description, lists, page lists and ImageName of two sessions are equal.
bool SameDescription(const model::TSession& a, const model::TSession& b);
// Every list is as long as its page list and row k carries entry k's Name.
bool PagesMatchLists(const model::TSession& s, std::string* why);

// A session with DeviceDir and ImageDir inside the scratch folder, and nothing loaded.
model::TSession FreshSession();

} // namespace fuzz
