// The moves the record benchmarks make, shared so that the timed move and the
// counted one are the same: the record every record of their files holds,
// those files, the walk from record 1 to the last and back, and the window
// and the desktop as the record cursor sees them, kept in memory.
#pragma once

#include "recordcursor.h"
#include "recordview.h"
#include "services.h"
#include "zapis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fcntl.h>

namespace zrvbench {

// A name and two addresses.
zrv::Zapis sampleRecord();

// Writes a data file of records copies of sampleRecord() under name, which
// must not exist, and flushes it to disk, so that no measured flush has
// anything of it left to write. Throws std::system_error.
void writeDataFile(const std::string &name, std::int64_t records);

// Walks from record 1 to the last and back again, as the user moving with NEXT and BACK.
class Walk {
public:
    explicit Walk(std::int64_t last) : m_last(last) {}
    std::int64_t current() const { return m_current; }
    std::int64_t step()
    {
        if (m_current == m_last)
            m_forward = false;
        else if (m_current == 1)
            m_forward = true;
        m_current += m_forward ? 1 : -1;
        return m_current;
    }

private:
    std::int64_t m_last;
    std::int64_t m_current = 1;
    bool m_forward = true;
};

// The floor of a move: the file's name looked up (every save checks that it
// still leads to the file held), the record written where it was read, with
// the flush to disk or not, then the next one read, with nothing around the
// calls.
class FloorMoves {
public:
    // Opens name for reading and writing. Throws std::system_error.
    FloorMoves(const std::string &name, bool flush);
    ~FloorMoves();
    FloorMoves(const FloorMoves &) = delete;
    FloorMoves &operator=(const FloorMoves &) = delete;

    // False when a system call failed.
    bool move(Walk &walk);
    const std::array<std::byte, zrv::Zapis::Size> &lastRead() const { return m_in; }

private:
    std::string m_name;
    int m_fd;
    bool m_flush;
    std::array<std::byte, zrv::Zapis::Size> m_out;
    std::array<std::byte, zrv::Zapis::Size> m_in;
    struct flock m_saveLock;
    struct flock m_saveUnlock;
};

// The same move through the real cursor: the boxes saved, the next record read and shown.
inline void cursorMove(zrv::RecordCursor &cursor, Walk &walk)
{
    if (walk.step() > cursor.currentRecord())
        cursor.nextRecord();
    else
        cursor.previousRecord();
}

// The window as the record cursor sees it, kept in memory.
class MemoryView : public zrv::RecordView {
public:
    std::u16string_view fieldText(zrv::Field field) const override { return m_fields[std::size_t(field)]; }
    void setFieldText(zrv::Field field, std::u16string_view text) override { m_fields[std::size_t(field)] = text; }
    void setCounter(std::u16string_view caption) override { m_counter = caption; }
    void focusName() override {}

private:
    std::array<std::u16string, 4> m_fields;
    std::u16string m_counter;
};

// Anything the cursor tells the user spoils the measurement; it is kept to be reported.
class QuietServices : public zrv::PlatformServices {
public:
    void beep() override {}
    void messageBox(const std::string &text) override { message = text; }
    void endProgram() override {}
    std::optional<std::string> askWhereToKeep(const std::string &fileName) override
    {
        message = "asked where to keep " + fileName;
        return std::nullopt;
    }

    std::string message;
};

} // namespace zrvbench
