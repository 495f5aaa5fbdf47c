// The data file: a headerless run of 175-byte Zapis records, numbered from 1.
// Every write is durable before it returns, and a write that fails leaves the
// file as it was. A write that a kill could cut in two goes through the save
// journal (savejournal.h), and opening for writing finishes one left unfinished.
#pragma once

#include "savejournal.h"
#include "zapis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv {

class FileSystem;
class OsFile;

inline constexpr const char *kDataFileName = "ZRV32.dll";

class RecordFile {
public:
    enum class Access {
        Write,   // created when missing, locked exclusively: the program's own
        ReadOnly // must exist, locked shared: readers that leave the file as it is
    };

    // Opens and locks the file as access says. Throws FileError. For writing,
    // a save the journal shows unfinished is finished first and the journal
    // removed; for reading, a file with a save still half done is refused.
    RecordFile(FileSystem &fs, const std::string &name, Access access = Access::Write);
    ~RecordFile();

    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // The file's length as it was opened, and as every write since left it.
    std::uint64_t length() const { return m_length; }

    // Records counted by the length: length / 175 rounded to the nearest whole
    // number, and at least 1. Not limited to the 32-bit record numbers.
    static std::int64_t recordCount(std::uint64_t length);

    // Record n, n >= 1, into rec; bytes past the end of the file read as
    // blanks. On failure rec is left as it was, and FileError is thrown.
    void read(std::int32_t n, Zapis &rec);
    // Record n becomes rec, on the medium before this returns. On failure the
    // file's bytes and length are put back as they were, and FileError is thrown.
    void write(std::int32_t n, const Zapis &rec);
    // Closes the file, and removes the journal when this object made one.
    void close();

private:
    void finishUnfinishedSave();
    void refuseUnfinishedSave();
    std::optional<JournalEntry> pendingEntry(std::span<const std::byte> journal);
    std::vector<std::byte> readRegion(std::uint64_t start, std::size_t size);
    bool journalBegin(const JournalEntry &entry);
    void journalEnd();

    // The bytes of the record last read or written, as the file holds them,
    // and how many of them are in the file. Only this object changes the file
    // while the lock is held, so they stay true until its next write.
    struct Known {
        std::uint64_t offset;
        std::array<std::byte, Zapis::Size> bytes;
        std::size_t count;
    };

    FileSystem &m_fs;
    std::string m_journalName;
    std::unique_ptr<OsFile> m_file;
    std::unique_ptr<OsFile> m_journal; // opened by the first write that needs it
    std::uint64_t m_length = 0;
    std::optional<Known> m_known;
};

} // namespace zrv
