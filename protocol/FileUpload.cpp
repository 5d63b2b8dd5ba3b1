// "Upload FILES" and UploadFile: address, byte count, then the bytes in packets of 64, each answered by the
// XOR of its bytes.

#include "fileio/FileIo.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "protocol/Detail.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol {

namespace {

using model::FileErrorText;

// The user file, opened for reading only (so that a read-only file can be uploaded too) through fileio: a
// regular file, opened without blocking, whatever its size (only its first MaxLen bytes are read).
class TUserFile {
public:
    explicit TUserFile(const std::string& path) : Path_(path) {
        const int fd = fileio::OpenInputFile(path, UINT64_MAX);
        File_ = ::fdopen(fd, "rb");
        if (!File_) {
            const int err = errno;
            ::close(fd);
            throw model::EFileError(FileErrorText("Cannot open", path, err));
        }
    }
    ~TUserFile() { std::fclose(File_); }
    TUserFile(const TUserFile&) = delete;
    TUserFile& operator=(const TUserFile&) = delete;

    long long Size() const {
        struct stat st {};
        if (::fstat(::fileno(File_), &st) != 0)
            throw model::EFileError(FileErrorText("Cannot read", Path_, errno));
        return st.st_size;
    }
    void Seek(long long position) {
        if (::fseeko(File_, static_cast<off_t>(position), SEEK_SET) != 0)
            throw model::EFileError(FileErrorText("Cannot read", Path_, errno));
    }
    std::uint8_t ReadByte() {
        const int c = std::fgetc(File_);
        if (c == EOF) {
            if (std::ferror(File_))
                throw model::EFileError(FileErrorText("Cannot read", Path_, errno ? errno : EIO));
            throw model::EFileError("Cannot read \"" + Path_ + "\": Read beyond end of file");
        }
        return static_cast<std::uint8_t>(c);
    }

private:
    std::string Path_;
    std::FILE* File_ = nullptr;
};

bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

void SendByte(TExchange& x, std::uint8_t byte) {
    x.Port.SendBytes(&byte, 1);
}

// The file part of a progress report: entry `index` of `count`, `sent` of `total` data bytes.
struct TFileReport {
    TExchange& X;
    TProgress P;
    TFileReport(TExchange& x, const std::string& name, int index, int count, long long total) : X(x) {
        P.Step = TProgress::TStep::File;
        P.Name = name;
        P.Index = index;
        P.Count = count;
        P.Total = total;
        P.Packets = total / kPacketSize + 1; // the last packet, padded, is always sent
    }
    void operator()(long long sent, long long packets) {
        P.Sent = sent;
        P.Packet = packets;
        detail::Report(X, P);
    }
};

void SendFile(TExchange& x, const model::TUFile& entry, int index, int listCount) {
    const std::string name = model::FileNameOf(entry.Path);
    TUserFile file(entry.Path);
    const int offset = StrToInt(entry.Offset);
    const long long size = file.Size();
    // A count below zero must not reach the device: it would be announced in the packet command as it stands.
    if (offset < 0)
        throw std::runtime_error("File [" + name + "]: Offset " + entry.Offset +
                                 " is negative, nothing sent!");
    if (offset > size)
        throw std::runtime_error("File [" + name + "]: Offset " + entry.Offset + " is beyond its end (" +
                                 std::to_string(size) + " bytes), nothing sent!");
    file.Seek(offset);
    long long count = size - offset;
    const int maxLen = StrToInt(entry.MaxLen);
    if (maxLen < count)
        count = maxLen;
    if (count < 0)
        throw std::runtime_error("File [" + name + "]: MaxLen " + entry.MaxLen +
                                 " is negative, nothing sent!");

    detail::RequireOneLine(entry.Address, "Address");
    SendCommand(x, kCmdFileAddress + entry.Address + kLineEnd);
    detail::DropLines(x, kFileAddressLines);
    SendCommand(x, kCmdFilePackets + std::to_string(count) + kLineEnd);
    detail::DropLines(x, kFilePacketsLines);
    detail::ReadAnswerByte(x);

    TFileReport report(x, name, index, listCount, count);
    if (x.Progress)
        report(0, 0);
    int inPacket = 0;
    int packet = 0;
    std::uint8_t checksum = 0;
    for (long long k = 0; k < count; ++k) {
        const std::uint8_t byte = file.ReadByte();
        SendByte(x, byte);
        checksum ^= byte;
        if (++inPacket == kPacketSize) {
            ++packet;
            inPacket = 0;
            const std::uint8_t answer = detail::ReadAnswerByte(x);
            if (answer != checksum)
                detail::LogFailure(x, kLogPacket + std::to_string(packet) + kLogPacketChecksum +
                                          std::to_string(checksum) + kLogChecksumsDiffer +
                                          std::to_string(answer));
            checksum = 0;
            if (x.Progress)
                report(k + 1, packet);
        }
    }
    for (int k = inPacket; k < kPacketSize; ++k)
        SendByte(x, 0);
    if (x.Progress)
        report(count, packet + 1);
    x.Log(kLogFileUploaded + name + kLogFileUploadedEnd);
}

void UploadEntry(TExchange& x, const model::TUFile& file, int index, int count) {
    try {
        x.Port.OpenLine();
        SendFile(x, file, index, count);
        x.Port.CloseLine();
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
    }
}

} // namespace

void UploadFile(TExchange& x, const model::TUFile& file) {
    model::TUFile beside = file;
    beside.Path = model::UserFilePath(x.Session, file);
    UploadEntry(x, beside, 1, 1);
}

void UploadFILES(TExchange& x, const TUploadPick* pick) {
    if (!x.Session.Loaded())
        return;
    x.Log(kLogUploadingFiles);
    try {
        detail::RequireComplete(x, model::TSetPart::Files, "USER FILES");
        detail::ReportCommand(x, kLogUploadingFiles);
        CheckDevice(x, kPrefixConnexted);
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return;
    }
    int count = 0;
    for (std::size_t k = 0; k < x.Session.Files.size(); ++k)
        count += !pick || Picked(pick->Files, k) ? 1 : 0;
    int index = 0;
    for (std::size_t k = 0; k < x.Session.Files.size() && !x.Cancelled; ++k) {
        if (pick && !Picked(pick->Files, k))
            continue;
        ++index;
        // A relative path of an image shipped with its files names them beside the image.
        model::TUFile file = x.Session.Files[k];
        file.Path = model::UserFilePath(x.Session, file);
        if (file.Path.empty()) {
            detail::LogFailure(x, kLogFileNotDefined);
        } else if (FileExists(file.Path)) {
            x.Log(kLogUploadingFile + file.Path + kLogUploadingFileEnd);
            UploadEntry(x, file, index, count);
        } else {
            detail::LogFailure(x, kLogFileMissing + file.Path + kLogFileMissingEnd);
        }
    }
}

} // namespace protocol
