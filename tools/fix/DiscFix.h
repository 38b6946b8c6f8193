// telvarin-fix on a disc's title: the title, read in play order, is
// rewritten as one stream; its rewritten bytes then go back to the sectors
// they were read from, in a copy of the disc's VIDEO_TS folder whose other
// bytes (IFO and BUP files, menus, other titles) are copied as they are.
#pragma once

#include <memory>
#include <string>

#include "stream/ByteSource.h"
#include "stream/DvdTitle.h"

namespace Telvarin {

struct TDiscFix {
    std::unique_ptr<TDvdDisc> Disc;
    std::shared_ptr<TDvdTitle> Title;
    std::unique_ptr<TByteSourceRegistration> Registration;
};

// Opens title (the longest when 0) of the disc at path and registers its
// stream under the name the rewrite reads. Throws std::runtime_error with
// the reason.
void PrepareDiscFix(const std::string& path, int title, int angle, TDiscFix& fix);

// Writes output, a new folder, holding a copy of the disc's VIDEO_TS folder
// (an image's files read out of it) in which the title's sectors are those of rewritten (the title's stream
// after the rewrite, as long as before). Sectors a title plays twice must
// come out the same both times. Written under a temporary name and renamed
// when complete; throws std::runtime_error, leaving nothing, on failure.
void WriteDiscCopy(const TDiscFix& fix, const std::string& rewritten, const std::string& output);

} // namespace Telvarin
