#pragma once

#include "filesystemprotocol.h"

namespace zrv {

// open/pread/pwrite/fdatasync with flock() locks; new files unnamed
// (O_TMPFILE) until linkat() gives them their name, or where the file system
// has no such files through a temporary and renameat2(RENAME_NOREPLACE)
// (link() where that is missing).
class PosixFileSystem : public FileSystemProtocol {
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
    bool looksBeforeOpening() const override { return true; }
    OpenedForWriting openForWriting(const std::string &name) override;
    std::unique_ptr<NativeHandle> createNew(const std::string &name) override;
    std::unique_ptr<NativeHandle> openForReading(const std::string &name, FileAction action,
                                                 bool mayBeMissing) override;
    bool refusesOtherKindsWhole() const override { return true; }
    std::optional<FileIdentity> identityOfName(const std::string &name, FileAction action) override;
    void removeCreated(const std::string &name) noexcept override;
};

} // namespace zrv
