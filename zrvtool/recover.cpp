/*
 * Tells what became of a save that left a journal beside the data file and, when asked to apply,
 * has it settled. The work is done by opening a RecordFile: an inspecting opening only yields the
 * FoundJournal, while an ordinary one settles the journal and yields what it found. recover()
 * inspects first and stops there if no journal is found; otherwise it either prints the findings
 * through explain() or opens the file again and reports the outcome.
 */
#include "recover.h"

#include "escaping.h"

#include "filesystem.h"
#include "recordfile.h"
#include "savejournal.h"

#include <ostream>

namespace zrv::tool {

namespace {

// The record the journalled write ends in: the one that was being saved.
std::string recordOf(const JournalEntry &entry)
{
    // The division is taken on the entry's last byte, not the one after it: a start of 350 with
    // 175 bytes ends at byte 524, and 524 / 175 + 1 is record 3. Without the - 1 it would name
    // record 4. The entry must hold at least one byte.
    const std::uint64_t last = (entry.start + entry.data.size() - 1) / Zapis::Size + 1;
    return "record " + std::to_string(last);
}

// The order of the tests matters: a journal that could not be read, or is none, is dealt with
// before its entry is looked at, and found.state is used only once an entry is known to be there.
// Each early case returns, so just one explanation is printed.
void explain(const std::string &fileName, const FoundJournal &found, std::ostream &out)
{
    const std::string name = shown(fileName);
    const std::string journal = shown(found.journalName);
    if (!found.unreadable.empty()) {
        out << journal << " cannot be read (" << found.unreadable << "), so it is no save journal the program can "
            << "use, and it is passed over. " << name << " is as the last finished save left it.\n"
            << "Settling it keeps it under another name and leaves " << name << " as it is.\n";
        return;
    }
    if (!found.notAJournal.empty()) {
        out << journal << " is not a save journal of the program: it is " << found.notAJournal
            << ", which no save leaves, and it is not read. " << name << " is as the last finished save left it.\n"
            << "Settling it keeps it under another name and leaves " << name << " as it is.\n";
        return;
    }
    if (found.cleared) {
        out << journal << " is only left over: the last save into " << name << " finished and ended its entry. "
            << name << " is as that save left it.\n"
            << "Settling it removes the journal.\n";
        return;
    }
    if (!found.entry) {
        out << journal << " holds no whole save: it was cut short while being written, before " << name
            << " was touched. " << name << " is as the last finished save left it.\n"
            << "Settling it removes the journal.\n";
        return;
    }
    const std::string record = recordOf(*found.entry);
    out << journal << " holds a save of " << record << " into " << name << " that did not finish. ";
    // Of the four states only Torn has settling write to the data file. A record can be torn
    // because 175 bytes do not divide a page evenly: with pages of 4096 bytes, record 24 covers
    // bytes 4025 to 4199 and lies on two of them.
    switch (found.state) {
    case SaveState::NotBegun:
        out << "It never reached the file: " << record << " is as it was before it.\n"
            << "Settling it removes the journal and leaves " << name << " as it is.\n";
        break;
    case SaveState::Done:
        out << "It reached the file whole: " << record << " holds what it saved.\n"
            << "Settling it removes the journal and leaves " << name << " as it is.\n";
        break;
    case SaveState::Torn:
        out << "It was cut between two pages of the file: " << record << " is part old, part new.\n"
            << "Settling it writes the saved " << record << " whole from the journal, as the program's next "
            << "start would, and removes the journal.\n";
        break;
    case SaveState::Foreign:
        out << "But " << record << " shows neither what it held before that save nor what the save wrote, so "
            << name << " is not the file the save was made on (an older copy may have been put back).\n"
            << "Settling it leaves " << name << " as it is and keeps the journal under another name.\n";
        break;
    }
}

} // namespace

void recover(FileSystem &fs, const std::string &fileName, bool apply, std::ostream &out)
{
    // The shown form is for messages only; the file is opened by fileName itself.
    const std::string name = shown(fileName);
    // Declared outside the block so that the findings outlast the inspecting RecordFile, which is
    // closed and gone before the file is opened a second time.
    std::optional<FoundJournal> found;
    {
        RecordFile file(fs, fileName, RecordFile::Access::Inspect);
        found = file.foundJournal();
        file.close();
    }
    if (!found) {
        out << name << ": no unfinished save; there is nothing to recover.\n";
        return;
    }
    // Without apply nothing is settled, so the same command can be run again and the journal is
    // still there for a later --apply.
    if (!apply) {
        explain(fileName, *found, out);
        out << "Run 'zrvtool recover --apply " << name << "' to settle it.\n";
        return;
    }
    // Settled as the program's start settles it, under the same exclusive lock.
    RecordFile file(fs, fileName);
    // Held by reference, so file has to stay in scope until the last message, though it is closed
    // already. These findings, not those of the inspection, are reported, since they belong to the
    // opening that did the settling.
    const auto &settled = file.foundJournal();
    file.close();
    // The file is not held between the two openings, so another program may have settled the
    // journal in the meantime.
    if (!settled) {
        out << name << ": no unfinished save any more; there was nothing to recover.\n";
        return;
    }
    const std::string journal = shown(settled->journalName);
    // The entry is tested before the state, which means nothing without one. The new name is asked
    // for before the unreadable reason, because a journal that could not be read may still have
    // been renamed; only with no new name was it left in place.
    if (settled->entry && settled->state == SaveState::Torn)
        out << name << ": the save of " << recordOf(*settled->entry) << " was finished from " << journal
            << ", and the journal removed.\n";
    else if (!settled->setAsideAs.empty())
        out << name << ": left as it is; " << journal << " was kept as " << shown(settled->setAsideAs) << ".\n";
    else if (!settled->unreadable.empty())
        out << name << ": left as it is; " << journal << " could not be kept under another name either, and was "
            << "left where it is.\n";
    else
        out << name << ": left as it is; " << journal << " was removed.\n";
}

} // namespace zrv::tool
