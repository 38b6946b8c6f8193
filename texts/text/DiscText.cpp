/*
 * Builds the wording shown when a disc is opened: the heading over the titles, one line per title
 * and the message when a disc is refused.
 */
#include "text/DiscText.h"

namespace Telvarin {

namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 chapters".
std::string Count(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string DiscTitleChoiceText(const std::string& path)
{
    return "Titles of " + path + " (the longest is chosen):";
}

std::string DiscTitleItemText(const TDvdTitleInfo& title)
{
    return "Title " + std::to_string(title.Number) + ": " + title.Duration + ", " +
           Count(title.Chapters, "chapter", "chapters") + ", " + Count(title.Angles, "angle", "angles") + ", " +
           title.Video;
}

std::string DiscRefusedText(const std::string& path, const std::string& why)
{
    return "Unable to open " + path + " as a disc: " + why;
}

} // namespace Telvarin
