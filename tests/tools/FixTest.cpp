// telvarin-fix on builder streams: exit statuses, what it prints, and the
// outputs it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Fix.h"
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
        // Turns the first B picture into a lone top field with no matching bottom field after it.
        // The "refused" case below depends on this picture. top_field_first has to be 0 in a field
        // picture.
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

// Runs the tool in-process through RunFix and keeps its two streams apart, so a test can require
// the plan and results in Out and a refusal in Err.
Outcome Fix(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Outcome o;
    o.Code = RunFix(arguments, out, err, false);
    o.Out = out.str();
    o.Err = err.str();
    return o;
}

// Counts direct children only, without descending into folders. Compared with the number of files
// a test created itself, it reveals any extra file that a run left behind.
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
    // Equal sizes show that the field order was changed without adding or dropping bytes.
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(input));
}

TEST(Fix, DryRunPrintsThePlanAndWritesNothing)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    const Outcome o = Fix({"--field-order", "bff", "--dry-run", input});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    // The stream has four pictures, each with its own top_field_first, which makes four flags to
    // change.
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
    // Still four: neither the repeated --field-order nor --repair-splices adds anything to the
    // plan for this stream.
    EXPECT_NE(dry.Out.find("Would change: 4 flags"), std::string::npos) << dry.Out;
    const std::string output = (dir.Path() / "out.m2v").string();
    const Outcome o = Fix({"--field-order", "bff", "--repair-splices", "-o", output, input});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    EXPECT_NE(o.Out.find("interlaced-bff 100.0 %"), std::string::npos) << o.Out;
    // The input and out.m2v. The earlier dry run shares this folder, so a file written by it would
    // raise the count.
    EXPECT_EQ(Entries(dir), 2u);
}

TEST(Fix, ExitStatusesOfRefusalsAndUsage)
{
    TempDir dir;
    const std::string input = dir.Write("in.m2v", Interlaced());
    const std::string fields = dir.Write("fields.m2v", Interlaced(true));
    // A single byte, so its size tells whether it was left alone or replaced by a whole stream.
    const std::string exists = dir.Write("exists.m2v", {1});
    const std::string out = (dir.Path() / "out.m2v").string();
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;
        int Code;
        const char* Says;
    };
    // FixUsage rows are rejected because of the arguments, FixFailed rows because of the file they
    // name. Says is a fragment that must appear in the error stream. All rows share one folder, so
    // none may write to it.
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
        {"missing input",
         {"--field-order", "tff", "-o", out, (dir.Path() / "none.m2v").string()},
         FixFailed,
         "none.m2v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome o = Fix(c.Arguments);
        EXPECT_EQ(o.Code, c.Code) << o.Err;
        EXPECT_NE(o.Err.find(c.Says), std::string::npos) << o.Err;
        EXPECT_FALSE(std::filesystem::exists(out));
        // The three are in.m2v, fields.m2v and exists.m2v. Checking after each case ties a
        // leftover file to the case that made it.
        EXPECT_EQ(Entries(dir), 3u);
    }
    // --force replaces an output that is not an input.
    EXPECT_EQ(Fix({"--field-order", "bff", "--force", "-o", exists, input}).Code, FixWritten);
    // The one-byte file now has the size of the input, so its old content was replaced.
    EXPECT_EQ(std::filesystem::file_size(exists), std::filesystem::file_size(input));
}

TEST(Fix, SeveralInputsGoToAFolderUnderTheirOwnNames)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Interlaced();
    // The cut is at half the byte count, wherever that falls among the pictures, so the two files
    // are consecutive parts of one stream.
    const std::vector<std::string> files = WriteSplit(dir, data, {data.size() / 2});
    const std::filesystem::path folder = dir.Path() / "fixed";
    // The folder has to exist before the run: with several inputs, an -o path that is not a folder
    // is refused, as the table above shows.
    std::filesystem::create_directory(folder);
    const Outcome o = Fix({"--field-order", "bff", "-o", folder.string(), files[0], files[1]});
    EXPECT_EQ(o.Code, FixWritten) << o.Err;
    for (const std::string& file : files) {
        const std::filesystem::path written = folder / std::filesystem::path(file).filename();
        // Stops the test here if the file is absent, because file_size throws on a missing path.
        ASSERT_TRUE(std::filesystem::exists(written));
        EXPECT_EQ(std::filesystem::file_size(written), std::filesystem::file_size(file));
    }
}

} // namespace
} // namespace Telvarin
