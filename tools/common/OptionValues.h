// The values the programs' options take, each read by one parser, and what
// the programs say about an input they cannot open: the same option and the
// same failure mean the same in every program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Telvarin {

// The largest PID of a transport stream (13 bits); stream_ids are below it.
inline constexpr std::uint32_t MaximumStreamId = 0x1FFF;

// A stream number as --stream takes it: decimal ("010" is ten), or
// hexadecimal after 0x or 0X; never octal. Nothing for any other text or a
// number above MaximumStreamId.
std::optional<std::uint32_t> ParseStreamId(const std::string& text);
// The message for a --stream value ParseStreamId refuses.
std::string StreamIdError(const std::string& text);

// Why name cannot be read as a stream file ("no such file", "a folder, not
// a file", ...), found without opening anything that could wait.
std::string RefusalReason(const std::string& name);

} // namespace Telvarin
