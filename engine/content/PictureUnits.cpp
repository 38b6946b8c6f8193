#include "PictureUnits.h"

#include "stream/StartCodes.h"

namespace Telvarin {

namespace {

// 00 00 01 and the value byte.
constexpr std::size_t StartCodeLength = 4;

} // namespace

TPictureUnits::TPictureUnits(const std::vector<std::string>& files, const TContainerProbe& probe, bool throughEndCodes)
    : Reader(files), ThroughEndCodes(throughEndCodes)
{
    if (!probe.Error.empty())
        throw container_error(probe.Error);
    if (probe.Kind != TContainerKind::Elementary)
        Reader.Demultiplex(probe.Kind, probe.VideoId);
}

bool TPictureUnits::ReadStartCode(std::vector<std::uint8_t>& bytes)
{
    try {
        Reader.CopyToStartCode(bytes);
        NextCode = Reader.GetByte();
    }
    catch (const file_eof_error&) {
        // The bytes up to the end stay with the unit being read.
        Ended = true;
        return false;
    }
    bytes.push_back(NextCode);
    NextLocation = Reader.StartCodeLocation();
    return true;
}

bool TPictureUnits::FindSequenceHeader()
{
    try {
        Reader.FindStartCode(SequenceHeaderCodeValue);
    }
    catch (const file_eof_error&) {
        Ended = true;
        return false;
    }
    NextCode = SequenceHeaderCodeValue;
    NextLocation = Reader.StartCodeLocation();
    return true;
}

bool TPictureUnits::Next(TPictureUnit& unit)
{
    unit.Bytes.clear();
    unit.Picture = {};
    if (Ended)
        return false;
    if (!Started) {
        // Whatever precedes the first sequence_header_code is passed over, as
        // the analysis passes it over.
        Started = true;
        if (!FindSequenceHeader())
            return false;
    }
    unit.Bytes = {0x00, 0x00, 0x01, NextCode};
    bool inPicture = false;
    for (;;) {
        const std::uint8_t code = NextCode;
        if (code == PictureStartCodeValue) {
            inPicture = true;
            unit.Picture = NextLocation;
        }
        else if (code == SequenceEndCodeValue) {
            if (!ThroughEndCodes) {
                Ended = true;
                return true;
            }
            // The next part starts at the next sequence_header_code; the bytes
            // in between are not video to decode.
            FindSequenceHeader();
            return true;
        }
        if (!ReadStartCode(unit.Bytes))
            return true;
        // A picture ends at the next picture, sequence header or group header.
        const std::uint8_t next = NextCode;
        if (inPicture &&
            (next == PictureStartCodeValue || next == SequenceHeaderCodeValue || next == GroupStartCodeValue)) {
            // The next picture's start code, just appended, is not this one's.
            unit.Bytes.erase(unit.Bytes.end() - static_cast<std::ptrdiff_t>(StartCodeLength), unit.Bytes.end());
            return true;
        }
    }
}

} // namespace Telvarin
