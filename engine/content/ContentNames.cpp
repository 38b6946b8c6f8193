/*
 * Maps the content check's enum values to fixed strings, by table index or comparison, that stay
 * valid for the whole run.
 */
#include "ContentCheck.h"

namespace Telvarin {

const char* ContentModeName(TContentMode mode)
{
    return mode == TContentMode::Quick ? "quick" : "full";
}

const char* ContentName(TContent content)
{
    // Entries follow the enumerators' order: HardPulldown is value 3 and picks "hard-pulldown", so
    // reordering TContent alone would mislabel results.
    static constexpr const char* Names[ContentKinds] = {"tff", "bff", "progressive", "hard-pulldown", "no-evidence"};
    return Names[static_cast<std::size_t>(content)];
}

const char* FlaggedName(TFlagged flagged)
{
    static constexpr const char* Names[] = {"tff", "bff", "progressive", "mixed"};
    return Names[static_cast<std::size_t>(flagged)];
}

const char* FindingKindName(TFindingKind kind)
{
    static constexpr const char* Names[FindingKinds] = {"field-order", "interlaced-flagged-progressive",
                                                        "progressive-flagged-interlaced", "hard-pulldown"};
    return Names[static_cast<std::size_t>(kind)];
}

} // namespace Telvarin
