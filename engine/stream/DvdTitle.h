// Video discs as they play: a VIDEO_TS folder, the folder above it or a disc
// image, its titles as the video manager lists them, and a title read in
// play order (the cells of its program chains, and of an angle block only
// the chosen angle's interleaved units) as one byte stream of the title
// set's VOB files. Read through libdvdread; every count and sector of the
// IFO files is checked against the files before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "stream/ByteSource.h"

namespace Telvarin {

// A disc that cannot be read as one: the message names the IFO file and the
// entry, or the VOB file and the sector; not the disc, which the caller names.
class dvd_error : public std::runtime_error {
public:
    explicit dvd_error(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr std::uint32_t DvdSectorSize = 2048;

// True for a path that is taken as a disc: a folder named VIDEO_TS or one
// that holds a VIDEO_TS folder with a VIDEO_TS.IFO, or a regular file whose
// name ends in .iso (any letter case).
bool IsDvdPath(const std::string& path);

// The VIDEO_TS folder of a disc folder (the path itself, or its VIDEO_TS
// child); empty for an image or a path that is no disc folder.
std::string DvdVideoTsFolder(const std::string& path);

// The name a title's stream is read under: "PATH (title N)", with ", angle
// A" for a title with angles.
std::string DvdStreamName(const std::string& path, int title, int angle, int angles);

struct TDvdTitleInfo {
    int Number = 0;   // 1-based, as the video manager lists it
    int TitleSet = 0; // VTS_nn
    int TitleInSet = 0;
    int Chapters = 0;
    int Angles = 0;
    // The playback time of its program chains, in seconds, and as
    // hh:mm:ss.ff with the frames at the chains' rate.
    double Seconds = 0;
    std::string Duration;
    // The title set's video attributes: "MPEG-2 720x576 PAL 4:3".
    std::string Video;
};

// One run of sectors read in play order.
struct TDvdPiece {
    std::uint64_t Logical = 0; // offset of its first byte in the title's stream
    std::uint32_t Sector = 0;  // first sector in the title set's VOB files
    std::uint32_t Sectors = 0;
    int Chapter = 0;           // 1-based
    int Cell = 0;              // 1-based cell number in its program chain
    int ProgramChain = 0;      // 1-based program chain number in the title set
    bool CellStart = false;    // the piece starts a cell's playback
    bool ChapterStart = false; // ... and that cell starts a chapter
    // Sectors of the cell's first VOBU from Sector on (for a CellStart piece).
    std::uint32_t FirstUnitSectors = 0;
};

// Where a byte of a title's stream lies on the disc.
struct TDvdPlace {
    bool Found = false;
    int Title = 0;
    int Chapter = 0;
    int Cell = 0;
    std::uint32_t Sector = 0; // in the title set's VOB files
    std::string File;         // the VOB file that holds it
    std::uint64_t FileOffset = 0;
    // The byte lies in the first VOBU of a cell that a player joins to the
    // one before it: the join's earlier cell and chapter (0 when none).
    int JoinFromCell = 0;
    int JoinFromChapter = 0;
    bool AtChapterJoin = false; // the join starts a new chapter
};

class TDvdTitle;

class TDvdDisc {
public:
    // Opens the disc and reads its video manager. Throws dvd_error.
    explicit TDvdDisc(const std::string& path);
    ~TDvdDisc();
    TDvdDisc(const TDvdDisc&) = delete;
    TDvdDisc& operator=(const TDvdDisc&) = delete;

    const std::string& Path() const { return DiscPath; }
    bool IsImage() const { return Image; }
    const std::vector<TDvdTitleInfo>& Titles() const { return TitleList; }
    // The number of the longest title (the first of equals); 0 without titles.
    int LongestTitle() const;
    // Title number (1-based) in play order, angle 1-based. Throws dvd_error.
    std::shared_ptr<TDvdTitle> OpenTitle(int title, int angle = 1);
    // Writes the disc's VIDEO_TS files (IFO, BUP and VOB files of the video
    // manager and of every title set) into folder, byte for byte as the
    // library reads them: for an image, whose files are not at hand.
    // Throws dvd_error, or std::runtime_error when a file cannot be written.
    void ExtractVideoTs(const std::string& folder) const;

    // The library's handle, shared with the open titles.
    struct TReader;

private:
    std::string DiscPath;
    bool Image = false;
    std::shared_ptr<TReader> Reader;
    std::vector<TDvdTitleInfo> TitleList;
    int TitleSets = 0;
};

class TDvdTitle final : public TByteSource {
public:
    ~TDvdTitle() override;
    std::uint64_t Size() const override { return Bytes; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override;

    const TDvdTitleInfo& Info() const { return Title; }
    int Angle() const { return ChosenAngle; }
    const std::vector<TDvdPiece>& Pieces() const { return PlayOrder; }
    // The VOB files of the title set, each with the sectors it holds.
    const std::vector<std::pair<std::string, std::uint64_t>>& Files() const { return VobFiles; }
    // Where byte offset of the title's stream lies; Found false past its end.
    TDvdPlace Place(std::uint64_t offset) const;
    // The same for a byte of a VOB file of the set: VOB file index (0 for
    // VTS_nn_1.VOB) and offset in it.
    TDvdPlace PlaceOfSector(std::uint32_t sector) const;

private:
    friend class TDvdDisc;
    TDvdTitle() = default;

    std::shared_ptr<TDvdDisc::TReader> Reader;
    void* File = nullptr; // dvd_file_t of the title set's VOBs
    TDvdTitleInfo Title;
    int ChosenAngle = 1;
    std::vector<TDvdPiece> PlayOrder;
    std::vector<std::pair<std::string, std::uint64_t>> VobFiles;
    std::uint64_t Bytes = 0;
    std::mutex Mutex; // reads of one source come from one reader at a time
    std::vector<std::uint8_t> Scratch;
};

} // namespace Telvarin
