/*
 * Steps a window through the records of one data file, numbered from 1, with one current at a
 * time. The boxes on screen are the working copy: a move first encodes them into the file under
 * CurrentRecord, and then reads the target into m_buffer and shows it, so a failed save leaves the
 * user where they were with the text still in the boxes. startUp opens the file and has to succeed
 * first; an empty m_file afterwards means that an exit has closed it. File errors are caught here
 * and either told in a message box or, for the save at an ending, handed back.
 */
#include "recordcursor.h"

#include "recordsearch.h"
#include "recordview.h"

#include "filesystem.h"
#include "services.h"
#include "textops.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <tuple>
#include <vector>

namespace zrv {

RecordCursor::RecordCursor(RecordView &view, PlatformServices &platform, FileSystem &fs, std::string fileName)
    : m_view(view)
    , m_platform(platform)
    , m_fs(fs)
    , m_fileName(std::move(fileName))
{
}

RecordCursor::~RecordCursor() = default;

// The file is opened and its first record read through a local pointer, and the members change
// after both have worked. A false return therefore leaves no half-opened file behind.
bool RecordCursor::startUp()
{
    try {
        auto file = std::make_unique<RecordFile>(m_fs, m_fileName);
        const std::int64_t count = RecordFile::recordCount(file->length());
        // Checked while the count is still 64 bits wide, since LastRecord takes it as 32.
        if (count > MaxRecord) {
            throw FileError(FileAction::Open, m_fileName,
                            "It holds " + std::to_string(count) + " records, more than the "
                                + std::to_string(MaxRecord) + " the program can number.");
        }
        file->read(1, m_buffer);
        m_file = std::move(file);
        CurrentRecord = 1;
        LastRecord = std::int32_t(count);
    } catch (const FileError &e) {
        tellUser(e.what());
        return false;
    }
    ShowCurrentRecord();
    if (const auto &found = m_file->foundJournal(); found && !found->setAsideAs.empty())
        tellUser(setAsideNotice(m_fileName, *found));
    // The note is one that saveWithoutAsking left when an earlier run ended.
    std::optional<std::string> keptIn;
    try {
        keptIn = takeKeptNote(m_fs, m_fileName);
    } catch (const FileError &) {
        // The note only points at a copy that is there all the same; one
        // that cannot be read is left for the next start.
    }
    if (keptIn)
        tellUser(keptNoteNotice(m_fileName, *keptIn));
    return true;
}

std::array<std::byte, Zapis::Size> RecordCursor::screenBytes() const
{
    // Straight from the boxes to the file's bytes, with no record in between:
    // m_buffer is only ever shown right after a read has filled it.
    std::array<std::u16string_view, kFields.size()> texts;
    // Each text is stored at its field's own number, so the order of kFields does not matter.
    // These are views: what fieldText hands out has to stay valid until encodeFields has run.
    for (const FieldInfo &f : kFields)
        texts[std::size_t(f.field)] = m_view.fieldText(f.field);
    std::array<std::byte, Zapis::Size> bytes;
    Zapis::encodeFields(texts, bytes);
    return bytes;
}

// The failure is told here rather than handed back as a text: a save comes
// with every move, and one that works then costs nothing more.
bool RecordCursor::SaveCurrentRecord()
{
    try {
        m_file->write(CurrentRecord, screenBytes());
    } catch (const FileError &e) {
        // The way out named here is the one exitProgram offers through saveCopyElsewhere.
        if (copyRefused()) [[unlikely]] {
            tellUser(std::string(e.what())
                     + "\n\nTo keep the games in another folder, press EXIT and choose where: the program then "
                       "saves the whole notebook there and ends.");
        } else {
            tellUser(e.what());
        }
        return false;
    }
    if (lostNameUntold()) [[unlikely]]
        tellOfLostName();
    return true;
}

// True once for each place a copy is saved: a later save to the same place stays quiet, one to a
// new place is told again.
bool RecordCursor::lostNameUntold() const
{
    const auto &lost = m_file->lostName();
    return lost && !lost->savedAs.empty() && lost->savedAs != m_toldSavedAs;
}

bool RecordCursor::copyRefused() const
{
    const auto &lost = m_file->lostName();
    return lost && lost->copyRefused;
}

// Call only when lostName holds a value, as lostNameUntold makes sure. The place is marked as told
// before the message goes out.
void RecordCursor::tellOfLostName()
{
    const auto &lost = m_file->lostName();
    m_toldSavedAs = lost->savedAs;
    tellUser(lostNameNotice(m_fileName, *lost));
}

bool RecordCursor::saveCopyElsewhere()
{
    const std::string &name = m_fileName;
    const std::size_t folderEnd = name.find_last_of(
#ifdef _WIN32
        "/\\"
#else
        "/"
#endif
    );
    // The suggested name is the file's own without its folder: games/a.dat gives a.dat.saved.
    const auto chosen =
        m_platform.askWhereToKeep((folderEnd == std::string::npos ? name : name.substr(folderEnd + 1)) + ".saved");
    if (!chosen)
        return false;
    m_file->keepCopiesAt(*chosen);
    return SaveCurrentRecord();
}

// Does not save, so callers save first or lose what was typed. CurrentRecord changes only after
// the read has worked; on a failure the number and the boxes still belong together.
bool RecordCursor::ShowRecord(std::int32_t n)
{
    try {
        m_file->read(n, m_buffer);
    } catch (const FileError &e) {
        tellUser(e.what());
        return false;
    }
    CurrentRecord = n;
    ShowCurrentRecord();
    return true;
}

// m_buffer must already hold record CurrentRecord.
void RecordCursor::ShowCurrentRecord()
{
    for (const FieldInfo &f : kFields)
        m_view.setFieldText(f.field, trimBlanks(m_buffer[f.field]));
    constexpr std::u16string_view game = u"Game ", of = u"of";
    // The end of the caption depends on LastRecord alone, so it is built again only when that has
    // changed, as after newRecord.
    if (m_ofLastFor != LastRecord) {
        char16_t *const ofLast = std::copy(of.begin(), of.end(), m_ofLast.data());
        m_ofLastSize = std::size_t(appendNumberText(ofLast, LastRecord) - m_ofLast.data());
        m_ofLastFor = LastRecord;
    }
    std::array<char16_t, game.size() + kNumberTextMax + std::tuple_size_v<decltype(m_ofLast)>> caption;
    char16_t *end = std::copy(game.begin(), game.end(), caption.data());
    end = appendNumberText(end, CurrentRecord);
    // All of it, which is one fixed-size copy; only its first m_ofLastSize count.
    std::copy(m_ofLast.begin(), m_ofLast.end(), end);
    end += m_ofLastSize;
    m_view.setCounter({caption.data(), std::size_t(end - caption.data())});
}

// With 120 records, the current one is saved, a blank is written as 121, and only then does
// LastRecord become 121. A failed write leaves the count and the screen alone.
void RecordCursor::newRecord()
{
    if (!m_file)
        return;
    if (LastRecord == MaxRecord) {
        tellUser("No new game can be added: the data file already holds " + std::to_string(MaxRecord)
                      + " games, the most the program can number.");
    } else if (SaveCurrentRecord()) {
        Zapis blank;
        bool appended = true;
        try {
            m_file->write(LastRecord + 1, blank);
        } catch (const FileError &e) {
            tellUser(e.what());
            appended = false;
        }
        if (appended) {
            if (lostNameUntold())
                tellOfLostName();
            LastRecord = LastRecord + 1;
            ShowRecord(LastRecord);
        }
    }
    m_view.focusName();
}

void RecordCursor::nextRecord()
{
    if (!m_file)
        return;
    // At the last record nothing is saved or read; the text stays in the boxes.
    if (CurrentRecord == LastRecord)
        tellUser("End of Database");
    else if (SaveCurrentRecord())
        ShowRecord(CurrentRecord + 1);
    m_view.focusName();
}

void RecordCursor::previousRecord()
{
    if (!m_file)
        return;
    if (CurrentRecord == 1)
        tellUser("Start of Database");
    else if (SaveCurrentRecord())
        ShowRecord(CurrentRecord - 1);
    m_view.focusName();
}

// Searches onward from the current record and wraps round: on record 5 of 9 it reads 6 to 9, then
// 1 to 4, then tries the boxes. Nothing is saved until there is a match, so a search without one
// leaves the file unwritten.
RecordCursor::FindResult RecordCursor::findNext(std::u16string_view text, const std::function<void()> &slow)
{
    if (!m_file)
        return FindResult::NoMatch;
    const auto matcher = TextMatcher::make(text);
    if (!matcher)
        return FindResult::NoMatch;

    const auto start = std::chrono::steady_clock::now();
    bool toldSlow = false;
    // Calls slow at most once, after the first block that ends 100 ms or more into the search.
    const auto afterBlock = [&] {
        if (!toldSlow && slow && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(100)) {
            toldSlow = true;
            slow();
        }
    };
    std::optional<std::int32_t> found;
    bool pastLast = false;
    try {
        std::vector<std::byte> block;
        if (CurrentRecord < LastRecord)
            found = findInFile(*m_file, *matcher, CurrentRecord + 1, LastRecord, block, afterBlock);
        if (!found && CurrentRecord > 1) {
            found = findInFile(*m_file, *matcher, 1, CurrentRecord - 1, block, afterBlock);
            pastLast = true;
        }
    } catch (const FileError &e) {
        tellUser(e.what());
        return FindResult::Failed;
    }

    if (found) {
        if (!SaveCurrentRecord() || !ShowRecord(*found))
            return FindResult::Failed;
        return pastLast ? FindResult::ShownPastLast : FindResult::Shown;
    }
    // The current record is matched as it stands on screen, since the boxes may hold edits the
    // file lacks.
    if (!matcher->inRecord(screenBytes()))
        return FindResult::NoMatch;
    return SaveCurrentRecord() ? FindResult::OnlyOnScreen : FindResult::Failed;
}

RecordCursor::GoToResult RecordCursor::goToRecord(std::int64_t n)
{
    // Compared in 64 bits before the cast below: 4294967297 would otherwise become record 1.
    if (!m_file || n < 1 || n > LastRecord)
        return GoToResult::OutOfRange;
    GoToResult result = GoToResult::Failed;
    if (SaveCurrentRecord() && ShowRecord(std::int32_t(n)))
        result = GoToResult::Shown;
    m_view.focusName();
    return result;
}

void RecordCursor::exitProgram()
{
    if (!m_file) {
        // Already saved and closed by an earlier exit.
        m_platform.endProgram();
        return;
    }
    // A failed save keeps the program open, unless the copy was refused and the user picks a place
    // where saving works.
    if (!SaveCurrentRecord() && !(copyRefused() && saveCopyElsewhere()))
        return;
    try {
        m_file->close();
    } catch (const FileError &e) {
        // The record is already on the medium; only the handle could not be released.
        tellUser(e.what());
    }
    m_file.reset();
    m_platform.endProgram();
}

// Shows no message box; failures and the notice go back in the result. With close false the file
// stays open and the call can be repeated.
RecordCursor::EndingSave RecordCursor::saveWithoutAsking(bool close)
{
    EndingSave result;
    if (!m_file)
        return result;
    try {
        m_file->write(CurrentRecord, screenBytes());
    } catch (const FileError &e) {
        result.failure = e.what();
    }
    if (!close)
        return result;
    // The program ends whether or not the save went through; a failed one
    // has left the file as it was.
    try {
        m_file->close();
    } catch (const FileError &e) {
        // A failed save is the graver news, so a failed close does not replace it.
        if (!result.failure)
            result.failure = e.what();
    }
    // Nobody may have seen the window's notice, and the next start shows
    // whatever file the name leads to now.
    if (const auto &lost = m_file->lostName(); lost && !lost->savedAs.empty() && !lost->copyRefused) {
        result.notice = lostNameNotice(m_fileName, *lost);
        try {
            leaveKeptNote(m_fs, m_fileName, *lost);
        } catch (const FileError &e) {
            *result.notice += "\n\nThe next start cannot say so: " + std::string(e.what());
        }
    }
    // Comes last because lost above refers into the file object.
    m_file.reset();
    return result;
}

void RecordCursor::tellUser(const std::string &message)
{
    m_platform.beep();
    m_platform.messageBox(message);
}

} // namespace zrv
