// A child process pages through the data file with the real record cursor,
// saving a different content into every record it leaves, and is killed with
// SIGKILL at random moments. Before each save it reports what it is about to
// write, after it what is done. After every kill the file must be a whole
// number of records, every save reported done must be there, and every record
// must hold either its old content or the one whose save was under way, never
// a mix of the two.
//
// The file is checked as the program finds it when started again: a record
// that straddles a page boundary, as the 24th is the first to do, can be cut at
// that boundary when the process is killed during the write (the kernel gives
// up a write between pages once the writer has a fatal signal pending), and it
// is the save journal, read at the next start, that makes it whole again.
//
// A killed process loses nothing the kernel already holds, so this checks how
// and in what order a save is written; power loss is not simulated.
//
// ZRV_CRASH_SEED replays a run, ZRV_CRASH_KILLS changes the number of kills.
#include "fakeview.h"
#include "modelfile.h"
#include "scratchdir.h"

#include "recordcursor.h"
#include "posixfilesystem.h"
#include "recordfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zrv;

namespace {

constexpr int kKills = 1000;
constexpr auto kLongestLife = std::chrono::microseconds(50000);
// Three page boundaries fall inside records 24, 47 and 71; the walk drifts
// forward from record 1 so that it reaches them within a life.
constexpr std::int32_t kStartRecords = 30;
constexpr std::int32_t kMostRecords = 75;
using zrvtest::modelfile::kRecLen;
using zrvtest::modelfile::kWidths;
constexpr Field kFields[4] = {Field::Ime, Field::Adresa, Field::Telefon, Field::Komentar};

// The 175 bytes save number `seq` writes into record `n`: no blank at either
// end of a field, so the trim on show and the padding on save leave it as it is,
// and a line break inside the addresses.
std::string contentOf(std::uint64_t seq, std::int32_t n)
{
    std::string rec = "s" + std::to_string(seq) + " r" + std::to_string(n) + ":";
    std::mt19937 mix(std::uint32_t(seq * 2654435761u + std::uint64_t(n)));
    while (rec.size() < kRecLen)
        rec.push_back(char('!' + mix() % 94));
    rec[100] = '\r';
    rec[101] = '\n';
    return rec;
}

const std::string kBlank(kRecLen, ' ');

enum class Kind : std::uint32_t { Started, About, Done };
enum class Move : std::uint32_t { Next, Back, New };

// One report, written to the pipe in one write (well under PIPE_BUF, so whole).
struct Report {
    Kind kind;
    Move move;
    std::int32_t record;
    std::int32_t pad = 0;
    std::uint64_t seq;
};

void send(int fd, const Report &r)
{
    if (::write(fd, &r, sizeof r) != ssize_t(sizeof r))
        ::_exit(10);
}

[[noreturn]] void runChild(int reportFd, const std::string &name, std::uint64_t seq, std::uint64_t seed)
{
    try {
        zrvtest::Log log;
        zrvtest::FakeView view(log);
        zrvtest::FakeServices services(log);
        PosixFileSystem fs;
        RecordCursor cursor(view, services, fs, name);
        if (!cursor.startUp())
            ::_exit(11);
        send(reportFd, {Kind::Started, Move::Next, 0, 0, seq});
        std::mt19937_64 rng(seed);
        for (;; ++seq) {
            const std::int32_t n = cursor.currentRecord();
            const std::string rec = contentOf(seq, n);
            std::size_t at = 0;
            for (int f = 0; f < 4; ++f) {
                view.texts[kFields[f]] = std::u16string(rec.begin() + long(at), rec.begin() + long(at + kWidths[f]));
                at += kWidths[f];
            }
            Move move = rng() % 5 < 3 ? Move::Next : Move::Back;
            if (cursor.lastRecord() < kMostRecords && rng() % 10 == 0)
                move = Move::New;
            else if (n == 1)
                move = Move::Next;
            else if (n == cursor.lastRecord())
                move = Move::Back;
            send(reportFd, {Kind::About, move, n, 0, seq});
            log.clear();
            switch (move) {
            case Move::Next: cursor.nextRecord(); break;
            case Move::Back: cursor.previousRecord(); break;
            case Move::New: cursor.newRecord(); break;
            }
            if (log != zrvtest::Log{"focus"} || cursor.currentRecord() == n)
                ::_exit(12); // a save or a read failed
            send(reportFd, {Kind::Done, move, n, 0, seq});
        }
    } catch (...) {
        ::_exit(13);
    }
}

std::uint64_t fromEnvironment(const char *name, std::uint64_t otherwise)
{
    const char *s = std::getenv(name);
    return s ? std::strtoull(s, nullptr, 0) : otherwise;
}

TEST(Crash, EverySaveIsWholeAndNoneReportedDoneIsLostWhenKilledAtRandom)
{
    const std::uint64_t seed = fromEnvironment("ZRV_CRASH_SEED", std::random_device{}());
    const int kills = int(fromEnvironment("ZRV_CRASH_KILLS", kKills));
    std::cout << "crash test: " << kills << " kills, ZRV_CRASH_SEED=" << seed << std::endl;
    SCOPED_TRACE("rerun with ZRV_CRASH_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);

    zrvtest::ScratchDir dir;
    const std::string name = dir.file();
    std::vector<std::string> records; // what each record must hold now
    std::string initial;
    for (std::int32_t n = 1; n <= kStartRecords; ++n) {
        records.push_back(contentOf(0, n));
        initial += records.back();
    }
    zrvtest::writeAll(name, initial);

    std::uint64_t nextSeq = 1;
    int savesDone = 0;
    int killedMidSave = 0;
    int killedMidStraddlingSave = 0;
    int finishedFromJournal = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const auto life = std::chrono::microseconds(rng() % kLongestLife.count());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            runChild(fds[1], name, nextSeq, rng());
        }
        ::close(fds[1]);

        // Read the reports while the child lives, so it never waits on a full pipe.
        std::vector<Report> reports;
        Report partial{};
        std::size_t partialBytes = 0;
        const auto readReports = [&](int timeoutMs) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            char buf[4096];
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got <= 0)
                return false;
            for (ssize_t i = 0; i < got; ++i) {
                reinterpret_cast<char *>(&partial)[partialBytes++] = buf[i];
                if (partialBytes == sizeof partial) {
                    reports.push_back(partial);
                    partialBytes = 0;
                }
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + life;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            readReports(int(left.count()));
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        while (readReports(0)) {
        }
        ::close(fds[0]);
        ASSERT_EQ(partialBytes, 0u);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

        // Replay the reports: what is done must be in the file, what was under way may be.
        Report underWay{};
        bool saving = false;
        for (const Report &r : reports) {
            if (r.kind == Kind::About) {
                underWay = r;
                saving = true;
                nextSeq = r.seq + 1;
            } else if (r.kind == Kind::Done) {
                ASSERT_TRUE(saving && underWay.seq == r.seq);
                records.at(std::size_t(r.record - 1)) = contentOf(r.seq, r.record);
                if (r.move == Move::New)
                    records.push_back(kBlank);
                saving = false;
                ++savesDone;
            }
        }

        {
            PosixFileSystem fs;
            RecordFile restarted(fs, name);
            // A kill leaves a save cut between pages, or not begun, or done:
            // never a file the journal does not fit.
            const auto &found = restarted.foundJournal();
            ASSERT_FALSE(found && found->state == SaveState::Foreign) << "the journal was set aside";
            if (found && found->state == SaveState::Torn)
                ++finishedFromJournal;
            restarted.close();
        }
        const std::string file = zrvtest::readAll(name);
        ASSERT_EQ(file.size() % kRecLen, 0u) << "the file is " << file.size() << " bytes long";
        const std::size_t count = file.size() / kRecLen;
        if (saving) {
            ++killedMidSave;
            const std::size_t i = std::size_t(underWay.record - 1);
            if (i * kRecLen / 4096 != (i * kRecLen + kRecLen - 1) / 4096)
                ++killedMidStraddlingSave;
            const std::string saved = contentOf(underWay.seq, underWay.record);
            const std::string found = file.substr(i * kRecLen, kRecLen);
            ASSERT_TRUE(found == records[i] || found == saved)
                << "record " << underWay.record << " holds neither its old content nor save " << underWay.seq
                << ":\n" << found;
            records[i] = found;
            if (underWay.move == Move::New && count == records.size() + 1) {
                ASSERT_EQ(found, saved) << "the blank record was appended before the record on screen was saved";
                records.push_back(kBlank);
            }
        }
        ASSERT_EQ(count, records.size()) << "the file holds " << count << " records";
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(file.substr(i * kRecLen, kRecLen), records[i]) << "record " << i + 1;
    }
    std::cout << "crash test: " << savesDone << " saves reported done, " << killedMidSave
              << " kills with a save under way, " << killedMidStraddlingSave
              << " of them of a record across a page boundary, " << finishedFromJournal
              << " saves cut in two and finished from the journal" << std::endl;
}

} // namespace
