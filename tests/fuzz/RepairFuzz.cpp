// Flag rewrite fuzz target: arbitrary bytes (an elementary stream or a
// container, as the content says), split into one to three files, rewritten
// by the operation (or combination) the step byte chooses. A run either
// refuses or fails with an exception and leaves no file, or writes copies as
// long as their inputs that differ from them only in flag bits; a
// field-order rewrite (alone or with the splice repair) of its own output
// changes nothing more.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScratchFiles.h"
#include "repair/FlagRewriter.h"

using namespace Telvarin;

namespace {

std::vector<std::uint8_t> Contents(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TRepairOperations Operation(unsigned choice)
{
    TRepairOperations ops;
    switch (choice % 7) {
    case 0:
        ops.FieldOrder = TFieldOrderChange::TopFirst;
        break;
    case 1:
        ops.FieldOrder = TFieldOrderChange::BottomFirst;
        break;
    case 2:
        ops.Pulldown = TPulldownChange::Add;
        break;
    case 3:
        ops.Pulldown = TPulldownChange::Remove;
        break;
    case 5: // combined in one pass
        ops.FieldOrder = TFieldOrderChange::BottomFirst;
        ops.RepairSplices = true;
        break;
    case 6:
        ops.Pulldown = TPulldownChange::Remove;
        ops.RepairSplices = true;
        break;
    default:
        ops.RepairSplices = true;
        break;
    }
    return ops;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::TEngineInput input;
    if (size > Fuzz::EngineMaxInput || !Fuzz::DecodeEngineInput(data, size, input))
        return 0;
    static const char* const Names[Fuzz::EngineMaxFiles] = {"repair-1", "repair-2", "repair-3"};
    std::vector<std::string> files;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < input.FileCount; ++i) {
        const std::size_t end = i + 1 < input.FileCount ? input.Cuts[i] : input.StreamSize;
        files.push_back(Fuzz::WriteScratchFile(Names[i], input.Stream + begin, end - begin));
        begin = end;
    }
    // The inputs are in-memory files; the outputs need a real folder, since
    // the rewrite writes a temporary file beside each and renames it.
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("telvarin-fuzz-repair-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < files.size(); ++i)
        outputs.push_back((folder / Names[i]).string());

    TRepairOptions options;
    options.Operations = Operation(input.StepSize);
    // The bits the rewrite said it set, per file and offset.
    std::map<std::pair<std::int32_t, std::int64_t>, std::uint8_t> patched;
    options.Patched = [&patched](const TLocation& at, std::uint8_t mask) {
        patched[{at.FileIndex, at.FileOffset}] |= mask;
    };
    bool written = false;
    try {
        TFlagRewrite rewrite(files, outputs, options);
        rewrite.Run();
        rewrite.Commit();
        written = true;
    }
    catch (const std::runtime_error&) {
    }
    if (!written) {
        FUZZ_CHECK(std::filesystem::is_empty(folder));
        return 0;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<std::uint8_t> before = Contents(files[i]);
        const std::vector<std::uint8_t> after = Contents(outputs[i]);
        FUZZ_CHECK(before.size() == after.size());
        for (std::size_t j = 0; j < before.size(); ++j) {
            if (before[j] == after[j])
                continue;
            const auto mask = patched.find({static_cast<std::int32_t>(i), static_cast<std::int64_t>(j)});
            FUZZ_CHECK(mask != patched.end());
            FUZZ_CHECK(((before[j] ^ after[j]) & ~mask->second) == 0);
        }
    }
    if (options.Operations.FieldOrder != TFieldOrderChange::Keep) {
        // Every flag the first run set is set: nothing is left to change.
        try {
            FUZZ_CHECK(PlanRepair(outputs, options).TotalChanged() == 0);
        }
        catch (const std::runtime_error&) {
        }
    }
    return 0;
}
