// telvarin-generate: writes a long MPEG-2 video elementary stream for
// measurements.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Arguments.h"
#include "StreamGenerator.h"
#include "Version.h"

namespace {

// Turns command-line arguments into generator options plus one output path, runs the generator
// once and reports the result through the exit status. Arguments are handled in the order given,
// so the first bad one ends the run with status 2 before any file is created, and a repeated
// option keeps its last value. Options not given keep the defaults of TGeneratorOptions. Only
// after the whole list is accepted is the stream written, and an exception from that step becomes
// a message and status 1.
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

// The caller picks the stream: stdout when help was asked for, stderr when the text explains a
// usage error, so standard output stays free of error text.
void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: telvarin-generate [--size SIZE] [--picture-bytes N] [--seed N]\n"
               "                         [--payload encoder|no-zero-pairs] FILE\n"
               "Writes an MPEG-2 video elementary stream of SIZE bytes (default 1G; suffixes K, M, G, T\n"
               "are binary): closed GOPs of 12 to 15 frame pictures, each with a sequence header,\n"
               "3:2 pulldown flags, a slice per macroblock row with about N bytes of slice data per\n"
               "picture (default 40000) and a sequence_end_code. The slice data is random bytes\n"
               "with start-code emulation removed as an encoder does (encoder, the default), or\n"
               "random bytes without any 00 00 pair (no-zero-pairs).\n"
               "\n"
               "  --size SIZE        the stream's size\n"
               "  --picture-bytes N  slice data bytes per picture\n"
               "  --seed N           seed of the pseudo-random choices, for repeatable streams\n"
               "  --payload KIND     encoder or no-zero-pairs\n"
               "  --help             this text\n"
               "  --version          the version\n"
               "\n"
               "Exit status: 0 written, 1 the file could not be written, 2 usage error.\n",
               to);
}

// Accepts plain decimal digits only: no sign, space or suffix. On failure value keeps what it
// held, so a caller may pass an option's field directly.
bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    // The largest 19-digit number, 9999999999999999999, still fits in 64 bits, so std::stoull
    // cannot throw here. Leading zeros count towards the 19.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return false;
    value = std::stoull(text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The enumerators index Options below, so both lists must keep the same order: oPayload is 3,
    // the place of "payload".
    enum TOption : std::size_t { oSize, oPictureBytes, oSeed, oPayload, oHelp, oVersion };
    static constexpr Telvarin::TOptionSpec Options[] = {
        {"size", 0, Telvarin::TOptionValue::Next},
        {"picture-bytes", 0, Telvarin::TOptionValue::Next},
        {"seed", 0, Telvarin::TOptionValue::Next},
        {"payload", 0, Telvarin::TOptionValue::Next},
        {"help", 'h'},
        {"version"},
    };
    Telvarin::TGeneratorOptions options;
    std::string path;
    for (const Telvarin::TArgument& argument :
         Telvarin::ReadArguments(std::vector<std::string>(argv + 1, argv + argc), Options)) {
        const char* value = argument.Text.c_str();
        std::uint64_t number = 0;
        if (argument.Kind == Telvarin::TArgument::TKind::Operand) {
            // An empty path means no operand has been seen yet.
            if (!path.empty()) {
                std::fputs("telvarin-generate: only one output file\n", stderr);
                return ExitUsage;
            }
            path = argument.Text;
            continue;
        }
        // "--" too: no file name here begins with "-".
        if (argument.Kind != Telvarin::TArgument::TKind::Option) {
            std::fprintf(stderr, "telvarin-generate: unknown or incomplete option '%s'\n", value);
            PrintUsage(stderr);
            return ExitUsage;
        }
        switch (argument.Option) {
        case oHelp:
        case oVersion:
            if (argument.Option == oVersion)
                std::printf("telvarin-generate %s\n", Telvarin::TelvarinVersion);
            else
                PrintUsage(stdout);
            // What could not be written is no success.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fputs("telvarin-generate: cannot write to standard output\n", stderr);
                return ExitFailure;
            }
            return 0;
        case oSize:
            // ParseByteSize assigns only on success: "4K" gives 4 << 10 = 4096 bytes, while "0" is
            // refused.
            if (!Telvarin::ParseByteSize(argument.Text, options.TotalBytes)) {
                std::fprintf(stderr, "telvarin-generate: bad size '%s'\n", value);
                return ExitUsage;
            }
            break;
        case oPictureBytes:
            // Zero is stopped here as a usage error, since GenerateStream would throw for it and
            // end in status 1. The upper bound, 4294967295, keeps the cast below lossless.
            if (!ParseNumber(argument.Text, number) || number == 0 || number > 0xFFFFFFFFu) {
                std::fprintf(stderr, "telvarin-generate: bad picture size '%s'\n", value);
                return ExitUsage;
            }
            options.SliceBytesPerPicture = static_cast<std::uint32_t>(number);
            break;
        case oSeed:
            // Zero is a valid seed, unlike a zero picture size.
            if (!ParseNumber(argument.Text, options.Seed)) {
                std::fprintf(stderr, "telvarin-generate: bad seed '%s'\n", value);
                return ExitUsage;
            }
            break;
        case oPayload:
            if (argument.Text == "encoder")
                options.Payload = Telvarin::TSlicePayload::Encoder;
            else if (argument.Text == "no-zero-pairs")
                options.Payload = Telvarin::TSlicePayload::NoZeroPairs;
            else {
                std::fprintf(stderr, "telvarin-generate: bad payload '%s'\n", value);
                return ExitUsage;
            }
            break;
        default:
            break;
        }
    }
    // An operand that is an empty string ends up here too.
    if (path.empty()) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    try {
        const Telvarin::TGeneratorResult result = Telvarin::GenerateStream(path, options);
        // Reached only after the file was closed without error. The byte count is what was
        // written, which exceeds the requested size when that is below MinimumStreamBytes().
        std::printf("%s: %llu bytes, %u sequences, %u pictures\n", path.c_str(),
                    static_cast<unsigned long long>(result.Bytes), result.Sequences, result.Pictures);
    }
    catch (const std::exception& e) {
        std::fprintf(stderr, "telvarin-generate: %s\n", e.what());
        return ExitFailure;
    }
    return 0;
}
