// Thousands of random edits, moves, exits and restarts run against the record
// cursor on a real data file and, side by side, against a small model of what
// the file, the position, the counter and the boxes must hold. The model is
// written from the rules of the record and the cursor, not from their code:
// fields cut or padded to width, leading blanks kept on save and trimmed on
// show, one byte per character, the count rounded from the length, NEW always
// appending. Set ZRV_MODEL_SEED to replay a run.
#include "fakeview.h"
#include "modelfile.h"
#include "scratchdir.h"

#include "recordcursor.h"
#include "nativefilesystem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zrv;
using zrvtest::FakeServices;
using zrvtest::FakeView;
using zrvtest::Log;

namespace {

constexpr int kSteps = 5000;
using zrvtest::modelfile::kRecLen;
using zrvtest::modelfile::kWidths;
// The index f means the same box in kFields, kWidths and Model::boxes, so the order here must
// match the other two.
constexpr std::array<Field, 4> kFields = {Field::Ime, Field::Adresa, Field::Telefon, Field::Komentar};

// The characters the run types, with the byte each is stored as. The last one
// has no byte in the code page and is stored as '?'.
struct Glyph {
    char16_t ch;
    unsigned char byte;
};
// The last entry must stay last, because alterFileWhileClosed() leaves it out when it picks bytes
// to append. Its byte is below 0x80, so shownChar() hands it back as a plain '?' and the typed
// character does not survive a save and a show.
constexpr std::array<Glyph, 9> kHighGlyphs = {{{u'\u20AC', 0x80}, {u'\u0160', 0x8A}, {u'\u0153', 0x9C},
                                               {u'\u0081', 0x81}, {u'\u00A0', 0xA0}, {u'\u00E9', 0xE9},
                                               {u'\u00FF', 0xFF}, {u'\u00B0', 0xB0}, {u'\u4E2D', '?'}}};

unsigned char storedByte(char16_t ch)
{
    if (ch < 0x80)
        return static_cast<unsigned char>(ch);
    for (const auto &g : kHighGlyphs)
        if (g.ch == ch)
            return g.byte;
    // This failure does not stop the run at once. The test's loop sees it through HasFailure()
    // after the step and prints the seed there.
    ADD_FAILURE() << "the run typed a character the model has no byte for";
    return '?';
}

char16_t shownChar(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    for (const auto &g : kHighGlyphs)
        if (g.byte == byte)
            return g.ch;
    ADD_FAILURE() << "the file holds a byte the model never wrote";
    return u'?';
}

// Only the blank itself is cut, so tabs and line breaks at either end stay. Text of nothing but
// blanks is emptied by the first loop and comes back empty.
std::u16string withoutEndBlanks(std::u16string s)
{
    while (!s.empty() && s.back() == u' ')
        s.pop_back();
    std::size_t lead = 0;
    while (lead < s.size() && s[lead] == u' ')
        ++lead;
    return s.substr(lead);
}

std::u16string counterText(std::int32_t current, std::int32_t last)
{
    // A number that is not negative carries a leading blank, so record 3 of 12 reads "Game  3of
    // 12", with two blanks after the word and none before "of".
    const auto num = [](std::int32_t n) { return std::string(n >= 0 ? " " : "").append(std::to_string(n)); };
    const std::string s = "Game " + num(current) + "of" + num(last);
    return std::u16string(s.begin(), s.end());
}

// Records are numbered from 1. The boxes hold the text as typed until a save and a show replace it
// with what the file kept.
struct Model {
    std::string file;
    std::int32_t current = 1;
    std::int32_t last = 1;
    std::array<std::u16string, 4> boxes;
    std::u16string counter;
    Log log;

    void save()
    {
        std::string rec;
        for (std::size_t f = 0; f < 4; ++f) {
            // The cut counts characters, and a line break is two of them, so a break that
            // straddles the width leaves its '\r' in the field without the '\n'.
            const std::u16string text = boxes[f].substr(0, kWidths[f]);
            for (char16_t c : text)
                rec.push_back(char(storedByte(c)));
            // After the cut, text is never longer than the width, so this subtraction cannot wrap.
            // Each field fills its width exactly, which keeps the next one at its fixed place.
            rec.append(kWidths[f] - text.size(), ' ');
        }
        zrvtest::modelfile::writeRecord(file, current, rec);
    }
    // The boxes are refilled from the file and not from what was typed. Typed "  ab" is saved with
    // its blanks but shown as "ab", so the next save of that record moves the text to the start of
    // the field.
    void show()
    {
        const std::string rec = zrvtest::modelfile::readRecord(file, current);
        std::size_t at = 0;
        for (std::size_t f = 0; f < 4; ++f) {
            std::u16string text;
            for (std::size_t i = 0; i < kWidths[f]; ++i)
                text.push_back(shownChar(static_cast<unsigned char>(rec[at + i])));
            at += kWidths[f];
            boxes[f] = withoutEndBlanks(text);
        }
        counter = counterText(current, last);
    }
    void startUp()
    {
        current = 1;
        last = zrvtest::modelfile::recordCount(file.size());
        show();
    }
    void next()
    {
        // At the last record nothing is saved or reloaded: edits stay in the boxes, the file is
        // unchanged, and only the beep, the message and the focus are logged.
        if (current == last) {
            log.insert(log.end(), {"beep", "box:End of Database"});
        } else {
            save();
            ++current;
            show();
        }
        log.push_back("focus");
    }
    void back()
    {
        if (current == 1) {
            log.insert(log.end(), {"beep", "box:Start of Database"});
        } else {
            save();
            --current;
            show();
        }
        log.push_back("focus");
    }
    // The save must come before current changes, or the typed text would land in the new record.
    // From record 2 of 5, this saves record 2, writes a blank record 6 and shows 6 of 6.
    void newRecord()
    {
        save();
        ++last;
        zrvtest::modelfile::writeRecord(file, last, std::string(kRecLen, ' '));
        current = last;
        show();
        log.push_back("focus");
    }
    void exit()
    {
        save();
        log.push_back("end");
    }
};

std::string printable(const std::u16string &s)
{
    std::ostringstream out;
    out << '"';
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F)
            out << char(c);
        else
            out << "\\u" << std::hex << unsigned(c) << std::dec;
    }
    out << '"';
    return out.str();
}

std::uint64_t seedFromEnvironment()
{
    // Base 0 takes the decimal seed that a failure prints, and also hex with 0x; a leading 0 means
    // octal.
    if (const char *s = std::getenv("ZRV_MODEL_SEED"))
        return std::strtoull(s, nullptr, 0);
    return std::random_device{}();
}

class RecordModel : public testing::Test {
protected:
    // The file on disk and model.file must already be equal here, since the cursor starts from one
    // and the model from the other. A failed assertion leaves only this function, so callers have
    // to check for it.
    void start()
    {
        cursor = std::make_unique<RecordCursor>(view, services, fs, dir.file());
        ASSERT_TRUE(cursor->startUp());
        model.startUp();
    }

    std::u16string randomText(std::size_t width)
    {
        std::u16string text;
        // Lengths run up to 12 past the width so that the cut on save is exercised; a final "\r\n"
        // or the trailing blanks can add a few more.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, width + 12)(rng);
        if (chance(4))
            text.append(pick(4), u' ');
        while (text.size() < length) {
            // Of 20 draws, 12 give a visible ASCII character from '!' to '~', 2 a blank, 2 a
            // "\r\n", 1 a lone tab or '\n', and 3 a character from kHighGlyphs.
            const unsigned kind = pick(20);
            if (kind < 12)
                text.push_back(char16_t(u'!' + pick(94)));
            else if (kind < 14)
                text.push_back(u' ');
            else if (kind < 16)
                text += u"\r\n";
            else if (kind == 16)
                text.push_back(chance(2) ? u'\t' : u'\n');
            else
                text.push_back(kHighGlyphs[pick(kHighGlyphs.size())].ch);
        }
        if (chance(4))
            text.append(pick(4), u' ');
        return text;
    }

    // The file changed by something else while the program is not running:
    // cut at any length, or given extra bytes, as a copy or an older program may leave it.
    void alterFileWhileClosed()
    {
        if (chance(2)) {
            // The added 1 allows every length from zero to the present one, and keeps pick() valid
            // when the file is already empty.
            model.file.resize(pick(unsigned(model.file.size()) + 1));
        } else {
            const unsigned extra = 1 + pick(2 * kRecLen);
            // Appended bytes are either ' ' to '~' or a high byte listed in kHighGlyphs, so
            // shownChar() can turn each of them back into a character.
            for (unsigned i = 0; i < extra; ++i)
                model.file.push_back(chance(8) ? char(kHighGlyphs[pick(kHighGlyphs.size() - 1)].byte)
                                               : char(u' ' + pick(95)));
        }
        zrvtest::writeAll(dir.file(), model.file);
    }

    // One random step; returns what it did, for the failure message.
    std::string step()
    {
        // Out of 100 steps, about 40 type, 22 go forward, 22 go back, 9 add a record, 4 exit and 3
        // restart without saving.
        const unsigned op = pick(100);
        if (op < 40) {
            const std::size_t f = pick(4);
            const std::u16string text = randomText(kWidths[f]);
            // Typing sets the view and the model directly and calls nothing on the cursor, so the
            // file must stay the same until a later step saves.
            view.texts[kFields[f]] = text;
            model.boxes[f] = text;
            return "type " + std::to_string(f) + " " + printable(text);
        }
        if (op < 62) {
            cursor->nextRecord();
            model.next();
            return "NEXT";
        }
        if (op < 84) {
            cursor->previousRecord();
            model.back();
            return "BACK";
        }
        if (op < 93) {
            cursor->newRecord();
            model.newRecord();
            return "NEW";
        }
        if (op < 97) {
            cursor->exitProgram();
            model.exit();
            EXPECT_FALSE(cursor->isOpen());
            // The old cursor is gone before the file is altered, so the change happens while no
            // cursor exists.
            cursor.reset();
            std::string what = "EXIT, restart";
            if (chance(3)) {
                alterFileWhileClosed();
                what += " on a file now " + std::to_string(model.file.size()) + " bytes long";
            }
            start();
            return what;
        }
        // Gone without EXIT (the window's frame closed, the process ended): the
        // edits on screen are lost, the file keeps what the last save wrote.
        cursor.reset();
        // The model drops the lost edits too, because its startUp() reloads the boxes from
        // model.file.
        start();
        return "restart without EXIT";
    }

    // Checks go from the file to the position, the counter, the log and then the boxes, and only
    // the first kind of difference is reported.
    testing::AssertionResult agrees() const
    {
        std::ostringstream why;
        const std::string bytes = zrvtest::readAll(dir.file());
        if (bytes != model.file) {
            std::size_t at = 0;
            // If one side is merely shorter, the loop stops at its end and that length is reported
            // as the first difference.
            while (at < bytes.size() && at < model.file.size() && bytes[at] == model.file[at])
                ++at;
            why << "file is " << bytes.size() << " bytes, the model " << model.file.size()
                << "; first difference at byte " << at << " (record " << at / kRecLen + 1 << ")";
        } else if (cursor->currentRecord() != model.current || cursor->lastRecord() != model.last) {
            why << "position " << cursor->currentRecord() << " of " << cursor->lastRecord() << ", the model "
                << model.current << " of " << model.last;
        } else if (view.counter != model.counter) {
            why << "counter " << printable(view.counter) << ", the model " << printable(model.counter);
        } else if (log != model.log) {
            why << "log differs: " << log.size() << " entries, the model " << model.log.size();
            for (std::size_t i = 0; i < log.size() && i < model.log.size(); ++i)
                if (log[i] != model.log[i]) {
                    why << "; entry " << i << " is '" << log[i] << "', the model '" << model.log[i] << "'";
                    break;
                }
        } else {
            for (std::size_t f = 0; f < 4; ++f)
                if (view.texts.at(kFields[f]) != model.boxes[f]) {
                    why << "box " << f << " shows " << printable(view.texts.at(kFields[f])) << ", the model "
                        << printable(model.boxes[f]);
                    return testing::AssertionFailure() << why.str();
                }
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << why.str();
    }

    // Gives 0 to n - 1, so n must be at least 1: with 0 the upper bound would wrap to the largest
    // size.
    unsigned pick(std::size_t n) { return unsigned(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); }
    bool chance(unsigned oneIn) { return pick(oneIn) == 0; }

    // Members are built in this order: the seed before the generator, and the log before the view
    // and services made from it. The cursor comes after what it is built from and so is destroyed
    // first.
    const std::uint64_t seed = seedFromEnvironment();
    std::mt19937_64 rng{seed};
    zrvtest::ScratchDir dir;
    Log log;
    FakeView view{log};
    FakeServices services{log};
    NativeFileSystem fs;
    std::unique_ptr<RecordCursor> cursor;
    Model model;
};

TEST_F(RecordModel, CursorAndFileAgreeWithTheModelAfterEveryStep)
{
    // Start from a file another run left behind, with a partial last record.
    for (int i = 0; i < 3; ++i)
        alterFileWhileClosed();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(agrees()) << "at start-up on a " << model.file.size() << "-byte file; rerun with ZRV_MODEL_SEED=" << seed;

    std::vector<std::string> recent;
    for (int i = 0; i < kSteps; ++i) {
        recent.push_back(step());
        if (recent.size() > 8)
            recent.erase(recent.begin());
        const auto result = agrees();
        // HasFailure() catches what agrees() cannot return, such as a failed restart or a
        // character missing from the glyph table.
        if (!result || HasFailure()) {
            std::string steps;
            for (const auto &s : recent)
                steps += "\n  " + s;
            FAIL() << result.message() << "\nafter step " << i << ", the last steps:" << steps
                   << "\nrerun with ZRV_MODEL_SEED=" << seed;
        }
        // Both logs are emptied together, so the next comparison covers one step only and its
        // entry numbers count from that step.
        log.clear();
        model.log.clear();
    }
}

} // namespace
