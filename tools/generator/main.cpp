// telvarin-generate: writes a long MPEG-2 video elementary stream for
// measurements.
#include <cstdio>
#include <exception>
#include <string>

#include "StreamGenerator.h"
#include "Version.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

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

bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return false;
    value = std::stoull(text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Telvarin::TGeneratorOptions options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        std::uint64_t value = 0;
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            if (argument == "--version")
                std::printf("telvarin-generate %s\n", Telvarin::TelvarinVersion);
            else
                PrintUsage(stdout);
            // What could not be written is no success.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fputs("telvarin-generate: cannot write to standard output\n", stderr);
                return ExitFailure;
            }
            return 0;
        }
        if (argument == "--size" && hasValue) {
            if (!Telvarin::ParseByteSize(argv[++i], options.TotalBytes)) {
                std::fprintf(stderr, "telvarin-generate: bad size '%s'\n", argv[i]);
                return ExitUsage;
            }
        }
        else if (argument == "--picture-bytes" && hasValue) {
            if (!ParseNumber(argv[++i], value) || value == 0 || value > 0xFFFFFFFFu) {
                std::fprintf(stderr, "telvarin-generate: bad picture size '%s'\n", argv[i]);
                return ExitUsage;
            }
            options.SliceBytesPerPicture = static_cast<std::uint32_t>(value);
        }
        else if (argument == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], options.Seed)) {
                std::fprintf(stderr, "telvarin-generate: bad seed '%s'\n", argv[i]);
                return ExitUsage;
            }
        }
        else if (argument == "--payload" && hasValue) {
            const std::string payload = argv[++i];
            if (payload == "encoder")
                options.Payload = Telvarin::TSlicePayload::Encoder;
            else if (payload == "no-zero-pairs")
                options.Payload = Telvarin::TSlicePayload::NoZeroPairs;
            else {
                std::fprintf(stderr, "telvarin-generate: bad payload '%s'\n", argv[i]);
                return ExitUsage;
            }
        }
        else if (argument.starts_with("-") && argument != "-") {
            std::fprintf(stderr, "telvarin-generate: unknown or incomplete option '%s'\n", argument.c_str());
            PrintUsage(stderr);
            return ExitUsage;
        }
        else if (path.empty()) {
            path = argument;
        }
        else {
            std::fputs("telvarin-generate: only one output file\n", stderr);
            return ExitUsage;
        }
    }
    if (path.empty()) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    try {
        const Telvarin::TGeneratorResult result = Telvarin::GenerateStream(path, options);
        std::printf("%s: %llu bytes, %u sequences, %u pictures\n", path.c_str(),
                    static_cast<unsigned long long>(result.Bytes), result.Sequences, result.Pictures);
    }
    catch (const std::exception& e) {
        std::fprintf(stderr, "telvarin-generate: %s\n", e.what());
        return ExitFailure;
    }
    return 0;
}
