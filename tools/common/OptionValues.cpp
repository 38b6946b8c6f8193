/*
 * Checks a --stream value and puts into words why an input cannot be opened. The parser gives a
 * number or nothing, and the message for a refusal is built from the same text. The reason for a
 * file is found by asking the system about its name again, so it describes the file as it is at
 * that moment, not as it was when the first attempt failed.
 */
#include "OptionValues.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stream/FileStream.h"

namespace Telvarin {

std::optional<std::uint32_t> ParseStreamId(const std::string& text)
{
    constexpr std::size_t MaximumDigits = 5; // 0x1FFF, or 08191 with a leading zero
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // The length is limited before the loop, so value cannot overflow: five hexadecimal digits
    // give at most 0xFFFFF.
    if (digits.empty() || digits.size() > MaximumDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // 0x1F gives 1, then 1 * 16 + 15 = 31.
        value = value * (hex ? 16u : 10u) + digit;
    }
    if (value > MaximumStreamId)
        return std::nullopt;
    return value;
}

std::string StreamIdError(const std::string& text)
{
    return "--stream needs a number from 0 to 0x1FFF, not " + text;
}

std::string RefusalReason(const std::string& name)
{
    if (name == StandardInputName)
        return "standard input is read only by a single run of - alone";
    struct stat entry {};
    if (::stat(name.c_str(), &entry) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return "no such file";
        if (error == EACCES || error == EPERM)
            return "permission denied";
        return std::strerror(error);
    }
    if (S_ISDIR(entry.st_mode))
        return "a folder, not a file (--each checks the streams in folders)";
    if (S_ISFIFO(entry.st_mode) || S_ISSOCK(entry.st_mode))
        return "a pipe, not a regular file (- reads standard input)";
    if (!S_ISREG(entry.st_mode))
        return "a device, not a regular file";
    // Reached only for a regular file: the open just shows whether reading is allowed, and the
    // descriptor is closed at once.
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return error == EACCES || error == EPERM ? std::string("permission denied") : std::strerror(error);
    }
    ::close(descriptor);
    // Both stat and open succeeded now, so the earlier failure can no longer be explained.
    return "it changed while it was looked at";
}

} // namespace Telvarin
