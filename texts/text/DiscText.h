// Texts of discs in the window: the choice of a title when a disc is opened.
#pragma once

#include <string>

#include "stream/DvdTitle.h"

namespace Telvarin {

inline constexpr const char* DiscTitleCaption = "Open Disc";
// "Titles of PATH (the longest is chosen):"
std::string DiscTitleChoiceText(const std::string& path);
// "Title 2: 00:00:02:00, 2 chapters, 1 angle, MPEG-2 720x576 PAL 4:3"
std::string DiscTitleItemText(const TDvdTitleInfo& title);
// "Unable to open PATH as a disc: " + why
std::string DiscRefusedText(const std::string& path, const std::string& why);

} // namespace Telvarin
