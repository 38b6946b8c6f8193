// The bulk start-code searches this processor can run, for tests that check
// each of them in turn.
#pragma once

#include "stream/StartCodeScan.h"

#include <string>
#include <vector>

namespace Telvarin::Test {

// Slowest first; the last is the one a run uses.
inline std::vector<TPrefixSearch> AvailablePrefixSearches()
{
    std::vector<TPrefixSearch> searches;
    for (const auto search : {TPrefixSearch::Word, TPrefixSearch::Sse2, TPrefixSearch::Avx2})
        if (PrefixSearchAvailable(search))
            searches.push_back(search);
    return searches;
}

inline std::string PrefixSearchName(TPrefixSearch search)
{
    switch (search) {
    case TPrefixSearch::Word:
        return "word";
    case TPrefixSearch::Sse2:
        return "SSE2";
    case TPrefixSearch::Avx2:
        return "AVX2";
    }
    return "unknown";
}

// Makes ScanPrefix (and so the reader) use one search for a scope.
class TPrefixSearchScope {
public:
    explicit TPrefixSearchScope(TPrefixSearch search) : Before(UsePrefixSearch(search)) {}
    ~TPrefixSearchScope() { UsePrefixSearch(Before); }
    TPrefixSearchScope(const TPrefixSearchScope&) = delete;
    TPrefixSearchScope& operator=(const TPrefixSearchScope&) = delete;

private:
    TPrefixSearch Before;
};

} // namespace Telvarin::Test
