// telvarin-fix on builder streams: exit statuses, what it prints, and the
// outputs it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "Fix.h"
#include "Mux.h"
#include "OptionValues.h"
#include "Report.h"
#include "ReportRun.h"
#include "StreamBuilder.h"

namespace Telvarin {
namespace {

using namespace Builder;

// An interlaced stream, top field first, with a group of I P B B.
std::vector<std::uint8_t> Interlaced(bool fieldPicture = false)
{
    StreamBuilder b;
    b.Sequence();
    b.Gop({1u << 12, 1});
    const std::uint32_t order[] = {0, 3, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = order[i];
        header.picture_coding_type = i == 0 ? IntraCoded : (i == 1 ? PredictiveCoded : BidirectionallyPredictiveCoded);
        PictureCodingExtensionFields extension;
        extension.f_code[0][0] = extension.f_code[0][1] = i == 0 ? UnusedFCode : 1;
        if (i >= 2)
            extension.f_code[1][0] = extension.f_code[1][1] = 1;
        if (fieldPicture && i == 2) {
            extension.picture_structure = TopField;
            extension.top_field_first = 0;
        }
        b.Picture(header, extension);
    }
    b.SequenceEnd();
    return b.Data();
}

struct Outcome {
    int Code = -1;
    std::string Out, Err;
};

Outcome Fix(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Outcome o;
    o.Code = RunFix(arguments, out, err, false);
    o.Out = out.str();
    o.Err = err.str();
    return o;
}

std::size_t Entries(const TempDir& dir)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()));
}

TEST(Fix, WritesVerifiesAndShowsBeforeAndAfter)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    const std::string output = (dir.Path() / "out.m2v").string();
    const Outcome o = Fix({"--field-order", "bff", "-o", output, input});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    EXPECT_NE(o.Out.find("top_field_first"), std::string::npos) << o.Out;
    EXPECT_NE(o.Out.find("interlaced-tff 100.0 %"), std::string::npos) << o.Out;
    EXPECT_NE(o.Out.find("interlaced-bff 100.0 %"), std::string::npos) << o.Out;
    EXPECT_NE(o.Out.find("Written: " + output), std::string::npos) << o.Out;
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(input));
}

TEST(Fix, DryRunPrintsThePlanAndWritesNothing)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    const Outcome o = Fix({"--field-order", "bff", "--dry-run", input});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    EXPECT_NE(o.Out.find("Would change: 4 flags"), std::string::npos) << o.Out;
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(Fix, OperationsCombineInOnePass)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    // The same operation twice is that operation; --dry-run goes with any.
    const Outcome dry = Fix({"--repair-splices", "--dry-run", "--field-order", "bff", "--field-order", "bff", input});
    EXPECT_EQ(dry.Code, FixWritten) << dry.Err;
    EXPECT_NE(dry.Out.find("Would change: 4 flags"), std::string::npos) << dry.Out;
    const std::string output = (dir.Path() / "out.m2v").string();
    const Outcome o = Fix({"--field-order", "bff", "--repair-splices", "-o", output, input});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    EXPECT_NE(o.Out.find("interlaced-bff 100.0 %"), std::string::npos) << o.Out;
    EXPECT_EQ(Entries(dir), 2u);
}

TEST(Fix, ExitStatusesOfRefusalsAndUsage)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    const std::string fields = dir.Write("fields.m2v", Interlaced(true));
    const std::string exists = dir.Write("exists.m2v", {1});
    const std::string out = (dir.Path() / "out.m2v").string();
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;
        int Code;
        const char* Says;
    };
    const Case cases[] = {
        {"no operation", {"-o", out, input}, FixUsage, "no operation"},
        {"field order and pulldown",
         {"--field-order", "tff", "--pulldown", "add", "-o", out, input},
         FixUsage,
         "--pulldown add and --field-order contradict each other"},
        {"two field orders", {"--field-order", "tff", "--field-order", "bff", "-o", out, input}, FixUsage, "give one"},
        {"pulldown both ways",
         {"--pulldown", "remove", "--pulldown", "add", "--dry-run", input},
         FixUsage,
         "--pulldown add and --pulldown remove contradict"},
        {"bad value", {"--field-order", "up", "-o", out, input}, FixUsage, "tff, bff or auto"},
        {"no output", {"--field-order", "tff", input}, FixUsage, "-o OUT"},
        {"output is the input", {"--field-order", "tff", "-o", input, input}, FixUsage, "is one of the inputs"},
        {"output exists", {"--field-order", "tff", "-o", exists, input}, FixUsage, "--force"},
        {"several inputs, no folder", {"--field-order", "tff", "-o", out, input, fields}, FixUsage, "not a folder"},
        {"unknown option", {"--frobnicate", input}, FixUsage, "unknown option"},
        {"standard input", {"--field-order", "tff", "-o", out, "-"}, FixUsage, "standard input"},
        {"refused", {"--field-order", "bff", "-o", out, fields}, FixFailed, "a field picture"},
        {"pulldown on interlaced", {"--pulldown", "add", "-o", out, input}, FixFailed, "frame_rate_code 4"},
        // As telvarin-report refuses it: a usage error, with the reason.
        {"missing input",
         {"--field-order", "tff", "-o", out, (dir.Path() / "none.m2v").string()},
         FixUsage,
         "none.m2v: no such file"},
        {"stream out of range", {"--field-order", "tff", "--stream", "0x2000", "-o", out, input}, FixUsage, "0x1FFF"},
        {"stream in octal", {"--field-order", "tff", "--stream", "0o10", "-o", out, input}, FixUsage, "0x1FFF"},
        {"drop frame without pulldown",
         {"--field-order", "tff", "--drop-frame", "on", "-o", out, input},
         FixUsage,
         "--drop-frame needs --pulldown add"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome o = Fix(c.Arguments);
        EXPECT_EQ(o.Code, c.Code) << o.Err;
        EXPECT_NE(o.Err.find(c.Says), std::string::npos) << o.Err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(Entries(dir), 3u);
    }
    // --force replaces an output that is not an input.
    EXPECT_EQ(Fix({"--field-order", "bff", "--force", "-o", exists, input}).Code, FixWritten);
    EXPECT_EQ(std::filesystem::file_size(exists), std::filesystem::file_size(input));
}

TEST(Fix, WritesNothingWhenThereIsNothingToRepair)
{
    TempDir dir;
    // MPEG-1 video: sequence headers and pictures, no extensions.
    StreamBuilder mpeg1;
    mpeg1.SequenceHeader().Gop({1u << 12, 1});
    for (int i = 0; i < 3; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = static_cast<std::uint32_t>(i);
        mpeg1.PictureHeader(header).Slice();
    }
    mpeg1.SequenceEnd();
    const std::string mpeg1File = dir.Write("mpeg1.m1v", mpeg1.Data());
    const std::string input = dir.Write("in.m2v", Interlaced());
    const std::string out = (dir.Path() / "out.m2v").string();

    const Outcome refused = Fix({"--field-order", "tff", "-o", out, mpeg1File});
    EXPECT_EQ(refused.Code, FixFailed) << refused.Out;
    EXPECT_NE(refused.Err.find("no MPEG-2 picture"), std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Out.find("Written"), std::string::npos) << refused.Out;
    EXPECT_FALSE(std::filesystem::exists(out));

    // The stream is top field first already: nothing changes, nothing is
    // written unless --force asks for the copy.
    const Outcome same = Fix({"--field-order", "tff", "-o", out, input});
    EXPECT_EQ(same.Code, FixWritten) << same.Err;
    EXPECT_NE(same.Out.find("Nothing to change"), std::string::npos) << same.Out;
    EXPECT_NE(same.Out.find("Nothing written (--force writes the copy all the same)"), std::string::npos) << same.Out;
    EXPECT_EQ(same.Out.find("Written:"), std::string::npos) << same.Out;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Entries(dir), 2u);
    const Outcome forced = Fix({"--field-order", "tff", "--force", "-o", out, input});
    EXPECT_EQ(forced.Code, FixWritten) << forced.Err;
    EXPECT_NE(forced.Out.find("Written: " + out), std::string::npos) << forced.Out;
    EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(input));
}

TEST(Fix, ReadsWhatTheReportReadsUpToTheEndCode)
{
    // Two interlaced streams joined, each with its sequence_end_code.
    std::vector<std::uint8_t> joined = Interlaced();
    const std::vector<std::uint8_t> second = Interlaced();
    joined.insert(joined.end(), second.begin(), second.end());
    TempDir dir;
    const std::string input = dir.Write("joined.m2v", joined);
    const Outcome first = Fix({"--field-order", "bff", "--dry-run", input});
    EXPECT_EQ(first.Code, FixWritten) << first.Err;
    EXPECT_NE(first.Out.find("Would change: 4 flags in 4 pictures"), std::string::npos) << first.Out;
    EXPECT_NE(
        first.Out.find("Read up to the sequence_end_code at " + input + " offset " + std::to_string(second.size() - 4)),
        std::string::npos)
        << first.Out;
    const Outcome through = Fix({"--field-order", "bff", "--dry-run", "--through-end-codes", input});
    EXPECT_NE(through.Out.find("Would change: 8 flags in 8 pictures"), std::string::npos) << through.Out;

    // The copy keeps the second part's bytes as they are, and the check reads
    // what the rewrite read.
    const std::string out = (dir.Path() / "out.m2v").string();
    const Outcome written = Fix({"--field-order", "bff", "-o", out, input});
    EXPECT_EQ(written.Code, FixWritten) << written.Err;
    std::ifstream copy(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), joined.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + static_cast<std::ptrdiff_t>(second.size())));
    EXPECT_FALSE(std::equal(second.begin(), second.end(), bytes.begin()));
}

TEST(OptionValues, StreamNumbersAreDecimalOrHexadecimalNeverOctal)
{
    struct Case {
        const char* Text;
        std::optional<std::uint32_t> Value;
    };
    const Case cases[] = {
        {"10", 10},
        {"010", 10},
        {"0400", 400},
        {"08191", 8191},
        {"0x10", 16},
        {"0X1fFf", 8191},
        {"0", 0},
        {"8192", std::nullopt},
        {"0x2000", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"0o10", std::nullopt},
        {"000010", std::nullopt},
        {" 10", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseStreamId(c.Text), c.Value);
    }

    // Every program reads the same stream for the same number: PID 10
    // holds frame pictures, PID 8 a field picture that --field-order
    // refuses.
    TransportStreamOptions mux;
    mux.VideoPid = 10;
    mux.OtherVideo = Interlaced(true);
    mux.OtherPid = 8;
    TempDir dir;
    const std::string ts = dir.Write("two.ts", MuxTransportStream(Interlaced(), mux).Bytes);
    for (const char* number : {"010", "10", "0xA", "0x0a"}) {
        SCOPED_TRACE(number);
        const Outcome fix = Fix({"--field-order", "bff", "--dry-run", "--stream", number, ts});
        EXPECT_NE(fix.Out.find("Would change: 4 flags in 4 pictures"), std::string::npos) << fix.Out << fix.Err;
        const ::Telvarin::Test::TRun report = ::Telvarin::Test::Report({"--stream", number, ts});
        EXPECT_EQ(report.Code, ReportExitComplete) << report.Err;
        EXPECT_NE(report.Out.find("Total: 1 Sequences, 4 Pictures"), std::string::npos) << report.Out;
    }
    const Outcome other = Fix({"--field-order", "bff", "--dry-run", "--stream", "08", ts});
    EXPECT_EQ(other.Code, FixFailed);
    EXPECT_NE(other.Err.find("a field picture"), std::string::npos) << other.Out << other.Err;
}

TEST(Fix, SeveralInputsGoToAFolderUnderTheirOwnNames)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Interlaced();
    const std::vector<std::string> files = WriteSplit(dir, data, {data.size() / 2});
    const std::filesystem::path folder = dir.Path() / "fixed";
    std::filesystem::create_directory(folder);
    const Outcome o = Fix({"--field-order", "bff", "-o", folder.string(), files[0], files[1]});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    for (const std::string& file : files) {
        const std::filesystem::path written = folder / std::filesystem::path(file).filename();
        ASSERT_TRUE(std::filesystem::exists(written));
        EXPECT_EQ(std::filesystem::file_size(written), std::filesystem::file_size(file));
    }
}

} // namespace
} // namespace Telvarin
