/*
 * Turns a "K/N" argument into a share and tells by hash whether a stream falls in it. The share
 * rests on the path strings and their order alone, so runs given the same paths and the same N,
 * one for each K, take every stream exactly once.
 */
#include "Shards.h"

#include <charconv>
#include <string_view>

namespace Telvarin {
namespace {

constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t FnvPrime = 0x100000001b3ull;

} // namespace

std::optional<TShard> ParseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The end test refuses trailing characters, as in "1x/4". A sign, a leading space or a
        // value over 32 bits already makes from_chars fail.
        if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    const auto index = number(std::string_view(text).substr(0, slash));
    // A second slash lands in this part and is refused there: "1/2/3" leaves "2/3".
    const auto count = number(std::string_view(text).substr(slash + 1));
    if (!index || !count || *count == 0 || *count > MaximumShards || *index >= *count)
        return std::nullopt;
    return TShard{*index, *count};
}

std::uint64_t StreamHash(const TStreamFiles& files)
{
    std::uint64_t hash = FnvOffsetBasis;
    for (const std::string& file : files) {
        for (const char c : file) {
            // Where char is signed, a byte above 0x7F would sign-extend without the cast and give
            // another hash.
            hash ^= static_cast<unsigned char>(c);
            hash *= FnvPrime;
        }
        hash *= FnvPrime; // the NUL that ends each path: XOR with 0 changes nothing
    }
    return hash;
}

bool InShard(const TStreamFiles& files, const TShard& shard)
{
    return StreamHash(files) % shard.Count == shard.Index;
}

} // namespace Telvarin
