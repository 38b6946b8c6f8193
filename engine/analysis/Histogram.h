// A bounded value-to-count table kept in order of frequency.
#pragma once

#include <cstdint>
#include <iterator>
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

private:
    using TIterator = typename std::list<TEntry>::iterator;

    // Where an entry with `count` belongs when the entries from `from` to the
    // end all count less: behind the last entry counting more, so ahead of
    // every entry with an equal count.
    TIterator PlaceFor(std::uint32_t count, TIterator from);
    // Drops the DumpSize least frequent entries into OtherCount.
    void Trim();
};

// Saturating addition of a count to a run-wide counter.
inline void AddSaturating(std::uint32_t& counter, std::uint32_t amount)
{
    counter = amount > CounterLimit - counter ? CounterLimit : counter + amount;
}

template <typename T>
THistogram<T>::THistogram(std::uint32_t maxSize, std::uint32_t dumpSize) : MaxSize(maxSize), DumpSize(dumpSize)
{
    if (MaxSize < 2)
        throw std::logic_error("THistogram MaxSize");
    if (DumpSize == 0)
        throw std::logic_error("THistogram DumpSize");
    if (DumpSize >= MaxSize)
        throw std::logic_error("THistogram DumpSize >= MaxSize");
}

template <typename T> void THistogram<T>::Add(const T& value)
{
    for (TIterator entry = Entries.begin(); entry != Entries.end(); ++entry) {
        if (!(entry->first == value))
            continue;
        // A saturated count stays where it is.
        if (entry->second == CounterLimit)
            return;
        ++entry->second;
        // Every entry behind this one counts less than the raised count, so
        // the walk back may start here. The node moves; nothing is allocated.
        Entries.splice(PlaceFor(entry->second, entry), Entries, entry);
        return;
    }
    if (Entries.size() >= MaxSize)
        Trim();
    Insert(value, 1);
}

template <typename T> void THistogram<T>::Insert(const T& value, std::uint32_t count)
{
    Entries.emplace(PlaceFor(count, Entries.end()), value, count);
}

template <typename T> typename THistogram<T>::TIterator THistogram<T>::PlaceFor(std::uint32_t count, TIterator from)
{
    TIterator place = from;
    while (place != Entries.begin()) {
        const TIterator previous = std::prev(place);
        if (previous->second > count)
            break;
        place = previous;
    }
    return place;
}

template <typename T> void THistogram<T>::Trim()
{
    for (std::uint32_t dropped = 0; dropped < DumpSize && !Entries.empty(); ++dropped) {
        AddSaturating(OtherCount, Entries.back().second);
        Entries.pop_back();
    }
}

} // namespace Telvarin
