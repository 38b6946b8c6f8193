// The rewrite pass: per group of pictures the records and the places of
// their flags are held, the new flags are decided on the display model, and
// the copy is let go on up to there with only those bits changed.
#include "repair/RewritePass.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "analysis/DisplayModel.h"
#include "repair/CopyThread.h"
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
#include "syntax/Pulldown.h"
#include "syntax/SequenceHeader.h"
#include "syntax/SyntaxLocator.h"
#include "syntax/TimeCode.h"

namespace Telvarin {

namespace {

// 00 00 01 and the value byte.
constexpr std::size_t StartCodeBytes = 4;

constexpr std::int64_t LocatableReach = static_cast<std::int64_t>(HeaderBytesLimit) + 64;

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
    // Where byte index of a header whose bytes (size + notKept) were just
    // read is, counted from its start code's first byte; none beyond the
    // header or out of reach.
    TLocation HeaderByte(std::size_t headerBytes, std::size_t index) const
    {
        return index < headerBytes ? Here(static_cast<std::int64_t>(headerBytes - index)) : TLocation{};
    }
    // The place of a one-bit element of such a header, as the locator found
    // it in the header's copy.
    TFlagSite Site(std::size_t headerBytes, const TSyntaxLocator& located, TSyntaxElement element) const
    {
        TFlagSite site;
        if (const std::optional<TElementPlace> place = located.Place(element)) {
            site.Mask = static_cast<std::uint8_t>(0x80u >> (place->Bit % 8));
            site.Byte = HeaderByte(headerBytes, place->Bit / 8);
        }
        return site;
    }
    // Sets an element of any width to value: a patch for each byte it
    // touches, byteAt(index) giving where the header's bytes are. False,
    // with nothing set, when a byte is out of reach.
    template <typename TByteAt> bool SetElement(const TElementPlace& place, std::uint32_t value, TByteAt byteAt)
    {
        const std::size_t first = place.Bit / 8;
        const std::size_t last = (place.Bit + place.Width - 1) / 8;
        for (std::size_t i = first; i <= last; ++i)
            if (byteAt(i).FileIndex < 0)
                return false;
        // The bytes as one number, the element's bits in it.
        const auto shift = static_cast<unsigned>(8 * (last + 1) - place.Bit - place.Width);
        const std::uint64_t mask = ((std::uint64_t{1} << place.Width) - 1) << shift;
        const std::uint64_t bits = std::uint64_t{value} << shift & mask;
        for (std::size_t i = first; i <= last; ++i) {
            const auto down = static_cast<unsigned>(8 * (last - i));
            Pending.push_back(
                {byteAt(i), static_cast<std::uint8_t>(mask >> down), static_cast<std::uint8_t>(bits >> down)});
        }
        return true;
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
        for (const TPulldownRates& rates : PulldownRates) {
            if (code == (add ? rates.Film : rates.Video))
                newCode = add ? rates.Video : rates.Film;
        }
        if (newCode == 0)
            throw repair_refused(Where(start) + ", sequence header: frame_rate_code " + std::to_string(code) +
                                 (add ? " is not 23.976 or 24 fps: --pulldown add needs film-rate progressive video"
                                      : " is not 29.97 or 30 fps: --pulldown remove needs 3:2 pulldown at video rate"));
        const TSyntaxLocator located = LocateSequenceHeader(sequence.HeaderBytes);
        const std::optional<TElementPlace> rate = located.Place(seFrameRateCode);
        const TFlagSite progressive = Site(headerBytes, located, seProgressiveSequence);
        if (!rate || !progressive.Found() ||
            !SetElement(*rate, newCode, [&](std::size_t index) { return HeaderByte(headerBytes, index); }))
            throw repair_refused(Where(start) + ", sequence header: its sequence_extension is not where it belongs, "
                                                "so its flags cannot be rewritten in place");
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
        TTimeCodeFields next;
        if (add) {
            const std::int64_t k = TimeCodePictures(gop, FilmTimeCodeRate);
            if (!CycleBaseSet) {
                CycleBase = k - static_cast<std::int64_t>(Displayed);
                CycleBaseSet = true;
            }
            const bool dropFrame = Options.DropFrame == TDropFrameChoice::Keep
                                       ? gop.drop_frame_flag
                                       : Options.DropFrame == TDropFrameChoice::DropFrame;
            next = TimeCodeAt(PulldownFrame(k), VideoTimeCodeRate, dropFrame);
        }
        else
            next = TimeCodeAt(FilmFrame(TimeCodePictures(gop, VideoTimeCodeRate)), FilmTimeCodeRate, false);
        const std::uint32_t old = PackTimeCode(gop);
        const std::uint32_t value = PackTimeCode(next);
        if (value == old)
            return;
        const std::optional<TElementPlace> place = LocateGroupOfPicturesHeader(bytes).Place(seTimeCode);
        if (!place || !SetElement(*place, value, [&](std::size_t index) { return at[index]; }))
            throw std::logic_error("flag rewrite: time_code outside its group_of_pictures_header");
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
        // The places of the flags, where the picture_coding_extension
        // stands as the syntax puts it.
        const TSyntaxLocator located = LocatePictureHeader(picture.HeaderBytes);
        if (located.Place(seTopFieldFirst)) {
            ++Plan.CodedPictures;
            site.TopFieldFirst = Site(headerBytes, located, seTopFieldFirst);
            site.RepeatFirstField = Site(headerBytes, located, seRepeatFirstField);
            site.ProgressiveFrame = Site(headerBytes, located, seProgressiveFrame);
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
            const TPulldownPhase& phase = PulldownPhaseOf(CycleBase + static_cast<std::int64_t>(Displayed));
            tff = phase.top_field_first;
            rff = phase.repeat_first_field;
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
        std::stable_sort(Pending.begin(), Pending.end(), [](const TPatch& a, const TPatch& b) { return a.At < b.At; });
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
};

} // namespace

void RunRewritePass(const std::vector<std::string>& inputs, const TRepairOptions& options, TRepairPlan& plan,
                    TCopyThread* copy)
{
    TRewritePass pass(inputs, options, plan, copy);
    pass.Run();
}

} // namespace Telvarin
