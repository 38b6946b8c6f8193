// Builds MPEG-2 video elementary streams for tests with every field of
// ISO/IEC 13818-2 settable, and writes them across any number of files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "syntax/PictureHeader.h"

namespace Telvarin::Builder {

// sequence_header() (6.2.2.1). Defaults: a valid 720x480 4:3 29.97 fps header.
struct SequenceHeaderFields {
    std::uint32_t horizontal_size_value = 720;
    std::uint32_t vertical_size_value = 480;
    std::uint32_t aspect_ratio_information = 2;
    std::uint32_t frame_rate_code = 4;
    std::uint32_t bit_rate_value = 24500;
    std::uint32_t marker_bit = 1;
    std::uint32_t vbv_buffer_size_value = 112;
    std::uint32_t constrained_parameters_flag = 0;
    bool load_intra_quantiser_matrix = false;
    std::array<std::uint8_t, 64> intra_quantiser_matrix{};
    bool load_non_intra_quantiser_matrix = false;
    std::array<std::uint8_t, 64> non_intra_quantiser_matrix{};
};

// sequence_extension() (6.2.2.3). Defaults: MP@ML, 4:2:0, interlaced.
struct SequenceExtensionFields {
    std::uint32_t extension_start_code_identifier = 1;
    std::uint32_t profile_and_level_indication = 0x48;
    std::uint32_t progressive_sequence = 0;
    std::uint32_t chroma_format = 1;
    std::uint32_t horizontal_size_extension = 0;
    std::uint32_t vertical_size_extension = 0;
    std::uint32_t bit_rate_extension = 0;
    std::uint32_t marker_bit = 1;
    std::uint32_t vbv_buffer_size_extension = 0;
    std::uint32_t low_delay = 0;
    std::uint32_t frame_rate_extension_n = 0;
    std::uint32_t frame_rate_extension_d = 0;
};

// group_of_pictures_header() (6.2.2.6).
struct GopFields {
    std::uint32_t time_code = 0; // 25 bits
    std::uint32_t closed_gop = 0;
    std::uint32_t broken_link = 0;
};

// picture_header() (6.2.3). Defaults: an I picture.
struct PictureHeaderFields {
    std::uint32_t temporal_reference = 0;
    std::uint32_t picture_coding_type = IntraCoded;
    std::uint32_t vbv_delay = 0xFFFF;
    std::uint32_t full_pel_forward_vector = 0;                // written for P and B pictures
    std::uint32_t forward_f_code = UnusedPictureHeaderFCode;  // written for P and B pictures
    std::uint32_t full_pel_backward_vector = 0;               // written for B pictures
    std::uint32_t backward_f_code = UnusedPictureHeaderFCode; // written for B pictures
    // Each byte is written as extra_bit_picture 1 + extra_information_picture.
    std::vector<std::uint8_t> extra_information_picture;
    // Value of the bits after the final extra_bit_picture (0) up to the
    // byte boundary; 0 in a correct stream.
    std::uint32_t padding = 0;
};

// picture_coding_extension() (6.2.3.1). Defaults: a frame picture,
// top_field_first 1, interlaced.
struct PictureCodingExtensionFields {
    std::uint32_t extension_start_code_identifier = 8;
    std::uint32_t f_code[2][2] = {{UnusedFCode, UnusedFCode}, {UnusedFCode, UnusedFCode}};
    std::uint32_t intra_dc_precision = 0;
    std::uint32_t picture_structure = FramePicture;
    std::uint32_t top_field_first = 1;
    std::uint32_t frame_pred_frame_dct = 0;
    std::uint32_t concealment_motion_vectors = 0;
    std::uint32_t q_scale_type = 0;
    std::uint32_t intra_vlc_format = 0;
    std::uint32_t alternate_scan = 0;
    std::uint32_t repeat_first_field = 0;
    std::uint32_t chroma_420_type = 0;
    std::uint32_t progressive_frame = 0;
    std::uint32_t composite_display_flag = 0;
    std::uint32_t v_axis = 0;
    std::uint32_t field_sequence = 0;
    std::uint32_t sub_carrier = 0;
    std::uint32_t burst_amplitude = 0;
    std::uint32_t sub_carrier_phase = 0;
    // Bits after the last field up to the byte boundary: 6 bits without
    // composite display fields, 2 with them. 0 in a correct stream.
    std::uint32_t padding = 0;
};

class StreamBuilder {
public:
    // Raw bytes, for garbage, broken prefixes and the like.
    StreamBuilder& Bytes(const std::vector<std::uint8_t>& bytes);
    // 00 00 01 value.
    StreamBuilder& StartCode(std::uint8_t value);
    // Zero stuffing (ISO/IEC 13818-2, 6.2.1 next_start_code()).
    StreamBuilder& Zeros(std::size_t count);

    StreamBuilder& SequenceHeader(const SequenceHeaderFields& fields = {});
    StreamBuilder& SequenceExtension(const SequenceExtensionFields& fields = {});
    // sequence_header() directly followed by sequence_extension().
    StreamBuilder& Sequence(const SequenceHeaderFields& header = {}, const SequenceExtensionFields& extension = {});
    // Any extension: 00 00 01 B5, identifier in the top 4 bits of the first
    // byte, then the payload's bits (first payload byte's top nibble fills
    // the low nibble of the identifier byte, and so on).
    StreamBuilder& Extension(std::uint8_t identifier, const std::vector<std::uint8_t>& payload = {0x00, 0x00});
    StreamBuilder& SequenceDisplayExtension();
    StreamBuilder& Gop(const GopFields& fields = {});
    StreamBuilder& UserData(const std::vector<std::uint8_t>& payload = {'u', 's', 'e', 'r'});

    StreamBuilder& PictureHeader(const PictureHeaderFields& fields = {});
    StreamBuilder& PictureCodingExtension(const PictureCodingExtensionFields& fields = {});
    // A slice: 00 00 01 vertical_position, then filler bytes that never form
    // a start-code prefix.
    StreamBuilder& Slice(std::uint8_t slice_vertical_position = 1, std::size_t bytes = 16);
    // picture_header(), picture_coding_extension() and one slice.
    StreamBuilder& Picture(const PictureHeaderFields& header = {}, const PictureCodingExtensionFields& extension = {});
    StreamBuilder& SequenceEnd();

    const std::vector<std::uint8_t>& Data() const { return Stream; }
    std::size_t Size() const { return Stream.size(); }

private:
    std::vector<std::uint8_t> Stream;
};

// A fresh folder under the system's temporary folder, removed with its
// contents when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return Dir; }
    // Writes bytes to a new file in the folder and returns its full path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path Dir;
};

// Writes data into files cut at the given offsets (ascending, duplicates
// allowed, which gives empty files) and returns their paths in order:
// cuts {10, 20} over 30 bytes give files of 10, 10 and 10 bytes.
std::vector<std::string> WriteSplit(const TempDir& dir, const std::vector<std::uint8_t>& data,
                                    const std::vector<std::size_t>& cuts = {});

} // namespace Telvarin::Builder
