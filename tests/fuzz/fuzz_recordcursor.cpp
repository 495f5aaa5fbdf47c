// libFuzzer target: start-up on a data file of any length and any bytes, then
// a few moves, edits, exits and restarts taken from the input, with their saves.
// Nothing may crash, and the file must end up as the rules of the record say:
// a record never shown is left exactly as it was; a shown and saved record
// loses only the blanks that led its fields (the boxes show the fields
// trimmed, and the save pads them again on the right); an edited field holds
// the edit cut or padded to its width; NEW appends a blank record.
//
// Input: byte 0 is the number of steps (its low 7 bits, mod 17); each step is
// one byte, an edit step followed by a length byte and that many characters (as
// code page bytes); all bytes after the steps are the data file. With bit 7 of
// byte 0 set, 22 records come before those bytes, so that NEW reaches record
// 24, the first to straddle a page boundary, and its saves go through the
// save journal.
#include "fakeview.h"
#include "memoryfilesystem.h"
#include "modelfile.h"

#include "recordcursor.h"
#include "codepage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using zrvtest::modelfile::kRecLen;
using zrvtest::modelfile::kWidths;
namespace modelfile = zrvtest::modelfile;
constexpr zrv::Field kFields[4] = {zrv::Field::Ime, zrv::Field::Adresa, zrv::Field::Telefon, zrv::Field::Komentar};

[[noreturn]] void fail(const char *what, const std::string &file, const std::string &expected)
{
    std::size_t at = 0;
    while (at < file.size() && at < expected.size() && file[at] == expected[at])
        ++at;
    std::fprintf(stderr, "%s: the file is %zu bytes, %zu expected; first difference at byte %zu (record %zu)\n", what,
                 file.size(), expected.size(), at, at / kRecLen + 1);
    std::abort();
}

struct Run {
    zrvtest::MemoryFileSystem fs;
    zrvtest::Log log;
    zrvtest::FakeView view{log};
    zrvtest::FakeServices services{log};
    std::unique_ptr<zrv::RecordCursor> cursor;

    std::string expected;         // what the file must hold
    std::int32_t current = 1;
    std::int32_t last = 1;
    std::string edits[4];         // the edited fields' bytes on screen ...
    bool edited[4] = {};          // ... for those that were edited since the show

    void start()
    {
        cursor = std::make_unique<zrv::RecordCursor>(view, services, fs, "ZRV32.dll");
        if (!cursor->startUp())
            fail("start-up failed", fs.bytes, expected);
        current = 1;
        last = modelfile::recordCount(expected.size());
        shown();
    }
    void shown()
    {
        for (bool &e : edited)
            e = false;
    }
    // The record on screen as the save must write it.
    std::string saved() const
    {
        const std::string before = modelfile::readRecord(expected, current);
        std::string rec;
        std::size_t at = 0;
        for (int f = 0; f < 4; ++f) {
            std::string field = edited[f] ? edits[f] : before.substr(at, kWidths[f]);
            if (!edited[f])
                field.erase(0, field.find_first_not_of(' ') == std::string::npos ? field.size() : field.find_first_not_of(' '));
            field.resize(kWidths[f], ' ');
            rec += field;
            at += kWidths[f];
        }
        return rec;
    }
    void save() { modelfile::writeRecord(expected, current, saved()); }

    void step(unsigned op, const std::uint8_t *&p, const std::uint8_t *end)
    {
        switch (op % 8) {
        case 0:
            cursor->nextRecord();
            if (current < last) {
                save();
                ++current;
                shown();
            }
            break;
        case 1:
            cursor->previousRecord();
            if (current > 1) {
                save();
                --current;
                shown();
            }
            break;
        case 2:
            cursor->newRecord();
            save();
            modelfile::writeRecord(expected, ++last, std::string(kRecLen, ' '));
            current = last;
            shown();
            break;
        case 3:
            cursor->exitProgram();
            save();
            cursor.reset();
            start();
            break;
        default: {
            const int f = int(op % 4);
            std::size_t length = p < end ? *p++ : 0;
            length = std::min<std::size_t>(length, std::size_t(end - p));
            std::u16string text(length, u'\0');
            zrv::decodeAnsi(std::span(reinterpret_cast<const std::byte *>(p), length), text);
            edits[f].assign(reinterpret_cast<const char *>(p), length);
            edits[f].resize(std::min(length, kWidths[f]));
            edited[f] = true;
            p += length;
            view.texts[kFields[f]] = text;
        }
        }
        if (fs.bytes != expected)
            fail("the file differs", fs.bytes, expected);
        if (cursor->currentRecord() != current || cursor->lastRecord() != last)
            fail("the position differs", fs.bytes, expected);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size;
    const bool farOn = p < end && (*p & 0x80) != 0;
    const unsigned steps = p < end ? (*p++ & 0x7F) % 17 : 0;
    std::string ops;
    for (unsigned i = 0; i < steps && p < end; ++i) {
        const unsigned op = *p++;
        ops.push_back(char(op));
        if (op % 8 >= 4) { // an edit carries its text; skip it here, read it below
            const std::size_t length = p < end ? *p++ : 0;
            p += std::min<std::size_t>(length, std::size_t(end - p));
        }
    }

    Run run;
    run.fs.bytes.assign(farOn ? 22 * kRecLen : 0, ' ');
    run.fs.bytes.append(reinterpret_cast<const char *>(p), std::size_t(end - p));
    run.expected = run.fs.bytes;
    run.start();
    const std::uint8_t *q = data + 1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const unsigned op = *q++;
        run.step(op, q, end);
    }
    run.cursor->exitProgram();
    run.save();
    if (run.fs.bytes != run.expected)
        fail("the file differs after EXIT", run.fs.bytes, run.expected);
    if (!run.fs.others.empty())
        fail("EXIT left a file beside the data file", run.fs.bytes, run.expected);
    return 0;
}
