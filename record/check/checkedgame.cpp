#include "checkedgame.h"

#include "addressline.h"
#include "signature.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zrv {

namespace {

using Clock = std::chrono::steady_clock;

// A worker and its caller each spin this long on the other's answer before
// they sleep: a wake-up from a futex costs more than a whole check's reads.
constexpr std::chrono::microseconds kSpin{200};

// What the read under way is, in a line: a step of its chain (from 1), its
// value, or the lookup of its module.
constexpr unsigned kValueStep = 0;
constexpr unsigned kModuleLookup = ~0u;
constexpr unsigned kImageLookup = ~0u - 1; // the parts of a module's image, or whether memory is mapped
constexpr unsigned kImageRead = ~0u - 2;   // a block of a module's image
constexpr unsigned kEndedLookup = ~0u - 3; // whether the process has ended, after the lines

// The phase of a worker: odd while read number phase >> 1 is under way,
// even between reads, kLeft once its caller has given up on it.
constexpr std::uint64_t kLeft = ~std::uint64_t(0);

// Workers given up on whose read has not ended yet.
std::atomic<unsigned> g_left{0};

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template<class Done>
bool spinUntil(Done done)
{
    const auto end = Clock::now() + kSpin;
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        cpuRelax();
    }
    return true;
}

// A line with an address, as the check's caller read it, and where its
// result goes in the report.
struct Work {
    std::size_t reportIndex;
    AddressLine entry;
};

struct LineResult {
    std::optional<std::uint64_t> address;
    std::optional<std::array<unsigned char, 4>> bytes;
    std::optional<CheckError> error;
    std::optional<SignatureTrace> signature;
    bool refused = false;
};

// Whether a line's result tells that the process runs, or that it has ended.
bool tellsWhetherItRuns(const LineResult &result)
{
    return result.bytes || (result.error && result.error->outcome == ReadOutcome::Gone);
}

// The module a line's base names, of a base that names one.
const std::string *moduleOf(const AddressBase &base)
{
    if (const auto *inModule = std::get_if<ModuleBase>(&base))
        return &inModule->module;
    if (const auto *signature = std::get_if<SignatureBase>(&base))
        return &signature->module;
    return nullptr;
}

// A pattern of the check's signature lines in a module, and where it was
// found while the module's image was read.
struct Sought {
    const BytePattern *pattern;
    std::vector<std::uint64_t> matches; // at most matchesWanted(kListedMatches)
};

struct KnownModule {
    std::optional<LoadedModule> loaded;
    std::optional<ModuleImage> image; // once a signature line has asked for it
    std::map<std::size_t, Sought> sought; // by the work index of the line
};

// The modules a check has looked up, by the name its lines give: each is
// looked up once, as a lookup may read the module's header in the process,
// and its image is read once for all the signatures in it.
using ModuleCache = std::map<std::string, KnownModule, std::less<>>;

} // namespace

struct PreparedCheck::Lines {
    std::vector<Work> work;
    CheckReport skeleton; // the report's lines, as yet unread
};

PreparedCheck::PreparedCheck() : m_lines(std::make_shared<const Lines>()) {}

// The lines from first on, for one worker. Results are published line by
// line: those below done are written and are not written again.
struct CheckedGame::Job {
    std::shared_ptr<const std::vector<Work>> work;
    std::size_t first;
    CheckOptions options;
    Clock::time_point deadline;
    std::vector<LineResult> results; // by work index
    std::atomic<std::size_t> done;
    // All of them done. A line of its own, as its caller spins on it while
    // the worker stores done.
    alignas(64) std::atomic<bool> ended{false};
    // Instead of lines: the image of this module, read into image.
    std::string imageOf;
    ModuleImage image;
    CheckedGame::Ended onEnded;
    bool settled = false; // a line before first tells whether the process runs
    bool gone = false;    // the worker's ended test found the process ended
    std::string refusal;  // when a read was refused, the memory's words for it

    Job(std::shared_ptr<const std::vector<Work>> w, std::size_t from, const CheckOptions &o, Clock::time_point d)
        : work(std::move(w)), first(from), options(o), deadline(d), results(work->size()), done(from)
    {
    }
};

struct CheckedGame::Unanswered {
    std::size_t index; // of the work
    unsigned step;
    std::uint64_t at;
};

struct CheckedGame::Worker {
    std::shared_ptr<ProcessMemory> memory;
    std::uint32_t pid;
    CheckedGame::EndedTest ended;
    std::thread thread; // the caller's only

    std::mutex mutex;
    std::condition_variable wake;     // to the worker: a job, or stop
    std::condition_variable finished; // to the caller: the job ended
    std::shared_ptr<Job> job;         // under mutex, until the worker takes it
    bool stop = false;                // under mutex
    bool abandoned = false;           // under mutex: stopped with a job under way, and counted in g_left
    std::atomic<std::uint64_t> given{0}; // jobs given, which the worker spins on

    // The read under way, stored before phase is made odd for it.
    std::atomic<std::uint64_t> phase{0};
    std::atomic<Clock::rep> readSince{0};
    std::atomic<std::uint64_t> readAt{0};
    std::atomic<std::size_t> readWork{0};
    std::atomic<unsigned> readStep{0};
    std::uint64_t reads = 0; // the worker's only
    std::vector<std::uint8_t> window; // the worker's only: the block of an image being scanned

    // Whether the worker's caller still wants what op gives: false once it
    // gave up on the worker during op.
    template<class Op>
    bool published(std::size_t work, unsigned step, std::uint64_t at, Op op)
    {
        readSince.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        readAt.store(at, std::memory_order_relaxed);
        readWork.store(work, std::memory_order_relaxed);
        readStep.store(step, std::memory_order_relaxed);
        const std::uint64_t under = (++reads << 1) | 1;
        phase.store(under, std::memory_order_release);
        op();
        std::uint64_t expected = under;
        return phase.compare_exchange_strong(expected, under + 1, std::memory_order_acq_rel);
    }

    // Whether the line was checked before the caller gave up on this worker.
    bool checkLine(const Job &job, std::size_t index, ModuleCache &modules, LineResult &result);
    // The same, for reading a module's image: false once given up on.
    // Each block read is looked through for the patterns sought while it is
    // still in the cache, as reading it all first and then looking through
    // it all takes its memory in twice.
    // keep: whether the image is kept whole in image, or only looked through.
    bool scanImage(const Job &job, std::size_t index, std::uint64_t base, const std::string &module, ModuleImage &image,
                   std::map<std::size_t, Sought> &sought, bool keep);
    void run();
};

bool CheckedGame::Worker::checkLine(const Job &job, std::size_t index, ModuleCache &modules, LineResult &result)
{
    const AddressLine &entry = (*job.work)[index].entry;
    if (Clock::now() >= job.deadline) {
        result.error = CheckError{CheckError::Kind::TimeLimit};
        result.error->timeLimit = std::chrono::duration_cast<std::chrono::seconds>(job.options.timeLimit);
        return true;
    }
    if (entry.steps.size() > kMaxChainSteps) {
        result.error = CheckError{CheckError::Kind::ChainTooLong};
        result.error->step = entry.steps.size();
        return true;
    }
    std::uint64_t start = 0;
    std::optional<unsigned> moduleWidth;
    const std::string *moduleName = moduleOf(entry.base);
    KnownModule *known = nullptr;
    if (moduleName) {
        auto cached = modules.find(*moduleName);
        if (cached == modules.end()) {
            std::optional<LoadedModule> found;
            if (!published(index, kModuleLookup, 0, [&] { found = memory->module(*moduleName); }))
                return false;
            cached = modules.emplace(*moduleName, KnownModule{found, std::nullopt, {}}).first;
        }
        known = &cached->second;
        if (!known->loaded) {
            result.error = CheckError{CheckError::Kind::ModuleNotLoaded};
            result.error->module = *moduleName;
            result.error->pid = pid;
            return true;
        }
        moduleWidth = known->loaded->pointerSize;
    }
    if (const auto *absolute = std::get_if<AbsoluteBase>(&entry.base)) {
        start = absolute->address;
    } else if (const auto *inModule = std::get_if<ModuleBase>(&entry.base)) {
        start = known->loaded->base + inModule->offset;
    } else if (const auto *signature = std::get_if<SignatureBase>(&entry.base)) {
        const std::uint64_t base = known->loaded->base;
        if (!known->image) {
            // Every signature of this module in the lines from here on is
            // looked for in the one read of its image.
            for (std::size_t i = index; i < job.work->size(); ++i) {
                const auto *other = std::get_if<SignatureBase>(&(*job.work)[i].entry.base);
                if (other && other->module == *moduleName && other->pattern.size() > 0)
                    known->sought[i] = Sought{&other->pattern, {}};
            }
            known->image.emplace();
            if (!scanImage(job, index, base, *moduleName, *known->image, known->sought, false))
                return false;
        }
        const ModuleImage &image = *known->image;
        if (image.error) {
            result.error = image.error;
            result.refused = image.refused;
            return true;
        }
        // Where the place is in memory is the process's to say, not the
        // image's: a module's zeroed data may lie in memory mapped apart.
        constexpr std::uint64_t kAnywhere = std::uint64_t(1) << 60;
        const auto sought = known->sought.find(index);
        std::vector<std::uint64_t> matches = sought == known->sought.end() ? std::vector<std::uint64_t>() : sought->second.matches;
        // The image was looked through, not kept: the displacement of the one
        // match is read from the game.
        std::array<std::uint8_t, 4> displacement{};
        std::vector<ImagePart> held;
        if (matches.size() == 1 && signature->displacementAt) {
            const std::uint64_t at = matches.front() + *signature->displacementAt;
            ReadOutcome outcome = ReadOutcome::NoAnswer;
            if (!published(index, kImageRead, base + at,
                           [&] { outcome = memory->read(base + at, std::as_writable_bytes(std::span(displacement))); }))
                return false;
            if (outcome == ReadOutcome::Read)
                held.push_back({at, displacement});
        }
        const SignatureResolution resolution = resolveMatches(held, kAnywhere, *signature, std::move(matches), kListedMatches);
        auto fault = [&](CheckError::Kind kind) {
            result.error = CheckError{kind};
            result.error->module = *moduleName;
            return true;
        };
        if (std::holds_alternative<SignatureNotFound>(resolution))
            return fault(CheckError::Kind::PatternNotFound);
        if (const auto *ambiguous = std::get_if<SignatureAmbiguous>(&resolution)) {
            fault(CheckError::Kind::PatternAmbiguous);
            result.error->matches = ambiguous->matches;
            result.error->more = ambiguous->more;
            return true;
        }
        if (const auto *outside = std::get_if<SignatureOutside>(&resolution)) {
            fault(CheckError::Kind::SignatureOutside);
            result.error->match = outside->match;
            result.signature = SignatureTrace{*moduleName, outside->match, std::nullopt};
            return true;
        }
        const auto &found = std::get<SignatureFound>(resolution);
        start = base + found.offset;
        bool inMemory = false;
        if (!published(index, kImageLookup, start, [&] { inMemory = memory->mapped(start); }))
            return false;
        result.signature = SignatureTrace{*moduleName, found.match, std::nullopt};
        if (!inMemory) {
            fault(CheckError::Kind::SignatureOutside);
            result.error->match = found.match;
            return true;
        }
        result.signature->leadsTo = found.offset;
    } else if (const auto *badSignature = std::get_if<BadSignature>(&entry.base)) {
        result.error = CheckError{CheckError::Kind::BadSignature};
        result.error->module = badSignature->module;
        result.error->fault = badSignature->fault;
        return true;
    } else if (const auto *tooLarge = std::get_if<OffsetTooLarge>(&entry.base)) {
        result.error = CheckError{CheckError::Kind::OffsetTooLarge};
        result.error->module = tooLarge->module;
        result.error->offset = tooLarge->offset;
        return true;
    } else {
        result.error = CheckError{CheckError::Kind::NotResolvable};
        return true;
    }
    // The width is how many bytes a pointer read takes; the base stays an
    // address of the process, and sums wrap at 2^32 only in a 32-bit process
    // read with 4-byte pointers (wider ones asked for are shown whole, so
    // that the chain shows they do not fit).
    const unsigned processWidth = memory->pointerSize();
    const unsigned width = job.options.pointerSize.value_or(moduleWidth.value_or(processWidth));
    const std::uint64_t mask = processWidth == 4 && width == 4 ? 0xFFFFFFFFu : ~std::uint64_t(0);
    std::uint64_t at = start & mask;
    auto failed = [&](CheckError::Kind kind, ReadOutcome outcome, std::size_t step) {
        result.refused = outcome == ReadOutcome::Refused;
        result.error = CheckError{kind, at, outcome, step};
        return true;
    };
    for (std::size_t step = 0; step < entry.steps.size(); ++step) {
        std::array<std::byte, 8> pointer{};
        ReadOutcome outcome = ReadOutcome::NoAnswer;
        if (!published(index, unsigned(step + 1), at, [&] { outcome = memory->read(at, std::span(pointer).first(width)); }))
            return false;
        if (outcome != ReadOutcome::Read)
            return failed(CheckError::Kind::StepUnread, outcome, step + 1);
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value |= std::uint64_t(pointer[i]) << (8 * i);
        at = (value + entry.steps[step].addend) & mask;
    }
    std::array<std::byte, 4> value{};
    ReadOutcome outcome = ReadOutcome::NoAnswer;
    if (!published(index, kValueStep, at, [&] { outcome = memory->read(at, value); }))
        return false;
    if (outcome != ReadOutcome::Read)
        return failed(CheckError::Kind::ValueUnread, outcome, 0);
    result.address = at;
    result.bytes.emplace();
    std::transform(value.begin(), value.end(), result.bytes->begin(), [](std::byte b) { return static_cast<unsigned char>(b); });
    return true;
}

bool CheckedGame::Worker::scanImage(const Job &job, std::size_t index, std::uint64_t base, const std::string &module,
                                    ModuleImage &image, std::map<std::size_t, Sought> &sought, bool keep)
{
    const std::size_t wanted = matchesWanted(kListedMatches);
    std::vector<MappedPart> mapped;
    if (!published(index, kImageLookup, base, [&] { mapped = memory->moduleParts(module); }))
        return false;
    const std::uint64_t size = mapped.empty() ? 0 : mapped.back().address + mapped.back().size - base;
    image.size = size;
    if (size > kMaxScannedImage) {
        image.error = CheckError{CheckError::Kind::ImageTooLarge};
        image.error->module = module;
        image.error->size = size;
        return true;
    }
    // What a block keeps of the blocks before it in a run, so that a match
    // across the line between two blocks is found in the second.
    std::size_t tail = 0;
    for (const auto &entry : sought)
        tail = std::max(tail, entry.second.pattern->size() - 1);
    // Unless the image is kept whole, each block is read into one window of
    // the worker's, which stays in the processor's cache while it is looked
    // through.
    if (!keep)
        window.resize(tail + kMaxBlockRead);
    for (const MappedPart &part : mapped) {
        // A run the system would not describe may hold the pattern: the line
        // fails with why, not with a pattern that is not there.
        if (part.listed != ReadOutcome::Read) {
            image.error = CheckError{CheckError::Kind::ImageUnread, part.address, part.listed};
            image.error->module = module;
            image.refused = part.listed == ReadOutcome::Refused;
            return true;
        }
        if (!part.readable || part.address < base)
            continue;
        if (keep)
            image.bytes.emplace_back(std::size_t(part.size));
        std::uint8_t *const start = keep ? image.bytes.back().data() : window.data();
        // A block that is not mapped (a page unmapped since the parts were
        // listed) ends a run; the bytes on either side are still scanned.
        std::uint64_t runFrom = 0;
        std::size_t carried = 0; // of the window: the run's bytes before the block
        for (std::uint64_t from = 0; from < part.size; from += kMaxBlockRead) {
            if (Clock::now() >= job.deadline) {
                image.error = CheckError{CheckError::Kind::TimeLimit};
                image.error->timeLimit = std::chrono::duration_cast<std::chrono::seconds>(job.options.timeLimit);
                return true;
            }
            std::uint8_t *const into = keep ? start + from : start + carried;
            const auto length = std::size_t(std::min<std::uint64_t>(kMaxBlockRead, part.size - from));
            const auto block = std::span(reinterpret_cast<std::byte *>(into), length);
            ReadOutcome outcome = ReadOutcome::NoAnswer;
            if (!published(index, kImageRead, part.address + from, [&] { outcome = memory->readBlock(part.address + from, block); }))
                return false;
            if (outcome == ReadOutcome::NotMapped) {
                if (keep && from > runFrom)
                    image.parts.push_back({part.address - base + runFrom, std::span(start + runFrom, from - runFrom), part.executable});
                runFrom = from + length;
                carried = 0;
                continue;
            }
            if (outcome != ReadOutcome::Read) {
                image.error = CheckError{CheckError::Kind::ImageUnread, part.address + from, outcome};
                image.error->module = module;
                image.refused = outcome == ReadOutcome::Refused;
                return true;
            }
            const std::uint64_t before = from - runFrom; // of the run, before this block
            for (auto &entry : sought) {
                Sought &s = entry.second;
                if (s.matches.size() >= wanted)
                    continue;
                const std::size_t back = std::size_t(std::min<std::uint64_t>(before, s.pattern->size() - 1));
                const ImagePart scanned{part.address - base + from - back, std::span<const std::uint8_t>(into - back, length + back)};
                for (const std::uint64_t match : findPattern(std::span(&scanned, 1), *s.pattern, wanted - s.matches.size()))
                    s.matches.push_back(match);
            }
            if (!keep) {
                const std::size_t kept = std::size_t(std::min<std::uint64_t>(tail, before + length));
                std::memmove(window.data(), into + length - kept, kept);
                carried = kept;
            }
        }
        if (keep && part.size > runFrom)
            image.parts.push_back({part.address - base + runFrom, std::span(start + runFrom, part.size - runFrom), part.executable});
    }
    return true;
}

void CheckedGame::Worker::run()
{
    std::uint64_t taken = 0;
    for (;;) {
        spinUntil([&] { return given.load(std::memory_order_acquire) != taken; });
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stop || this->job; });
            if (stop) {
                if (abandoned)
                    g_left.fetch_sub(1, std::memory_order_acq_rel);
                break;
            }
            job = std::move(this->job);
            this->job.reset();
            ++taken;
        }
        ModuleCache modules;
        bool left = false;
        if (!job->imageOf.empty()) {
            std::optional<LoadedModule> found;
            left = !published(0, kModuleLookup, 0, [&] { found = memory->module(job->imageOf); });
            job->image.loaded = found;
            std::map<std::size_t, Sought> nothing;
            if (!left && found)
                left = !scanImage(*job, 0, found->base, job->imageOf, job->image, nothing, true);
        }
        for (std::size_t i = job->first; i < job->work->size() && !left; ++i) {
            left = !checkLine(*job, i, modules, job->results[i]);
            if (left)
                break;
            // Asked here, as it may read the system, before the line is done,
            // after which the caller may take it.
            if (job->results[i].refused && job->refusal.empty())
                job->refusal = memory->refusal();
            job->done.store(i + 1, std::memory_order_release);
        }
        if (!left && job->imageOf.empty()) {
            const auto begin = job->results.begin() + std::ptrdiff_t(job->first);
            const bool settled = job->settled || std::any_of(begin, job->results.end(), tellsWhetherItRuns);
            // An ended game's modules are not found, which reads no memory:
            // asked here, as the ended test reads the system.
            if (!settled && ended)
                left = !published(job->work->size(), kEndedLookup, 0, [&] { job->gone = ended(); });
        }
        if (left) {
            g_left.fetch_sub(1, std::memory_order_acq_rel);
            return;
        }
        job->ended.store(true, std::memory_order_release);
        // Taken and let go, so that a caller about to sleep sees ended first.
        { const std::lock_guard lock(mutex); }
        finished.notify_one();
        if (job->onEnded)
            job->onEnded();
    }
}

bool CheckedGame::workersLeftRunning()
{
    return g_left.load(std::memory_order_acquire) != 0;
}

struct CheckedGame::Pending {
    PreparedCheck prepared;
    CheckOptions options;
    Clock::time_point deadline;
    Ended onEnded;
    CheckReport report;
    std::size_t next = 0;     // the first line not yet handed to a worker
    std::shared_ptr<Job> job; // the lines from next on, while a worker has them
    // Before this no read of the job can have passed its limit: the worker's
    // read is not looked at till then, as looking takes its memory from it.
    Clock::time_point overdueFrom;
};

CheckedGame::CheckedGame(std::shared_ptr<ProcessMemory> memory, std::uint32_t pid, std::chrono::milliseconds readLimit,
                         EndedTest ended)
    : m_memory(std::move(memory)), m_pid(pid), m_readLimit(readLimit), m_ended(std::move(ended))
{
}

CheckedGame::~CheckedGame()
{
    if (!m_worker)
        return;
    // A check under way is not waited for: its read may never answer.
    const bool busy = m_pending && m_pending->job && !m_pending->job->ended.load(std::memory_order_acquire);
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->stop = true;
        if (busy) {
            m_worker->abandoned = true;
            g_left.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    m_worker->wake.notify_one();
    if (busy)
        m_worker->thread.detach();
    else
        m_worker->thread.join();
}

void CheckedGame::hand(const std::shared_ptr<Job> &job)
{
    if (!m_worker) {
        auto worker = std::make_shared<Worker>();
        worker->memory = m_memory;
        worker->pid = m_pid;
        worker->ended = m_ended;
        worker->thread = std::thread([worker] { worker->run(); });
        m_worker = std::move(worker);
    }
    Worker &worker = *m_worker;
    {
        const std::lock_guard lock(worker.mutex);
        worker.job = job;
    }
    // Counted once the mutex is free, so that a worker spinning on the
    // count does not go to sleep on the mutex instead.
    worker.given.fetch_add(1, std::memory_order_release);
    worker.wake.notify_one();
}

std::optional<CheckedGame::Unanswered> CheckedGame::leaveOverdue()
{
    Worker &worker = *m_worker;
    const std::uint64_t phase = worker.phase.load(std::memory_order_acquire);
    if ((phase & 1) == 0)
        return std::nullopt;
    const auto since = Clock::time_point(Clock::duration(worker.readSince.load(std::memory_order_relaxed)));
    if (Clock::now() - since < m_readLimit)
        return std::nullopt;
    const Unanswered left{worker.readWork.load(std::memory_order_relaxed), worker.readStep.load(std::memory_order_relaxed),
                          worker.readAt.load(std::memory_order_relaxed)};
    std::uint64_t expected = phase;
    // Counted before the worker can see that it was left.
    g_left.fetch_add(1, std::memory_order_acq_rel);
    if (!worker.phase.compare_exchange_strong(expected, kLeft, std::memory_order_acq_rel)) {
        g_left.fetch_sub(1, std::memory_order_acq_rel);
        return std::nullopt; // that read answered just now
    }
    // The worker is left in its read, with all it shares; what comes after
    // it is a new worker's.
    worker.thread.detach();
    m_worker.reset();
    return left;
}

void CheckedGame::await(const Job &job)
{
    auto ended = [&] { return job.ended.load(std::memory_order_acquire); };
    if (spinUntil(ended))
        return;
    Worker &worker = *m_worker;
    std::unique_lock lock(worker.mutex);
    while (!ended()) {
        const std::uint64_t phase = worker.phase.load(std::memory_order_acquire);
        const auto since = Clock::time_point(Clock::duration(worker.readSince.load(std::memory_order_relaxed)));
        const bool reading = (phase & 1) != 0;
        if (reading && Clock::now() - since >= m_readLimit)
            return;
        worker.finished.wait_until(lock, reading ? since + m_readLimit : Clock::now() + m_readLimit, ended);
    }
}

std::optional<CheckedGame::Unanswered> CheckedGame::run(const std::shared_ptr<Job> &job)
{
    hand(job);
    for (;;) {
        if (job->ended.load(std::memory_order_acquire))
            return std::nullopt;
        if (std::optional<Unanswered> left = leaveOverdue())
            return left;
        await(*job);
    }
}

namespace {

// What a read that did not answer leaves the line in.
CheckError unansweredError(unsigned step, std::uint64_t at, const std::string *module, std::chrono::milliseconds waited)
{
    CheckError error{step == kValueStep ? CheckError::Kind::ValueUnread : CheckError::Kind::StepUnread};
    if (step == kModuleLookup || step == kImageLookup) {
        error.kind = CheckError::Kind::ModuleUnanswered;
        error.module = *module;
    } else if (step == kImageRead) {
        error.kind = CheckError::Kind::ImageUnread;
        error.module = *module;
        error.at = at;
        error.outcome = ReadOutcome::NoAnswer;
    } else {
        error.at = at;
        error.outcome = ReadOutcome::NoAnswer;
        error.step = step;
    }
    error.waited = waited;
    return error;
}

// A line's result into its place in report.
void take(CheckReport &report, const Work &work, const LineResult &result)
{
    LineCheck &line = report.lines[work.reportIndex];
    line.address = result.address;
    line.bytes = result.bytes;
    line.error = result.error;
    if (result.signature)
        line.signature = result.signature;
    report.refused = report.refused || result.refused;
    report.gone = report.gone || (result.error && result.error->outcome == ReadOutcome::Gone);
}

} // namespace

PreparedCheck CheckedGame::prepare(std::string_view addresses)
{
    auto lines = std::make_shared<PreparedCheck::Lines>();
    CheckReport &report = lines->skeleton;
    std::size_t number = 0;
    for (const std::string &text : addressLines(addresses)) {
        ++number;
        auto entry = parseAddressLine(text);
        if (!entry && startsWithAddress(text)) {
            report.lines.push_back(LineCheck{number, text, std::nullopt, std::nullopt, CheckError{CheckError::Kind::NotAnAddressLine}});
            continue;
        }
        if (!entry) {
            ++report.leftOut;
            continue;
        }
        report.lines.push_back(LineCheck{number, entry->text, std::nullopt, std::nullopt, std::nullopt});
        if (const auto *signature = std::get_if<SignatureBase>(&entry->base))
            report.lines.back().signature = SignatureTrace{signature->module, std::nullopt, std::nullopt};
        lines->work.push_back(Work{report.lines.size() - 1, std::move(*entry)});
    }
    PreparedCheck prepared;
    prepared.m_lines = std::move(lines);
    return prepared;
}

void CheckedGame::handNext()
{
    Pending &pending = *m_pending;
    const std::shared_ptr<const PreparedCheck::Lines> &lines = pending.prepared.m_lines;
    // With no line to read, the worker is still asked whether the game has ended.
    if (pending.next >= lines->work.size() && (pending.next > 0 || !m_ended))
        return;
    auto job = std::make_shared<Job>(std::shared_ptr<const std::vector<Work>>(lines, &lines->work), pending.next,
                                     pending.options, pending.deadline);
    job->onEnded = pending.onEnded;
    job->settled = pending.report.gone || std::any_of(pending.report.lines.begin(), pending.report.lines.end(),
                                                      [](const LineCheck &line) { return line.bytes.has_value(); });
    hand(job);
    pending.job = std::move(job);
    pending.overdueFrom = Clock::now() + m_readLimit;
}

void CheckedGame::start(const PreparedCheck &prepared, const CheckOptions &options, Ended onEnded)
{
    begin(prepared, prepared.m_lines->skeleton, options, std::move(onEnded));
}

void CheckedGame::begin(const PreparedCheck &prepared, CheckReport report, const CheckOptions &options, Ended onEnded)
{
    if (m_pending)
        throw std::logic_error("a check of this game is under way");
    auto pending = std::make_unique<Pending>();
    pending->prepared = prepared;
    pending->options = options;
    pending->deadline = Clock::now() + options.timeLimit;
    pending->onEnded = std::move(onEnded);
    pending->report = std::move(report);
    m_pending = std::move(pending);
    try {
        handNext();
    } catch (...) {
        m_pending.reset();
        throw;
    }
}

std::optional<CheckReport> CheckedGame::poll()
{
    if (!m_pending)
        return std::nullopt;
    Pending &pending = *m_pending;
    const std::vector<Work> &work = pending.prepared.m_lines->work;
    while (pending.job) {
        const Job &job = *pending.job;
        std::optional<Unanswered> unanswered;
        if (!job.ended.load(std::memory_order_acquire)) {
            const auto now = Clock::now();
            if (now < pending.overdueFrom)
                return std::nullopt;
            unanswered = leaveOverdue();
            if (!unanswered) {
                // The read under way, or one begun after it, is looked at by its deadline.
                const Worker &worker = *m_worker;
                if ((worker.phase.load(std::memory_order_acquire) & 1) != 0)
                    pending.overdueFrom =
                        Clock::time_point(Clock::duration(worker.readSince.load(std::memory_order_relaxed))) + m_readLimit;
                else
                    pending.overdueFrom = now + m_readLimit;
                return std::nullopt;
            }
        }
        const std::size_t done = job.done.load(std::memory_order_acquire);
        for (std::size_t i = pending.next; i < done; ++i)
            take(pending.report, work[i], job.results[i]);
        if (pending.report.refusal.empty())
            pending.report.refusal = job.refusal;
        pending.report.gone = pending.report.gone || (!unanswered && job.gone);
        pending.job.reset();
        // Whether the process ended is left untold when asking did not end.
        if (!unanswered || unanswered->step == kEndedLookup)
            break;
        LineResult result;
        result.error = unansweredError(unanswered->step, unanswered->at, moduleOf(work[unanswered->index].entry.base), m_readLimit);
        take(pending.report, work[unanswered->index], result);
        pending.next = unanswered->index + 1;
        try {
            handNext();
        } catch (...) {
            m_pending.reset();
            throw;
        }
    }
    CheckReport report = std::move(pending.report);
    if (!report.refused)
        report.refusal.clear();
    m_pending.reset();
    return report;
}

std::chrono::steady_clock::time_point CheckedGame::pollBy() const
{
    const auto now = Clock::now();
    if (!m_pending || !m_pending->job || !m_worker)
        return now;
    const Worker &worker = *m_worker;
    if ((worker.phase.load(std::memory_order_acquire) & 1) == 0)
        return now + m_readLimit;
    return Clock::time_point(Clock::duration(worker.readSince.load(std::memory_order_relaxed))) + m_readLimit;
}

CheckReport CheckedGame::check(std::string_view addresses, const CheckOptions &options)
{
    const PreparedCheck prepared = prepare(addresses);
    // Lines checked once: their report is the skeleton itself, not a copy.
    begin(prepared, std::move(const_cast<PreparedCheck::Lines &>(*prepared.m_lines).skeleton), options, {});
    return finish();
}

CheckReport CheckedGame::check(const PreparedCheck &prepared, const CheckOptions &options)
{
    start(prepared, options);
    return finish();
}

CheckReport CheckedGame::finish()
{
    for (;;) {
        if (std::optional<CheckReport> report = poll())
            return std::move(*report);
        await(*m_pending->job);
    }
}

ModuleImage CheckedGame::image(std::string_view module, const CheckOptions &options)
{
    if (m_pending)
        throw std::logic_error("a check of this game is under way");
    const auto job = std::make_shared<Job>(std::make_shared<const std::vector<Work>>(), 0, options, Clock::now() + options.timeLimit);
    job->imageOf = std::string(module);
    if (const std::optional<Unanswered> unanswered = run(job)) {
        ModuleImage image;
        image.error = unansweredError(unanswered->step, unanswered->at, &job->imageOf, m_readLimit);
        return image;
    }
    return std::move(job->image);
}

} // namespace zrv
