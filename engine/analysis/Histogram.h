// A bounded value-to-count table kept in order of frequency.
#pragma once

#include <cstdint>
#include <list>
#include <stdexcept>
#include <utility>

namespace Telvarin {

inline constexpr std::uint32_t CounterLimit = 0xFFFFFFFF;

// Saturating increment of a run-wide counter.
inline void Increment(std::uint32_t& counter)
{
    if (counter < CounterLimit)
        ++counter;
}

template <typename T> class THistogram {
public:
    using TEntry = std::pair<T, std::uint32_t>;

    std::uint32_t OtherCount = 0;
    std::uint32_t MaxSize;
    std::uint32_t DumpSize;
    std::list<TEntry> Entries;

    THistogram(std::uint32_t maxSize, std::uint32_t dumpSize);
    void Add(const T& value);
    void Insert(const T& value, std::uint32_t count);
};

} // namespace Telvarin

// template definitions follow (implementation's choice: in this header)
