// The bits of each syntax structure of ISO/IEC 13818-2, written most
// significant bit first in the standard's order.
#include "StreamBuilder.h"

#include <stdexcept>

#include "stream/StartCodes.h"
#include "syntax/PictureHeader.h"

namespace Telvarin::Builder {

namespace {

// Appends MPEG-2 video syntax structures to one growing byte vector, Stream, in the order the
// caller chains the calls. A typical structure method first writes its four-byte start code, then
// opens a short-lived TBitWriter on Stream, puts its fields by width, and calls End to confirm
// that whole bytes came out. Field values are not validated, so deliberately invalid streams can
// be built. Nothing enforces the order of structures either; the caller must chain them sensibly.
constexpr std::uint32_t SequenceDisplayExtensionId = 2;

// Appends fields of any width to a byte vector, most significant bit first.
class TBitWriter {
public:
    // Completed bytes go straight into the caller's vector, so the vector must outlive the writer
    // and nothing else should append to it while a byte is partly filled.
    explicit TBitWriter(std::vector<std::uint8_t>& out) : Out(out) {}
    TBitWriter(const TBitWriter&) = delete;
    TBitWriter& operator=(const TBitWriter&) = delete;

    // Every structure ends on a byte boundary; anything else is a fault here.
    void End() const
    {
        // Bits of an unfinished byte exist only in Current, and there is no flush on destruction.
        // Bytes already completed stay in the vector when this throws.
        if (Count != 0)
            throw std::logic_error("StreamBuilder: structure does not end on a byte boundary");
    }

    // The low `bits` bits of value; higher bits are dropped.
    void Put(std::uint32_t value, unsigned bits)
    {
        // Walks from bit number bits - 1 down to 0, so Put(5, 3) emits 1, 0, 1. A width of 0
        // writes nothing, which lets callers pad unconditionally; widths above 32 would make the
        // shift undefined.
        for (unsigned i = bits; i-- > 0;) {
            Current = static_cast<std::uint8_t>(Current << 1 | ((value >> i) & 1u));
            if (++Count == 8) {
                Out.push_back(Current);
                Current = 0;
                Count = 0;
            }
        }
    }
    // Only the lowest bit counts: 3 writes 1, but 2 writes 0.
    void Flag(std::uint32_t value) { Put(value, 1); }
    // Number of bits still free in the current byte (0 when aligned).
    unsigned BitsToBoundary() const { return (8 - Count) % 8; }

private:
    std::vector<std::uint8_t>& Out;
    std::uint8_t Current = 0;
    // Bits gathered in Current, 0 to 7 between calls; a new writer starts aligned because Stream
    // holds whole bytes.
    unsigned Count = 0;
};

} // namespace

StreamBuilder& StreamBuilder::Bytes(const std::vector<std::uint8_t>& bytes)
{
    // The argument must not be this builder's own Data(), because a vector cannot insert a range
    // of itself.
    Stream.insert(Stream.end(), bytes.begin(), bytes.end());
    return *this;
}

StreamBuilder& StreamBuilder::StartCode(std::uint8_t value)
{
    return Bytes({0x00, 0x00, 0x01, value});
}

StreamBuilder& StreamBuilder::Zeros(std::size_t count)
{
    Stream.insert(Stream.end(), count, std::uint8_t{0});
    return *this;
}

StreamBuilder& StreamBuilder::SequenceHeader(const SequenceHeaderFields& f)
{
    StartCode(SequenceHeaderCodeValue);
    TBitWriter w(Stream);
    w.Put(f.horizontal_size_value, 12);
    w.Put(f.vertical_size_value, 12);
    w.Put(f.aspect_ratio_information, 4);
    w.Put(f.frame_rate_code, 4);
    w.Put(f.bit_rate_value, 18);
    w.Flag(f.marker_bit);
    w.Put(f.vbv_buffer_size_value, 10);
    w.Flag(f.constrained_parameters_flag);
    w.Flag(f.load_intra_quantiser_matrix);
    // The fields up to here and the second load flag make 64 bits, 8 bytes. A matrix adds 64 whole
    // bytes, so alignment at End holds with or without it, though the intra values themselves
    // straddle byte boundaries by 7 bits.
    if (f.load_intra_quantiser_matrix) {
        for (std::uint8_t value : f.intra_quantiser_matrix)
            w.Put(value, 8);
    }
    w.Flag(f.load_non_intra_quantiser_matrix);
    if (f.load_non_intra_quantiser_matrix) {
        for (std::uint8_t value : f.non_intra_quantiser_matrix)
            w.Put(value, 8);
    }
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::SequenceExtension(const SequenceExtensionFields& f)
{
    StartCode(ExtensionStartCodeValue);
    TBitWriter w(Stream);
    w.Put(f.extension_start_code_identifier, 4);
    w.Put(f.profile_and_level_indication, 8);
    w.Flag(f.progressive_sequence);
    w.Put(f.chroma_format, 2);
    w.Put(f.horizontal_size_extension, 2);
    w.Put(f.vertical_size_extension, 2);
    w.Put(f.bit_rate_extension, 12);
    w.Flag(f.marker_bit);
    w.Put(f.vbv_buffer_size_extension, 8);
    w.Flag(f.low_delay);
    w.Put(f.frame_rate_extension_n, 2);
    w.Put(f.frame_rate_extension_d, 5);
    // The widths above add up to 48 bits, so no padding is needed; changing one width alone would
    // make End throw.
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::Sequence(const SequenceHeaderFields& header, const SequenceExtensionFields& extension)
{
    SequenceHeader(header);
    return SequenceExtension(extension);
}

StreamBuilder& StreamBuilder::Extension(std::uint8_t identifier, const std::vector<std::uint8_t>& payload)
{
    StartCode(ExtensionStartCodeValue);
    TBitWriter w(Stream);
    w.Put(identifier, 4);
    for (std::uint8_t byte : payload)
        w.Put(byte, 8);
    // The 4-bit identifier leaves the payload half a byte off, so four zero bits always close it:
    // identifier 2 with payload AB gives 2A B0.
    w.Put(0, w.BitsToBoundary());
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::SequenceDisplayExtension()
{
    StartCode(ExtensionStartCodeValue);
    TBitWriter w(Stream);
    w.Put(SequenceDisplayExtensionId, 4);
    w.Put(2, 3);    // video_format: NTSC
    w.Flag(0);      // colour_description
    w.Put(720, 14); // display_horizontal_size
    w.Flag(1);      // marker_bit
    w.Put(480, 14); // display_vertical_size
    w.Put(0, w.BitsToBoundary());
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::Gop(const GopFields& f)
{
    StartCode(GroupStartCodeValue);
    TBitWriter w(Stream);
    w.Put(f.time_code, 25);
    w.Flag(f.closed_gop);
    w.Flag(f.broken_link);
    // 25 + 1 + 1 bits leave five zero bits to fill, giving 4 bytes after the start code.
    w.Put(0, w.BitsToBoundary());
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::UserData(const std::vector<std::uint8_t>& payload)
{
    StartCode(UserDataStartCodeValue);
    return Bytes(payload);
}

StreamBuilder& StreamBuilder::PictureHeader(const PictureHeaderFields& f)
{
    StartCode(PictureStartCodeValue);
    TBitWriter w(Stream);
    w.Put(f.temporal_reference, 10);
    w.Put(f.picture_coding_type, 3);
    w.Put(f.vbv_delay, 16);
    // The type decides which vector fields exist: P pictures get the forward pair, B pictures both
    // pairs, other types neither.
    if (f.picture_coding_type == PredictiveCoded || f.picture_coding_type == BidirectionallyPredictiveCoded) {
        w.Flag(f.full_pel_forward_vector);
        w.Put(f.forward_f_code, 3);
    }
    if (f.picture_coding_type == BidirectionallyPredictiveCoded) {
        w.Flag(f.full_pel_backward_vector);
        w.Put(f.backward_f_code, 3);
    }
    for (std::uint8_t byte : f.extra_information_picture) {
        w.Flag(1); // extra_bit_picture
        w.Put(byte, 8);
    }
    w.Flag(0); // extra_bit_picture
    w.Put(f.padding, w.BitsToBoundary());
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::PictureCodingExtension(const PictureCodingExtensionFields& f)
{
    StartCode(ExtensionStartCodeValue);
    TBitWriter w(Stream);
    w.Put(f.extension_start_code_identifier, 4);
    // The first index selects forward or backward, the second horizontal or vertical.
    w.Put(f.f_code[0][0], 4);
    w.Put(f.f_code[0][1], 4);
    w.Put(f.f_code[1][0], 4);
    w.Put(f.f_code[1][1], 4);
    w.Put(f.intra_dc_precision, 2);
    w.Put(f.picture_structure, 2);
    w.Flag(f.top_field_first);
    w.Flag(f.frame_pred_frame_dct);
    w.Flag(f.concealment_motion_vectors);
    w.Flag(f.q_scale_type);
    w.Flag(f.intra_vlc_format);
    w.Flag(f.alternate_scan);
    w.Flag(f.repeat_first_field);
    w.Flag(f.chroma_420_type);
    w.Flag(f.progressive_frame);
    w.Flag(f.composite_display_flag);
    // These optional fields add 20 bits, so the body after the start code grows from 5 bytes to 7,
    // padding included.
    if (f.composite_display_flag) {
        w.Flag(f.v_axis);
        w.Put(f.field_sequence, 3);
        w.Flag(f.sub_carrier);
        w.Put(f.burst_amplitude, 7);
        w.Put(f.sub_carrier_phase, 8);
    }
    w.Put(f.padding, w.BitsToBoundary());
    w.End();
    return *this;
}

StreamBuilder& StreamBuilder::Slice(std::uint8_t slice_vertical_position, std::size_t bytes)
{
    // The position is used directly as the start code value; slices occupy 01 to AF, and other
    // values produce a different kind of start code.
    StartCode(slice_vertical_position);
    // Filler with the top bit always set: no byte is ever 00, so no
    // start-code prefix can form inside or at the end of the slice.
    for (std::size_t i = 0; i < bytes; ++i)
        Stream.push_back(static_cast<std::uint8_t>(0x80u | (i & 0x7Fu)));
    return *this;
}

StreamBuilder& StreamBuilder::Picture(const PictureHeaderFields& header, const PictureCodingExtensionFields& extension)
{
    PictureHeader(header);
    PictureCodingExtension(extension);
    // Uses Slice's defaults, row 1 and 16 filler bytes. With default fields the whole picture
    // takes 8 + 9 + 20 = 37 bytes, which helps when working out offsets.
    return Slice();
}

StreamBuilder& StreamBuilder::SequenceEnd()
{
    return StartCode(SequenceEndCodeValue);
}

} // namespace Telvarin::Builder
