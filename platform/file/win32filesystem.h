#pragma once

#include "filesystemprotocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// CreateFileW/ReadFile/WriteFile at explicit offsets, FlushFileBuffers, and
// LockFileEx locks (exclusive for the program, shared for readers) on one byte
// past the records; new files through a temporary renamed into place.
class Win32FileSystem : public FileSystemProtocol {
public:
    std::unique_ptr<NewFile> createNewFile(const std::string &name, bool replace) override;
    std::unique_ptr<OsFile> createScratchFile() override;
    bool sameFile(const std::string &a, const std::string &b) override;
    std::string resolvedName(const std::string &name) override;
    bool exists(const std::string &name) override;
    bool renameFile(const std::string &from, const std::string &to) override;
    bool removeFile(const std::string &name) override;

protected:
    std::optional<Entry> entryBeforeOpen(const std::string &name, FileAction action) override;
    bool looksBeforeOpening() const override { return false; }
    OpenedForWriting openForWriting(const std::string &name) override;
    std::unique_ptr<NativeHandle> createNew(const std::string &name) override;
    std::unique_ptr<NativeHandle> openForReading(const std::string &name, FileAction action,
                                                 bool mayBeMissing) override;
    bool refusesOtherKindsWhole() const override { return false; }
    std::optional<FileIdentity> identityOfName(const std::string &name, FileAction action) override;
    void removeCreated(const std::string &name) noexcept override;
};

// A program argument as Windows gives it, in UTF-16, as the UTF-8 the rest of
// the program takes names and text in. A lone surrogate, which no UTF-8 can
// hold, comes out as the three bytes it would have in UTF-8, which are not
// UTF-8: the file calls then refuse the name and the text checks the text, as
// they refuse bytes that are not UTF-8 on POSIX, instead of taking some other
// name for it.
std::string utf8OfArgument(std::wstring_view argument);

// The system's text for a GetLastError() code, in UTF-8, without the line
// break FormatMessageW ends it with.
std::string windowsReason(std::uint32_t errorCode);

} // namespace zrv
