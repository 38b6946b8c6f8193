// Program and transport stream multiplexing (ISO/IEC 13818-1, 2.4 and 2.5)
// of test streams.
#include "Mux.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Telvarin::Builder {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that a demultiplexer that reads the wrong stream would take for
// video: a sequence_header_code, a picture_start_code and a sequence_end_code.
const Bytes DecoyBytes = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x00, 0x00,
                          0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0xB7};

// Writes the low 16 bits, high byte first. Higher bits are dropped, so a length must already fit
// its field.
void Put16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutStartCode(Bytes& out, std::uint8_t value)
{
    out.insert(out.end(), {0x00, 0x00, 0x01, value});
}

// Fills out with the decoy pattern up to size bytes.
void PutDecoys(Bytes& out, std::size_t count)
{
    // count is the number of bytes appended, whatever out already holds. The 20-byte pattern
    // restarts at its beginning on each call, and the last copy may be cut short.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(DecoyBytes[i % DecoyBytes.size()]);
}

// PTS or DTS (2.4.3.7): '0010' PTS[32..30] '1' PTS[29..15] '1' PTS[14..0] '1'.
void PutTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t pts)
{
    // Each part is shifted one bit less than its position suggests, which leaves bit 0 free for
    // the marker bit. With prefix 2 and a PTS of 90000 the five bytes are 21 00 05 BF 21.
    out.push_back(static_cast<std::uint8_t>(prefix << 4 | ((pts >> 29) & 0x0E) | 1));
    Put16(out, static_cast<std::size_t>(((pts >> 14) & 0xFFFE) | 1));
    Put16(out, static_cast<std::size_t>(((pts << 1) & 0xFFFE) | 1));
}

constexpr std::uint8_t PackStartCode = 0xBA;
constexpr std::uint8_t SystemHeaderCode = 0xBB;
constexpr std::uint8_t EndCode = 0xB9;
constexpr std::uint8_t PrivateStream1Id = 0xBD;
constexpr std::uint8_t PaddingStreamId = 0xBE;
constexpr std::uint8_t PrivateStream2Id = 0xBF;
constexpr std::uint8_t AudioStreamId = 0xC0;
// Start code (4 bytes) and PES_packet_length (2 bytes). The length field counts what follows these
// six bytes.
constexpr std::size_t PesFixedSize = 6;
constexpr std::size_t TimestampSize = 5;

// ---------------------------------------------------------------- program stream

class TProgramMux {
public:
    // Keeps references to both arguments, so they have to outlive the multiplexer. Packs are
    // appended to result.Bytes.
    TProgramMux(const ProgramStreamOptions& options, MuxedStream& result) : Options(options), Result(result) {}

    // The clock value is the same in every pack. With its start code the header takes 12 bytes for
    // MPEG-1 and 14 plus the stuffing for MPEG-2, and these count towards PackSize.
    void PackHeader()
    {
        PutStartCode(Out(), PackStartCode);
        if (Options.Mpeg1) {
            // '0010' SCR '1' ... marker_bit mux_rate(22) marker_bit (ISO/IEC 11172-1, 2.4.3.2)
            Out().insert(Out().end(), {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83});
            return;
        }
        // '01' system_clock_reference ... program_mux_rate(22) '11' reserved(5) pack_stuffing_length(3)
        Out().insert(Out().end(), {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3});
        // The stuffing count has three bits below five reserved ones, so PackStuffing must be 0 to
        // 7. A value of 3 gives 0xFB and three 0xFF bytes.
        Out().push_back(static_cast<std::uint8_t>(0xF8 | Options.PackStuffing));
        Out().insert(Out().end(), Options.PackStuffing, 0xFF);
    }

    // Bytes left in the pack that BeginPack opened. The result is unsigned, so a pack must not
    // have grown past PackSize when this is called.
    std::size_t Room() const { return PackStart + Options.PackSize - Out().size(); }

    // A padding packet over the rest of the pack.
    void Padding()
    {
        // A room of 1 to 5 bytes cannot hold the packet's start code and length. VideoPack avoids
        // that case by stuffing its PES header; a room of exactly 6 gives a padding packet of
        // length 0.
        const std::size_t room = Room();
        if (room == 0)
            return;
        if (room < PesFixedSize)
            throw std::logic_error("MuxProgramStream: gap too small for a padding packet");
        PutStartCode(Out(), PaddingStreamId);
        Put16(Out(), room - PesFixedSize);
        Out().insert(Out().end(), room - PesFixedSize, 0xFF);
    }

    void NavigationPack()
    {
        BeginPack();
        // system_header(): header_length(16) rate_bound ... then one entry per stream.
        PutStartCode(Out(), SystemHeaderCode);
        // Six bytes of fixed fields and four stream entries of three bytes each: 6 + 4 * 3 = 18.
        Put16(Out(), 18);
        Out().insert(Out().end(), {0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0,
                                   0x3A, 0xBF, 0xE0, 0x02});
        // The presentation and data search packets: private stream 2.
        const std::size_t rest = Room();
        // Two packets share the rest of the pack, each with six bytes of start code and length.
        // For a PackSize of 2048 with an MPEG-2 header and no stuffing, rest is 2048 - 14 - 24 =
        // 2010 and both lengths are 999. An odd byte goes to the second packet.
        const std::size_t pci = rest / 2 - PesFixedSize;
        for (const std::size_t length : {pci, rest - pci - 2 * PesFixedSize}) {
            PutStartCode(Out(), PrivateStream2Id);
            Put16(Out(), length);
            PutDecoys(Out(), length);
        }
    }

    // Fills a whole pack with one packet, so no padding is needed. The decoy count is what remains
    // of the packet length after the PES header, which is measured because it differs between
    // MPEG-1 and MPEG-2.
    void AudioPack()
    {
        BeginPack();
        const std::uint8_t id = Options.Mpeg1 ? AudioStreamId : PrivateStream1Id;
        PutStartCode(Out(), id);
        const std::size_t length = Room() - PesFixedSize + 0;
        Put16(Out(), length);
        const std::size_t headerStart = Out().size();
        PesTimestampHeader(true, 0);
        PutDecoys(Out(), length - (Out().size() - headerStart));
    }

    // One pack of video stream id from data[pos...]; returns the bytes taken.
    std::size_t VideoPack(std::uint8_t id, const Bytes& data, std::size_t pos, bool record)
    {
        // The pack has to be open before Room() is asked. PackSize must leave space for the
        // headers and at least one video byte: the subtraction below is unsigned, and the caller's
        // loop advances by the number returned.
        BeginPack();
        const bool timestamp = VideoPacks++ % 3 == 0;
        // Without a timestamp an MPEG-1 header still has one byte after the length, the 0x0F. An
        // MPEG-2 header has three bytes there, followed by the timestamp if there is one.
        const std::size_t headerSize =
            PesFixedSize + (Options.Mpeg1 ? (timestamp ? TimestampSize : 1) : 3 + (timestamp ? TimestampSize : 0));
        const std::size_t room = Room() - headerSize;
        const std::size_t take = std::min(room, data.size() - pos);
        // A gap too small for a padding packet is stuffing in the PES header.
        const std::size_t gap = room - take;
        // With room for 2020 bytes and 2017 left, the gap of 3 becomes header stuffing and
        // Padding() finds the pack full. With 100 left, the gap of 1920 stays open and becomes a
        // padding packet of length 1914.
        const std::size_t stuffing = gap < PesFixedSize ? gap : 0;
        const std::size_t packet = Out().size();
        PutStartCode(Out(), id);
        Put16(Out(), headerSize - PesFixedSize + stuffing + take);
        PesTimestampHeader(timestamp, stuffing);
        // The recorded position is that of the PES start code, not of the pack. Pieces are added
        // with rising pos, the order that PacketOf's binary search relies on.
        if (record)
            Result.Video.push_back({pos, packet});
        Out().insert(Out().end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                     data.begin() + static_cast<std::ptrdiff_t>(pos + take));
        Padding();
        return take;
    }

    void End()
    {
        if (Options.EndCode)
            PutStartCode(Out(), EndCode);
    }

private:
    Bytes& Out() const { return Result.Bytes; }

    void BeginPack()
    {
        // Set before the header is written, because Room() measures the pack from its first header
        // byte.
        PackStart = Out().size();
        PackHeader();
    }

    // The PES header fields after PES_packet_length, with stuffing bytes.
    void PesTimestampHeader(bool timestamp, std::size_t stuffing)
    {
        // VideoPack has already counted its own pack, so the first video timestamp is 93003. An
        // audio pack uses the count of the video packs written before it.
        const std::uint64_t pts = 90000 + 3003 * VideoPacks;
        if (Options.Mpeg1) {
            // MPEG-1 puts the stuffing before the timestamp. MPEG-2 puts it last in the header and
            // includes it in PES_header_data_length, so a timestamp with 3 stuffing bytes gives 5
            // + 3 = 8.
            Out().insert(Out().end(), stuffing, 0xFF);
            if (timestamp)
                PutTimestamp(Out(), 0x2, pts);
            else
                Out().push_back(0x0F);
            return;
        }
        // '10' PES_scrambling_control(2) ... original_or_copy(1); PTS_DTS_flags(2) ...;
        // PES_header_data_length(8)
        Out().push_back(0x81);
        Out().push_back(timestamp ? 0x80 : 0x00);
        Out().push_back(static_cast<std::uint8_t>((timestamp ? TimestampSize : 0) + stuffing));
        if (timestamp)
            PutTimestamp(Out(), 0x2, pts);
        Out().insert(Out().end(), stuffing, 0xFF);
    }

    const ProgramStreamOptions& Options;
    MuxedStream& Result;
    std::size_t PackStart = 0;
    std::size_t VideoPacks = 0;
};

// ---------------------------------------------------------------- transport stream

constexpr std::size_t PacketSize = 188;
// A 188-byte packet less its 4-byte header. An adaptation field takes its space out of these
// bytes.
constexpr std::size_t PayloadSize = 184;
constexpr std::uint16_t PatPid = 0x0000;
constexpr std::uint16_t NullPid = 0x1FFF;
constexpr std::uint16_t FirstPmtPid = 0x1000;
constexpr std::size_t PcrFieldSize = 8; // adaptation_field_length, flags, PCR(48)

// Writes transport packets through Packet(), on which the tables, the video, the audio and the
// null packets all rely. Tables() announces the PIDs, and Pes() cuts a finished PES packet into
// transport packets and lets Between() insert other packets after each piece. The options and the
// result are held by reference and must outlive the object.
class TTransportMux {
public:
    TTransportMux(const TransportStreamOptions& options, MuxedStream& result) : Options(options), Result(result) {}

    // One transport packet with n payload bytes; the rest of the 184 bytes is
    // an adaptation field (with a PCR when asked and there is room).
    std::size_t Packet(std::uint16_t pid, bool unitStart, const std::uint8_t* payload, std::size_t n, bool pcr = false)
    {
        // A 192-byte packet begins with its arrival timestamp.
        const std::size_t packetStart = Out().size();
        if (Options.Timestamped) {
            // The time goes up by 1000 for each packet of whatever PID. The mask keeps it to 30
            // bits, so the top two bits of the four-byte prefix stay zero.
            const std::uint32_t arrival = static_cast<std::uint32_t>(Packets * 1000) & 0x3FFFFFFF;
            Put16(Out(), arrival >> 16);
            Put16(Out(), arrival & 0xFFFF);
        }
        ++Packets;
        // Taken after the optional timestamp, so that the size check below compares 188 bytes in
        // both formats, while the returned position includes the timestamp.
        const std::size_t start = Out().size();
        const bool adaptation = n < PayloadSize;
        // The value is 1 for payload alone, 2 for an adaptation field alone and 3 for both.
        const unsigned control = (adaptation ? 2u : 0u) | (n != 0 ? 1u : 0u);
        std::uint8_t& counter = Continuity[pid];
        Out().push_back(0x47);
        // transport_error_indicator payload_unit_start_indicator transport_priority PID(13)
        Out().push_back(static_cast<std::uint8_t>((unitStart ? 0x40 : 0x00) | (pid >> 8)));
        Out().push_back(static_cast<std::uint8_t>(pid));
        // transport_scrambling_control(2) adaptation_field_control(2) continuity_counter(4)
        Out().push_back(static_cast<std::uint8_t>(control << 4 | counter));
        if (n != 0)
            counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
        if (adaptation) {
            // The length byte does not count itself. With n = 183 it is 0 and the field is that
            // one byte, without flags. With n = 100 and a PCR it is 83: one flags byte, six PCR
            // bytes and 76 bytes of stuffing.
            const std::size_t length = PayloadSize - n - 1;
            Out().push_back(static_cast<std::uint8_t>(length));
            if (length != 0) {
                // A PCR needs seven bytes after the length byte, the flags and its own six. In a
                // shorter field the request is dropped silently.
                const bool withPcr = pcr && length >= PcrFieldSize - 1;
                Out().push_back(withPcr ? 0x10 : 0x00);
                std::size_t left = length - 1;
                if (withPcr) {
                    Out().insert(Out().end(), {0x00, 0x00, 0x3A, 0x98, 0x7E, 0x00});
                    left -= PcrFieldSize - 2;
                }
                Out().insert(Out().end(), left, 0xFF);
            }
        }
        Out().insert(Out().end(), payload, payload + n);
        // Also catches a payload of more than 184 bytes, for which no adaptation field is made and
        // the packet comes out too long.
        if (Out().size() - start != PacketSize)
            throw std::logic_error("MuxTransportStream: packet size");
        return packetStart;
    }

    void Section(std::uint16_t pid, const Bytes& section)
    {
        // pointer_field 0, then the section over as many packets as it needs.
        Bytes payload = {0x00};
        payload.insert(payload.end(), section.begin(), section.end());
        // Rounds up to whole packets, and the 0xFF filling means that none needs an adaptation
        // field. The long program map is 432 bytes, 433 with the pointer_field, and takes three
        // packets.
        const std::size_t packets = (payload.size() + PayloadSize - 1) / PayloadSize;
        payload.resize(packets * PayloadSize, 0xFF);
        for (std::size_t i = 0; i < packets; ++i)
            Packet(pid, i == 0, payload.data() + i * PayloadSize, PayloadSize);
    }

    void Tables()
    {
        const bool two = !Options.OtherVideo.empty();
        // program_association_section(): program_number(16) '111' program_map_PID(13)
        Bytes programs;
        // Program 1 has its map on FirstPmtPid and program 2, present when there is other video,
        // on the PID after it. The maps written below must use the same numbers.
        for (std::uint16_t i = 0; i < (two ? 2 : 1); ++i) {
            Put16(programs, i + 1u);
            Put16(programs, 0xE000u | (FirstPmtPid + i));
        }
        Section(PatPid, PsiSection(0x00, 0x0001, programs));

        Bytes streams;
        Bytes descriptors;
        if (Options.LongProgramMap) {
            // Registration-like private descriptors (tag 0x80) that fill 400 bytes.
            for (int i = 0; i < 4; ++i) {
                // Tag, length and 98 bytes of data make 100 bytes per descriptor. This pushes the
                // map section beyond a single packet.
                descriptors.insert(descriptors.end(), {0x80, 98});
                descriptors.insert(descriptors.end(), 98, static_cast<std::uint8_t>(i));
            }
        }
        Stream(streams, Options.VideoStreamType, Options.VideoPid, descriptors);
        Stream(streams, 0x04, Options.AudioPid, {0x0A, 0x04, 'e', 'n', 'g', 0x00});
        Section(FirstPmtPid, ProgramMap(1, streams));
        if (two) {
            Bytes other;
            Stream(other, Options.OtherStreamType, Options.OtherPid, {});
            Section(FirstPmtPid + 1, ProgramMap(2, other));
        }
    }

    // A PES packet's bytes split over packets of pid; records the video bytes
    // when record is set. esStart: offset of data's first byte in the stream.
    void Pes(std::uint16_t pid, const Bytes& pes, std::size_t headerSize, std::size_t esStart, bool record,
             bool splitHeader)
    {
        std::size_t at = 0;
        bool first = true;
        while (at < pes.size()) {
            std::size_t n = std::min(PayloadSize, pes.size() - at);
            const bool withField = Options.AdaptationEvery != 0 && ++VideoPackets % Options.AdaptationEvery == 0;
            // Leaves 8 to 14 bytes for the adaptation field, enough for a PCR, with a length that
            // varies. At VideoPackets = 10 the payload is at most 184 - 8 - 3 = 173 bytes.
            if (withField)
                n = std::min(n, PayloadSize - PcrFieldSize - (VideoPackets % 7));
            // Cuts right after PES_packet_length, so the flags and the timestamp arrive in the
            // next packet of this PID.
            if (first && splitHeader)
                n = std::min(n, PesFixedSize);
            const std::size_t packet = Packet(pid, first, pes.data() + at, n, withField);
            // A packet that carries header bytes alone gets no entry. With a 14-byte header cut
            // after 6 bytes and no adaptation fields, the second packet is recorded at esStart + 0
            // and the third, which begins at byte 190, at esStart + 176.
            if (record && at + n > headerSize)
                Result.Video.push_back({esStart + std::max(at, headerSize) - headerSize, packet});
            at += n;
            first = false;
            Between(pid);
        }
    }

    // Stuffing-only, audio and null packets between video packets.
    void Between(std::uint16_t pid)
    {
        if (Options.AdaptationEvery != 0 && VideoPackets % (3 * Options.AdaptationEvery) == 1)
            Packet(pid, false, nullptr, 0); // adaptation_field_length 183, no payload
        if (Options.AudioEvery == 0 || VideoPackets % Options.AudioEvery != 0)
            return;
        // The PES packet is 6 + 3 + 5 + 100 = 114 bytes, so it fits one transport packet, and
        // Packet() fills the other 70 bytes with an adaptation field.
        Bytes audio;
        PutStartCode(audio, AudioStreamId);
        Put16(audio, 3 + TimestampSize + 100);
        audio.insert(audio.end(), {0x81, 0x80, static_cast<std::uint8_t>(TimestampSize)});
        PutTimestamp(audio, 0x2, 90000);
        PutDecoys(audio, 100);
        Packet(Options.AudioPid, true, audio.data(), audio.size());
        const Bytes null(PayloadSize, 0xFF);
        Packet(NullPid, false, null.data(), null.size());
    }

    static Bytes VideoPes(std::uint8_t id, const std::uint8_t* data, std::size_t size, bool unbounded)
    {
        Bytes pes;
        PutStartCode(pes, id);
        // Length 0 means unbounded, which the standard allows for video in a transport stream. Up
        // to 65527 video bytes still fit the 16-bit field; one more makes the packet unbounded
        // even when that was not asked for.
        const std::size_t length = 3 + TimestampSize + size;
        Put16(pes, unbounded || length > 0xFFFF ? 0 : length);
        pes.insert(pes.end(), {0x81, 0x80, static_cast<std::uint8_t>(TimestampSize)});
        PutTimestamp(pes, 0x2, 90000);
        pes.insert(pes.end(), data, data + size);
        return pes;
    }

private:
    Bytes& Out() const { return Result.Bytes; }

    static void Stream(Bytes& streams, std::uint8_t type, std::uint16_t pid, const Bytes& descriptors)
    {
        // stream_type(8) '111' elementary_PID(13) '1111' ES_info_length(12)
        streams.push_back(type);
        Put16(streams, 0xE000u | pid);
        // The length shares its 16 bits with four reserved ones, so descriptors must stay below
        // 4096 bytes. 400 bytes give 0xF190.
        Put16(streams, 0xF000u | descriptors.size());
        streams.insert(streams.end(), descriptors.begin(), descriptors.end());
    }

    Bytes ProgramMap(std::uint16_t program, const Bytes& streams) const
    {
        // '111' PCR_PID(13) '1111' program_info_length(12)
        Bytes body;
        Put16(body, 0xE000u | Options.VideoPid);
        Put16(body, 0xF000u);
        body.insert(body.end(), streams.begin(), streams.end());
        return PsiSection(0x02, program, body, Options.MapVersion);
    }

    // A long-form section: table_id, section_length, id, version, numbers,
    // body and CRC_32.
    static Bytes PsiSection(std::uint8_t tableId, std::uint16_t id, const Bytes& body, std::uint8_t version = 0)
    {
        // section_length counts everything after itself: five bytes from the id to
        // last_section_number, the body and the CRC. An association table with one program has 5 +
        // 4 + 4 = 13.
        Bytes section = {tableId};
        // section_syntax_indicator '0' reserved(2) section_length(12)
        Put16(section, 0xB000u | (5 + body.size() + 4));
        Put16(section, id);
        // reserved(2) version_number(5) current_next_indicator(1); section_number; last_section_number
        section.insert(section.end(), {static_cast<std::uint8_t>(0xC1 | (version & 0x1F) << 1), 0x00, 0x00});
        section.insert(section.end(), body.begin(), body.end());
        // Computed over all bytes from table_id to the end of the body, so it has to come after
        // the last change to them.
        const std::uint32_t crc = SectionCrc(section.data(), section.size());
        Put16(section, crc >> 16);
        Put16(section, crc & 0xFFFF);
        return section;
    }

    const TransportStreamOptions& Options;
    MuxedStream& Result;
    // One counter for each value of a 13-bit PID. Packet() indexes it unchecked, so PIDs must be
    // below 0x2000.
    std::array<std::uint8_t, 0x2000> Continuity{};
    std::size_t Packets = 0;
    std::size_t VideoPackets = 0;
};

} // namespace

// Processes each byte from its highest bit, with no final inversion. Run over a section together
// with its CRC_32 it gives 0; for no bytes it returns the start value 0xFFFFFFFF.
std::uint32_t SectionCrc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

std::size_t MuxedStream::PacketOf(std::size_t esOffset) const
{
    // Finds the first piece that starts after esOffset; the one before it holds the byte. With
    // pieces at 0, 170 and 354, offset 200 belongs to the piece at 170. An offset beyond the end
    // of the video gives the last piece.
    const auto after = std::upper_bound(Video.begin(), Video.end(), esOffset,
                                        [](std::size_t offset, const Piece& piece) { return offset < piece.EsOffset; });
    if (after == Video.begin())
        throw std::out_of_range("MuxedStream: offset before the first video byte");
    return (after - 1)->PacketOffset;
}

MuxedStream MuxProgramStream(const std::vector<std::uint8_t>& video, const ProgramStreamOptions& options)
{
    MuxedStream result;
    TProgramMux mux(options, result);
    std::size_t pos = 0;
    std::size_t other = 0;
    std::size_t packs = 0;
    // Each round writes at most one pack per video stream, so the two alternate until the shorter
    // ends. packs counts these rounds: with both intervals at 3, navigation packs come before
    // rounds 0, 3 and 6, and audio packs after the third and sixth.
    while (pos < video.size() || other < options.OtherVideo.size()) {
        if (options.NavigationEvery != 0 && packs % options.NavigationEvery == 0)
            mux.NavigationPack();
        if (pos < video.size())
            pos += mux.VideoPack(options.VideoId, video, pos, true);
        // The second stream has the next stream id and goes unrecorded, so PacketOf answers for
        // the main video alone.
        if (other < options.OtherVideo.size())
            other += mux.VideoPack(static_cast<std::uint8_t>(options.VideoId + 1), options.OtherVideo, other, false);
        ++packs;
        if (options.AudioEvery != 0 && packs % options.AudioEvery == 0)
            mux.AudioPack();
    }
    mux.End();
    return result;
}

MuxedStream MuxTransportStream(const std::vector<std::uint8_t>& video, const TransportStreamOptions& options)
{
    MuxedStream result;
    TTransportMux mux(options, result);
    constexpr std::uint8_t VideoStreamId = 0xE0;
    std::size_t pos = 0;
    std::size_t other = 0;
    std::size_t pesCount = 0;
    // The tables come first, so that the PIDs are known before any video packet arrives.
    mux.Tables();
    while (pos < video.size() || other < options.OtherVideo.size()) {
        // With TablesEvery 4 the tables are repeated before rounds 3, 7 and 11, counted from 0,
        // and so between whole PES packets.
        if (options.TablesEvery != 0 && pesCount % options.TablesEvery == options.TablesEvery - 1)
            mux.Tables();
        // Every fifth PES packet's header is cut across two packets.
        const bool splitHeader = pesCount % 5 == 4;
        ++pesCount;
        if (pos < video.size()) {
            // PesPayload must not be 0, or pos would stay where it is and the loop would not end.
            const std::size_t take = std::min(options.PesPayload, video.size() - pos);
            const Bytes pes = TTransportMux::VideoPes(VideoStreamId, video.data() + pos, take, options.Unbounded);
            mux.Pes(options.VideoPid, pes, pes.size() - take, pos, true, splitHeader);
            pos += take;
        }
        if (other < options.OtherVideo.size()) {
            const std::size_t take = std::min(options.PesPayload, options.OtherVideo.size() - other);
            const Bytes pes =
                TTransportMux::VideoPes(VideoStreamId, options.OtherVideo.data() + other, take, options.Unbounded);
            // Both videos use the same stream id inside their PES packets, so the PID alone tells
            // them apart.
            mux.Pes(options.OtherPid, pes, pes.size() - take, other, false, false);
            other += take;
        }
    }
    return result;
}

} // namespace Telvarin::Builder
