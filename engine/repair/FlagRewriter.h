// Rewrites the display flags of an MPEG-2 video stream in place: every flag
// involved is a fixed-width field of a header (top_field_first,
// repeat_first_field and progressive_frame of picture_coding_extension(),
// frame_rate_code of sequence_header(), progressive_sequence of
// sequence_extension(), time_code of group_of_pictures_header(); ISO/IEC
// 13818-2, 6.2), so a copy with only those bits changed keeps the byte count,
// every coded picture and, in a container, every packet and timestamp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stream/Demux.h"
#include "stream/Location.h"

namespace Telvarin {

// Auto: each frame picture's top_field_first as TRepairOptions::FieldFirstAt
// says, from what its pictures show.
enum class TFieldOrderChange : std::uint8_t { Keep, TopFirst, BottomFirst, Auto };
enum class TPulldownChange : std::uint8_t { Keep, Add, Remove };

struct TRepairOperations {
    TFieldOrderChange FieldOrder = TFieldOrderChange::Keep;
    TPulldownChange Pulldown = TPulldownChange::Keep;
    bool RepairSplices = false;
    bool Any() const
    {
        return FieldOrder != TFieldOrderChange::Keep || Pulldown != TPulldownChange::Keep || RepairSplices;
    }
};

// Operations combine in one pass: --field-order sets top_field_first first,
// then --repair-splices makes the progressive frames follow the fields shown
// before them (a progressive frame with a repeated field is then left to the
// splice repair instead of being refused). --pulldown decides
// top_field_first of every picture itself, so it cannot be combined with
// --field-order; with --repair-splices the splice repair finds nothing left
// to do, since the pulldown's output has no field-order break. Returns why
// the operations contradict each other, or nothing when they do not.
std::string RepairOperationsConflict(const TRepairOperations& operations);

// The flags a rewrite changes, counted per syntax element.
enum TRepairFlag : std::uint8_t {
    rfTopFieldFirst,
    rfRepeatFirstField,
    rfProgressiveFrame,
    rfFrameRateCode,
    rfProgressiveSequence,
    rfTimeCode,
    RepairFlagKinds,
};
// The syntax element's name: "top_field_first", ...
const char* RepairFlagName(TRepairFlag flag);

// One header whose flags change.
struct TRepairChange {
    TRepairFlag Flag = rfTopFieldFirst;
    TLocation Location;        // the header's start code
    std::uint64_t Picture = 0; // number of the picture in the stream (from 0); sequences and groups: the next one's
    std::uint32_t OldValue = 0;
    std::uint32_t NewValue = 0;
};

// A picture that an operation leaves as it is although it asked for a change.
struct TRepairLeft {
    TLocation Location;
    std::uint64_t Picture = 0;
    std::string Reason;
};

// What a rewrite changes (or, in a dry run, would change).
struct TRepairPlan {
    std::array<std::uint64_t, RepairFlagKinds> Changed{};
    static constexpr std::size_t ChangesKept = 10;
    std::vector<TRepairChange> FirstChanges; // the first ChangesKept
    static constexpr std::size_t LeftKept = 10;
    std::uint64_t LeftCount = 0;
    std::vector<TRepairLeft> FirstLeft; // the first LeftKept
    std::uint64_t Pictures = 0;
    std::uint64_t Sequences = 0;
    std::uint64_t Groups = 0;
    TContainerKind Container = TContainerKind::Elementary;
    std::uint64_t TotalChanged() const;
};

// An operation cannot be done safely on this input: the message names the
// file, the picture and the offset. Nothing is written.
class repair_refused : public std::runtime_error {
public:
    explicit repair_refused(const std::string& message) : std::runtime_error(message) {}
};
// The output names are not usable (one of them is an input, exists without
// force, or its folder is missing).
class repair_usage_error : public std::runtime_error {
public:
    explicit repair_usage_error(const std::string& message) : std::runtime_error(message) {}
};

// The renames that put the copies in place failed part-way. Written names
// the outputs that hold their checked copies and could not be taken back
// (an output replaced where the file system cannot swap two files, so its
// earlier contents are gone); empty when every output is as it was before.
class repair_commit_error : public std::runtime_error {
public:
    repair_commit_error(const std::string& message, std::vector<std::string> written)
        : std::runtime_error(message), Outputs(std::move(written))
    {
    }
    const std::vector<std::string>& Written() const { return Outputs; }

private:
    std::vector<std::string> Outputs;
};

// Bytes of the input handled so far and in all; a true return stops the run.
using TRepairProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct TRepairOptions {
    TRepairOperations Operations;
    std::uint32_t Stream = AnyVideoStream;
    bool Force = false; // an existing output is replaced
    TRepairProgress Progress;
    // Sees each byte of the copy that the rewrite sets, with the bits that
    // may differ from the input (none when not given).
    std::function<void(const TLocation& at, std::uint8_t mask)> Patched;
    // With TFieldOrderChange::Auto: the top_field_first the frame picture
    // whose start code begins at a location should have; none keeps it.
    std::function<std::optional<bool>(const TLocation& picture)> FieldFirstAt;
};

// Checks that outputs (one per input) can be written without touching an
// input: none is an input or a link to one (device and inode of the target
// and of its folder compared, links and '..' resolved), none exists unless
// force. Throws repair_usage_error.
void CheckRepairOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, bool force);

// One pass over the inputs: decides the new flags and, when outputs is not
// empty, writes each input's copy with only those bits changed, each to a
// temporary file in its output's folder. Throws repair_refused,
// repair_usage_error or the reader's errors; whatever was written is then
// removed.
class TFlagRewrite {
public:
    // Throws repair_usage_error for no inputs or operations that contradict
    // each other (RepairOperationsConflict).
    TFlagRewrite(std::vector<std::string> inputs, std::vector<std::string> outputs, TRepairOptions options);
    ~TFlagRewrite(); // removes the temporary files not committed
    TFlagRewrite(const TFlagRewrite&) = delete;
    TFlagRewrite& operator=(const TFlagRewrite&) = delete;

    // The pass; the plan holds what changed.
    void Run();
    const TRepairPlan& Plan() const { return Result; }
    // The written copies before Commit(), under their temporary names.
    const std::vector<std::string>& TemporaryFiles() const { return Temporaries; }
    // Makes the copies durable (fsync), a piece at a time; may run on
    // another thread beside the analysis of the copies, never beside
    // Commit() or Discard(). Returns false, with copies left unsynced, when
    // stopped() says so.
    bool Sync(const std::function<bool()>& stopped = {});
    // Syncs what Sync() has not, then renames the copies to their outputs
    // (replacing only with force), all of them or none: when a rename
    // fails, the outputs put in place before it are taken back (removed, or
    // swapped back with the files they replaced) and repair_commit_error
    // says which could not be. A crash between the renames can leave some
    // outputs new and others not; the files they replaced are then left
    // beside them under hidden temporary names.
    void Commit();
    // Removes the copies.
    void Discard();

private:
    std::vector<std::string> Inputs;
    std::vector<std::string> Outputs;
    TRepairOptions Options;
    TRepairPlan Result;
    std::vector<std::string> Temporaries;
    // Copies written but not yet synced: index and open descriptor.
    std::vector<std::pair<std::size_t, int>> Unsynced;
};

// A seam for tests: when set, called on the pass's thread with each copy's
// temporary name once the pass has written it whole, before anything reads
// it back (to damage it as a faulty disk or rewrite would, and see the
// check catch it). Not set in the programs.
void SetRepairCopyWrittenSeam(std::function<void(const std::string& temporary)> seam);

// A dry run: the plan only, nothing written.
TRepairPlan PlanRepair(const std::vector<std::string>& inputs, const TRepairOptions& options);

} // namespace Telvarin
