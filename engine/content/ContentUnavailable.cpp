// A build without libavcodec: the content check says it is not there.
#include "ContentCheck.h"

namespace Telvarin {

bool ContentCheckAvailable()
{
    return false;
}

TContentResult CheckContent(const std::vector<std::string>&, const TContentOptions& options)
{
    TContentResult result;
    result.Mode = options.Mode;
    result.Failure = "the content check is not part of this build";
    return result;
}

std::optional<TLumaPicture> DecodePictureAt(const std::vector<std::string>&, const TContentOptions&, std::uint64_t)
{
    return std::nullopt;
}

} // namespace Telvarin
