// The bounded, frequency-ordered histogram.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "analysis/Histogram.h"
#include "analysis/Statistics.h"

namespace Telvarin::Test {
namespace {

using TSize = std::pair<unsigned int, unsigned int>;
using TSizeHistogram = THistogram<TSize>;

// Copies the entries, front first, into a vector, so that one comparison checks both the order and
// the counts.
template <typename T> std::vector<std::pair<T, std::uint32_t>> EntriesOf(const THistogram<T>& histogram)
{
    return {histogram.Entries.begin(), histogram.Entries.end()};
}

// Counts one at a time through Add, so the entry may move at each step as its count climbs. A
// times of zero or less adds nothing.
template <typename T> void AddTimes(THistogram<T>& histogram, const T& value, int times)
{
    for (int i = 0; i < times; ++i)
        histogram.Add(value);
}

struct BadSizes {
    std::uint32_t MaxSize;
    std::uint32_t DumpSize;
    const char* Message;
};

// The cases fix which check wins when several fail: MaxSize below 2 first, then a zero DumpSize,
// then DumpSize against MaxSize. The pair 1/1 breaks the first and third rules, and 0/0 breaks all
// three, yet both must report MaxSize.
TEST(THistogram, ConstructorRejectsBadSizesInOrder)
{
    const std::vector<BadSizes> cases = {
        {1, 1, "THistogram MaxSize"},
        {0, 0, "THistogram MaxSize"},
        {1, 0, "THistogram MaxSize"},
        {10, 0, "THistogram DumpSize"},
        {2, 0, "THistogram DumpSize"},
        {10, 10, "THistogram DumpSize >= MaxSize"},
        {10, 11, "THistogram DumpSize >= MaxSize"},
    };
    for (const BadSizes& c : cases) {
        SCOPED_TRACE(std::to_string(c.MaxSize) + "/" + std::to_string(c.DumpSize));
        ExpectThrowWithMessage<std::logic_error>([&] { TSizeHistogram histogram(c.MaxSize, c.DumpSize); }, c.Message);
    }
    // The smallest pair accepted: two entries at most, one of them dropped per trim.
    const TSizeHistogram smallest(2, 1);
    EXPECT_EQ(smallest.MaxSize, 2u);
    EXPECT_EQ(smallest.DumpSize, 1u);
    EXPECT_EQ(smallest.OtherCount, 0u);
    EXPECT_TRUE(smallest.Entries.empty());
}

TEST(THistogram, MostRecentlyCountedComesFirstAmongEqualCounts)
{
    TSizeHistogram sizes(SizeHistogramMaxSize, SizeHistogramDumpSize);
    const TSize ntsc{720, 480}, cropped{704, 480}, half{352, 480};

    // cropped climbs from 1 to 10 behind ntsc. Its tenth count makes the two equal, and that tie
    // is enough to put it in front.
    AddTimes(sizes, ntsc, 10);
    AddTimes(sizes, cropped, 10);
    EXPECT_EQ(EntriesOf(sizes), (std::vector<std::pair<TSize, std::uint32_t>>{{cropped, 10}, {ntsc, 10}}));

    sizes.Add(ntsc);
    EXPECT_EQ(EntriesOf(sizes), (std::vector<std::pair<TSize, std::uint32_t>>{{ntsc, 11}, {cropped, 10}}));

    // A new value goes behind higher counts and ahead of equal ones.
    sizes.Add(half);
    // The first of these two counts ties cropped with ntsc at 11 and moves it ahead; the second
    // takes it to 12. half, with 1, stays last.
    AddTimes(sizes, cropped, 2);
    EXPECT_EQ(EntriesOf(sizes), (std::vector<std::pair<TSize, std::uint32_t>>{{cropped, 12}, {ntsc, 11}, {half, 1}}));
}

// Insert takes a ready-made count and places the value before the first entry whose count is not
// higher. The last call shows it at the tail: 6 with count 1 goes ahead of 3, which also has 1.
TEST(THistogram, InsertPlacesAheadOfEqualCounts)
{
    THistogram<int> histogram(10, 2);
    histogram.Insert(1, 5);
    histogram.Insert(2, 3);
    histogram.Insert(3, 1); // below the last: appended
    histogram.Insert(4, 3); // ahead of the other 3
    histogram.Insert(5, 9); // at the front
    histogram.Insert(6, 1);
    EXPECT_EQ(EntriesOf(histogram),
              (std::vector<std::pair<int, std::uint32_t>>{{5, 9}, {1, 5}, {4, 3}, {2, 3}, {6, 1}, {3, 1}}));
}

TEST(THistogram, AddingAValueHeldInsideTheHistogramIsSafe)
{
    THistogram<std::string> histogram(10, 2);
    histogram.Add("first");
    histogram.Add("second");
    // The argument refers to the string stored in the very entry being counted. "first" is at the
    // back because "second" came later with an equal count. The call raises it to 2 and moves it
    // to the front, so the value has to survive that move.
    histogram.Add(histogram.Entries.back().first);
    EXPECT_EQ(EntriesOf(histogram), (std::vector<std::pair<std::string, std::uint32_t>>{{"first", 2}, {"second", 1}}));
}

TEST(THistogram, TheTwoHundredAndFirstSizeDropsFiftyIntoOtherCount)
{
    // The numbers below depend on these constants being 200 and 50; changing either means working
    // out the expected entries again.
    TSizeHistogram sizes(SizeHistogramMaxSize, SizeHistogramDumpSize);
    for (unsigned i = 0; i < 200; ++i)
        sizes.Add({i, 1});
    for (unsigned i = 0; i < 100; ++i)
        sizes.Add({i, 1});
    // Now: 99..0 counted twice, then 199..100 once.
    ASSERT_EQ(sizes.Entries.size(), 200u);
    EXPECT_EQ(sizes.OtherCount, 0u);

    // One more count for a size held adds nothing and drops nothing.
    sizes.Add({150, 1});
    ASSERT_EQ(sizes.Entries.size(), 200u);

    const TSize newcomer{1000, 1};
    // The histogram is full, so the last 50 entries go before the newcomer is placed. Each had a
    // count of 1, which makes OtherCount 50, and 150 entries plus the newcomer leave 151.
    sizes.Add(newcomer);

    // 150 was counted last, so it leads the entries counted twice; the
    // newcomer leads those counted once; 149..100 were the last 50 and are gone.
    std::vector<std::pair<TSize, std::uint32_t>> expected{{{150, 1}, 2}};
    // The test reads i before the decrement, so the body runs for 99 down to 0 and the loop ends
    // although i is unsigned.
    for (unsigned i = 100; i-- > 0;)
        expected.push_back({{i, 1}, 2});
    expected.push_back({newcomer, 1});
    // This gives 199 down to 151, 49 entries. With 150, the hundred counted twice and the
    // newcomer, the total is 151.
    for (unsigned i = 199; i > 150; --i)
        expected.push_back({{i, 1}, 1});
    EXPECT_EQ(EntriesOf(sizes), expected);
    EXPECT_EQ(sizes.Entries.size(), 151u);
    EXPECT_EQ(sizes.OtherCount, 50u);
}

TEST(THistogram, OtherCountSaturates)
{
    THistogram<int> histogram(3, 2);
    AddTimes(histogram, 1, 3);
    AddTimes(histogram, 2, 5);
    histogram.Add(3);
    // Set by hand, since counting this far is not practical. The trim then adds 3 + 1 = 4 where
    // only 2 still fit, so the sum must stop at the limit instead of wrapping.
    histogram.OtherCount = CounterLimit - 2;
    histogram.Add(4); // drops 1 (count 3) and 3 (count 1)
    EXPECT_EQ(histogram.OtherCount, CounterLimit);
    EXPECT_EQ(EntriesOf(histogram), (std::vector<std::pair<int, std::uint32_t>>{{2, 5}, {4, 1}}));

    // Adding 5 fills the three places again with 2, 5 and 4. Adding 6 then drops 5 and 4, one
    // count each, onto a total already at the limit.
    histogram.Add(5);
    histogram.Add(6); // another trim: stays at the limit
    EXPECT_EQ(histogram.OtherCount, CounterLimit);
}

TEST(THistogram, ASaturatedCountStaysAndKeepsItsPlace)
{
    THistogram<int> histogram(10, 2);
    histogram.Add(1);
    histogram.Add(2); // 2 ahead of 1
    // Giving both entries the same count keeps the list in descending order, which writing to the
    // counts directly could otherwise break.
    for (auto& entry : histogram.Entries)
        entry.second = CounterLimit;

    // 1 is at the back with a full count. Nothing can be added to it, so it must not jump ahead of
    // 2 as an ordinary tie would.
    histogram.Add(1);
    EXPECT_EQ(EntriesOf(histogram), (std::vector<std::pair<int, std::uint32_t>>{{2, CounterLimit}, {1, CounterLimit}}));

    // One below the limit: it reaches the limit and goes ahead of equals.
    histogram.Entries.back().second = CounterLimit - 1;
    histogram.Add(1);
    EXPECT_EQ(EntriesOf(histogram), (std::vector<std::pair<int, std::uint32_t>>{{1, CounterLimit}, {2, CounterLimit}}));
}

// If comparing cadences left out TopFieldFirst, the four counts would fall into one entry. Instead
// plain reaches 3 and leads, while topFirst stays at 1.
TEST(THistogram, CadencesDifferingOnlyInTopFieldFirstAreCountedApart)
{
    THistogram<TCadence> cadences(CadenceHistogramMaxSize, CadenceHistogramDumpSize);
    TCadence plain;
    plain.CodingTypeBit0 = 0x7;
    plain.StructureBit0 = plain.StructureBit1 = 0x7;
    TCadence topFirst = plain;
    topFirst.TopFieldFirst = 0x1;

    AddTimes(cadences, plain, 2);
    cadences.Add(topFirst);
    cadences.Add(plain);
    ASSERT_EQ(cadences.Entries.size(), 2u);
    EXPECT_TRUE(cadences.Entries.front().first == plain);
    EXPECT_EQ(cadences.Entries.front().second, 3u);
    EXPECT_TRUE(cadences.Entries.back().first == topFirst);
    EXPECT_EQ(cadences.Entries.back().second, 1u);
}

TEST(Increment, SaturatesAtTheLimit)
{
    std::uint32_t counter = CounterLimit - 1;
    Increment(counter);
    EXPECT_EQ(counter, CounterLimit);
    // A second step from the limit must leave the counter there, not wrap it to zero.
    Increment(counter);
    EXPECT_EQ(counter, CounterLimit);
}

} // namespace
} // namespace Telvarin::Test
