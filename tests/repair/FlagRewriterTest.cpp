// The flag rewrite on builder streams: the flags expected per picture for
// each operation, the refusals, container input, and what it does with its
// output files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "Mux.h"
#include "StreamBuilder.h"
#include "analysis/AnalysisRun.h"
#include "analysis/DisplayModel.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"
#include "stream/StartCodes.h"
#include "syntax/GroupOfPicturesHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {
namespace {

using namespace Builder;

// A picture as the test writes it, in coding order.
struct Pic {
    std::uint32_t TemporalReference = 0;
    std::uint32_t Type = IntraCoded;
    bool TopFieldFirst = true;
    bool RepeatFirstField = false;
    bool ProgressiveFrame = false;
    std::uint32_t Structure = FramePicture;
};

void Add(StreamBuilder& b, const Pic& p)
{
    PictureHeaderFields header;
    header.temporal_reference = p.TemporalReference;
    header.picture_coding_type = p.Type;
    PictureCodingExtensionFields extension;
    if (p.Type != IntraCoded)
        extension.f_code[0][0] = extension.f_code[0][1] = 1;
    if (p.Type == BidirectionallyPredictiveCoded)
        extension.f_code[1][0] = extension.f_code[1][1] = 1;
    extension.picture_structure = p.Structure;
    extension.top_field_first = p.TopFieldFirst;
    extension.repeat_first_field = p.RepeatFirstField;
    extension.progressive_frame = p.ProgressiveFrame;
    extension.chroma_420_type = p.ProgressiveFrame;
    extension.frame_pred_frame_dct = p.ProgressiveFrame;
    b.Picture(header, extension);
}

// time_code with its marker_bit.
std::uint32_t TimeCode(std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t p, bool drop = false)
{
    return (drop ? 1u : 0u) << 24 | h << 19 | m << 13 | 1u << 12 | s << 6 | p;
}

void Sequence(StreamBuilder& b, std::uint32_t frameRateCode, bool progressive)
{
    SequenceHeaderFields header;
    header.frame_rate_code = frameRateCode;
    SequenceExtensionFields extension;
    extension.progressive_sequence = progressive;
    b.Sequence(header, extension);
}

// A group: I P B B P B B ... in coding order (open after the first), with
// the display order I B B P B B P: temporal_reference 0, 3, 1, 2, 6, 4, 5.
std::vector<Pic> Group(std::size_t pictures, bool tff, bool rff, bool progressive)
{
    std::vector<Pic> group;
    const std::uint32_t codingOrder[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};
    for (std::size_t i = 0; i < pictures; ++i) {
        const std::uint32_t tr = codingOrder[i];
        const std::uint32_t type =
            i == 0 ? IntraCoded : (tr % 3 == 0 ? PredictiveCoded : BidirectionallyPredictiveCoded);
        group.push_back({tr, type, tff, rff, progressive});
    }
    return group;
}

struct Flags {
    bool TopFieldFirst, RepeatFirstField, ProgressiveFrame;
    std::uint32_t TemporalReference;
    bool operator==(const Flags&) const = default;
};

// What the engine reads from a stream: pictures in stream order, the
// sequences' rates, the groups' time codes.
struct Read {
    std::vector<Flags> Pictures;
    std::vector<std::uint32_t> FrameRateCodes;
    std::vector<bool> ProgressiveSequences;
    std::vector<std::uint32_t> TimeCodes;
};

class Collect : public TRecordObserver {
public:
    explicit Collect(Read& read) : Into(read) {}
    void PictureClosed(const TSequenceHeader&, std::size_t, const TPictureHeader& p) override
    {
        Into.Pictures.push_back({p.top_field_first, p.repeat_first_field, p.progressive_frame, p.temporal_reference});
    }
    void SequenceClosed(const TSequenceHeader& s) override
    {
        Into.FrameRateCodes.push_back(s.frame_rate_code);
        Into.ProgressiveSequences.push_back(s.progressive_sequence);
    }

private:
    Read& Into;
};

std::vector<std::uint8_t> Bytes(const std::vector<std::string>& files)
{
    std::vector<std::uint8_t> all;
    for (const std::string& name : files) {
        std::ifstream in(name, std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

Read ReadBack(const std::vector<std::string>& files)
{
    Read read;
    Collect collect(read);
    TRunOptions options;
    options.Observer = &collect;
    TAnalysisRun run(files, options);
    run.RunToEnd();
    EXPECT_TRUE(run.Completed()) << run.FailureText();
    const std::vector<std::uint8_t> all = Bytes(files);
    for (std::size_t i = 0; i + 8 <= all.size(); ++i) {
        if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 1 && all[i + 3] == GroupStartCodeValue)
            read.TimeCodes.push_back((std::uint32_t{all[i + 4]} << 24 | std::uint32_t{all[i + 5]} << 16 |
                                      std::uint32_t{all[i + 6]} << 8 | all[i + 7]) >>
                                     7);
    }
    return read;
}

// Rewrites files into dir/out-N and returns the outputs.
std::vector<std::string> Rewrite(const TempDir& dir, const std::vector<std::string>& files, TRepairOperations ops,
                                 TRepairPlan* plan = nullptr, TDropFrameChoice dropFrame = TDropFrameChoice::Keep)
{
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < files.size(); ++i)
        outputs.push_back((dir.Path() / ("out-" + std::to_string(i))).string());
    TRepairOptions options;
    options.Operations = ops;
    options.DropFrame = dropFrame;
    TFlagRewrite rewrite(files, outputs, options);
    rewrite.Run();
    const TRunFacts before = AnalyseForProof(files);
    const TRunFacts after = AnalyseForProof(rewrite.TemporaryFiles());
    EXPECT_TRUE(NewFaults(before, after).empty());
    rewrite.Commit();
    if (plan != nullptr)
        *plan = rewrite.Plan();
    return outputs;
}

// Every byte that differs differs only in bits of mask at that place.
void ExpectOnlyBitsDiffer(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                          std::size_t expectedBytes)
{
    ASSERT_EQ(before.size(), after.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            ++differing;
            EXPECT_EQ((before[i] ^ after[i]) & ~0x80, 0) << "byte " << i << " differs outside top_field_first";
        }
    }
    EXPECT_EQ(differing, expectedBytes);
}

std::vector<std::string> FolderEntries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FlagRewrite, FieldOrderSetsEveryFramePictureAcrossGroupsAndFiles)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    for (int g = 0; g < 3; ++g) {
        b.Gop({TimeCode(0, 0, 0, 7 * static_cast<std::uint32_t>(g)), g == 0 ? 1u : 0u});
        for (const Pic& p : Group(7, g != 1, false, false))
            Add(b, p);
    }
    b.SequenceEnd();
    TempDir dir;
    // Two files, cut in the middle of the second group.
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {b.Size() / 2 + 3});
    TRepairOperations ops;
    ops.FieldOrder = TFieldOrderChange::BottomFirst;
    TRepairPlan plan;
    const std::vector<std::string> out = Rewrite(dir, files, ops, &plan);
    const Read read = ReadBack(out);
    ASSERT_EQ(read.Pictures.size(), 21u);
    for (const Flags& f : read.Pictures)
        EXPECT_FALSE(f.TopFieldFirst);
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 14u); // the second group was bottom first already
    EXPECT_EQ(std::filesystem::file_size(out[0]), std::filesystem::file_size(files[0]));
    ExpectOnlyBitsDiffer(Bytes(files), Bytes(out), 14);
}

// The copy goes in large buffers while the patches arrive a group at a time:
// thousands of patches inside one buffer, buffers and files ending anywhere
// in between, long runs of slice data with none.
TEST(FlagRewrite, DensePatchesAndLongSlicesAcrossBuffersAndFiles)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    constexpr int Groups = 1500;
    for (int g = 0; g < Groups; ++g) {
        b.Gop({TimeCode(0, 0, 0, 0), g == 0 ? 1u : 0u});
        for (const Pic& p : Group(7, true, false, false))
            Add(b, p);
        if (g % 300 == 150)
            b.Slice(2, 700000);
    }
    b.SequenceEnd();
    ASSERT_GT(b.Size(), 3u << 20);
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {(1u << 20) + 5, b.Size() / 2 - 77});
    TRepairOperations ops;
    ops.FieldOrder = TFieldOrderChange::BottomFirst;
    TRepairPlan plan;
    const std::vector<std::string> out = Rewrite(dir, files, ops, &plan);
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 7u * Groups);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(std::filesystem::file_size(out[i]), std::filesystem::file_size(files[i]));
    ExpectOnlyBitsDiffer(Bytes(files), Bytes(out), 7u * Groups);
    const Read read = ReadBack(out);
    ASSERT_EQ(read.Pictures.size(), 7u * Groups);
    EXPECT_TRUE(
        std::none_of(read.Pictures.begin(), read.Pictures.end(), [](const Flags& f) { return f.TopFieldFirst; }));
}

TEST(FlagRewrite, FieldOrderRefusesFieldPicturesAndRepeatedFieldsNamingThePlace)
{
    struct Case {
        const char* Name;
        Pic Odd;
        const char* Says;
    };
    const Case cases[] = {
        {"field picture", {3, PredictiveCoded, false, false, false, TopField}, "a field picture"},
        {"repeated field", {3, PredictiveCoded, true, true, true, FramePicture}, "a repeated field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder b;
        Sequence(b, 4, false);
        b.Gop({TimeCode(0, 0, 0, 0), 1});
        std::vector<Pic> pictures = Group(4, true, false, false);
        pictures[1] = c.Odd;
        for (const Pic& p : pictures)
            Add(b, p);
        b.SequenceEnd();
        TempDir dir;
        const std::string input = dir.Write("in.m2v", b.Data());
        TRepairOptions options;
        options.Operations.FieldOrder = TFieldOrderChange::BottomFirst;
        TFlagRewrite rewrite({input}, {(dir.Path() / "out.m2v").string()}, options);
        try {
            rewrite.Run();
            FAIL() << "not refused";
        }
        catch (const repair_refused& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(input), std::string::npos) << what;
            EXPECT_NE(what.find("picture 1"), std::string::npos) << what;
            EXPECT_NE(what.find("offset "), std::string::npos) << what;
            EXPECT_NE(what.find(c.Says), std::string::npos) << what;
        }
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"in.m2v"});
    }
}

// The 3:2 cycle over display order: tff 1 0 0 1, rff 1 0 1 0.
constexpr bool CycleTff[4] = {true, false, false, true};
constexpr bool CycleRff[4] = {true, false, true, false};

TEST(FlagRewrite, PulldownAddFollowsDisplayOrderAcrossGroupsWithTimeCodes)
{
    StreamBuilder b;
    Sequence(b, 1, true);
    // Open groups of 7 pictures: the cycle goes on over the group boundary
    // and the time codes move to 29.97 drop-frame counting, across the
    // minute where two pictures are dropped.
    const std::uint32_t starts[] = {TimeCode(0, 0, 59, 16), TimeCode(0, 0, 59, 23), TimeCode(0, 1, 0, 6)};
    for (int g = 0; g < 3; ++g) {
        b.Gop({starts[g], g == 0 ? 1u : 0u});
        for (const Pic& p : Group(7, false, false, true))
            Add(b, p);
    }
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {b.Size() / 3});
    TRepairOperations ops;
    ops.Pulldown = TPulldownChange::Add;
    const std::vector<std::string> out = Rewrite(dir, files, ops, nullptr, TDropFrameChoice::DropFrame);
    const Read read = ReadBack(out);
    EXPECT_EQ(read.FrameRateCodes, std::vector<std::uint32_t>{4});
    EXPECT_EQ(read.ProgressiveSequences, std::vector<bool>{false});
    ASSERT_EQ(read.Pictures.size(), 21u);
    // 00:00:59:16 at 24 is picture 1432, phase 0 of the cycle.
    for (std::size_t i = 0; i < read.Pictures.size(); ++i) {
        const Flags& f = read.Pictures[i];
        const std::size_t displayed = i / 7 * 7 + f.TemporalReference;
        SCOPED_TRACE(i);
        EXPECT_EQ(f.TopFieldFirst, CycleTff[displayed % 4]);
        EXPECT_EQ(f.RepeatFirstField, CycleRff[displayed % 4]);
        EXPECT_TRUE(f.ProgressiveFrame);
    }
    // Picture 1432 starts at field 3580 (frame 1790), 1439 at field 3598
    // (frame 1799), 1446 at field 3615 (frame 1807: 00:01:00;02 is frame 1800).
    EXPECT_EQ(read.TimeCodes, (std::vector<std::uint32_t>{TimeCode(0, 0, 59, 20, true), TimeCode(0, 0, 59, 29, true),
                                                          TimeCode(0, 1, 0, 9, true)}));

    // And back: the very bytes of the input.
    TempDir back;
    TRepairOperations remove;
    remove.Pulldown = TPulldownChange::Remove;
    EXPECT_EQ(Bytes(Rewrite(back, out, remove)), Bytes(files));

    // By default the time codes keep the input's drop_frame_flag (here
    // none), so that a stream with pulldown removed and added again is the
    // stream it was, byte for byte.
    TempDir kept;
    const std::vector<std::string> nonDrop = Rewrite(kept, files, ops);
    EXPECT_EQ(ReadBack(nonDrop).TimeCodes,
              (std::vector<std::uint32_t>{TimeCode(0, 0, 59, 20), TimeCode(0, 0, 59, 29), TimeCode(0, 1, 0, 7)}));
    TempDir removed, added;
    EXPECT_EQ(Bytes(Rewrite(added, Rewrite(removed, nonDrop, remove), ops)), Bytes(nonDrop));
}

// One sequence without a group_of_pictures_header, longer than the pass
// holds at once. Film: 23.976 progressive frames, I P B B P B B ... in
// coding order, whose temporal_reference counts display order modulo 1024.
// Otherwise interlaced 29.97 video, bottom field first, in which every
// picture is shown before the one coded before it (temporal_reference
// falling from 1023 on). Returns the display index of each picture.
std::vector<std::size_t> LongGroupWithoutHeaders(StreamBuilder& b, std::size_t pictures, bool film)
{
    Sequence(b, film ? 1 : 4, film);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < pictures; ++i) {
        const std::size_t d = !film ? pictures - 1 - i : (i == 0 ? 0 : (i % 3 == 1 ? i + 2 : i - 1));
        const auto tr = static_cast<std::uint32_t>((film ? d : TemporalReferenceModulus - 1 - i % 1024) % 1024);
        const std::uint32_t type =
            i == 0 ? IntraCoded : (!film || i % 3 == 1 ? PredictiveCoded : BidirectionallyPredictiveCoded);
        Add(b, {tr, type, false, false, film});
        shown.push_back(d);
    }
    b.SequenceEnd();
    return shown;
}

TEST(FlagRewrite, PulldownAddOverAGroupLongerThanThePassHolds)
{
    StreamBuilder b;
    const std::vector<std::size_t> shown = LongGroupWithoutHeaders(b, 10000, true);
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {b.Size() / 2});
    TRepairOperations ops;
    ops.Pulldown = TPulldownChange::Add;
    const Read read = ReadBack(Rewrite(dir, files, ops));
    ASSERT_EQ(read.Pictures.size(), shown.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < read.Pictures.size(); ++i) {
        const Flags& f = read.Pictures[i];
        if (f.TopFieldFirst != CycleTff[shown[i] % 4] || f.RepeatFirstField != CycleRff[shown[i] % 4]) {
            if (++wrong <= 5)
                ADD_FAILURE() << "picture " << i << ", shown " << shown[i] << ": flags outside the 3:2 cycle";
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(FlagRewrite, AGroupWhoseDisplayOrderNeverSettlesIsRefusedOnlyWhereOrderMatters)
{
    StreamBuilder b;
    LongGroupWithoutHeaders(b, 6000, false);
    TempDir dir;
    const std::vector<std::string> files{dir.Write("in.m2v", b.Data())};

    // The splice repair follows the fields in display order.
    TRepairOperations splices;
    splices.RepairSplices = true;
    TRepairOptions options;
    options.Operations = splices;
    TFlagRewrite rewrite(files, {(dir.Path() / "out.m2v").string()}, options);
    try {
        rewrite.Run();
        ADD_FAILURE() << "not refused";
    }
    catch (const repair_refused& refusal) {
        const std::string what = refusal.what();
        EXPECT_NE(what.find("no display order settles"), std::string::npos) << what;
        EXPECT_NE(what.find(files[0] + ", offset "), std::string::npos) << what;
    }
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"in.m2v"});

    // The field order is the same in any order.
    TempDir out;
    TRepairOperations order;
    order.FieldOrder = TFieldOrderChange::TopFirst;
    TRepairPlan plan;
    const Read read = ReadBack(Rewrite(out, files, order, &plan));
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 6000u);
    EXPECT_TRUE(
        std::all_of(read.Pictures.begin(), read.Pictures.end(), [](const Flags& f) { return f.TopFieldFirst; }));
}

TEST(FlagRewrite, PulldownTimeCodesRollOverAtTwentyFourHours)
{
    // 24 fps film to 30 fps (non-drop) and back.
    StreamBuilder b;
    Sequence(b, 2, true);
    b.Gop({TimeCode(23, 59, 59, 20), 1});
    for (const Pic& p : Group(4, false, false, true))
        Add(b, p);
    b.Gop({TimeCode(0, 0, 0, 0), 0});
    for (const Pic& p : Group(4, false, false, true))
        Add(b, p);
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files{dir.Write("in.m2v", b.Data())};
    TRepairOperations ops;
    ops.Pulldown = TPulldownChange::Add;
    const std::vector<std::string> out = Rewrite(dir, files, ops);
    const Read read = ReadBack(out);
    EXPECT_EQ(read.FrameRateCodes, std::vector<std::uint32_t>{5});
    EXPECT_EQ(read.TimeCodes, (std::vector<std::uint32_t>{TimeCode(23, 59, 59, 25), TimeCode(0, 0, 0, 0)}));
    TempDir back;
    TRepairOperations remove;
    remove.Pulldown = TPulldownChange::Remove;
    EXPECT_EQ(Bytes(Rewrite(back, out, remove)), Bytes(files));
}

TEST(FlagRewrite, PulldownRefusals)
{
    struct Case {
        const char* Name;
        TPulldownChange Change;
        std::uint32_t Rate;
        bool ProgressiveSequence;
        Pic Odd;
        const char* Says;
    };
    const Case cases[] = {
        {"add to video rate",
         TPulldownChange::Add,
         4,
         true,
         {3, PredictiveCoded, false, false, true},
         "frame_rate_code 4"},
        {"add to interlaced", TPulldownChange::Add, 1, false, {3, PredictiveCoded, true, false, false}, "interlaced"},
        {"add to pulldown",
         TPulldownChange::Add,
         1,
         false,
         {3, PredictiveCoded, true, true, true},
         "repeat_first_field"},
        {"remove from film rate",
         TPulldownChange::Remove,
         1,
         true,
         {3, PredictiveCoded, false, false, true},
         "frame_rate_code 1"},
        {"remove from hybrid",
         TPulldownChange::Remove,
         4,
         false,
         {3, PredictiveCoded, true, false, false},
         "hard-telecined or hybrid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder b;
        Sequence(b, c.Rate, c.ProgressiveSequence);
        b.Gop({TimeCode(0, 0, 0, 0), 1});
        std::vector<Pic> pictures = Group(4, false, false, true);
        if (!c.ProgressiveSequence) {
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                pictures[i].TopFieldFirst = CycleTff[i % 4];
                pictures[i].RepeatFirstField = c.Change == TPulldownChange::Remove && CycleRff[i % 4];
            }
        }
        pictures[1] = c.Odd;
        for (const Pic& p : pictures)
            Add(b, p);
        b.SequenceEnd();
        TempDir dir;
        const std::string input = dir.Write("in.m2v", b.Data());
        TRepairOptions options;
        options.Operations.Pulldown = c.Change;
        TFlagRewrite rewrite({input}, {(dir.Path() / "out.m2v").string()}, options);
        try {
            rewrite.Run();
            FAIL() << "not refused";
        }
        catch (const repair_refused& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(input), std::string::npos) << what;
            EXPECT_NE(what.find("offset "), std::string::npos) << what;
            EXPECT_NE(what.find(c.Says), std::string::npos) << what;
        }
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"in.m2v"});
    }
}

// The flags are changed where the reader read them: a quantiser matrix
// whose bytes look like 00 00 01 B5 with a sequence_extension's identifier
// is passed over, as the syntax passes over it, and stays as it was.
TEST(FlagRewrite, PulldownChangesTheSequenceFlagsPastMatricesThatLookLikeAnExtension)
{
    SequenceHeaderFields header;
    header.frame_rate_code = 1;
    header.load_non_intra_quantiser_matrix = true; // byte-aligned: it starts at byte 12
    header.non_intra_quantiser_matrix = {0x00, 0x00, 0x01, 0xB5, 0x18, 0x00, 0x00, 0x01, 0xB5, 0x18};
    SequenceExtensionFields extension;
    extension.progressive_sequence = 1;
    StreamBuilder b;
    b.Sequence(header, extension);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    for (const Pic& p : Group(4, false, false, true))
        Add(b, p);
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files = {dir.Write("in.m2v", b.Data())};
    TRepairOperations ops;
    ops.Pulldown = TPulldownChange::Add;
    const std::vector<std::string> out = Rewrite(dir, files, ops);
    const Read read = ReadBack(out);
    EXPECT_EQ(read.FrameRateCodes, std::vector<std::uint32_t>{4});
    EXPECT_EQ(read.ProgressiveSequences, std::vector<bool>{false});
    const std::vector<std::uint8_t> before = Bytes(files);
    const std::vector<std::uint8_t> after = Bytes(out);
    constexpr std::size_t MatrixStart = 12;
    constexpr std::size_t MatrixBytes = 64;
    EXPECT_TRUE(std::equal(before.begin() + MatrixStart, before.begin() + MatrixStart + MatrixBytes,
                           after.begin() + MatrixStart));
}

// Progressive frames of an interlaced sequence, top field first, then a
// joined file that starts bottom first: the bottom field is shown twice.
std::vector<std::uint8_t> Spliced(bool interlacedAtSplice)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    for (const Pic& p : Group(4, true, false, true))
        Add(b, p);
    Sequence(b, 4, false);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    std::vector<Pic> second = Group(7, false, false, true);
    if (interlacedAtSplice)
        second[0].ProgressiveFrame = false;
    for (const Pic& p : second)
        Add(b, p);
    b.SequenceEnd();
    return b.Data();
}

TEST(FlagRewrite, RepairSplicesFlipsProgressiveFramesFromTheBreakOn)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Spliced(false);
    const std::vector<std::string> files = WriteSplit(dir, data, {data.size() / 3});
    TRepairOperations ops;
    ops.RepairSplices = true;
    TRepairPlan plan;
    const Read read = ReadBack(Rewrite(dir, files, ops, &plan));
    ASSERT_EQ(read.Pictures.size(), 11u);
    for (const Flags& f : read.Pictures)
        EXPECT_TRUE(f.TopFieldFirst);
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 7u);
    EXPECT_EQ(plan.LeftCount, 0u);

    // Nothing to do on the repaired stream.
    TempDir again;
    TRepairPlan second;
    Rewrite(again, {(dir.Path() / "out-0").string(), (dir.Path() / "out-1").string()}, ops, &second);
    EXPECT_EQ(second.TotalChanged(), 0u);
}

TEST(FlagRewrite, RepairSplicesLeavesInterlacedFramesAndListsThem)
{
    TempDir dir;
    const std::vector<std::string> files{dir.Write("in.m2v", Spliced(true))};
    TRepairOperations ops;
    ops.RepairSplices = true;
    TRepairPlan plan;
    const Read read = ReadBack(Rewrite(dir, files, ops, &plan));
    ASSERT_EQ(read.Pictures.size(), 11u);
    // The interlaced I frame keeps bottom first; the B frames shown before
    // it in display order follow the first file, and those after it follow
    // the I frame: nothing after it needs a flip.
    EXPECT_FALSE(read.Pictures[4].TopFieldFirst);
    EXPECT_EQ(plan.LeftCount, 1u);
    ASSERT_EQ(plan.FirstLeft.size(), 1u);
    EXPECT_EQ(plan.FirstLeft[0].Picture, 4u);
    EXPECT_NE(plan.FirstLeft[0].Reason.find("interlaced frame"), std::string::npos);
}

TEST(FlagRewrite, APictureIsChangedOrLeftNeverBoth)
{
    // A progressive frame that shows its bottom field twice (B T B), then an
    // interlaced frame, top field first: --field-order bff makes that frame
    // start with the bottom field again, a break the splice repair cannot
    // mend on an interlaced frame. It is among the changes, and only there.
    StreamBuilder b;
    Sequence(b, 4, false);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    Add(b, {0, IntraCoded, false, true, true});
    Add(b, {1, PredictiveCoded, true, false, false});
    Add(b, {2, PredictiveCoded, true, false, false});
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files{dir.Write("in.m2v", b.Data())};
    TRepairOperations ops;
    ops.FieldOrder = TFieldOrderChange::BottomFirst;
    ops.RepairSplices = true;
    TRepairPlan plan;
    const Read read = ReadBack(Rewrite(dir, files, ops, &plan));
    ASSERT_EQ(read.Pictures.size(), 3u);
    EXPECT_FALSE(read.Pictures[1].TopFieldFirst);
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 2u);
    EXPECT_EQ(plan.LeftCount, 0u);
    for (const TRepairLeft& left : plan.FirstLeft) {
        for (const TRepairChange& change : plan.FirstChanges)
            EXPECT_NE(left.Picture, change.Picture);
    }
}

// Interlaced video (four frames, top field first; left out when not
// video), then film with 3:2 pulldown flags cut at a join: the cycle starts
// again after its second frame, so the top field is shown twice at display
// picture 2 of the film.
std::vector<std::uint8_t> VideoThenCutFilm(bool video = true)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    if (video) {
        b.Gop({TimeCode(0, 0, 0, 0), 1});
        for (const Pic& p : Group(4, true, false, false))
            Add(b, p);
    }
    b.Gop({TimeCode(0, 0, 0, 4), 1});
    std::vector<Pic> film = Group(7, false, false, true);
    for (Pic& p : film) {
        const std::uint32_t phase = p.TemporalReference < 2 ? p.TemporalReference : p.TemporalReference - 2;
        p.TopFieldFirst = CycleTff[phase % 4];
        p.RepeatFirstField = CycleRff[phase % 4];
    }
    for (const Pic& p : film)
        Add(b, p);
    b.SequenceEnd();
    return b.Data();
}

// The pictures of groups of these sizes in display order.
std::vector<Flags> DisplayOrder(const std::vector<Flags>& pictures, const std::vector<std::size_t>& groups)
{
    std::vector<Flags> shown;
    std::size_t first = 0;
    for (const std::size_t size : groups) {
        std::vector<Flags> group(pictures.begin() + static_cast<std::ptrdiff_t>(first),
                                 pictures.begin() + static_cast<std::ptrdiff_t>(first + size));
        std::sort(group.begin(), group.end(),
                  [](const Flags& a, const Flags& b) { return a.TemporalReference < b.TemporalReference; });
        shown.insert(shown.end(), group.begin(), group.end());
        first += size;
    }
    return shown;
}

TEST(FlagRewrite, FieldOrderWithRepairSplicesInOnePass)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = VideoThenCutFilm();
    const std::vector<std::string> files{dir.Write("in.m2v", data)};
    const std::vector<Flags> input = DisplayOrder(ReadBack(files).Pictures, {4, 7});
    for (const TFieldOrderChange order : {TFieldOrderChange::TopFirst, TFieldOrderChange::BottomFirst}) {
        const bool top = order == TFieldOrderChange::TopFirst;
        SCOPED_TRACE(top ? "tff" : "bff");
        // --field-order alone refuses the film's repeated fields.
        TRepairOptions alone;
        alone.Operations.FieldOrder = order;
        EXPECT_THROW(PlanRepair(files, alone), repair_refused);

        TRepairOperations ops;
        ops.FieldOrder = order;
        ops.RepairSplices = true;
        TempDir out;
        TRepairPlan plan;
        const std::vector<Flags> shown = DisplayOrder(ReadBack(Rewrite(out, files, ops, &plan)).Pictures, {4, 7});
        ASSERT_EQ(shown.size(), input.size());
        EXPECT_EQ(plan.LeftCount, 0u);
        // The video frames take the order asked for; the film frames keep
        // their repeated fields and pick up the alternation of top and
        // bottom fields from the video's last field on.
        bool nextTop = top;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[i].RepeatFirstField, input[i].RepeatFirstField);
            EXPECT_EQ(shown[i].ProgressiveFrame, input[i].ProgressiveFrame);
            if (!shown[i].ProgressiveFrame) {
                EXPECT_EQ(shown[i].TopFieldFirst, top);
            }
            EXPECT_EQ(shown[i].TopFieldFirst, nextTop);
            const int fields = shown[i].RepeatFirstField ? 3 : 2;
            nextTop = fields % 2 == 0 ? nextTop : !nextTop;
        }
        // Done again on its own output, the pass changes nothing.
        TempDir twice;
        TRepairPlan again;
        Rewrite(twice, {(out.Path() / "out-0").string()}, ops, &again);
        EXPECT_EQ(again.TotalChanged(), 0u);
    }
}

TEST(FlagRewrite, OperationsThatContradictEachOtherAreRefusedBeforeAnyRead)
{
    struct Case {
        TFieldOrderChange FieldOrder;
        TPulldownChange Pulldown;
        bool RepairSplices;
        const char* Says; // empty: the operations go together
    };
    const Case cases[] = {
        {TFieldOrderChange::BottomFirst, TPulldownChange::Add, false, "--pulldown add and --field-order"},
        {TFieldOrderChange::TopFirst, TPulldownChange::Remove, true, "--pulldown remove and --field-order"},
        {TFieldOrderChange::TopFirst, TPulldownChange::Keep, true, ""},
        {TFieldOrderChange::Keep, TPulldownChange::Remove, true, ""},
        {TFieldOrderChange::Keep, TPulldownChange::Add, true, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Says);
        TRepairOptions options;
        options.Operations = {c.FieldOrder, c.Pulldown, c.RepairSplices};
        EXPECT_EQ(RepairOperationsConflict(options.Operations).find(c.Says), 0u);
        if (*c.Says != 0) {
            // The input does not exist: the operations are refused first.
            try {
                TFlagRewrite rewrite({(dir.Path() / "none.m2v").string()}, {(dir.Path() / "out.m2v").string()},
                                     options);
                FAIL() << "not refused";
            }
            catch (const repair_usage_error& e) {
                EXPECT_NE(std::string(e.what()).find("contradict"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_TRUE(FolderEntries(dir).empty());
}

TEST(FlagRewrite, PulldownWithRepairSplicesIsThePulldownAlone)
{
    // The pulldown's output has an unbroken field order: the splice repair
    // has nothing to add, whatever the input's cuts.
    StreamBuilder b;
    Sequence(b, 1, true);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    for (const Pic& p : Group(7, false, false, true))
        Add(b, p);
    b.SequenceEnd();
    TempDir dir;
    const std::pair<std::string, TPulldownChange> cases[] = {
        {dir.Write("film.m2v", b.Data()), TPulldownChange::Add},
        {dir.Write("cut.m2v", VideoThenCutFilm(false)), TPulldownChange::Remove},
    };
    for (const auto& [input, change] : cases) {
        SCOPED_TRACE(input);
        TRepairOperations alone;
        alone.Pulldown = change;
        TRepairOperations both = alone;
        both.RepairSplices = true;
        TempDir first, second;
        EXPECT_EQ(Bytes(Rewrite(first, {input}, both)), Bytes(Rewrite(second, {input}, alone)));
    }
}

TEST(FlagRewrite, ContainerInputChangesOnlyTheFlagBitsInThePayload)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    for (int g = 0; g < 6; ++g) {
        b.Gop({TimeCode(0, 0, 0, 0), 1});
        for (const Pic& p : Group(7, true, false, false))
            Add(b, p);
    }
    b.SequenceEnd();
    TransportStreamOptions ts;
    ts.PesPayload = 500;
    ProgramStreamOptions ps;
    // Long runs of video packets, one after another, whose flag bytes lie
    // many packets into a run (both packet sizes).
    TransportStreamOptions runs;
    runs.PesPayload = 60000;
    runs.AdaptationEvery = 0;
    runs.AudioEvery = 0;
    runs.TablesEvery = 1000;
    TransportStreamOptions timestampedRuns = runs;
    timestampedRuns.Timestamped = true;
    const std::vector<std::vector<std::uint8_t>> containers = {
        MuxProgramStream(b.Data(), ps).Bytes, MuxTransportStream(b.Data(), ts).Bytes,
        MuxTransportStream(b.Data(), runs).Bytes, MuxTransportStream(b.Data(), timestampedRuns).Bytes};
    for (const std::vector<std::uint8_t>& container : containers) {
        TempDir dir;
        const std::vector<std::string> files = WriteSplit(dir, container, {container.size() / 2 + 1});
        TRepairOperations ops;
        ops.FieldOrder = TFieldOrderChange::BottomFirst;
        const std::vector<std::string> out = Rewrite(dir, files, ops);
        const Read read = ReadBack(out);
        ASSERT_EQ(read.Pictures.size(), 42u);
        for (const Flags& f : read.Pictures)
            EXPECT_FALSE(f.TopFieldFirst);
        ExpectOnlyBitsDiffer(Bytes(files), Bytes(out), 42);

        TRepairOptions pulldown;
        pulldown.Operations.Pulldown = TPulldownChange::Add;
        try {
            PlanRepair(files, pulldown);
            FAIL() << "not refused";
        }
        catch (const repair_refused& e) {
            EXPECT_NE(std::string(e.what()).find("elementary streams only"), std::string::npos) << e.what();
        }
    }
}

TEST(FlagRewrite, NeverWritesOntoAnInputOrOverAFileUnlessForced)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    for (const Pic& p : Group(4, true, false, false))
        Add(b, p);
    b.SequenceEnd();
    TempDir dir;
    const std::string input = dir.Write("in.m2v", b.Data());
    std::filesystem::create_directory(dir.Path() / "sub");
    std::filesystem::create_symlink(input, dir.Path() / "link.m2v");
    ASSERT_EQ(::link(input.c_str(), (dir.Path() / "hard.m2v").c_str()), 0);
    const std::string other = dir.Write("other.m2v", {1, 2, 3});
    const std::string onto[] = {input, (dir.Path() / "link.m2v").string(), (dir.Path() / "hard.m2v").string(),
                                (dir.Path() / "sub" / ".." / "in.m2v").string()};
    for (const std::string& output : onto) {
        SCOPED_TRACE(output);
        EXPECT_THROW(CheckRepairOutputs({input}, {output}, true), repair_usage_error);
    }
    EXPECT_THROW(CheckRepairOutputs({input}, {other}, false), repair_usage_error);
    EXPECT_THROW(CheckRepairOutputs({input}, {(dir.Path() / "none" / "out.m2v").string()}, false), repair_usage_error);
    EXPECT_NO_THROW(CheckRepairOutputs({input}, {other}, true));

    TRepairOptions options;
    options.Operations.FieldOrder = TFieldOrderChange::BottomFirst;
    options.Force = true;
    TFlagRewrite rewrite({input}, {other}, options);
    rewrite.Run();
    rewrite.Commit();
    EXPECT_EQ(std::filesystem::file_size(other), b.Size());
    EXPECT_EQ(Bytes({input}), b.Data());

    // Stopped from the progress callback: nothing is left.
    TempDir stopped;
    const std::string second = stopped.Write("in.m2v", b.Data());
    options.Force = false;
    options.Progress = [](std::uint64_t, std::uint64_t) { return true; };
    TFlagRewrite interrupted({second}, {(stopped.Path() / "out.m2v").string()}, options);
    EXPECT_THROW(interrupted.Run(), repair_refused);
    EXPECT_EQ(FolderEntries(stopped), std::vector<std::string>{"in.m2v"});
}

// Several outputs (a VOB set) are put in place all or none: a rename that
// fails takes back the outputs renamed before it, and the files they
// replaced are kept until every copy is in place.
TEST(FlagRewrite, CommitOfSeveralOutputsPutsAllInPlaceOrNone)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    for (int g = 0; g < 3; ++g) {
        b.Gop({TimeCode(0, 0, 0, 7 * static_cast<std::uint32_t>(g)), g == 0 ? 1u : 0u});
        for (const Pic& p : Group(7, true, false, false))
            Add(b, p);
    }
    b.SequenceEnd();
    TempDir in;
    const std::vector<std::string> inputs = WriteSplit(in, b.Data(), {b.Size() / 3, 2 * b.Size() / 3});
    TRepairOptions options;
    options.Operations.FieldOrder = TFieldOrderChange::BottomFirst;
    const auto outputsIn = [&inputs](const TempDir& dir) {
        std::vector<std::string> outputs;
        for (const std::string& input : inputs)
            outputs.push_back((dir.Path() / std::filesystem::path(input).filename()).string());
        return outputs;
    };

    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "replacing" : "new outputs");
        TempDir out;
        const std::vector<std::string> outputs = outputsIn(out);
        // With force the first two outputs exist and are to be replaced.
        const std::vector<std::uint8_t> old0{1, 2, 3}, old1{4, 5};
        if (force) {
            out.Write(std::filesystem::path(outputs[0]).filename().string(), old0);
            out.Write(std::filesystem::path(outputs[1]).filename().string(), old1);
        }
        const std::vector<std::string> before = FolderEntries(out);
        options.Force = force;
        {
            TFlagRewrite rewrite(inputs, outputs, options);
            rewrite.Run();
            // The last copy is lost before its rename (removed by someone
            // else, say): the first two are put in place, then taken back.
            ASSERT_EQ(rewrite.TemporaryFiles().size(), 3u);
            ASSERT_EQ(::unlink(rewrite.TemporaryFiles()[2].c_str()), 0);
            try {
                rewrite.Commit();
                ADD_FAILURE() << "the commit went through without the last copy";
            }
            catch (const repair_commit_error& e) {
                EXPECT_TRUE(e.Written().empty());
                const std::string message = e.what();
                EXPECT_NE(message.find("Cannot write " + outputs[2] + ": "), std::string::npos) << message;
                EXPECT_NE(message.find("nothing was written (" + outputs[0] + ", " + outputs[1] +
                                       ", written before it, were taken back)"),
                          std::string::npos)
                    << message;
            }
        }
        // Every output as it was, no temporary file left.
        EXPECT_EQ(FolderEntries(out), before);
        if (force) {
            EXPECT_EQ(Bytes({outputs[0]}), old0);
            EXPECT_EQ(Bytes({outputs[1]}), old1);
        }

        // The same commit with every copy there replaces the files, and
        // leaves nothing of them beside the outputs.
        TFlagRewrite rewrite(inputs, outputs, options);
        rewrite.Run();
        rewrite.Commit();
        std::vector<std::string> names;
        for (const std::string& output : outputs)
            names.push_back(std::filesystem::path(output).filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(FolderEntries(out), names);
        const Read read = ReadBack(outputs);
        ASSERT_EQ(read.Pictures.size(), 21u);
        EXPECT_TRUE(
            std::none_of(read.Pictures.begin(), read.Pictures.end(), [](const Flags& f) { return f.TopFieldFirst; }));
    }
}

TEST(FlagRewrite, DryRunCountsAndWritesNothing)
{
    StreamBuilder b;
    Sequence(b, 4, false);
    b.Gop({TimeCode(0, 0, 0, 0), 1});
    for (const Pic& p : Group(7, true, false, false))
        Add(b, p);
    b.SequenceEnd();
    TempDir dir;
    const std::string input = dir.Write("in.m2v", b.Data());
    TRepairOptions options;
    options.Operations.FieldOrder = TFieldOrderChange::BottomFirst;
    const TRepairPlan plan = PlanRepair({input}, options);
    EXPECT_EQ(plan.Changed[rfTopFieldFirst], 7u);
    EXPECT_EQ(plan.TotalChanged(), 7u);
    EXPECT_EQ(plan.Pictures, 7u);
    ASSERT_FALSE(plan.FirstChanges.empty());
    EXPECT_EQ(plan.FirstChanges[0].Picture, 0u);
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"in.m2v"});
}

} // namespace
} // namespace Telvarin
