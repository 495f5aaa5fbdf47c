#include "recordfile.h"

#include "escaping.h"
#include "filesystem.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <span>
#include <vector>

namespace zrv {

namespace {

// What a file by the journal's name is, when it does not begin as any save's
// journal: someone's own file, kept aside rather than dropped as a journal
// cut short is.
constexpr const char *kNotBegunAsJournal = "a file that does not begin as a save journal does";

std::uint64_t offsetOf(std::int32_t n)
{
    return std::uint64_t(n - 1) * Zapis::Size;
}

// The full name of a file given by a relative one, for a message that must
// say where it is; the name as given when the folder cannot be found.
std::string fullName(const std::string &name)
{
    std::error_code failed;
    const auto full = std::filesystem::absolute(std::filesystem::path(std::u8string(name.begin(), name.end())), failed);
    if (failed)
        return name;
    const std::u8string text = full.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

RecordFile::RecordFile(FileSystem &fs, const std::string &name, Access access)
    : m_fs(fs)
    , m_file(access == Access::Write      ? fs.openLocked(name)
             : access == Access::ReadOnly ? fs.openSharedWhileHeld(name)
                                          : fs.openShared(name))
    , m_length(m_file->size())
{
    m_journalName = journalNameOf(fs.resolvedName(name));
    if (access == Access::Write) {
        // Readers are let in once a save cut in two is settled: the settling
        // is the first save, and they wait for it as for any other.
        if (!m_file->beginSave())
            waitForReaders(FileAction::Open, kHeldByReaderReason);
        m_file->admitReaders();
        if (const auto journal = lookForJournal())
            settleJournal(*journal);
        m_file->endSave();
        return;
    }
    // Only with the data file's lock held: no writer can be under way then.
    const auto journal = lookForJournal();
    if (!journal || access == Access::Inspect)
        return;
    if (m_found->state == SaveState::Torn) {
        throw FileError(FileAction::Read, m_file->name(),
                        "A save into it was cut short and is still in " + m_journalName
                            + ". Run 'zrvtool recover " + m_file->name() + "' to see it and 'zrvtool recover --apply "
                            + m_file->name() + "' to finish it, then try again.");
    }
}

void RecordFile::waitForReaders(FileAction action, const char *reason)
{
    // A reader holds the file for as long as it takes to read it through.
    if (!waitUntil(kReaderWaitMilliseconds, [&] { return m_file->beginSave(); }))
        throw FileError(action, m_file->name(), reason);
}

std::vector<std::byte> RecordFile::readRegion(std::uint64_t start, std::size_t size)
{
    std::vector<std::byte> region(size);
    region.resize(m_file->readAt(start, region));
    return region;
}

std::optional<std::vector<std::byte>> RecordFile::lookForJournal()
{
    FoundJournal found;
    found.journalName = m_journalName;
    std::optional<SmallFile> small;
    try {
        small = m_fs.readSmallFile(m_journalName, kMaxJournalSize);
    } catch (const FileError &e) {
        // Whatever keeps it from being read, no save of this program's left
        // it so, and it must not keep the notebook from being opened.
        found.unreadable = e.reason();
        m_found = std::move(found);
        return std::vector<std::byte>{};
    }
    if (!small)
        return std::nullopt; // as after every run that ended with EXIT
    if (!small->notRead.empty()) {
        found.notAJournal = small->notRead;
        m_found = std::move(found);
        return std::vector<std::byte>{};
    }
    if (!beginsAsJournal(small->bytes)) {
        found.notAJournal = kNotBegunAsJournal;
        m_found = std::move(found);
        return std::vector<std::byte>{};
    }
    auto journal = std::optional(small->bytes);
    // A journal cut short was being written when its writer stopped, before
    // the data file was touched.
    found.entry = decodeJournal(*journal);
    const auto cleared = journalCleared();
    found.cleared = !found.entry && journal->size() >= cleared.size()
                    && std::equal(cleared.begin(), cleared.end(), journal->begin());
    if (found.entry)
        found.state = saveStateOf(*found.entry, readRegion(found.entry->start, found.entry->data.size()), m_length);
    m_found = std::move(found);
    return journal;
}

void RecordFile::settleJournal(const std::vector<std::byte> &journal)
{
    FoundJournal &found = *m_found;
    if (!found.unreadable.empty()) {
        // Renamed where the directory allows it; left where it is otherwise,
        // and no journal is kept while it is there.
        try {
            setAside({});
        } catch (const FileError &) {
        }
        return;
    }
    if (!found.notAJournal.empty()) {
        setAside({});
        return;
    }
    if (found.entry && found.state == SaveState::Torn) {
        const JournalEntry &entry = *found.entry;
        m_file->writeAt(entry.start, entry.data);
        m_file->sync();
        m_length = std::max(m_length, entry.start + entry.data.size());
    } else if (found.entry && found.state == SaveState::Foreign) {
        setAside(journal);
    }
    removeJournal();
}

// Kept for whoever wants to look at it; the first free name is taken. What is
// not a journal is renamed rather than copied: it may be of any size or kind.
void RecordFile::setAside(const std::vector<std::byte> &journal)
{
    FoundJournal &found = *m_found;
    if (!found.notAJournal.empty() || !found.unreadable.empty()) {
        found.setAsideAs = moveAside();
        return;
    }
    for (int n = 1; found.setAsideAs.empty(); ++n) {
        std::string aside = m_journalName + ".aside";
        if (n > 1)
            aside.append(".").append(std::to_string(n));
        if (asKind(FileKind::Journal, [&] { return m_fs.writeNewFile(aside, journal, false); }))
            found.setAsideAs = aside;
        else if (n == 1000)
            throw FileError(FileAction::Write, aside, "No free name was found to keep the journal under.",
                            FileKind::Journal);
    }
}

// What is at the journal's name, whatever it is, under the first free name
// for it; the name it took.
std::string RecordFile::moveAside()
{
    for (int n = 1;; ++n) {
        std::string aside = m_journalName + ".aside";
        if (n > 1)
            aside.append(".").append(std::to_string(n));
        if (asKind(FileKind::Journal, [&] { return m_fs.renameFile(m_journalName, aside); }))
            return aside;
        if (n == 1000)
            throw FileError(FileAction::Write, aside, "No free name was found to keep the journal under.",
                            FileKind::Journal);
    }
}

// The journal is always a file this object made: whatever else is at its
// name (a link to any file, someone's file) is never written through, but
// kept aside, once, so that the save is still guarded.
std::unique_ptr<OsFile> RecordFile::createJournal()
{
    for (int attempt = 1;; ++attempt) {
        if (auto journal = asKind(FileKind::Journal, [&] { return m_fs.createOwnFile(m_journalName); }))
            return fileOfKind(FileKind::Journal, std::move(journal));
        if (attempt == 2)
            return nullptr;
        m_keptFromJournalName.push_back(moveAside());
    }
}

std::string setAsideNotice(const std::string &dataFileName, const FoundJournal &found)
{
    if (!found.unreadable.empty()) {
        return found.journalName + " could not be read (" + found.unreadable
               + "), so it is no save journal this program can use. It was kept as " + found.setAsideAs + ", and "
               + dataFileName + " was left as it is.";
    }
    if (!found.notAJournal.empty()) {
        return found.journalName + " is not a save journal of this program: it is " + found.notAJournal
               + ", which no save leaves. It was kept as " + found.setAsideAs + ", and " + dataFileName
               + " was left as it is.";
    }
    return found.journalName + " held a save that was never finished, but " + dataFileName
           + " does not show that save (an older copy may have been put back). " + dataFileName
           + " was left as it is, and the journal was kept as " + found.setAsideAs + ".";
}

std::string lostNameNotice(const std::string &dataFileName, const LostName &lost)
{
    const std::string name = escapedText(dataFileName, false);
    const std::string saved = escapedText(fullName(lost.savedAs), false);
    const bool replaced = lost.now == NameLeads::Elsewhere;
    return name + (replaced ? " was replaced by another file" : " was moved away or deleted")
           + " while the program had it open. The games saved since then are not in "
           + (replaced ? "the new " + name : "any file of that name")
           + ": they went into the notebook the program opened, which that name no longer leads to.\n\n"
             "So that they are not lost, the whole notebook, every game in it, is kept as "
           + saved + ", written again at every save and when the program ends. "
           + (replaced ? "The new " + name + " was left as it is." : "The program did not make a new " + name + ".")
           + "\n\nTo go on with these games, end the program and put " + saved + " in the place of " + name
           + (replaced ? " (first keep the new one under another name, if it holds games you want)." : ".");
}

bool RecordFile::journalBegin(std::uint64_t start, std::uint64_t oldLength, std::span<const std::byte> data,
                              std::span<const std::byte> old)
{
    // The journal only guards against a kill in the microsecond the write
    // takes. Where it cannot be kept (a directory the user may not write in,
    // say) the save goes ahead without it rather than failing: a save that
    // always fails would keep the user on the record with no way to leave it.
    // An entry cut short here fails its checksum and is never applied.
    try {
        // The journal kept open since an earlier save is written only while
        // its name still leads to it: another file or a link put at the name
        // meanwhile would leave the entry where the next start never looks.
        if (m_journal && m_journal->whereNameLeads() != NameLeads::Here) {
            const auto gone = std::move(m_journal);
            gone->close();
        }
        if (!m_journal)
            m_journal = createJournal();
        if (!m_journal)
            return false;
        encodeJournal(m_entry, start, oldLength, data, old);
        m_journal->writeAt(0, m_entry);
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

// Only the first write that finds the name lost changes anything; after it
// the file stays the one held, and the name is not looked at again. The
// look is made at every save, so its usual answer costs no call of its own.
void RecordFile::checkName()
{
    if (m_lost)
        return;
    if (const NameLeads now = m_file->whereNameLeads(); now != NameLeads::Here) [[unlikely]]
        loseName(now);
}

void RecordFile::loseName(NameLeads now)
{
    // A journal of ours beside the name would now sit beside the other file
    // (or a file made later under the name), and its next start would take
    // our record for a save into it. One that is no longer there is not ours
    // to remove.
    if (m_journal) {
        const bool ours = m_journal->whereNameLeads() == NameLeads::Here;
        const auto journal = std::move(m_journal);
        journal->close();
        if (ours)
            removeJournal();
    }
    m_lost = LostName{now, {}};
}

// The file as it now stands, under the name the copy took before, or the
// first free one: a ".saved" that is there before this object wrote one, or
// that took the place of its copy since, is someone else's, maybe an earlier
// run's, and is kept.
void RecordFile::keepCopy()
{
    LostName &lost = *m_lost;
    const std::string base = m_file->name() + ".saved";
    try {
        if (m_copy) {
            const auto copy = std::move(m_copy);
            const bool stillOurs = copy->whereNameLeads() == NameLeads::Here;
            copy->close();
            if (!stillOurs)
                lost.savedAs.clear();
        }
        for (int n = 1;; ++n) {
            const bool again = !lost.savedAs.empty();
            const std::string name = again ? lost.savedAs : n == 1 ? base : base + "." + std::to_string(n);
            const auto copy = m_fs.createNewFile(name, again);
            std::vector<std::byte> chunk(std::size_t(1) << 16);
            for (std::uint64_t at = 0;;) {
                const std::size_t got = m_file->readAt(at, chunk);
                if (got == 0)
                    break;
                copy->write(std::span(chunk).first(got));
                at += got;
            }
            if (copy->commit()) {
                lost.savedAs = name;
                m_copy = m_fs.openShared(name);
                lost.copyRefused = false;
                return;
            }
            if (n == 1000)
                throw FileError(FileAction::Write, base, "No free name was found to keep the copy under.");
        }
    } catch (const FileError &e) {
        lost.copyRefused = true;
        throw FileError(FileAction::Write, e.fileName(),
                        e.reason() + "\n\nIt was to keep the games: " + escapedText(m_file->name(), false)
                            + (lost.now == NameLeads::Elsewhere ? " was replaced by another file"
                                                                 : " was moved away or deleted")
                            + " while the program had it open, and its games are saved only into that copy. "
                              "The save was not made.",
                        e.kind());
    }
}

void RecordFile::keepCopiesAt(const std::string &name)
{
    if (!m_lost)
        return;
    if (m_copy) {
        const auto copy = std::move(m_copy);
        copy->close();
    }
    m_lost->savedAs = name;
}

std::string keptNoteNameOf(const std::string &dataFileName)
{
    return dataFileName + ".kept";
}

void leaveKeptNote(FileSystem &fs, const std::string &dataFileName, const LostName &lost)
{
    const std::string &copy = lost.savedAs;
    fs.writeNewFile(keptNoteNameOf(dataFileName), std::as_bytes(std::span(copy.data(), copy.size())), true);
}

std::optional<std::string> takeKeptNote(FileSystem &fs, const std::string &dataFileName)
{
    const std::string note = keptNoteNameOf(dataFileName);
    // A file's name, which the note holds, is far shorter than this.
    const auto small = fs.readSmallFile(note, 64 * 1024);
    if (!small || !small->notRead.empty() || small->bytes.empty())
        return std::nullopt;
    if (!fs.removeFile(note))
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(small->bytes.data());
    return std::string(text, small->bytes.size());
}

std::string keptNoteNotice(const std::string &dataFileName, const std::string &copyName)
{
    const std::string name = escapedText(dataFileName, false);
    const std::string copy = shown(copyName);
    return "Your last changes were kept in " + copy + ", not in " + name + ": when the program last ended, " + name
           + " no longer led to the notebook it had open.\n\nTo go on with those games, end the program and put "
           + copy + " in the place of " + name + " (first keep this " + name
           + " under another name, if it holds games you want).";
}

RecordFile::~RecordFile() = default;

std::int64_t RecordFile::recordCount(std::uint64_t length)
{
    const auto count = std::int64_t(std::llround(double(length) / double(Zapis::Size)));
    return count == 0 ? 1 : count;
}

void RecordFile::read(std::int32_t n, Zapis &rec)
{
    m_known.valid = false;
    m_known.offset = offsetOf(n);
    m_known.count = m_file->readAt(m_known.offset, m_known.bytes);
    std::fill(m_known.bytes.begin() + std::ptrdiff_t(m_known.count), m_known.bytes.end(), std::byte(' '));
    m_known.valid = true;
    rec.decode(m_known.bytes);
}

std::size_t RecordFile::readBytes(std::uint64_t offset, std::span<std::byte> buffer)
{
    return m_file->readAt(offset, buffer);
}

void RecordFile::write(std::int32_t n, const Zapis &rec)
{
    std::array<std::byte, Zapis::Size> bytes;
    rec.encode(bytes);
    write(n, bytes);
}

void RecordFile::write(std::int32_t n, std::span<const std::byte, Zapis::Size> bytes)
{
    if (!m_file->beginSave()) [[unlikely]]
        waitForReaders(FileAction::Write, kSaveHeldByReaderReason);
    try {
        writeHeld(n, bytes);
    } catch (...) {
        try {
            m_file->endSave();
        } catch (const FileError &) {
            // The save's own failure is the one to report.
        }
        throw;
    }
    m_file->endSave();
}

void RecordFile::writeHeld(std::int32_t n, std::span<const std::byte, Zapis::Size> bytes)
{
    checkName();
    const std::uint64_t offset = offsetOf(n);
    const std::uint64_t oldLength = m_length;

    // What the write will cover today, kept so that a failed write can be undone.
    // A record just read or written here needs no second read: its bytes
    // stay where they are until the write is through.
    std::array<std::byte, Zapis::Size> &readBack = m_readBack;
    std::size_t oldCount = offset < oldLength ? std::size_t(std::min<std::uint64_t>(Zapis::Size, oldLength - offset)) : 0;
    const std::byte *oldBytes = m_known.bytes.data();
    if (!(m_known.valid && m_known.offset == offset && m_known.count >= oldCount)) {
        if (oldCount > 0)
            oldCount = m_file->readAt(offset, std::span(readBack).first(oldCount));
        oldBytes = readBack.data();
    }
    const std::span<const std::byte> old(oldBytes, oldCount);

    // A record written past a partial last record would leave a hole of zero
    // bytes in that record; the hole is filled with the blanks it reads as.
    std::span<const std::byte> data(bytes);
    std::uint64_t start = offset;
    if (offset > oldLength) [[unlikely]] {
        std::vector<std::byte> &padded = m_padded;
        start = oldLength;
        padded.assign(std::size_t(offset - oldLength), std::byte(' '));
        padded.insert(padded.end(), bytes.begin(), bytes.end());
        data = padded;
    }

    // Once the name is lost, the whole copy made after the write keeps the
    // save whole instead of the journal.
    bool journalled = false;
    if (!m_lost && crossesPage(start, data.size()))
        journalled = journalBegin(start, oldLength, data, old.first(start == offset ? oldCount : 0));

    try {
        m_file->writeAt(start, data);
        m_file->sync();
        if (m_lost)
            keepCopy();
    } catch (const FileError &) {
        try {
            if (oldCount > 0)
                m_file->writeAt(offset, old);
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
        m_known.valid = false;
        throw;
    }
    m_length = std::max(oldLength, offset + Zapis::Size);
    m_known.valid = true;
    m_known.offset = offset;
    std::copy(bytes.begin(), bytes.end(), m_known.bytes.begin());
    m_known.count = Zapis::Size;
    // The save is on the medium; a journal that cannot be emptied now would
    // only write the same bytes again at the next start, but it is reported.
    if (journalled)
        journalEnd();
}

void RecordFile::close()
{
    if (m_copy) {
        const auto copy = std::move(m_copy);
        copy->close();
    }
    m_file->close();
    if (m_journal) {
        // What took the journal's place since the last save is not ours to remove.
        const auto journal = std::move(m_journal);
        const bool ours = journal->whereNameLeads() == NameLeads::Here;
        journal->close();
        if (ours)
            removeJournal();
    }
}

} // namespace zrv
