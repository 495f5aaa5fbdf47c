#include "recordfile.h"

#include "osfile.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace zrv {

namespace {

std::uint64_t offsetOf(std::int32_t n)
{
    return std::uint64_t(n - 1) * Zapis::Size;
}

} // namespace

RecordFile::RecordFile(FileSystem &fs, const std::string &name, Access access)
    : m_fs(fs)
    , m_journalName(journalNameOf(name))
    , m_file(access == Access::Write ? fs.openLocked(name) : fs.openShared(name))
    , m_length(m_file->size())
{
    // Only with the data file's lock held: no writer can be under way then.
    const auto journal = lookForJournal();
    if (!journal || access == Access::Inspect)
        return;
    if (access == Access::ReadOnly) {
        if (m_found->state == SaveState::Torn) {
            throw FileError(FileAction::Read, m_file->name(),
                            "A save into it was cut short and is still in " + m_journalName
                                + ". Run 'zrvtool recover " + m_file->name()
                                + "' to see it and 'zrvtool recover --apply " + m_file->name()
                                + "' to finish it, then try again.");
        }
        return;
    }
    settleJournal(*journal);
}

std::vector<std::byte> RecordFile::readRegion(std::uint64_t start, std::size_t size)
{
    std::vector<std::byte> region(size);
    region.resize(m_file->readAt(start, region));
    return region;
}

std::optional<std::vector<std::byte>> RecordFile::lookForJournal()
{
    auto journal = asKind(FileKind::Journal, [&] { return m_fs.readWholeFile(m_journalName); });
    if (!journal)
        return journal; // as after every run that ended with EXIT
    FoundJournal found;
    // A journal cut short was being written when its writer stopped, before
    // the data file was touched.
    found.entry = decodeJournal(*journal);
    if (found.entry)
        found.state = saveStateOf(*found.entry, readRegion(found.entry->start, found.entry->data.size()), m_length);
    m_found = std::move(found);
    return journal;
}

void RecordFile::settleJournal(const std::vector<std::byte> &journal)
{
    FoundJournal &found = *m_found;
    if (found.entry && found.state == SaveState::Torn) {
        const JournalEntry &entry = *found.entry;
        m_file->writeAt(entry.start, entry.data);
        m_file->sync();
        m_length = std::max(m_length, entry.start + entry.data.size());
    } else if (found.entry && found.state == SaveState::Foreign) {
        // Kept for whoever wants to look at it; the first free name is taken.
        for (int n = 1; found.setAsideAs.empty(); ++n) {
            const std::string aside = m_journalName + ".aside" + (n == 1 ? std::string() : "." + std::to_string(n));
            if (asKind(FileKind::Journal, [&] { return m_fs.writeNewFile(aside, journal, false); }))
                found.setAsideAs = aside;
            else if (n == 1000)
                throw FileError(FileAction::Write, aside, "No free name was found to keep the journal under.",
                                FileKind::Journal);
        }
    }
    removeJournal();
}

std::string setAsideNotice(const std::string &dataFileName, const FoundJournal &found)
{
    return journalNameOf(dataFileName) + " held a save that was never finished, but " + dataFileName
           + " does not show that save (an older copy may have been put back). " + dataFileName
           + " was left as it is, and the journal was kept as " + found.setAsideAs + ".";
}

bool RecordFile::journalBegin(const JournalEntry &entry)
{
    // The journal only guards against a kill in the microsecond the write
    // takes. Where it cannot be kept (a directory the user may not write in,
    // say) the save goes ahead without it rather than failing: a save that
    // always fails would keep the user on the record with no way to leave it.
    // An entry cut short here fails its checksum and is never applied.
    try {
        if (!m_journal)
            m_journal = fileOfKind(FileKind::Journal, m_fs.openLocked(m_journalName));
        m_journal->writeAt(0, encodeJournal(entry));
        m_journal->sync();
        return true;
    } catch (const FileError &) {
        return false;
    }
}

void RecordFile::removeJournal()
{
    asKind(FileKind::Journal, [&] { return m_fs.removeFile(m_journalName); });
}

// Blanking the tag is enough to end the entry, and an overwrite in place is
// cheaper for the file system than giving the journal's space back.
void RecordFile::journalEnd()
{
    m_journal->writeAt(0, journalCleared());
    m_journal->sync();
}

RecordFile::~RecordFile() = default;

std::int64_t RecordFile::recordCount(std::uint64_t length)
{
    const auto count = std::int64_t(std::llround(double(length) / double(Zapis::Size)));
    return count == 0 ? 1 : count;
}

void RecordFile::read(std::int32_t n, Zapis &rec)
{
    m_known.reset();
    Known &known = m_known.emplace();
    known.offset = offsetOf(n);
    try {
        known.count = m_file->readAt(known.offset, known.bytes);
    } catch (const FileError &) {
        m_known.reset();
        throw;
    }
    std::fill(known.bytes.begin() + std::ptrdiff_t(known.count), known.bytes.end(), std::byte(' '));
    rec.decode(known.bytes);
}

std::size_t RecordFile::readBytes(std::uint64_t offset, std::span<std::byte> buffer)
{
    return m_file->readAt(offset, buffer);
}

void RecordFile::write(std::int32_t n, const Zapis &rec)
{
    const std::uint64_t offset = offsetOf(n);
    std::array<std::byte, Zapis::Size> bytes;
    rec.encode(bytes);
    const std::uint64_t oldLength = m_length;

    // What the write will cover today, kept so that a failed write can be undone.
    // A record just read or written here needs no second read.
    std::array<std::byte, Zapis::Size> old;
    std::size_t oldCount = offset < oldLength ? std::size_t(std::min<std::uint64_t>(Zapis::Size, oldLength - offset)) : 0;
    if (m_known && m_known->offset == offset && m_known->count >= oldCount)
        std::copy_n(m_known->bytes.begin(), oldCount, old.begin());
    else if (oldCount > 0)
        oldCount = m_file->readAt(offset, std::span(old).first(oldCount));
    m_known.reset();

    // A record written past a partial last record would leave a hole of zero
    // bytes in that record; the hole is filled with the blanks it reads as.
    std::span<const std::byte> data(bytes);
    std::uint64_t start = offset;
    std::vector<std::byte> padded;
    if (offset > oldLength) {
        start = oldLength;
        padded.assign(std::size_t(offset - oldLength), std::byte(' '));
        padded.insert(padded.end(), bytes.begin(), bytes.end());
        data = padded;
    }

    bool journalled = false;
    if (crossesPage(start, data.size())) {
        JournalEntry entry{start, oldLength, {data.begin(), data.end()}, {}};
        if (start == offset)
            entry.old.assign(old.begin(), old.begin() + std::ptrdiff_t(oldCount));
        journalled = journalBegin(entry);
    }

    try {
        m_file->writeAt(start, data);
        m_file->sync();
    } catch (const FileError &) {
        try {
            if (oldCount > 0)
                m_file->writeAt(offset, std::span(old).first(oldCount));
            if (m_file->size() > oldLength)
                m_file->truncate(oldLength);
            m_file->sync();
            // Only once the old bytes are back, or the next start would finish
            // a save that was reported as failed.
            if (journalled)
                journalEnd();
        } catch (const FileError &) {
            // The first failure is the one to report; this was only a repair.
        }
        throw;
    }
    m_length = std::max(oldLength, offset + Zapis::Size);
    Known &known = m_known.emplace();
    known.offset = offset;
    known.bytes = bytes;
    known.count = Zapis::Size;
    // The save is on the medium; a journal that cannot be emptied now would
    // only write the same bytes again at the next start, but it is reported.
    if (journalled)
        journalEnd();
}

void RecordFile::close()
{
    m_file->close();
    if (m_journal) {
        m_journal->close();
        m_journal.reset();
        removeJournal();
    }
}

} // namespace zrv
