// The data file: a headerless run of 175-byte Zapis records, numbered from 1.
// Every write is durable before it returns, and a write that fails leaves the
// file as it was. A write that a kill could cut in two goes through the save
// journal (savejournal.h), and opening for writing finishes one left cut, and
// only one that the file shows cut by that very save.
#pragma once

#include "filesystem.h"
#include "savejournal.h"
#include "zapis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv {

inline constexpr const char *kDataFileName = "ZRV32.dll";

// A journal found beside the data file when it was opened.
struct FoundJournal {
    // Beside the file the data file's name leads to, through any links: the
    // journal belongs to the file, not to a name of it.
    std::string journalName;
    std::optional<JournalEntry> entry; // none when it holds no whole entry (cut short while written)
    SaveState state = SaveState::NotBegun;
    // Opened for writing: a Torn save has been finished and the journal
    // removed; NotBegun, Done and an entry-less journal were removed; a Foreign
    // one was kept under this name and the file left as it is.
    std::string setAsideAs;
    // Not empty when the journal's name led to something no save leaves (a
    // directory, a device, a file larger than any journal): what it is, with
    // its article. It is never read; opened for writing, it is kept under
    // setAsideAs, and opened for reading it is passed over.
    std::string notAJournal;
    // Not empty when the journal's name could not be read at all (a link
    // that leads round in a loop, a file of another user's this one may not
    // read): the system's reason. It is passed over as what is not a
    // journal is, and opened for writing it is kept under setAsideAs where
    // it can be renamed, and left where it is otherwise.
    std::string unreadable;
    // An entry-less journal whose entry was ended by a finished save, as a
    // kill after that save leaves it: not one cut short while written.
    bool cleared = false;
};

// What became of a file whose name stopped leading to it while it was held
// for writing (another file renamed over the name, or the file moved away or
// deleted), as the first write after that found it.
struct LostName {
    NameLeads now = NameLeads::Elsewhere; // what the name leads to instead
    // Where every write since has also put a copy of the whole file, as the
    // file's name with ".saved" (".saved.2" and on when that is taken by a
    // file this object did not write, or when a file was put under the
    // copy's name since), or where keepCopiesAt put it. Empty until the first
    // copy is made.
    std::string savedAs;
    // The last write's copy could not be made, so that write failed.
    bool copyRefused = false;
};

class RecordFile {
public:
    enum class Access {
        Write,    // created when missing, locked exclusively: the program's own
        ReadOnly, // must exist, locked shared: readers that leave the file as it is
        Inspect   // as ReadOnly, but a file with a save cut in two is opened too, and
                  // one the program holds is not: the journal beside it is its own
    };

    // Opens and locks the file as access says. Throws FileError. For writing,
    // a journal left beside it is dealt with as FoundJournal says, and
    // readers are admitted (OsFile::admitReaders) from then on; ReadOnly
    // reads such a file between two of its saves; for reading, a file with a
    // save cut in two is refused. A file that is not
    // a regular file (a device, a FIFO, a socket) is refused by the open.
    RecordFile(FileSystem &fs, const std::string &name, Access access = Access::Write);
    ~RecordFile();

    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // The journal found at the open, if there was one, and what became of it.
    const std::optional<FoundJournal> &foundJournal() const { return m_found; }

    // The file's length as it was opened, and as every write since left it.
    std::uint64_t length() const { return m_length; }

    // The highest record number: records are numbered in 32 bits, signed, by
    // the program and the tool alike.
    static constexpr std::int32_t MaxRecordNumber = std::numeric_limits<std::int32_t>::max();

    // Records counted by the length: length / 175 rounded to the nearest whole
    // number, and at least 1. Not limited to the 32-bit record numbers.
    static std::int64_t recordCount(std::uint64_t length);

    // Record n, n >= 1, into rec; bytes past the end of the file read as
    // blanks. On failure rec is left as it was, and FileError is thrown.
    void read(std::int32_t n, Zapis &rec);
    // The bytes the file holds from offset, as many as fit; returns the count.
    // For readers that go through a whole file in large pieces.
    std::size_t readBytes(std::uint64_t offset, std::span<std::byte> buffer);
    // Record n becomes rec, on the medium before this returns. On failure the
    // file's bytes and length are put back as they were, and FileError is thrown.
    // Before anything is written, the file's name is checked to lead to the
    // file still. Once it does not (lostName), the file held stays the one
    // written, so that positions and records stay as the user sees them, but
    // no journal is kept beside the name, where it would now belong to
    // another file, and every write is followed by a copy of the whole file
    // beside the name (savedAs), which no other write replaces; without that
    // copy the write fails.
    void write(std::int32_t n, const Zapis &rec);
    // The same, with the record already in the bytes the file holds.
    void write(std::int32_t n, std::span<const std::byte, Zapis::Size> bytes);
    // Closes the file, and removes the journal when this object made one.
    void close();

    // What a write found at the journal's name that this object did not put
    // there (a symbolic link, another's file), each kept under the name it was
    // moved to, as a journal found at the open is, before the journal was
    // made new.
    const std::vector<std::string> &keptFromJournalName() const { return m_keptFromJournalName; }

    // Set by the first write that found the name leading elsewhere or nowhere.
    const std::optional<LostName> &lostName() const { return m_lost; }
    // Once the name is lost: the copies of later writes go to name, chosen by
    // the user (a file there is replaced), when none can be made beside it.
    void keepCopiesAt(const std::string &name);

private:
    // Keeps readers off for a save once those reading are done, waiting
    // kReaderWaitMilliseconds for them; throws FileError(action, reason)
    // when they stay.
    void waitForReaders(FileAction action, const char *reason);
    // write() with readers kept off; inlined there, as every save makes it.
    [[gnu::always_inline]] inline void writeHeld(std::int32_t n, std::span<const std::byte, Zapis::Size> bytes);
    inline void checkName();
    std::optional<std::vector<std::byte>> lookForJournal();
    void setAside(const std::vector<std::byte> &journal);
    std::string moveAside();
    std::unique_ptr<OsFile> createJournal();
    void settleJournal(const std::vector<std::byte> &journal);
    std::vector<std::byte> readRegion(std::uint64_t start, std::size_t size);
    bool journalBegin(std::uint64_t start, std::uint64_t oldLength, std::span<const std::byte> data,
                      std::span<const std::byte> old);
    void journalEnd();
    void removeJournal();
    void loseName(NameLeads now);
    void keepCopy();

    // The bytes of the record last read or written, as the file holds them,
    // and how many of them are in the file. Only this object changes the file
    // while the lock is held, so they stay true until its next write.
    struct Known {
        bool valid = false;
        std::uint64_t offset = 0;
        std::array<std::byte, Zapis::Size> bytes;
        std::size_t count = 0;
    };

    FileSystem &m_fs;
    std::string m_journalName;
    std::unique_ptr<OsFile> m_file;
    std::unique_ptr<OsFile> m_journal; // opened by the first write that needs it
    std::vector<std::byte> m_entry;    // the journal's entry as last written, its room kept
    std::uint64_t m_length = 0;
    Known m_known;
    // Room a write uses and leaves: the bytes it covers, read back to undo
    // it, and a record written past a partial last one with its hole filled.
    // Members rather than a write's own, as every save would make them anew.
    std::array<std::byte, Zapis::Size> m_readBack;
    std::vector<std::byte> m_padded;
    std::optional<FoundJournal> m_found;
    std::optional<LostName> m_lost;
    std::vector<std::string> m_keptFromJournalName;
    // The copy last made, held (shared) only to tell whether its name still
    // leads to it at the next write.
    std::unique_ptr<OsFile> m_copy;
};

// What the program tells the user, once, about a journal it kept aside.
std::string setAsideNotice(const std::string &dataFileName, const FoundJournal &found);

// What the program tells the user, once, about a file whose name was lost
// while it was open: what happened and where the saved games are, the copy
// named by its full path. The names are shown with their control characters
// escaped.
std::string lostNameNotice(const std::string &dataFileName, const LostName &lost);

// Left beside the data file's name by an end from outside the window (a
// signal, the display gone) after the name was lost, when nobody may have
// seen lostNameNotice: it holds the copy's name, for the next start in that
// folder to tell the user once where the last changes are.
std::string keptNoteNameOf(const std::string &dataFileName);
// Writes the note as every new file is written, replacing one there (never
// through a link). Throws FileError.
void leaveKeptNote(FileSystem &fs, const std::string &dataFileName, const LostName &lost);
// The copy's name from the note, which is removed first: nothing when there
// is none, when it is not a small regular file or when it cannot be removed,
// so that it is never told twice. Throws FileError when it cannot be read.
std::optional<std::string> takeKeptNote(FileSystem &fs, const std::string &dataFileName);
// What the next start tells the user of the note, the name escaped.
std::string keptNoteNotice(const std::string &dataFileName, const std::string &copyName);

} // namespace zrv
