// Times the parts of a flag rewrite apart: the pass that decides the flags
// and writes the copy into the page cache, the proof's analysis of the copy,
// the sync that puts it on the disk and the rename. Wall and
// processor milliseconds (all threads, user + system), one line each, for
// bench/fix. It asserts nothing.
//   telvarin_fix_pass splices|bff|tff|add|remove INPUT OUTPUT
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"

using namespace Telvarin;

namespace {

double CpuMilliseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct TClock {
    std::chrono::steady_clock::time_point Wall = std::chrono::steady_clock::now();
    double Cpu = CpuMilliseconds();
    void Print(const char* part) const
    {
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Wall).count();
        std::printf("%-6s wall %8.0f ms  cpu %8.0f ms\n", part, wall, CpuMilliseconds() - Cpu);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: telvarin_fix_pass splices|bff|tff|add|remove INPUT OUTPUT\n");
        return 2;
    }
    const std::string operation = argv[1];
    TRepairOptions options;
    options.Force = true;
    if (operation == "splices")
        options.Operations.RepairSplices = true;
    else if (operation == "bff" || operation == "tff")
        options.Operations.FieldOrder =
            operation == "tff" ? TFieldOrderChange::TopFirst : TFieldOrderChange::BottomFirst;
    else if (operation == "add" || operation == "remove")
        options.Operations.Pulldown = operation == "add" ? TPulldownChange::Add : TPulldownChange::Remove;
    else {
        std::fprintf(stderr, "telvarin_fix_pass: unknown operation %s\n", argv[1]);
        return 2;
    }
    try {
        TFlagRewrite rewrite({argv[2]}, {argv[3]}, options);
        const TClock pass;
        rewrite.Run();
        pass.Print("pass");
        const TClock proof;
        AnalyseForProof(rewrite.TemporaryFiles());
        proof.Print("proof");
        // telvarin-fix syncs beside the proof; timed apart here.
        const TClock sync;
        rewrite.Sync();
        sync.Print("sync");
        const TClock rename;
        rewrite.Commit();
        rename.Print("rename");
        std::printf("changed %llu flags\n", static_cast<unsigned long long>(rewrite.Plan().TotalChanged()));
    }
    catch (const std::exception& e) {
        std::fprintf(stderr, "telvarin_fix_pass: %s\n", e.what());
        return 1;
    }
    return 0;
}
