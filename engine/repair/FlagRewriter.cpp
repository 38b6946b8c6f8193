// The flag rewrite: one pass over the listed files through the reader, the
// start-code scanner and the demultiplexer. Per group of pictures the
// records and the places of their flags are held, the new flags are decided
// on the display model, and the copy is written up to there with only those
// bits changed.
#include "repair/FlagRewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "analysis/DisplayModel.h"
#include "stream/ByteSource.h"
#include "stream/ContainerNames.h"
#include "stream/ContainerProbe.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"
#include "stream/StartCodeScan.h"
#include "stream/StartCodes.h"
#include "syntax/Faults.h"
#include "syntax/GroupOfPicturesHeader.h"
#include "syntax/HeaderBytes.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

// 00 00 01 and the value byte.
constexpr std::size_t StartCodeBytes = 4;

// sequence_header(): horizontal_size_value 12, vertical_size_value 12,
// aspect_ratio_information 4, frame_rate_code 4 (6.2.2.1).
constexpr unsigned FrameRateCodeBit = 12 + 12 + 4;
constexpr unsigned FrameRateCodeWidth = 4;
// sequence_extension(): extension_start_code_identifier 4,
// profile_and_level_indication 8, progressive_sequence 1 (6.2.2.3).
constexpr unsigned ProgressiveSequenceBit = 4 + 8;
// picture_coding_extension(): extension_start_code_identifier 4, f_code 4 x
// 4, intra_dc_precision 2, picture_structure 2, then top_field_first,
// frame_pred_frame_dct, concealment_motion_vectors, q_scale_type,
// intra_vlc_format, alternate_scan, repeat_first_field, chroma_420_type,
// progressive_frame, one bit each (6.2.3.1).
constexpr unsigned TopFieldFirstBit = 4 + 4 * 4 + 2 + 2;
constexpr unsigned RepeatFirstFieldBit = TopFieldFirstBit + 6;
constexpr unsigned ProgressiveFrameBit = TopFieldFirstBit + 8;
// group_of_pictures_header(): time_code is the first 25 bits (6.2.2.6).
constexpr unsigned TimeCodeWidth = 25;

// frame_rate_code (Table 6-4).
constexpr std::uint32_t Rate23976 = 1;
constexpr std::uint32_t Rate24 = 2;
constexpr std::uint32_t Rate2997 = 4;
constexpr std::uint32_t Rate30 = 5;

constexpr std::int64_t LocatableReach = static_cast<std::int64_t>(HeaderBytesLimit) + 64;

// A bit of the input and its new value.
struct TPatch {
    TLocation At;
    std::uint8_t Mask = 0;
    std::uint8_t Bits = 0;
};

bool Before(const TLocation& a, const TLocation& b)
{
    return a.FileIndex != b.FileIndex ? a.FileIndex < b.FileIndex : a.FileOffset < b.FileOffset;
}

// time_code (Table 6-11) as a count of pictures at a nominal rate.
struct TCodedTime {
    bool DropFrame = false;
    std::uint32_t Hours = 0, Minutes = 0, Seconds = 0, Pictures = 0;
};

std::uint32_t PackTimeCode(const TCodedTime& t)
{
    std::uint32_t v = t.DropFrame ? 1u : 0u;
    v = v << 5 | (t.Hours & 0x1F);
    v = v << 6 | (t.Minutes & 0x3F);
    v = v << 1 | 1u; // marker_bit
    v = v << 6 | (t.Seconds & 0x3F);
    v = v << 6 | (t.Pictures & 0x3F);
    return v;
}

// Pictures since 00:00:00:00 at nominal rate fps; drop-frame time codes
// (29.97) leave out pictures 0 and 1 of every minute not divisible by 10.
std::int64_t TimeCodeCount(const TGroupOfPicturesHeader& gop, std::int64_t fps)
{
    const std::int64_t minutes = std::int64_t{gop.time_code_hours} * 60 + gop.time_code_minutes;
    std::int64_t count = (minutes * 60 + gop.time_code_seconds) * fps + gop.time_code_pictures;
    if (gop.drop_frame_flag)
        count -= 2 * (minutes - minutes / 10);
    return count;
}

TCodedTime TimeCodeAt(std::int64_t count, std::int64_t fps, bool dropFrame)
{
    if (dropFrame) {
        constexpr std::int64_t PerTenMinutes = 17982; // 10 * 1800 - 9 * 2
        constexpr std::int64_t PerMinute = 1798;      // 1800 - 2
        count %= 24 * 6 * PerTenMinutes;
        const std::int64_t tens = count / PerTenMinutes;
        const std::int64_t rest = count % PerTenMinutes;
        count += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / PerMinute) : 0);
    }
    else
        count %= 24 * 3600 * fps;
    TCodedTime t;
    t.DropFrame = dropFrame;
    t.Pictures = static_cast<std::uint32_t>(count % fps);
    t.Seconds = static_cast<std::uint32_t>(count / fps % 60);
    t.Minutes = static_cast<std::uint32_t>(count / (fps * 60) % 60);
    t.Hours = static_cast<std::uint32_t>(count / (fps * 3600) % 24);
    return t;
}

// 3:2 pulldown over display order: film frame k shows 3, 2, 3, 2 fields
// (top_field_first 1, 0, 0, 1; repeat_first_field 1, 0, 1, 0), so that four
// film frames fill ten fields.
constexpr bool CycleTopFieldFirst[4] = {true, false, false, true};
constexpr bool CycleRepeatFirstField[4] = {true, false, true, false};
constexpr std::int64_t CycleFieldsBefore[4] = {0, 3, 5, 8};
// The first 30-frame picture during which film frame k starts.
std::int64_t PulldownFrame(std::int64_t k)
{
    return (10 * (k / 4) + CycleFieldsBefore[k % 4]) / 2;
}
// The film frame that starts during 30-frame picture n (the inverse of
// PulldownFrame for the pictures it gives).
std::int64_t FilmFrame(std::int64_t n)
{
    constexpr std::int64_t Within[5] = {0, 1, 2, 3, 3};
    return 4 * (n / 5) + Within[n % 5];
}

// Where a flag of a header sits: the header's bytes start at its start code.
struct TFlagSite {
    TLocation Byte;
    std::uint8_t Mask = 0;
    bool Found() const { return Byte.FileIndex >= 0; }
};

// A picture of the group being decided, with the places of its flags.
struct TPictureSite {
    std::uint64_t Number = 0;
    TLocation Start;
    TFlagSite TopFieldFirst, RepeatFirstField, ProgressiveFrame;
    bool ProgressiveSequence = false;
};

// Makes a written copy durable: fsync, then close. False (errno set) when
// either failed.
bool SyncAndClose(int descriptor)
{
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!synced)
        errno = error;
    return synced && closed;
}

// The copy: each input to its temporary output, the patches applied on the way.
// The pass hands over, in file order, the patches it has decided and the
// places before which nothing more is to be patched; the copy moves on in
// whole buffers up to the latest such place and applies the patches that fall
// in each buffer there.
class TCopier {
public:
    // A copy that is written is handed on open in unsynced; the one who
    // commits it syncs it.
    TCopier(const std::vector<std::string>& inputs, const std::vector<std::string>& temporaries,
            std::vector<std::pair<std::size_t, int>>& unsynced)
        : Inputs(inputs), Temporaries(temporaries), Unsynced(unsynced), Buffer(new std::uint8_t[BufferBytes])
    {
    }
    ~TCopier() { CloseFiles(); }
    TCopier(const TCopier&) = delete;
    TCopier& operator=(const TCopier&) = delete;

    // A patch of a byte after those of every patch before it and not before
    // the place the copy has reached.
    void Patch(const TPatch& patch)
    {
        const TLocation reached{Current, Copied};
        if (Before(patch.At, reached) || (!Patches.empty() && !Before(Patches.back().At, patch.At)))
            throw std::logic_error("flag rewrite: patches out of order");
        Patches.push_back(patch);
        // Held patches are bounded: past the limit the copy goes up to the
        // latest of them, which is decided like everything before it.
        if (Patches.size() >= PatchesHeld)
            CopyTo({patch.At.FileIndex, patch.At.FileOffset + 1}, true);
    }
    // Nothing before at is to be patched any more; a place not ahead of
    // the copy is passed over.
    void CopyUpTo(const TLocation& at) { CopyTo(at, false); }
    // Copies everything left; the copies are synced when committed.
    void Finish()
    {
        CopyTo({static_cast<std::int32_t>(Inputs.size()), 0}, true);
        if (!Patches.empty())
            throw std::logic_error("flag rewrite: patches past the last file");
        CloseFiles();
    }

    // Set from another thread: the copy stops at its next buffer.
    std::atomic<bool> Abort{false};

private:
    // Measured on a 1 GB stream in the page cache (ext4): reads and writes
    // of 1 MiB into space allocated for the whole copy first cost about two
    // thirds of the system time of 128 KiB ones into space allocated as it
    // is written, when the memory the page cache takes for the copy is
    // ready to use. On a virtual machine that hands free memory back to its
    // host, taking it again costs more than the copy itself, the more so
    // the larger the pieces the page cache takes (up to the size of a
    // write); writes of 2 MiB and more were often many times slower there.
    // copy_file_range() copies page by page through a pipe on file systems
    // that cannot share extents, at more system time again.
    static constexpr std::size_t BufferBytes = std::size_t{1} << 20;
    static constexpr std::size_t PatchesHeld = 4096;
    static constexpr std::size_t UnsyncedKept = 64;

    const std::string& Name() const { return Inputs[static_cast<std::size_t>(Current)]; }
    const std::string& Temporary() const { return Temporaries[static_cast<std::size_t>(Current)]; }

    // Copies the files before target's whole, then its own up to target's
    // offset: exactly when exact, else in whole buffers only, the rest being
    // copied when the pass has decided further.
    void CopyTo(const TLocation& target, bool exact)
    {
        while (Current < target.FileIndex) {
            Open();
            CopyRange(-1);
            CloseCurrent();
            ++Current;
            Copied = Allocated = 0;
        }
        if (Current >= static_cast<std::int32_t>(Inputs.size()) || target.FileIndex < Current)
            return;
        Open();
        std::int64_t offset = target.FileOffset;
        if (!exact)
            offset = Copied + (offset - Copied) / static_cast<std::int64_t>(BufferBytes) *
                                  static_cast<std::int64_t>(BufferBytes);
        if (offset > Copied)
            CopyRange(offset);
    }
    // Copies up to offset (the end of the file when -1) through the buffer,
    // the patches that fall in it applied there.
    void CopyRange(std::int64_t offset)
    {
        while (offset < 0 || Copied < offset) {
            if (Abort.load(std::memory_order_relaxed))
                throw std::runtime_error("flag rewrite: the copy was stopped");
            std::size_t want = BufferBytes;
            if (offset >= 0)
                want = static_cast<std::size_t>(std::min<std::int64_t>(offset - Copied, BufferBytes));
            const std::size_t got = ReadSome(Buffer.get(), want);
            if (got == 0) {
                if (offset >= 0)
                    throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name() +
                                          " ended before the flags the rewrite changes");
                return;
            }
            const std::int64_t end = Copied + static_cast<std::int64_t>(got);
            while (!Patches.empty() && Patches.front().At.FileIndex == Current && Patches.front().At.FileOffset < end) {
                const TPatch& patch = Patches.front();
                std::uint8_t& byte = Buffer[static_cast<std::size_t>(patch.At.FileOffset - Copied)];
                byte = static_cast<std::uint8_t>((byte & ~patch.Mask) | (patch.Bits & patch.Mask));
                Patches.pop_front();
            }
            WriteAll(Buffer.get(), got);
            Copied = end;
        }
    }

    void Open()
    {
        if (In >= 0 || Source)
            return;
        const auto i = static_cast<std::size_t>(Current);
        // A registered byte source (a disc's title in play order) is read
        // through its stream; its copy is one file like any other.
        std::uint64_t sourceBytes = 0;
        if (RegisteredByteSource(Inputs[i]) && MeasureRegularFile(Inputs[i], sourceBytes))
            Source = std::make_unique<TFileStream>(Inputs[i]);
        else
            In = ::open(Inputs[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (In < 0 && !Source)
            throw file_open_error(std::string(FileOpenErrorMessage) + ": " + Inputs[i]);
        Out = ::open(Temporaries[i].c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (Out < 0)
            throw std::runtime_error("Cannot write " + Temporaries[i] + ": " + std::strerror(errno));
        Copied = 0;
        Allocated = 0;
        if (In >= 0)
            ::posix_fadvise(In, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The copy's space taken at once, its size left to what is written:
        // a disk too small fails here instead of after most of the copy, and
        // the writes find their blocks allocated.
        struct stat s {};
        if (Source)
            s.st_size = static_cast<off_t>(sourceBytes);
        else if (::fstat(In, &s) != 0)
            s.st_size = 0;
        if (s.st_size > 0) {
            int result = 0;
            do
                result = ::fallocate(Out, FALLOC_FL_KEEP_SIZE, 0, s.st_size);
            while (result != 0 && errno == EINTR);
            if (result == 0)
                Allocated = s.st_size;
            else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)
                throw std::runtime_error("Cannot write " + Temporaries[i] + ": " + std::strerror(errno));
            // Other failures: the file system allocates as the copy is written.
        }
    }
    std::size_t ReadSome(std::uint8_t* data, std::size_t count)
    {
        if (Source)
            return Source->Read(data, count);
        for (;;) {
            const ssize_t got = ::read(In, data, count);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name());
        }
    }
    void WriteAll(const std::uint8_t* data, std::size_t count)
    {
        while (count != 0) {
            const ssize_t put = ::write(Out, data, count);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("Cannot write " + Temporary() + ": " + std::strerror(errno));
            }
            data += put;
            count -= static_cast<std::size_t>(put);
        }
    }
    void CloseCurrent()
    {
        if (!Patches.empty() && Patches.front().At.FileIndex == Current)
            throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name() +
                                  " ended before the flags the rewrite changes");
        // A file that ended before its size when opened gives back the space
        // taken beyond its end.
        if (Allocated > Copied && ::ftruncate(Out, Copied) != 0)
            throw std::runtime_error("Cannot write " + Temporary() + ": " + std::strerror(errno));
        if (In >= 0)
            ::close(In);
        In = -1;
        Source.reset();
        if (Out < 0)
            return;
        // Synced when committed, after the proof: starting the write-back
        // here (sync_file_range) blocks the pass on the disk's queue.
        Unsynced.emplace_back(static_cast<std::size_t>(Current), Out);
        Out = -1;
        // A long list of inputs holds only so many descriptors.
        if (Unsynced.size() > UnsyncedKept) {
            const auto [index, descriptor] = Unsynced.front();
            Unsynced.erase(Unsynced.begin());
            if (!SyncAndClose(descriptor))
                throw std::runtime_error("Cannot write " + Temporaries[index] + ": " + std::strerror(errno));
        }
    }
    void CloseFiles()
    {
        Source.reset();
        if (In >= 0)
            ::close(In);
        if (Out >= 0)
            ::close(Out);
        In = Out = -1;
    }

    const std::vector<std::string>& Inputs;
    const std::vector<std::string>& Temporaries;
    std::vector<std::pair<std::size_t, int>>& Unsynced;
    std::unique_ptr<std::uint8_t[]> Buffer;
    // Decided patches not yet copied, in file order.
    std::deque<TPatch> Patches;
    std::int32_t Current = 0;
    std::int64_t Copied = 0;
    std::int64_t Allocated = 0;
    int In = -1;
    std::unique_ptr<TFileStream> Source; // instead of In for a registered byte source
    int Out = -1;
};

// The copy runs on a thread of its own, beside the pass that decides the
// patches: the pass hands over, in file order, the patches and the places
// up to which nothing more is to be patched, and the thread copies up to
// them. A failure of the copy comes back to the pass at its next hand-over.
class TCopyThread {
public:
    explicit TCopyThread(TCopier& copier) : Copier(copier), Thread([this] { Work(); }) {}
    ~TCopyThread()
    {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Copier.Abort.store(true);
        Wanted.notify_all();
        Thread.join();
    }
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    // The patches of a group, handed over at once.
    void Apply(const std::vector<TPatch>& patches)
    {
        if (patches.empty())
            return;
        std::unique_lock<std::mutex> lock(Mutex);
        Room.wait(lock, [this] { return Commands.size() < Queued || Failure; });
        if (Failure)
            std::rethrow_exception(Failure);
        for (const TPatch& patch : patches)
            Commands.push_back({TCommand::PatchBytes, patch});
        Wanted.notify_one();
    }
    void CopyUpTo(const TLocation& at) { Push({TCommand::CopyBytes, {at, 0, 0}}); }
    // Copies the rest and waits for the copy to end.
    void Finish()
    {
        Push({TCommand::EndOfCopy, {}});
        std::unique_lock<std::mutex> lock(Mutex);
        Room.wait(lock, [this] { return Done || Failure; });
        if (Failure)
            std::rethrow_exception(Failure);
    }

private:
    struct TCommand {
        enum : std::uint8_t { PatchBytes, CopyBytes, EndOfCopy } Kind = EndOfCopy;
        TPatch Data;
    };
    // Commands waiting: a bounded queue (a group's patches may go over it),
    // so a slow disk holds the pass back instead of filling the memory.
    static constexpr std::size_t Queued = 4096;

    void Push(const TCommand& command)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Room.wait(lock, [this] { return Commands.size() < Queued || Failure; });
        if (Failure)
            std::rethrow_exception(Failure);
        Commands.push_back(command);
        Wanted.notify_one();
    }
    void Work()
    {
        for (;;) {
            TCommand command;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Wanted.wait(lock, [this] { return !Commands.empty() || Stopping; });
                if (Stopping)
                    return;
                command = Commands.front();
                Commands.pop_front();
            }
            Room.notify_one();
            try {
                if (command.Kind == TCommand::PatchBytes)
                    Copier.Patch(command.Data);
                else if (command.Kind == TCommand::CopyBytes)
                    Copier.CopyUpTo(command.Data.At);
                else
                    Copier.Finish();
            }
            catch (...) {
                const std::lock_guard<std::mutex> lock(Mutex);
                Failure = std::current_exception();
            }
            const bool finished = command.Kind == TCommand::EndOfCopy;
            if (finished || Failure) {
                {
                    const std::lock_guard<std::mutex> lock(Mutex);
                    Done = true;
                }
                Room.notify_all();
                return;
            }
        }
    }

    TCopier& Copier;
    std::mutex Mutex;
    std::condition_variable Wanted; // the thread waits for commands
    std::condition_variable Room;   // the pass waits for room or the end
    std::deque<TCommand> Commands;
    bool Stopping = false;
    bool Done = false;
    std::exception_ptr Failure;
    std::thread Thread; // last: started when the rest is ready
};

// The pass itself.
class TRewritePass {
public:
    TRewritePass(const std::vector<std::string>& inputs, const TRepairOptions& options, TRepairPlan& plan,
                 TCopyThread* copier)
        : Inputs(inputs), Options(options), Ops(options.Operations), Plan(plan), Copier(copier), Reader(inputs)
    {
        for (const std::string& name : inputs) {
            std::uint64_t bytes = 0;
            if (!MeasureRegularFile(name, bytes))
                throw file_open_error(std::string(FileOpenErrorMessage) + ": " + name);
            FileStarts.push_back(TotalBytes);
            TotalBytes += bytes;
        }
    }

    void Run()
    {
        const TContainerProbe probe = ProbeContainer(Inputs, Options.Stream);
        if (!probe.Error.empty())
            throw container_error(probe.Error);
        Plan.Container = probe.Kind;
        if (probe.Kind != TContainerKind::Elementary) {
            if (Ops.Pulldown != TPulldownChange::Keep)
                throw repair_refused(Inputs[0] + ": --pulldown changes the display time of every picture, and the " +
                                     ContainerKindName(probe.Kind) +
                                     "'s timestamps would no longer match them: it works on elementary streams "
                                     "only; demultiplex the video first");
            Reader.Demultiplex(probe.Kind, probe.VideoId);
        }
        try {
            Reader.FindStartCode(SequenceHeaderCodeValue);
        }
        catch (const file_eof_error&) {
            throw repair_refused(Inputs[0] + ": no sequence_header found: nothing to rewrite");
        }
        bool more = true;
        while (more)
            more = Sequence();
        FlushGroup();
        if (Plan.CodedPictures == 0)
            throw repair_refused(Inputs[0] + ": no MPEG-2 picture (a picture_header with its "
                                             "picture_coding_extension): MPEG-1 video, or no video; nothing to "
                                             "rewrite");
        if (Copier != nullptr)
            Copier->Finish();
        Progress();
    }

private:
    // Location of the byte bytesBack before the next one.
    TLocation Here(std::int64_t bytesBack) const
    {
        return bytesBack <= LocatableReach ? Reader.ByteLocation(bytesBack) : TLocation{};
    }
    // The place of a bit of a header whose bytes (size + notKept) were just
    // read: bit is counted from the header byte first.
    TFlagSite Site(std::size_t headerBytes, std::size_t first, unsigned bit) const
    {
        const std::size_t index = first + bit / 8;
        TFlagSite site;
        site.Mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if (index < headerBytes)
            site.Byte = Here(static_cast<std::int64_t>(headerBytes - index));
        return site;
    }

    std::string Where(const TLocation& at) const
    {
        std::ostringstream text;
        if (at.FileIndex >= 0 && static_cast<std::size_t>(at.FileIndex) < Inputs.size())
            text << Inputs[static_cast<std::size_t>(at.FileIndex)] << ", offset " << at.FileOffset;
        else
            text << Inputs[0];
        return text.str();
    }
    [[noreturn]] void RefusePicture(const TPictureSite& site, const std::string& why) const
    {
        throw repair_refused(Where(site.Start) + ", picture " + std::to_string(site.Number) + ": " + why);
    }

    // Finds 00 00 01 B5 with identifier in the header's copy from index from on.
    static std::optional<std::size_t> FindExtension(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                                    std::uint32_t identifier)
    {
        for (std::size_t i = from; i + StartCodeBytes < bytes.size(); ++i) {
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == ExtensionStartCodeValue &&
                (bytes[i + 4] >> 4) == identifier)
                return i + StartCodeBytes;
        }
        return std::nullopt;
    }

    void Change(TRepairFlag flag, const TLocation& header, std::uint64_t picture, std::uint32_t oldValue,
                std::uint32_t newValue)
    {
        ++Plan.Changed[flag];
        if (Plan.FirstChanges.size() < TRepairPlan::ChangesKept)
            Plan.FirstChanges.push_back({flag, header, picture, oldValue, newValue});
    }
    void SetBit(const TFlagSite& site, bool value)
    {
        Pending.push_back({site.Byte, site.Mask, value ? site.Mask : std::uint8_t{0}});
    }
    void Left(const TPictureSite& site, const std::string& why)
    {
        ++Plan.LeftCount;
        if (Plan.FirstLeft.size() < TRepairPlan::LeftKept)
            Plan.FirstLeft.push_back({site.Start, site.Number, why});
    }

    // One sequence after its sequence_header_code; false at the end of the stream.
    bool Sequence()
    {
        FlushGroup();
        const TLocation start = Here(StartCodeBytes);
        TSequenceHeader sequence;
        try {
            ReadSequenceHeader(sequence, Reader);
        }
        catch (const file_eof_error&) {
            return false;
        }
        ++Plan.Sequences;
        const std::size_t headerBytes = sequence.HeaderBytes.size() + sequence.HeaderBytesNotKept;
        SequenceProgressive = sequence.progressive_sequence;
        SequenceRate(sequence, start, headerBytes);

        for (;;) {
            std::uint8_t code = 0;
            try {
                code = PrefixConsumed ? Reader.GetByte() : Reader.FindHeaderStartCode();
                PrefixConsumed = false;
            }
            catch (const file_eof_error&) {
                return false;
            }
            if (code == PictureStartCodeValue) {
                if (!Picture())
                    return false;
            }
            else if (code == GroupStartCodeValue) {
                FlushGroup();
                if (!Group())
                    return false;
            }
            else if (code == SequenceHeaderCodeValue)
                return true;
            else if (code == SequenceEndCodeValue) {
                FlushGroup();
                const TLocation endCode = Here(StartCodeBytes);
                // Joined streams go on after a sequence_end_code, when the
                // analysis reads on through it too.
                try {
                    Reader.FindStartCode(SequenceHeaderCodeValue);
                }
                catch (const file_eof_error&) {
                    return false;
                }
                if (!Options.ThroughEndCodes) {
                    Plan.StoppedAtEndCode = endCode;
                    return false;
                }
                return true;
            }
        }
    }

    // frame_rate_code and progressive_sequence of a sequence for --pulldown.
    void SequenceRate(const TSequenceHeader& sequence, const TLocation& start, std::size_t headerBytes)
    {
        if (Ops.Pulldown == TPulldownChange::Keep)
            return;
        const bool add = Ops.Pulldown == TPulldownChange::Add;
        const std::uint32_t code = sequence.frame_rate_code;
        std::uint32_t newCode = 0;
        if (add && (code == Rate23976 || code == Rate24))
            newCode = code == Rate23976 ? Rate2997 : Rate30;
        else if (!add && (code == Rate2997 || code == Rate30))
            newCode = code == Rate2997 ? Rate23976 : Rate24;
        else
            throw repair_refused(Where(start) + ", sequence header: frame_rate_code " + std::to_string(code) +
                                 (add ? " is not 23.976 or 24 fps: --pulldown add needs film-rate progressive video"
                                      : " is not 29.97 or 30 fps: --pulldown remove needs 3:2 pulldown at video rate"));
        const std::optional<std::size_t> extension =
            (sequence.Faults & (sqExtensionStartCode | sqExtensionIdentifier)) != 0
                ? std::nullopt
                : FindExtension(sequence.HeaderBytes, 12, SequenceExtensionId);
        const TFlagSite rate = Site(headerBytes, 0, 32 + FrameRateCodeBit);
        const TFlagSite progressive = extension ? Site(headerBytes, *extension, ProgressiveSequenceBit) : TFlagSite{};
        if (!rate.Found() || !progressive.Found())
            throw repair_refused(Where(start) + ", sequence header: its sequence_extension is not where it belongs, "
                                                "so its flags cannot be rewritten in place");
        // frame_rate_code is the low nibble of its byte.
        Pending.push_back({rate.Byte, 0x0F, static_cast<std::uint8_t>(newCode)});
        static_assert(FrameRateCodeBit % 8 + FrameRateCodeWidth == 8);
        Change(rfFrameRateCode, start, Plan.Pictures, code, newCode);
        const bool newProgressive = !add;
        if (sequence.progressive_sequence != newProgressive) {
            SetBit(progressive, newProgressive);
            Change(rfProgressiveSequence, start, Plan.Pictures, sequence.progressive_sequence, newProgressive);
        }
    }

    // A group_of_pictures_header after its start code, read as the driver
    // reads it; false at the end of the stream.
    bool Group()
    {
        ++Plan.Groups;
        std::array<std::uint8_t, GroupOfPicturesHeaderBytes> bytes{};
        TStartCodeState state = scNoZero;
        std::size_t count = 0;
        try {
            while (count < bytes.size() && state != scFound) {
                bytes[count] = Reader.GetByte();
                state = PrefixScanStep(state, bytes[count]);
                ++count;
            }
            const TLocation start = Here(static_cast<std::int64_t>(count + StartCodeBytes));
            std::array<TLocation, GroupOfPicturesHeaderBytes> at{};
            for (std::size_t i = 0; i < count; ++i)
                at[i] = Here(static_cast<std::int64_t>(count - i));
            const bool complete = state != scFound;
            while (state == scOneZero || state == scTwoZeros)
                state = PrefixScanStep(state, Reader.GetByte());
            PrefixConsumed = state == scFound;
            if (Ops.Pulldown != TPulldownChange::Keep)
                TimeCode(bytes, at, complete, start);
        }
        catch (const file_eof_error&) {
            return false;
        }
        return true;
    }

    void TimeCode(const std::array<std::uint8_t, GroupOfPicturesHeaderBytes>& bytes,
                  const std::array<TLocation, GroupOfPicturesHeaderBytes>& at, bool complete, const TLocation& start)
    {
        if (!complete || std::any_of(at.begin(), at.end(), [](const TLocation& l) { return l.FileIndex < 0; }))
            throw repair_refused(Where(start) + ", group of pictures: the header is cut short, so its time_code "
                                                "cannot be rewritten");
        const TGroupOfPicturesHeader gop = ParseGroupOfPicturesHeader(bytes);
        const bool add = Ops.Pulldown == TPulldownChange::Add;
        TCodedTime next;
        if (add) {
            const std::int64_t k = TimeCodeCount(gop, 24);
            if (!CycleBaseSet) {
                CycleBase = k - static_cast<std::int64_t>(Displayed);
                CycleBaseSet = true;
            }
            const bool dropFrame = Options.DropFrame == TDropFrameChoice::Keep
                                       ? gop.drop_frame_flag
                                       : Options.DropFrame == TDropFrameChoice::DropFrame;
            next = TimeCodeAt(PulldownFrame(k), 30, dropFrame);
        }
        else
            next = TimeCodeAt(FilmFrame(TimeCodeCount(gop, 30)), 24, false);
        const std::uint32_t old =
            (std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3]) >>
            (32 - TimeCodeWidth);
        const std::uint32_t value = PackTimeCode(next);
        if (value == old)
            return;
        const std::uint32_t word = value << (32 - TimeCodeWidth);
        constexpr std::uint8_t Masks[4] = {0xFF, 0xFF, 0xFF, 0x80};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            Pending.push_back({at[i], Masks[i], static_cast<std::uint8_t>(word >> (24 - 8 * i))});
        Change(rfTimeCode, start, Plan.Pictures, old, value);
    }

    // A picture after its start code; false at the end of the stream.
    bool Picture()
    {
        TPictureSite site;
        site.Number = Plan.Pictures;
        site.Start = Here(StartCodeBytes);
        site.ProgressiveSequence = SequenceProgressive;
        TPictureHeader picture;
        try {
            ReadPictureHeader(picture, Reader, SequenceProgressive, 1, 0);
        }
        catch (const file_eof_error&) {
            return false; // a header cut by the end of the stream is left as it is
        }
        ++Plan.Pictures;
        const std::size_t headerBytes = picture.HeaderBytes.size() + picture.HeaderBytesNotKept;
        const std::optional<std::size_t> extension =
            (picture.Faults & (pcExtensionStartCode | pcExtensionIdentifier)) != 0
                ? std::nullopt
                : FindExtension(picture.HeaderBytes, 8, PictureCodingExtensionId);
        if (extension) {
            ++Plan.CodedPictures;
            site.TopFieldFirst = Site(headerBytes, *extension, TopFieldFirstBit);
            site.RepeatFirstField = Site(headerBytes, *extension, RepeatFirstFieldBit);
            site.ProgressiveFrame = Site(headerBytes, *extension, ProgressiveFrameBit);
        }
        picture.HeaderBytes = {};
        Check(picture, site);
        Group_.push_back(std::move(picture));
        Sites.push_back(site);
        if (Group_.size() >= GroupPicturesHeld)
            FlushWindow();
        return true;
    }

    // Refusals that depend on the picture alone.
    void Check(const TPictureHeader& picture, const TPictureSite& site) const
    {
        const bool frame = picture.picture_structure == FramePicture;
        if (Ops.Pulldown == TPulldownChange::Add) {
            if (!frame)
                RefusePicture(site, "a field picture: --pulldown add needs progressive frame pictures");
            if (!picture.progressive_frame)
                RefusePicture(site, "an interlaced frame (progressive_frame 0): --pulldown add needs progressive "
                                    "film frames");
            if (picture.repeat_first_field)
                RefusePicture(site, "repeat_first_field is set already: the stream has pulldown flags");
        }
        if (Ops.Pulldown == TPulldownChange::Remove) {
            if (!frame)
                RefusePicture(site, "a field picture: this is interlaced video, not film with pulldown flags");
            if (!picture.progressive_frame)
                RefusePicture(site, "an interlaced frame (progressive_frame 0): hard-telecined or hybrid content "
                                    "cannot be made progressive by its flags");
        }
        // Auto changes only the frame pictures the pictures decide for, and
        // keeps the rest.
        if (Ops.FieldOrder != TFieldOrderChange::Keep && Ops.FieldOrder != TFieldOrderChange::Auto &&
            !SequenceProgressive) {
            if (!frame)
                RefusePicture(site, "a field picture: its picture_structure, not top_field_first, gives the field "
                                    "order");
            // With --repair-splices a progressive frame's repeated field is
            // left to the splice repair, which keeps the fields alternating.
            if (picture.repeat_first_field && !SplicesTakeOver(picture))
                RefusePicture(site, "a repeated field: top_field_first here says which field is shown twice, not "
                                    "the field order of the content");
        }
    }

    // The group's pictures in display order get their new flags.
    void FlushGroup()
    {
        if (!Group_.empty()) {
            GroupDisplayOrder(Group_, Order);
            for (const std::uint32_t index : Order)
                Decide(Group_[index], Sites[index]);
            Group_.clear();
            Sites.clear();
        }
        Apply();
        // Every flag before the start code just read is decided: the copy
        // may go on up to it.
        if (Copier != nullptr) {
            const TLocation here = Here(StartCodeBytes);
            if (here.FileIndex >= 0)
                Copier->CopyUpTo(here);
        }
        Progress();
    }

    // A group that grows to GroupPicturesHeld pictures (a stream without
    // group_of_pictures_headers) is given its flags in windows, so that the
    // pass holds a bounded number of pictures. temporal_reference keeps
    // counting modulo 1024 through such a group and the display model's
    // nearest rule orders it from one picture to the next, so a window's
    // order is the group's: the pictures given their flags are the longest
    // run, in stream order, that is shown before every picture after it in
    // the window, and at least GroupPicturesAhead pictures stay held for the
    // pictures still to come (which in a valid stream are shown at most a few
    // reference distances before the last one held).
    void FlushWindow()
    {
        GroupDisplayOrder(Group_, Order);
        std::size_t settled = 0;
        std::uint32_t latest = 0;
        for (std::size_t shown = 0; shown + GroupPicturesAhead < Order.size(); ++shown) {
            latest = std::max(latest, Order[shown]);
            if (latest == shown)
                settled = shown + 1;
        }
        if (settled == 0) {
            // No picture of the window is shown before all the later ones.
            // Only the 3:2 cycle and the splice repair depend on display
            // order; the other operations give the same flags in any order.
            if (Ops.Pulldown == TPulldownChange::Add || Ops.RepairSplices)
                RefusePicture(Sites.back(),
                              "no display order settles within " + std::to_string(GroupPicturesHeld) +
                                  " pictures without a group_of_pictures_header (their temporal_reference values "
                                  "do not follow one another): the flags that follow display order cannot be "
                                  "decided");
            settled = Order.size() - GroupPicturesAhead;
            for (std::size_t i = 0; i < settled; ++i)
                Order[i] = static_cast<std::uint32_t>(i);
        }
        for (std::size_t shown = 0; shown < settled; ++shown)
            Decide(Group_[Order[shown]], Sites[Order[shown]]);
        Group_.erase(Group_.begin(), Group_.begin() + static_cast<std::ptrdiff_t>(settled));
        Sites.erase(Sites.begin(), Sites.begin() + static_cast<std::ptrdiff_t>(settled));
        Apply();
        // Every flag before the first picture still held is decided.
        if (Copier != nullptr && Sites.front().Start.FileIndex >= 0)
            Copier->CopyUpTo(Sites.front().Start);
        Progress();
    }

    void Decide(const TPictureHeader& picture, const TPictureSite& site)
    {
        bool tff = picture.top_field_first;
        bool rff = picture.repeat_first_field;
        const bool frame = picture.picture_structure == FramePicture;
        if (Ops.Pulldown == TPulldownChange::Add) {
            if (!CycleBaseSet) {
                CycleBase = 0;
                CycleBaseSet = true;
            }
            const auto phase =
                static_cast<std::size_t>(((CycleBase + static_cast<std::int64_t>(Displayed)) % 4 + 4) % 4);
            tff = CycleTopFieldFirst[phase];
            rff = CycleRepeatFirstField[phase];
        }
        else if (Ops.Pulldown == TPulldownChange::Remove) {
            tff = false;
            rff = false;
        }
        else {
            // The field order first, then the splice repair over the flags
            // it gave: progressive frames follow the fields shown before
            // them, interlaced frames keep the order asked for.
            if (Ops.FieldOrder == TFieldOrderChange::Auto) {
                // A repeated field's top_field_first says which field is shown
                // twice: it stays.
                if (!site.ProgressiveSequence && frame && !rff && Options.FieldFirstAt)
                    if (const std::optional<bool> decided = Options.FieldFirstAt(site.Start))
                        tff = *decided;
            }
            else if (Ops.FieldOrder != TFieldOrderChange::Keep && !site.ProgressiveSequence && frame &&
                     !(rff && SplicesTakeOver(picture)))
                tff = Ops.FieldOrder == TFieldOrderChange::TopFirst;
            if (Ops.RepairSplices)
                tff = Splice(picture, site, tff);
        }
        ++Displayed;

        if (tff != picture.top_field_first || rff != picture.repeat_first_field) {
            if (!site.TopFieldFirst.Found() || !site.RepeatFirstField.Found())
                RefusePicture(site, "its picture_coding_extension is not where it belongs, so its flags cannot be "
                                    "rewritten in place");
        }
        if (tff != picture.top_field_first) {
            SetBit(site.TopFieldFirst, tff);
            Change(rfTopFieldFirst, site.Start, site.Number, picture.top_field_first, tff);
        }
        if (rff != picture.repeat_first_field) {
            SetBit(site.RepeatFirstField, rff);
            Change(rfRepeatFirstField, site.Start, site.Number, picture.repeat_first_field, rff);
        }
    }

    // A progressive frame picture whose top_field_first --repair-splices
    // decides when it is combined with --field-order.
    bool SplicesTakeOver(const TPictureHeader& picture) const
    {
        return Ops.RepairSplices && picture.picture_structure == FramePicture && picture.progressive_frame;
    }

    // --repair-splices: a progressive frame picture of an interlaced sequence
    // starts with the field after the one shown last; any other picture is
    // kept, and listed when it breaks the alternation. tff is the flag
    // decided so far (the input's, or the one --field-order gave).
    bool Splice(const TPictureHeader& picture, const TPictureSite& site, bool tff)
    {
        if (site.ProgressiveSequence) {
            LastShown.reset();
            return tff;
        }
        const TDisplayedFields shown =
            DisplayedFields(picture.picture_structure, false, tff, picture.repeat_first_field);
        const bool breaks = LastShown && shown.Count != 0 && shown.Shown[0] == *LastShown;
        if (breaks) {
            if (picture.picture_structure == FramePicture && picture.progressive_frame)
                tff = !tff;
            // A picture --field-order changed is not left as it is: it is
            // listed among the changes, never as left too.
            else if (tff == picture.top_field_first)
                Left(site, picture.picture_structure == FramePicture
                               ? "an interlaced frame: flipping its field order would reverse its motion"
                               : "a field picture: its parity is its picture_structure");
        }
        const TDisplayedFields now = DisplayedFields(picture.picture_structure, false, tff, picture.repeat_first_field);
        if (now.Count != 0)
            LastShown = now.Shown[now.Count - 1];
        return tff;
    }

    // Writes the copy up to the decided patches, in file order.
    void Apply()
    {
        if (Pending.empty())
            return;
        std::stable_sort(Pending.begin(), Pending.end(),
                         [](const TPatch& a, const TPatch& b) { return Before(a.At, b.At); });
        // Patches of one byte are merged, the later bits winning.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < Pending.size(); ++i) {
            if (kept != 0 && Pending[kept - 1].At == Pending[i].At) {
                TPatch& merged = Pending[kept - 1];
                merged.Bits = static_cast<std::uint8_t>((merged.Bits & ~Pending[i].Mask) | Pending[i].Bits);
                merged.Mask |= Pending[i].Mask;
            }
            else
                Pending[kept++] = Pending[i];
        }
        Pending.resize(kept);
        if (Copier != nullptr) {
            Copier->Apply(Pending);
            if (Options.Patched) {
                for (const TPatch& patch : Pending)
                    Options.Patched(patch.At, patch.Mask);
            }
        }
        Pending.clear();
    }

    void Progress()
    {
        if (!Options.Progress)
            return;
        const std::int32_t index = std::max(Reader.CurrentFileIndex(), 0);
        const std::uint64_t done =
            std::min(TotalBytes, FileStarts.empty() ? 0
                                                    : FileStarts[static_cast<std::size_t>(index)] +
                                                          static_cast<std::uint64_t>(Reader.CurrentFilePosition()));
        if (Options.Progress(done, TotalBytes))
            throw repair_refused("Stopped: nothing was written");
    }

    const std::vector<std::string>& Inputs;
    const TRepairOptions& Options;
    const TRepairOperations Ops;
    TRepairPlan& Plan;
    TCopyThread* Copier;
    TFileReader Reader;
    std::vector<std::uint64_t> FileStarts;
    std::uint64_t TotalBytes = 0;

    bool PrefixConsumed = false;
    bool SequenceProgressive = false;
    // The pictures of the group read so far, held for its display order.
    static constexpr std::size_t GroupPicturesHeld = 4096;
    static constexpr std::size_t GroupPicturesAhead = 1024;
    static_assert(GroupPicturesAhead >= TemporalReferenceModulus / 2 && GroupPicturesAhead < GroupPicturesHeld);
    std::vector<TPictureHeader> Group_;
    std::vector<TPictureSite> Sites;
    std::vector<std::uint32_t> Order;
    std::vector<TPatch> Pending;
    // Pictures given their flags so far, in display order.
    std::uint64_t Displayed = 0;
    // --pulldown add: the 3:2 cycle's phase, from the first time_code.
    std::int64_t CycleBase = 0;
    bool CycleBaseSet = false;
    std::optional<TShownField> LastShown;

    friend class TFlagRewrite;
};

std::string TemporaryName(const std::filesystem::path& output)
{
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
    std::string pattern = (folder / ("." + output.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::runtime_error("Cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    // The copy gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    ::close(descriptor);
    return pattern;
}

// Set by tests only (SetRepairCopyWrittenSeam).
std::function<void(const std::string&)> CopyWrittenSeam;

} // namespace

void SetRepairCopyWrittenSeam(std::function<void(const std::string& temporary)> seam)
{
    CopyWrittenSeam = std::move(seam);
}

const char* RepairFlagName(TRepairFlag flag)
{
    switch (flag) {
    case rfTopFieldFirst:
        return "top_field_first";
    case rfRepeatFirstField:
        return "repeat_first_field";
    case rfProgressiveFrame:
        return "progressive_frame";
    case rfFrameRateCode:
        return "frame_rate_code";
    case rfProgressiveSequence:
        return "progressive_sequence";
    case rfTimeCode:
        return "time_code";
    case RepairFlagKinds:
        break;
    }
    return "?";
}

std::uint64_t TRepairPlan::TotalChanged() const
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : Changed)
        total += count;
    return total;
}

void CheckRepairOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, bool force)
{
    if (outputs.size() != inputs.size())
        throw repair_usage_error("one output is needed for each input");
    std::vector<std::pair<dev_t, ino_t>> identities;
    for (const std::string& input : inputs) {
        struct stat s {};
        if (::stat(input.c_str(), &s) == 0)
            identities.emplace_back(s.st_dev, s.st_ino);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::filesystem::path output(outputs[i]);
        const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
        struct stat f {};
        if (::stat(folder.c_str(), &f) != 0 || !S_ISDIR(f.st_mode))
            throw repair_usage_error(outputs[i] + ": its folder does not exist");
        struct stat s {};
        // stat() follows links and resolves '..': the file the name leads to.
        if (::stat(output.c_str(), &s) == 0) {
            for (const auto& [dev, ino] : identities) {
                if (s.st_dev == dev && s.st_ino == ino)
                    throw repair_usage_error(outputs[i] + " is one of the inputs: the output must be a new file");
            }
            if (S_ISDIR(s.st_mode))
                throw repair_usage_error(outputs[i] + " is a folder");
            if (!force)
                throw repair_usage_error(outputs[i] + " exists (--force replaces it)");
        }
        else {
            struct stat l {};
            if (::lstat(output.c_str(), &l) == 0 && !force)
                throw repair_usage_error(outputs[i] + " exists (--force replaces it)");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j] == outputs[i])
                throw repair_usage_error(outputs[i] + " is named for two inputs");
        }
    }
}

std::string RepairOperationsConflict(const TRepairOperations& operations)
{
    if (operations.Pulldown == TPulldownChange::Keep || operations.FieldOrder == TFieldOrderChange::Keep)
        return {};
    return operations.Pulldown == TPulldownChange::Add
               ? "--pulldown add and --field-order contradict each other: the 3:2 cycle sets top_field_first of "
                 "every picture (1, 0, 0, 1 over display order), so no other field order can be set"
               : "--pulldown remove and --field-order contradict each other: the output is progressive "
                 "(progressive_sequence 1), where every picture's top_field_first is 0 and there is no field "
                 "order to set";
}

TFlagRewrite::TFlagRewrite(std::vector<std::string> inputs, std::vector<std::string> outputs, TRepairOptions options)
    : Inputs(std::move(inputs)), Outputs(std::move(outputs)), Options(std::move(options))
{
    if (Inputs.empty())
        throw repair_usage_error("no input files");
    const std::string conflict = RepairOperationsConflict(Options.Operations);
    if (!conflict.empty())
        throw repair_usage_error(conflict);
}

TFlagRewrite::~TFlagRewrite()
{
    Discard();
}

void TFlagRewrite::Run()
{
    Discard();
    Result = {};
    if (Outputs.empty()) {
        TRewritePass pass(Inputs, Options, Result, nullptr);
        pass.Run();
        return;
    }
    CheckRepairOutputs(Inputs, Outputs, Options.Force);
    try {
        for (const std::string& output : Outputs)
            Temporaries.push_back(TemporaryName(output));
        {
            TCopier copier(Inputs, Temporaries, Unsynced);
            TCopyThread thread(copier);
            TRewritePass pass(Inputs, Options, Result, &thread);
            pass.Run();
        }
        if (CopyWrittenSeam) {
            for (const std::string& name : Temporaries)
                CopyWrittenSeam(name);
        }
    }
    catch (...) {
        Discard();
        throw;
    }
}

bool TFlagRewrite::Sync(const std::function<bool()>& stopped)
{
    // The data goes to the disk a piece at a time, the next piece started
    // before the one before it is waited for, so that a stop is seen within
    // a piece's time even on a slow disk; fsync then makes the rest durable.
    constexpr off_t Piece = off_t{32} << 20;
    constexpr unsigned WaitFor = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (!Unsynced.empty()) {
        const auto [index, descriptor] = Unsynced.back();
        struct stat s {};
        const off_t size = ::fstat(descriptor, &s) == 0 ? s.st_size : 0;
        for (off_t at = 0; at < size; at += Piece) {
            if (stopped && stopped())
                return false;
            // Failures here come back from fsync below.
            ::sync_file_range(descriptor, at, Piece, SYNC_FILE_RANGE_WRITE);
            if (at != 0)
                ::sync_file_range(descriptor, at - Piece, Piece, WaitFor);
        }
        Unsynced.pop_back();
        if (!SyncAndClose(descriptor))
            throw std::runtime_error("Cannot write " + Outputs[index] + ": " + std::strerror(errno));
    }
    return true;
}

namespace {

// How a commit put a copy in place.
enum class TPlaced : std::uint8_t {
    Not,
    Created,  // the output did not exist
    Swapped,  // exchanged with the file it replaces, which is now under the temporary name
    Replaced, // renamed over the file it replaces (the file system cannot exchange two files)
};

bool SwapFiles(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Puts the copy at temporary in place as output; 0, or the errno of the
// failure.
int PlaceCopy(const std::string& temporary, const std::string& output, bool force, TPlaced& placed)
{
    placed = TPlaced::Not;
    if (force) {
        struct stat s {};
        const bool existed = ::lstat(output.c_str(), &s) == 0;
        // The replaced file is kept until every copy is in place.
        if (existed && SwapFiles(temporary, output)) {
            placed = TPlaced::Swapped;
            return 0;
        }
        if (::rename(temporary.c_str(), output.c_str()) != 0)
            return errno;
        placed = existed ? TPlaced::Replaced : TPlaced::Created;
        return 0;
    }
    // Never over a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) {
        placed = TPlaced::Created;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(temporary.c_str(), output.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str());
    placed = TPlaced::Created;
    return 0;
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void SyncFolder(const std::string& output)
{
    const std::filesystem::path path(output);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

void TFlagRewrite::Commit()
{
    CheckRepairOutputs(Inputs, Outputs, Options.Force);
    // Every copy is on the disk before any is renamed.
    Sync();
    std::vector<TPlaced> placed(Temporaries.size(), TPlaced::Not);
    for (std::size_t i = 0; i < Temporaries.size(); ++i) {
        const int error = PlaceCopy(Temporaries[i], Outputs[i], Options.Force, placed[i]);
        if (error == 0)
            continue;
        // Taken back in reverse order: created outputs removed, swapped
        // ones swapped back (the copy is then under its temporary name
        // again, removed with the others).
        std::vector<std::string> takenBack, written;
        for (std::size_t j = i; j-- > 0;) {
            bool back = false;
            if (placed[j] == TPlaced::Created)
                back = ::unlink(Outputs[j].c_str()) == 0;
            else if (placed[j] == TPlaced::Swapped) {
                back = SwapFiles(Temporaries[j], Outputs[j]);
                if (!back)
                    Temporaries[j].clear(); // it holds the replaced file: kept
            }
            (back ? takenBack : written).push_back(Outputs[j]);
        }
        std::reverse(takenBack.begin(), takenBack.end());
        std::reverse(written.begin(), written.end());
        for (std::size_t j = 0; j < i; ++j)
            SyncFolder(Outputs[j]);
        std::string message = "Cannot write " + Outputs[i] + ": " + std::strerror(error);
        if (written.empty())
            message += "; nothing was written" + (takenBack.empty()
                                                      ? std::string()
                                                      : " (" + Listed(takenBack) + ", written before it, " +
                                                            (takenBack.size() == 1 ? "was" : "were") + " taken back)");
        else
            message += "; written before it and not taken back: " + Listed(written);
        throw repair_commit_error(message, written);
    }
    for (std::size_t i = 0; i < Temporaries.size(); ++i) {
        // The file a copy replaced, kept until now under the copy's
        // temporary name.
        if (placed[i] == TPlaced::Swapped)
            ::unlink(Temporaries[i].c_str());
        if (i == 0 ||
            std::filesystem::path(Outputs[i]).parent_path() != std::filesystem::path(Outputs[i - 1]).parent_path())
            SyncFolder(Outputs[i]);
    }
    Temporaries.clear();
}

void TFlagRewrite::Discard()
{
    for (const auto& held : Unsynced)
        ::close(held.second);
    Unsynced.clear();
    for (const std::string& name : Temporaries) {
        if (!name.empty())
            ::unlink(name.c_str());
    }
    Temporaries.clear();
}

TRepairPlan PlanRepair(const std::vector<std::string>& inputs, const TRepairOptions& options)
{
    TFlagRewrite rewrite(inputs, {}, options);
    rewrite.Run();
    return rewrite.Plan();
}

} // namespace Telvarin
