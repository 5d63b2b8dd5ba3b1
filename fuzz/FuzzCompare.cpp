// The compare of two sets: two images of the shipped maps (the input holds both, and the bytes of two user
// files), each user file slot assigned one of a few files chosen by the input (the two files, a copy, a
// prefix, a missing file, a FIFO, /dev/zero, a folder). Invariants: a set equals itself in every row; the
// compare of B with A is that of A with B with the sides swapped; a user file row is equal exactly when the
// paths are, or when both files are regular and agree as far as the slots reach (one byte more); nothing
// blocks (a FIFO without a writer, /dev/zero) and nothing throws.

#include "FuzzCommon.h"
#include "model/Compare.h"
#include "model/Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <sys/stat.h>

#ifndef VANTREL_SOURCE_DIR
#error "VANTREL_SOURCE_DIR must name the source tree"
#endif

using namespace fuzz;

namespace {

std::string FilesDir() {
    return ScratchDir() + "/files";
}

// The files a slot may be given; the first four are written per input.
const char* const kChoices[] = {"a.wav",       "b.wav", "a-copy.wav", "a-prefix.wav", "",
                                "missing.wav", "fifo",  "folder",     "/dev/zero"};

std::string ChoicePath(std::uint8_t choice) {
    const std::string name = kChoices[choice % (sizeof kChoices / sizeof kChoices[0])];
    if (name.empty() || name[0] == '/')
        return name;
    return FilesDir() + "/" + name;
}

bool RegularFile(const std::string& path, std::string* bytes) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *bytes = ReadFile(path);
    return true;
}

// What a user file row should be, computed from the files as written.
model::TCompareStatus ExpectedFileStatus(const model::TUFile& a, const model::TUFile& b) {
    if (a.Path == b.Path)
        return model::TCompareStatus::Equal;
    std::string bytesA, bytesB;
    if (!RegularFile(a.Path, &bytesA) || !RegularFile(b.Path, &bytesB))
        return model::TCompareStatus::Differs;
    const std::uint64_t bound = model::UserFileCompareBound(a, b);
    const auto cut = [bound](const std::string& text) {
        return text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bound, text.size())));
    };
    return cut(bytesA) == cut(bytesB) ? model::TCompareStatus::Equal : model::TCompareStatus::Differs;
}

model::TCompareStatus Swapped(model::TCompareStatus status) {
    if (status == model::TCompareStatus::OnlyInA)
        return model::TCompareStatus::OnlyInB;
    if (status == model::TCompareStatus::OnlyInB)
        return model::TCompareStatus::OnlyInA;
    return status;
}

bool ReadSet(model::TSession& set, const std::string& name, const std::string& bytes) {
    const std::string path = ScratchDir() + "/" + name;
    WriteFile(path, bytes);
    try {
        return model::ReadImage(set, path, [](const std::string&) {}) == model::TReadResult::Loaded;
    } catch (const std::exception&) {
        return false; // a refused image: the image target's own
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"unit.map", "vantrel-x2.map"})
        WriteFile(ScratchDir() + "/app/Device/" + name,
                  ReadFile(std::string(VANTREL_SOURCE_DIR "/Device/") + name));
    ::mkdir(FilesDir().c_str(), 0755);
    ::mkfifo((FilesDir() + "/fifo").c_str(), 0644);
    ::mkdir((FilesDir() + "/folder").c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string fileA = input.ConsumeRandomLengthString(4096);
    const std::string fileB = input.ConsumeRandomLengthString(4096);
    const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, fileA.size());
    const std::string imageA = input.ConsumeRandomLengthString(8192);
    const std::string imageB = input.ConsumeRandomLengthString(8192);
    WriteFile(FilesDir() + "/a.wav", fileA);
    WriteFile(FilesDir() + "/b.wav", fileB);
    WriteFile(FilesDir() + "/a-copy.wav", fileA);
    WriteFile(FilesDir() + "/a-prefix.wav", fileA.substr(0, cut));

    model::TSession a = FreshSession(), b = FreshSession();
    if (!ReadSet(a, "a.bin", imageA) || !ReadSet(b, "b.bin", imageB))
        return 0;
    for (model::TSession* set : {&a, &b})
        for (model::TUFile& file : set->Files)
            file.Path = ChoicePath(input.ConsumeIntegral<std::uint8_t>());

    const model::TCompareSide sideA = model::SetSide(a), sideB = model::SetSide(b);
    const model::TCompareResult self = model::CompareSets(sideA, sideA);
    Check(self.Counts.Different() == 0, "a set differs from itself");
    Check(self.Rows.size() == static_cast<std::size_t>(self.Counts.Equal), "the counts miss rows");

    const model::TCompareResult ab = model::CompareSets(sideA, sideB);
    const model::TCompareResult ba = model::CompareSets(sideB, sideA);
    Check(ab.Counts.Equal == ba.Counts.Equal && ab.Counts.Differs == ba.Counts.Differs &&
              ab.Counts.OnlyInA == ba.Counts.OnlyInB && ab.Counts.OnlyInB == ba.Counts.OnlyInA,
          "A against B is not B against A");
    Check(ab.Rows.size() == ba.Rows.size(), "A against B has other rows than B against A");
    for (const model::TCompareRow& row : ab.Rows) {
        // The same pair, seen from B.
        const auto other = std::find_if(ba.Rows.begin(), ba.Rows.end(), [&row](const model::TCompareRow& r) {
            return r.List == row.List && r.A == row.B && r.B == row.A;
        });
        Check(other != ba.Rows.end(), "a pair of A against B is missing from B against A");
        Check(other->Status == Swapped(row.Status), "a pair compares otherwise from B");
        if (row.List == model::TCompareList::Files && row.A >= 0 && row.B >= 0)
            Check(row.Status == ExpectedFileStatus(a.Files[static_cast<std::size_t>(row.A)],
                                                   b.Files[static_cast<std::size_t>(row.B)]),
                  "a user file row is not what the files hold as far as the slots reach");
    }
    return 0;
}
