// The journal that keeps a save whole. The kernel copies a write into a file
// one memory page at a time and gives up between two pages when the writer is
// killed, so a record that straddles a page boundary could be left part old,
// part new. Before such a write its bytes go to a small file beside the data
// file, named by journalNameOf, which is cleared once the write is on the
// medium; the next start finishes a write the journal still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv {

// One write of the data file, with what it replaces.
struct JournalEntry {
    std::uint64_t start = 0;      // where the write begins
    std::uint64_t oldLength = 0;  // the data file's length before it
    std::vector<std::byte> data;  // the bytes written at start
    std::vector<std::byte> old;   // what the file held over them, up to oldLength

    bool operator==(const JournalEntry &) const = default;
};

std::string journalNameOf(const std::string &dataFileName);

// The most a journal of one save holds: the entry's numbers and checksum, the
// record with the blanks that may go before it, and the record it replaces,
// a few hundred bytes, well within this. A larger file by the journal's name
// is no journal of this program's and is not read.
inline constexpr std::size_t kMaxJournalSize = 4096;

// Whether a write of size bytes at start touches more than one page. 4096 is
// the smallest page size in use, and every larger one is a multiple of it.
// Asked at every save, so it is inline.
inline constexpr std::uint64_t kPageSize = 4096;
inline bool crossesPage(std::uint64_t start, std::size_t size)
{
    return size > 0 && start / kPageSize != (start + size - 1) / kPageSize;
}

// The entry as the journal holds it: a tag, the numbers, the bytes, and a
// checksum over all of that, so a journal cut short or not written by this
// program is not taken for one.
// Bytes past the entry (left by a longer one before it) are not part of it.
std::vector<std::byte> encodeJournal(const JournalEntry &entry);
// The same for the entry these give, without an entry made first.
std::vector<std::byte> encodeJournal(std::uint64_t start, std::uint64_t oldLength, std::span<const std::byte> data,
                                     std::span<const std::byte> old);
// The same into out, whose room is taken again from one save to the next
// rather than asked for anew.
void encodeJournal(std::vector<std::byte> &out, std::uint64_t start, std::uint64_t oldLength,
                   std::span<const std::byte> data, std::span<const std::byte> old);
std::optional<JournalEntry> decodeJournal(std::span<const std::byte> bytes);
// What, written over the start of a journal, leaves it holding no entry.
std::span<const std::byte> journalCleared();
// Whether bytes begin as a journal this program wrote begins, cut short or
// cleared or not (a tag, or the part of one a write cut short got to): what
// does not was never a journal, and is someone's file to keep.
bool beginsAsJournal(std::span<const std::byte> bytes);

// What the data file shows of the save an entry describes, judged on the bytes
// the write covers (region: what the file holds from entry.start on, up to the
// write's size) and the file's length.
enum class SaveState {
    NotBegun, // the bytes as they were before the save: it never reached the file
    Done,     // the bytes as the save wrote them
    // Page by page each piece old or new, equal to neither as a whole, and the
    // length what such a cut leaves: the save was stopped between two pages.
    Torn,
    // Anything else: the file is not the one the save was made on (an older
    // copy put back, say), and the entry must not touch it.
    Foreign,
};

SaveState saveStateOf(const JournalEntry &entry, std::span<const std::byte> region, std::uint64_t length);

} // namespace zrv
