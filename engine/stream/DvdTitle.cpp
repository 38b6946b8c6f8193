#include "stream/DvdTitle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <sys/stat.h>
#include <utility>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include "stream/FileReader.h"
#include "stream/SystemsLayer.h"

namespace Telvarin {

namespace {

constexpr const char* ManagerIfo = "VIDEO_TS.IFO";
// Sectors whose PES headers are looked at for PES_scrambling_control.
constexpr std::uint32_t ScrambleCheckSectors = 32;
// Sectors read at most in one call of the library.
constexpr std::uint32_t ReadSectorsAtOnce = 256;
// The most titles, title sets and chapters of a title a disc can have.
constexpr int MostTitles = 99;
constexpr int MostChapters = 999;

std::string SetIfo(int set)
{
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", set);
    return name;
}

std::string SetVob(int set, int part)
{
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", set, part);
    return name;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsFolder(const std::filesystem::path& path)
{
    struct stat entry {};
    return ::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

bool IsFile(const std::filesystem::path& path)
{
    struct stat entry {};
    return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// The VIDEO_TS folder of a disc folder: the path itself when it is one, or
// its VIDEO_TS child; empty when neither holds a VIDEO_TS.IFO.
std::filesystem::path VideoTsFolder(const std::filesystem::path& path)
{
    if (!IsFolder(path))
        return {};
    if (EqualNoCase(path.filename().string(), "VIDEO_TS") &&
        (IsFile(path / ManagerIfo) || IsFile(path / "video_ts.ifo")))
        return path;
    for (const char* child : {"VIDEO_TS", "video_ts"}) {
        const std::filesystem::path folder = path / child;
        if (IsFile(folder / ManagerIfo) || IsFile(folder / "video_ts.ifo"))
            return folder;
    }
    return {};
}

int Bcd(std::uint8_t value)
{
    return (value >> 4) * 10 + (value & 0x0F);
}

// Frames per second of a dvd_time_t's rate bits (the two high bits of frame_u).
int TimeRate(const dvd_time_t& time)
{
    return (time.frame_u >> 6) == 1 ? 25 : 30;
}

std::int64_t TimeFrames(const dvd_time_t& time)
{
    const int rate = TimeRate(time);
    return ((static_cast<std::int64_t>(Bcd(time.hour)) * 60 + Bcd(time.minute)) * 60 + Bcd(time.second)) * rate +
           Bcd(time.frame_u & 0x3F);
}

double TimeSeconds(const dvd_time_t& time)
{
    const double rate = TimeRate(time) == 25 ? 25.0 : 30000.0 / 1001.0;
    return (Bcd(time.hour) * 3600.0 + Bcd(time.minute) * 60.0 + Bcd(time.second)) + Bcd(time.frame_u & 0x3F) / rate;
}

std::string VideoText(const video_attr_t& video)
{
    const bool pal = video.video_format == 1;
    const int height = pal ? 576 : 480;
    static constexpr int Widths[4] = {720, 704, 352, 352};
    const int width = Widths[video.picture_size & 3];
    const int lines = (video.picture_size & 3) == 3 ? height / 2 : height;
    std::string text = video.mpeg_version == 0 ? "MPEG-1" : "MPEG-2";
    text += " " + std::to_string(width) + "x" + std::to_string(lines) + (pal ? " PAL" : " NTSC");
    switch (video.display_aspect_ratio) {
    case 0:
        text += " 4:3";
        break;
    case 3:
        text += " 16:9";
        break;
    default:
        text += " aspect " + std::to_string(video.display_aspect_ratio);
        break;
    }
    return text;
}

// A sector that holds a navigation pack: pack header, system header, then
// PCI and DSI as private_stream_2 packets at their fixed places.
bool IsNavigationPack(const std::uint8_t* sector)
{
    return sector[0] == 0 && sector[1] == 0 && sector[2] == 1 && sector[3] == PackStartCodeValue && sector[38] == 0 &&
           sector[39] == 0 && sector[40] == 1 && sector[41] == PrivateStream2Id && sector[1024] == 0 &&
           sector[1025] == 0 && sector[1026] == 1 && sector[1027] == PrivateStream2Id;
}

// True when a PES packet of the sector has PES_scrambling_control set.
bool SectorScrambled(const std::uint8_t* sector)
{
    if (!(sector[0] == 0 && sector[1] == 0 && sector[2] == 1 && sector[3] == PackStartCodeValue))
        return false;
    // MPEG-2 pack header: 14 bytes and pack_stuffing_length stuffing bytes.
    std::size_t at = 14 + (sector[13] & 7u);
    while (at + 9 <= DvdSectorSize) {
        if (!(sector[at] == 0 && sector[at + 1] == 0 && sector[at + 2] == 1))
            return false;
        const std::uint8_t id = sector[at + 3];
        const std::size_t length = (static_cast<std::size_t>(sector[at + 4]) << 8) | sector[at + 5];
        const bool hasHeader = id == PrivateStream1Id || IsAudioStreamId(id) || IsVideoStreamId(id);
        if (hasHeader && (sector[at + 6] & 0xC0) == 0x80 && (sector[at + 6] & 0x30) != 0)
            return true;
        at += 6 + length;
    }
    return false;
}

} // namespace

bool IsDvdPath(const std::string& path)
{
    if (path.empty())
        return false;
    if (IsFile(path))
        return EqualNoCase(std::filesystem::path(path).extension().string(), ".iso");
    return !VideoTsFolder(path).empty();
}

std::string DvdStreamName(const std::string& path, int title, int angle, int angles)
{
    std::string name = path + " (title " + std::to_string(title);
    if (angles > 1)
        name += ", angle " + std::to_string(angle);
    return name + ")";
}

std::string DvdVideoTsFolder(const std::string& path)
{
    return VideoTsFolder(path).string();
}

// The library's handle, shared by the disc and its open titles; every call
// into it holds the mutex. What the library logs is kept, the last error
// added to the message that refuses the disc.
struct TDvdDisc::TReader {
    std::mutex Mutex;
    dvd_reader_t* Dvd = nullptr;
    std::string LastError;
    dvd_logger_cb Logger{};
    ~TReader()
    {
        if (Dvd != nullptr)
            DVDClose(Dvd);
    }
};

namespace {

void LogFromLibrary(void* reader, dvd_logger_level_t level, const char* format, va_list arguments)
{
    if (level != DVD_LOGGER_LEVEL_ERROR || reader == nullptr)
        return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<TDvdDisc::TReader*>(reader)->LastError = text;
}

// Closes an IFO handle of the library at the end of a scope.
struct TIfo {
    ifo_handle_t* Handle = nullptr;
    explicit TIfo(ifo_handle_t* handle) : Handle(handle) {}
    ~TIfo()
    {
        if (Handle != nullptr)
            ifoClose(Handle);
    }
    TIfo(const TIfo&) = delete;
    TIfo& operator=(const TIfo&) = delete;
};

// Bytes of an IFO file read at most: the largest hold some hundred KiB.
constexpr std::size_t MostIfoBytes = 16 << 20;

// Where an IFO file's header places its tables: the sector of each (0 for
// none) at a fixed byte, and the byte of the table's own header that holds
// the table's last byte, relative to its start.
struct TIfoTable {
    std::size_t SectorAt;
    std::size_t LastByteAt;
    const char* Name;
};
// VIDEO_TS.IFO: TT_SRPT, VMGM_PGCI_UT, PTL_MAIT, VTS_ATRT, VMGM_C_ADT,
// VMGM_VOBU_ADMAP.
constexpr TIfoTable ManagerTables[] = {{0xC4, 4, "TT_SRPT"},  {0xC8, 4, "VMGM_PGCI_UT"}, {0xCC, 4, "PTL_MAIT"},
                                       {0xD0, 4, "VTS_ATRT"}, {0xD8, 4, "VMGM_C_ADT"},   {0xDC, 0, "VMGM_VOBU_ADMAP"}};
// VTS_nn_0.IFO: VTS_PTT_SRPT, VTS_PGCIT, VTSM_PGCI_UT, VTS_TMAPT,
// VTSM_C_ADT, VTSM_VOBU_ADMAP, VTS_C_ADT, VTS_VOBU_ADMAP.
constexpr TIfoTable SetTables[] = {{0xC8, 4, "VTS_PTT_SRPT"}, {0xCC, 4, "VTS_PGCIT"},     {0xD0, 4, "VTSM_PGCI_UT"},
                                   {0xD4, 4, "VTS_TMAPT"},    {0xD8, 4, "VTSM_C_ADT"},    {0xDC, 0, "VTSM_VOBU_ADMAP"},
                                   {0xE0, 4, "VTS_C_ADT"},    {0xE4, 0, "VTS_VOBU_ADMAP"}};

// VMGI_MAT: the byte offset of the first-play program chain.
constexpr std::size_t FirstPlayChainAt = 0x84;

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The program chains of an IFO file, checked before the library reads them:
// it frees a chain's command table twice when a later part of the chain
// cannot be read, so every part must lie inside the file.
class TChainCheck {
public:
    TChainCheck(const std::vector<std::uint8_t>& bytes, const std::string& name) : Bytes(bytes), Name(name) {}

    // A program chain at byte offset at of the file.
    void Chain(std::uint64_t at, const std::string& what) const
    {
        Inside(at, ChainSize, what);
        const std::uint32_t programs = Bytes[at + 2];
        const std::uint32_t cells = Bytes[at + 3];
        const std::uint64_t commands = Get16(at + 0xE4);
        const std::uint64_t programMap = Get16(at + 0xE6);
        const std::uint64_t cellPlayback = Get16(at + 0xE8);
        const std::uint64_t cellPosition = Get16(at + 0xEA);
        if (commands != 0) {
            Inside(at + commands, CommandTableSize, what + ", its command table");
            const std::uint64_t count = Get16(at + commands) + Get16(at + commands + 2) + Get16(at + commands + 4);
            Inside(at + commands + CommandTableSize, count * CommandSize, what + ", its commands");
        }
        if (programMap != 0)
            Inside(at + programMap, programs, what + ", its program map");
        if (cellPlayback != 0)
            Inside(at + cellPlayback, std::uint64_t{cells} * CellPlaybackSize, what + ", its cells");
        if (cellPosition != 0)
            Inside(at + cellPosition, std::uint64_t{cells} * CellPositionSize, what + ", its cell positions");
    }
    // A table of program chains (PGCIT) at byte offset at.
    void Chains(std::uint64_t at, const std::string& what) const
    {
        Inside(at, TableHeaderSize, what);
        const std::uint64_t count = Get16(at);
        Inside(at + TableHeaderSize, count * SearchPointerSize, what);
        for (std::uint64_t i = 0; i < count; ++i)
            Chain(at + Get32(at + TableHeaderSize + i * SearchPointerSize + 4),
                  what + ", program chain " + std::to_string(i + 1));
    }
    // The menus' table of program chains per language unit (PGCI_UT).
    void LanguageUnits(std::uint64_t at, const std::string& what) const
    {
        Inside(at, TableHeaderSize, what);
        const std::uint64_t count = Get16(at);
        Inside(at + TableHeaderSize, count * SearchPointerSize, what);
        for (std::uint64_t i = 0; i < count; ++i)
            Chains(at + Get32(at + TableHeaderSize + i * SearchPointerSize + 4),
                   what + ", language unit " + std::to_string(i + 1));
    }
    std::uint64_t Get16(std::uint64_t at) const
    {
        Inside(at, 2, "a table");
        return std::uint64_t{Bytes[at]} << 8 | Bytes[at + 1];
    }
    std::uint64_t Get32(std::uint64_t at) const
    {
        Inside(at, 4, "a table");
        return BigEndian32(Bytes, static_cast<std::size_t>(at));
    }

private:
    static constexpr std::uint64_t ChainSize = 236; // PGC_SIZE
    static constexpr std::uint64_t CommandTableSize = 8;
    static constexpr std::uint64_t CommandSize = 8;
    static constexpr std::uint64_t CellPlaybackSize = 24;
    static constexpr std::uint64_t CellPositionSize = 4;
    static constexpr std::uint64_t TableHeaderSize = 8;
    static constexpr std::uint64_t SearchPointerSize = 8;

    void Inside(std::uint64_t at, std::uint64_t size, const std::string& what) const
    {
        if (at > Bytes.size() || size > Bytes.size() - at)
            throw dvd_error(Name + ": " + what + " (byte " + std::to_string(at) +
                            ") reaches past the end of the file (" + std::to_string(Bytes.size()) + " bytes)");
    }

    const std::vector<std::uint8_t>& Bytes;
    const std::string& Name;
};

// The library sizes its tables by the IFO file's own addresses: an IFO
// whose tables reach past its end is refused before the library reads it.
// set 0 is VIDEO_TS.IFO.
void CheckIfoTables(dvd_reader_t* dvd, int set)
{
    std::string name = set == 0 ? std::string(ManagerIfo) : SetIfo(set);
    dvd_file_t* file = DVDOpenFile(dvd, set, DVD_READ_INFO_FILE);
    if (file == nullptr) {
        // Without the IFO file the library reads its backup.
        file = DVDOpenFile(dvd, set, DVD_READ_INFO_BACKUP_FILE);
        name.replace(name.size() - 3, 3, "BUP");
    }
    if (file == nullptr)
        return; // the library says it cannot read either
    const ssize_t blocks = DVDFileSize(file);
    std::vector<std::uint8_t> bytes;
    if (blocks > 0 && static_cast<std::size_t>(blocks) <= MostIfoBytes / DvdSectorSize) {
        bytes.resize(static_cast<std::size_t>(blocks) * DvdSectorSize);
        const ssize_t read = DVDReadBytes(file, bytes.data(), bytes.size());
        bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    DVDCloseFile(file);
    if (bytes.size() < DvdSectorSize)
        throw dvd_error(name + ": shorter than its header (" + std::to_string(DvdSectorSize) + " bytes)");
    const std::span<const TIfoTable> tables =
        set == 0 ? std::span<const TIfoTable>(ManagerTables) : std::span<const TIfoTable>(SetTables);
    for (const TIfoTable& table : tables) {
        const std::uint64_t start = std::uint64_t{BigEndian32(bytes, table.SectorAt)} * DvdSectorSize;
        if (start == 0)
            continue;
        // The table's last byte: inside the file, and not inside the table's
        // own header (the library takes the bytes between as a length).
        const std::uint64_t headerEnd = table.LastByteAt + 4;
        if (start + 8 > bytes.size() || BigEndian32(bytes, start + table.LastByteAt) >= bytes.size() - start ||
            BigEndian32(bytes, start + table.LastByteAt) + 1 < headerEnd)
            throw dvd_error(name + ": its table " + table.Name + " (sector " + std::to_string(start / DvdSectorSize) +
                            ") does not fit in the file (" + std::to_string(bytes.size()) + " bytes)");
    }
    const TChainCheck check(bytes, name);
    const auto tableAt = [&](std::size_t sectorAt) { return check.Get32(sectorAt) * DvdSectorSize; };
    if (set == 0) {
        if (const std::uint64_t firstPlay = check.Get32(FirstPlayChainAt); firstPlay != 0)
            check.Chain(firstPlay, "its first-play program chain");
        if (const std::uint64_t menus = tableAt(ManagerTables[1].SectorAt); menus != 0)
            check.LanguageUnits(menus, "its table VMGM_PGCI_UT");
    }
    else {
        if (const std::uint64_t chains = tableAt(SetTables[1].SectorAt); chains != 0)
            check.Chains(chains, "its table VTS_PGCIT");
        if (const std::uint64_t menus = tableAt(SetTables[2].SectorAt); menus != 0)
            check.LanguageUnits(menus, "its table VTSM_PGCI_UT");
    }
}

// Opens an IFO file through the library once its tables are checked.
ifo_handle_t* OpenIfo(dvd_reader_t* dvd, int set)
{
    CheckIfoTables(dvd, set);
    return ifoOpen(dvd, set);
}

// The program chains of a title set's title, checked: every pointer there,
// every count in range.
struct TTitleChains {
    const vts_ptt_srpt_t* Parts = nullptr;
    const ttu_t* Unit = nullptr;
    std::vector<int> Chains; // program chain numbers in the order the chapters play them
};

TTitleChains CheckTitleChains(const ifo_handle_t& vts, int set, int title, int titleInSet)
{
    const std::string ifo = SetIfo(set);
    const std::string entry =
        ifo + ": title " + std::to_string(title) + " (title " + std::to_string(titleInSet) + " of the set)";
    if (vts.vtsi_mat == nullptr || vts.vts_ptt_srpt == nullptr || vts.vts_pgcit == nullptr)
        throw dvd_error(ifo + ": the title set's tables of titles and program chains are missing");
    TTitleChains chains;
    chains.Parts = vts.vts_ptt_srpt;
    if (titleInSet < 1 || titleInSet > vts.vts_ptt_srpt->nr_of_srpts || vts.vts_ptt_srpt->title == nullptr)
        throw dvd_error(entry + ": the set lists only " + std::to_string(vts.vts_ptt_srpt->nr_of_srpts) + " titles");
    chains.Unit = &vts.vts_ptt_srpt->title[titleInSet - 1];
    if (chains.Unit->nr_of_ptts == 0 || chains.Unit->ptt == nullptr)
        throw dvd_error(entry + ": no chapters");
    if (chains.Unit->nr_of_ptts > MostChapters)
        throw dvd_error(entry + ": " + std::to_string(chains.Unit->nr_of_ptts) + " chapters, more than " +
                        std::to_string(MostChapters));
    const pgcit_t& table = *vts.vts_pgcit;
    for (int c = 0; c < chains.Unit->nr_of_ptts; ++c) {
        const ptt_info_t& part = chains.Unit->ptt[c];
        const std::string chapter = entry + ", chapter " + std::to_string(c + 1);
        if (part.pgcn < 1 || part.pgcn > table.nr_of_pgci_srp || table.pgci_srp == nullptr)
            throw dvd_error(chapter + ": program chain " + std::to_string(part.pgcn) + " of " +
                            std::to_string(table.nr_of_pgci_srp));
        const pgc_t* pgc = table.pgci_srp[part.pgcn - 1].pgc;
        if (pgc == nullptr || pgc->nr_of_cells == 0 || pgc->cell_playback == nullptr || pgc->nr_of_programs == 0 ||
            pgc->program_map == nullptr)
            throw dvd_error(chapter + ": program chain " + std::to_string(part.pgcn) + " has no cells to play");
        if (part.pgn < 1 || part.pgn > pgc->nr_of_programs)
            throw dvd_error(chapter + ": program " + std::to_string(part.pgn) + " of " +
                            std::to_string(pgc->nr_of_programs) + " in program chain " + std::to_string(part.pgcn));
        for (int p = 0; p < pgc->nr_of_programs; ++p) {
            const int cell = pgc->program_map[p];
            const int before = p == 0 ? 0 : pgc->program_map[p - 1];
            if (cell < 1 || cell > pgc->nr_of_cells || cell <= before)
                throw dvd_error(ifo + ": program chain " + std::to_string(part.pgcn) + ", program " +
                                std::to_string(p + 1) + ": entry cell " + std::to_string(cell) + " of " +
                                std::to_string(pgc->nr_of_cells));
        }
        if (std::find(chains.Chains.begin(), chains.Chains.end(), part.pgcn) == chains.Chains.end())
            chains.Chains.push_back(part.pgcn);
    }
    return chains;
}

} // namespace

TDvdDisc::TDvdDisc(const std::string& path) : DiscPath(path), Reader(std::make_shared<TReader>())
{
    std::string opened = path;
    if (IsFile(path))
        Image = true;
    else {
        const std::filesystem::path folder = VideoTsFolder(path);
        if (folder.empty())
            throw dvd_error("no VIDEO_TS folder with a VIDEO_TS.IFO");
        opened = folder.parent_path().string();
        if (opened.empty())
            opened = ".";
    }
    Reader->Logger.pf_log = LogFromLibrary;
    Reader->Dvd = DVDOpen2(Reader.get(), &Reader->Logger, opened.c_str());
    if (Reader->Dvd == nullptr)
        throw dvd_error("cannot be opened as a disc" +
                        (Reader->LastError.empty() ? std::string() : " (" + Reader->LastError + ")"));

    const TIfo manager(OpenIfo(Reader->Dvd, 0));
    if (manager.Handle == nullptr || manager.Handle->vmgi_mat == nullptr)
        throw dvd_error(std::string(ManagerIfo) + ": cannot be read, nor its backup VIDEO_TS.BUP");
    const tt_srpt_t* titles = manager.Handle->tt_srpt;
    if (titles == nullptr || titles->title == nullptr || titles->nr_of_srpts == 0)
        throw dvd_error(std::string(ManagerIfo) + ": the disc lists no titles");
    const int sets = manager.Handle->vmgi_mat->vmg_nr_of_title_sets;
    TitleSets = sets;
    if (titles->nr_of_srpts > MostTitles || sets > MostTitles)
        throw dvd_error(std::string(ManagerIfo) + ": " + std::to_string(titles->nr_of_srpts) + " titles in " +
                        std::to_string(sets) + " title sets, more than " + std::to_string(MostTitles));
    // Each title set's IFO is read once, for all its titles.
    std::map<int, std::unique_ptr<TIfo>> setIfos;
    for (int t = 0; t < titles->nr_of_srpts; ++t) {
        const title_info_t& entry = titles->title[t];
        TDvdTitleInfo info;
        info.Number = t + 1;
        info.TitleSet = entry.title_set_nr;
        info.TitleInSet = entry.vts_ttn;
        info.Chapters = entry.nr_of_ptts;
        info.Angles = entry.nr_of_angles;
        const std::string where = std::string(ManagerIfo) + ": title " + std::to_string(info.Number);
        if (info.TitleSet < 1 || info.TitleSet > sets)
            throw dvd_error(where + ": title set " + std::to_string(info.TitleSet) + " of " + std::to_string(sets));
        if (info.Angles < 1 || info.Angles > 9)
            throw dvd_error(where + ": " + std::to_string(info.Angles) + " angles");
        std::unique_ptr<TIfo>& setIfo = setIfos[info.TitleSet];
        if (!setIfo)
            setIfo = std::make_unique<TIfo>(OpenIfo(Reader->Dvd, info.TitleSet));
        const TIfo& vts = *setIfo;
        if (vts.Handle == nullptr)
            throw dvd_error(SetIfo(info.TitleSet) + ": cannot be read, nor its backup (title " +
                            std::to_string(info.Number) + ")");
        const TTitleChains chains = CheckTitleChains(*vts.Handle, info.TitleSet, info.Number, info.TitleInSet);
        std::int64_t frames = 0;
        int rate = 0;
        bool oneRate = true;
        for (const int chain : chains.Chains) {
            const pgc_t& pgc = *vts.Handle->vts_pgcit->pgci_srp[chain - 1].pgc;
            info.Seconds += TimeSeconds(pgc.playback_time);
            frames += TimeFrames(pgc.playback_time);
            oneRate = oneRate && (rate == 0 || rate == TimeRate(pgc.playback_time));
            rate = TimeRate(pgc.playback_time);
        }
        char duration[32];
        if (oneRate && rate != 0) {
            const std::int64_t seconds = frames / rate;
            std::snprintf(duration, sizeof duration, "%02lld:%02lld:%02lld:%02lld",
                          static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                          static_cast<long long>(seconds % 60), static_cast<long long>(frames % rate));
        }
        else {
            const auto seconds = static_cast<long long>(std::llround(info.Seconds));
            std::snprintf(duration, sizeof duration, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
        }
        info.Duration = duration;
        info.Video = VideoText(vts.Handle->vtsi_mat->vts_video_attr);
        TitleList.push_back(std::move(info));
    }
}

TDvdDisc::~TDvdDisc() = default;

void TDvdDisc::ExtractVideoTs(const std::string& folder) const
{
    const std::lock_guard lock(Reader->Mutex);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(ReadSectorsAtOnce) * DvdSectorSize);
    // One file of a domain: its sectors read and written in order.
    const auto extract = [&](int set, dvd_read_domain_t domain, const std::string& name, bool blocks) {
        dvd_file_t* file = DVDOpenFile(Reader->Dvd, set, domain);
        if (file == nullptr)
            return false;
        const ssize_t size = DVDFileSize(file);
        std::FILE* out = std::fopen((std::filesystem::path(folder) / name).c_str(), "wbx");
        bool written = out != nullptr;
        for (ssize_t at = 0; written && at < size; at += ReadSectorsAtOnce) {
            const auto count = static_cast<std::size_t>(std::min<ssize_t>(size - at, ReadSectorsAtOnce));
            const ssize_t got =
                blocks ? DVDReadBlocks(file, static_cast<int>(at), count, buffer.data())
                       : DVDReadBytes(file, buffer.data(), count * DvdSectorSize) / static_cast<ssize_t>(DvdSectorSize);
            if (got != static_cast<ssize_t>(count)) {
                DVDCloseFile(file);
                if (out != nullptr)
                    std::fclose(out);
                throw dvd_error(name + ": cannot be read from the image at sector " + std::to_string(at));
            }
            written = std::fwrite(buffer.data(), DvdSectorSize, count, out) == count;
        }
        DVDCloseFile(file);
        if (out == nullptr || std::fclose(out) != 0 || !written)
            throw std::runtime_error("Cannot write " + (std::filesystem::path(folder) / name).string());
        return true;
    };
    for (int set = 0; set <= TitleSets; ++set) {
        const std::string stem = set == 0 ? std::string("VIDEO_TS") : SetIfo(set).substr(0, 8);
        if (!extract(set, DVD_READ_INFO_FILE, stem + ".IFO", false))
            throw dvd_error(stem + ".IFO: cannot be read from the image");
        extract(set, DVD_READ_INFO_BACKUP_FILE, stem + ".BUP", false);
        extract(set, DVD_READ_MENU_VOBS, stem + ".VOB", true);
        if (set == 0)
            continue;
        // The title VOBs: one file of the library, written as its parts.
        dvd_stat_t status{};
        if (DVDFileStat(Reader->Dvd, set, DVD_READ_TITLE_VOBS, &status) != 0 || status.nr_parts < 1 ||
            status.nr_parts > 9)
            continue;
        dvd_file_t* file = DVDOpenFile(Reader->Dvd, set, DVD_READ_TITLE_VOBS);
        if (file == nullptr)
            throw dvd_error(SetVob(set, 1) + ": cannot be read from the image");
        std::uint64_t sector = 0;
        for (int part = 0; part < status.nr_parts; ++part) {
            const std::string name = SetVob(set, part + 1);
            std::FILE* out = std::fopen((std::filesystem::path(folder) / name).c_str(), "wbx");
            bool good = out != nullptr;
            const std::uint64_t end = sector + static_cast<std::uint64_t>(status.parts_size[part]) / DvdSectorSize;
            while (good && sector < end) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end - sector, ReadSectorsAtOnce));
                good = DVDReadBlocks(file, static_cast<int>(sector), count, buffer.data()) ==
                           static_cast<ssize_t>(count) &&
                       std::fwrite(buffer.data(), DvdSectorSize, count, out) == count;
                sector += count;
            }
            if (out == nullptr || std::fclose(out) != 0 || !good) {
                DVDCloseFile(file);
                throw std::runtime_error("Cannot write " + (std::filesystem::path(folder) / name).string() +
                                         " from the image");
            }
        }
        DVDCloseFile(file);
    }
}

int TDvdDisc::LongestTitle() const
{
    int longest = 0;
    double seconds = -1;
    for (const TDvdTitleInfo& title : TitleList)
        if (title.Seconds > seconds) {
            seconds = title.Seconds;
            longest = title.Number;
        }
    return longest;
}

std::shared_ptr<TDvdTitle> TDvdDisc::OpenTitle(int number, int angle)
{
    if (number < 1 || static_cast<std::size_t>(number) > TitleList.size())
        throw dvd_error("no title " + std::to_string(number) + "; the disc has " + std::to_string(TitleList.size()) +
                        (TitleList.size() == 1 ? " title" : " titles"));
    const TDvdTitleInfo& info = TitleList[static_cast<std::size_t>(number - 1)];
    if (angle < 1 || angle > info.Angles)
        throw dvd_error("title " + std::to_string(number) + " has no angle " + std::to_string(angle) + "; it has " +
                        std::to_string(info.Angles));
    std::shared_ptr<TDvdTitle> title(new TDvdTitle());
    title->Reader = Reader;
    title->Title = info;
    title->ChosenAngle = angle;
    const std::lock_guard lock(Reader->Mutex);
    const std::string ifo = SetIfo(info.TitleSet);
    const TIfo vts(OpenIfo(Reader->Dvd, info.TitleSet));
    if (vts.Handle == nullptr)
        throw dvd_error(ifo + ": cannot be read, nor its backup");
    const TTitleChains chains = CheckTitleChains(*vts.Handle, info.TitleSet, info.Number, info.TitleInSet);

    dvd_file_t* file = DVDOpenFile(Reader->Dvd, info.TitleSet, DVD_READ_TITLE_VOBS);
    if (file == nullptr)
        throw dvd_error(SetVob(info.TitleSet, 1) + ": the title set's VOB files cannot be opened");
    title->File = file;
    const ssize_t blocks = DVDFileSize(file);
    if (blocks <= 0)
        throw dvd_error(SetVob(info.TitleSet, 1) + ": the title set's VOB files are empty");
    const auto setSectors = static_cast<std::uint64_t>(blocks);

    // The VOB files and the sectors of each, for the places.
    std::string prefix;
    if (Image)
        prefix = DiscPath + ":VIDEO_TS/";
    else
        prefix = VideoTsFolder(DiscPath).string() + "/";
    dvd_stat_t status{};
    std::uint64_t counted = 0;
    if (DVDFileStat(Reader->Dvd, info.TitleSet, DVD_READ_TITLE_VOBS, &status) == 0 && status.nr_parts >= 1 &&
        status.nr_parts <= 9)
        for (int part = 0; part < status.nr_parts; ++part) {
            const auto sectors =
                static_cast<std::uint64_t>(std::max<off_t>(status.parts_size[part], 0)) / DvdSectorSize;
            title->VobFiles.emplace_back(prefix + SetVob(info.TitleSet, part + 1), sectors);
            counted += sectors;
        }
    if (counted != setSectors) {
        title->VobFiles.clear();
        title->VobFiles.emplace_back(prefix + SetVob(info.TitleSet, 1), setSectors);
    }

    std::vector<std::uint8_t> sector(DvdSectorSize);
    const auto readSector = [&](std::uint32_t at) {
        return DVDReadBlocks(file, static_cast<int>(at), 1, sector.data()) == 1;
    };
    // The sectors of the first VOBU of a cell from first on, from its
    // navigation pack; the whole cell when it has none to trust.
    const auto firstUnit = [&](std::uint32_t first, std::uint32_t sectors) -> std::uint32_t {
        if (!readSector(first) || !IsNavigationPack(sector.data()))
            return sectors;
        dsi_t dsi{};
        navRead_DSI(&dsi, sector.data() + DSI_START_BYTE);
        if (dsi.dsi_gi.vobu_ea >= sectors)
            return sectors;
        return dsi.dsi_gi.vobu_ea + 1;
    };

    std::uint64_t logical = 0;
    const auto addPiece = [&](TDvdPiece piece) {
        piece.Logical = logical;
        logical += static_cast<std::uint64_t>(piece.Sectors) * DvdSectorSize;
        title->PlayOrder.push_back(piece);
    };
    const pgcit_t& table = *vts.Handle->vts_pgcit;
    int chapter = 1;
    for (const int chain : chains.Chains) {
        const pgc_t& pgc = *table.pgci_srp[chain - 1].pgc;
        std::map<int, int> chapterOfProgram;
        for (int c = chains.Unit->nr_of_ptts - 1; c >= 0; --c)
            if (chains.Unit->ptt[c].pgcn == chain)
                chapterOfProgram[chains.Unit->ptt[c].pgn] = c + 1;
        int program = 0;
        for (int cell = 1; cell <= pgc.nr_of_cells; ++cell) {
            bool chapterStart = false;
            while (program < pgc.nr_of_programs && pgc.program_map[program] == cell) {
                ++program;
                if (const auto found = chapterOfProgram.find(program); found != chapterOfProgram.end()) {
                    chapter = found->second;
                    chapterStart = true;
                }
            }
            const std::string where = ifo + ": title " + std::to_string(info.Number) + ", program chain " +
                                      std::to_string(chain) + ", cell " + std::to_string(cell);
            int played = cell;
            int blockLast = cell;
            const cell_playback_t* playback = &pgc.cell_playback[cell - 1];
            const bool angleBlock =
                playback->block_type == BLOCK_TYPE_ANGLE_BLOCK && playback->block_mode != BLOCK_MODE_NOT_IN_BLOCK;
            if (angleBlock) {
                while (blockLast < pgc.nr_of_cells &&
                       pgc.cell_playback[blockLast - 1].block_mode != BLOCK_MODE_LAST_CELL)
                    ++blockLast;
                if (cell + angle - 1 > blockLast)
                    throw dvd_error(where + ": the angle block has " + std::to_string(blockLast - cell + 1) +
                                    " cells, no angle " + std::to_string(angle));
                played = cell + angle - 1;
                playback = &pgc.cell_playback[played - 1];
            }
            const std::uint32_t first = playback->first_sector;
            const std::uint32_t last = playback->last_sector;
            if (first > last || last >= setSectors)
                throw dvd_error(where + ": sectors " + std::to_string(first) + " to " + std::to_string(last) +
                                " lie outside the title set's VOB files (" + std::to_string(setSectors) + " sectors)");
            TDvdPiece piece;
            piece.Chapter = chapter;
            piece.Cell = played;
            piece.ProgramChain = chain;
            piece.CellStart = true;
            piece.ChapterStart = chapterStart;
            if (!angleBlock) {
                piece.Sector = first;
                piece.Sectors = last - first + 1;
                piece.FirstUnitSectors = firstUnit(first, piece.Sectors);
                addPiece(piece);
            }
            else {
                // An interleaved cell: its VOBUs, followed from navigation
                // pack to navigation pack, skip the other angles' units.
                std::uint32_t at = first;
                bool firstOfCell = true;
                while (at <= last) {
                    if (!readSector(at) || !IsNavigationPack(sector.data()))
                        throw dvd_error(where + ": no navigation pack at sector " + std::to_string(at) + " of " +
                                        SetVob(info.TitleSet, 1) + " and after");
                    dsi_t dsi{};
                    navRead_DSI(&dsi, sector.data() + DSI_START_BYTE);
                    const std::uint32_t end = dsi.dsi_gi.vobu_ea;
                    if (dsi.dsi_gi.nv_pck_lbn != at || end > last - at)
                        throw dvd_error(where + ": the navigation pack at sector " + std::to_string(at) +
                                        " gives a VOBU outside the cell");
                    TDvdPiece unit = piece;
                    unit.Sector = at;
                    unit.Sectors = end + 1;
                    unit.CellStart = firstOfCell;
                    unit.ChapterStart = firstOfCell && chapterStart;
                    unit.FirstUnitSectors = firstOfCell ? end + 1 : 0;
                    // A unit right after the cell's previous one makes that
                    // piece longer; the first unit of a cell is a piece of its
                    // own (and the title's first has none before it).
                    if (!firstOfCell && !title->PlayOrder.empty() &&
                        title->PlayOrder.back().Sector + title->PlayOrder.back().Sectors == at) {
                        title->PlayOrder.back().Sectors += unit.Sectors;
                        logical += static_cast<std::uint64_t>(unit.Sectors) * DvdSectorSize;
                    }
                    else
                        addPiece(unit);
                    firstOfCell = false;
                    const std::uint32_t next = dsi.vobu_sri.next_vobu;
                    const std::uint32_t step = next == SRI_END_OF_CELL ? end + 1 : (next & 0x7FFFFFFFu);
                    if (step == 0 || step > last - at)
                        break;
                    at += step;
                }
            }
            cell = blockLast;
        }
    }
    title->Bytes = logical;
    if (title->PlayOrder.empty() || logical == 0)
        throw dvd_error(ifo + ": title " + std::to_string(info.Number) + " plays no sectors");

    // A scrambled disc would read as noise: refused, with the sector.
    const TDvdPiece& opening = title->PlayOrder.front();
    for (std::uint32_t i = 0; i < std::min(opening.Sectors, ScrambleCheckSectors); ++i)
        if (readSector(opening.Sector + i) && SectorScrambled(sector.data()))
            throw dvd_error(title->PlaceOfSector(opening.Sector + i).File + ": the disc is encrypted (its sector " +
                            std::to_string(opening.Sector + i) +
                            " is scrambled); Telvarin reads discs without encryption, such as a copy made with "
                            "the right to decrypt it");
    return title;
}

TDvdTitle::~TDvdTitle()
{
    if (File != nullptr) {
        const std::lock_guard lock(Reader->Mutex);
        DVDCloseFile(static_cast<dvd_file_t*>(File));
    }
}

std::size_t TDvdTitle::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count)
{
    const std::lock_guard lock(Mutex);
    std::size_t done = 0;
    while (done < count && offset < Bytes) {
        const auto piece = std::upper_bound(PlayOrder.begin(), PlayOrder.end(), offset,
                                            [](std::uint64_t at, const TDvdPiece& p) { return at < p.Logical; }) -
                           1;
        const std::uint64_t inside = offset - piece->Logical;
        const auto sector = static_cast<std::uint32_t>(piece->Sector + inside / DvdSectorSize);
        const std::uint32_t left = piece->Sectors - static_cast<std::uint32_t>(inside / DvdSectorSize);
        const std::size_t within = inside % DvdSectorSize;
        const std::size_t wanted = count - done;
        std::size_t copied = 0;
        const std::lock_guard read(Reader->Mutex);
        if (within == 0 && wanted >= DvdSectorSize) {
            const auto sectors =
                static_cast<std::uint32_t>(std::min<std::size_t>({wanted / DvdSectorSize, left, ReadSectorsAtOnce}));
            if (DVDReadBlocks(static_cast<dvd_file_t*>(File), static_cast<int>(sector), sectors, data + done) !=
                static_cast<ssize_t>(sectors))
                throw file_read_error(FileReadErrorMessage);
            copied = static_cast<std::size_t>(sectors) * DvdSectorSize;
        }
        else {
            Scratch.resize(DvdSectorSize);
            if (DVDReadBlocks(static_cast<dvd_file_t*>(File), static_cast<int>(sector), 1, Scratch.data()) != 1)
                throw file_read_error(FileReadErrorMessage);
            copied = std::min(wanted, DvdSectorSize - within);
            std::memcpy(data + done, Scratch.data() + within, copied);
        }
        done += copied;
        offset += copied;
    }
    return done;
}

TDvdPlace TDvdTitle::PlaceOfSector(std::uint32_t sector) const
{
    TDvdPlace place;
    place.Title = Title.Number;
    place.Sector = sector;
    std::uint64_t before = 0;
    for (const auto& [name, sectors] : VobFiles) {
        if (sector < before + sectors) {
            place.File = name;
            place.FileOffset = (sector - before) * std::uint64_t{DvdSectorSize};
            return place;
        }
        before += sectors;
    }
    if (!VobFiles.empty()) {
        place.File = VobFiles.back().first;
        place.FileOffset = (sector - (before - VobFiles.back().second)) * std::uint64_t{DvdSectorSize};
    }
    return place;
}

TDvdPlace TDvdTitle::Place(std::uint64_t offset) const
{
    if (offset >= Bytes || PlayOrder.empty())
        return {};
    const auto piece = std::upper_bound(PlayOrder.begin(), PlayOrder.end(), offset,
                                        [](std::uint64_t at, const TDvdPiece& p) { return at < p.Logical; }) -
                       1;
    const std::uint64_t inside = offset - piece->Logical;
    TDvdPlace place = PlaceOfSector(static_cast<std::uint32_t>(piece->Sector + inside / DvdSectorSize));
    place.FileOffset += inside % DvdSectorSize;
    place.Found = true;
    place.Chapter = piece->Chapter;
    place.Cell = piece->Cell;
    // The first VOBU of a cell joined to another one before it.
    auto start = piece;
    while (start != PlayOrder.begin() && !start->CellStart)
        --start;
    if (start->CellStart && start != PlayOrder.begin() &&
        offset - start->Logical < static_cast<std::uint64_t>(start->FirstUnitSectors) * DvdSectorSize) {
        const TDvdPiece& previous = *(start - 1);
        place.JoinFromCell = previous.Cell;
        place.JoinFromChapter = previous.Chapter;
        place.AtChapterJoin = start->ChapterStart || previous.Chapter != start->Chapter;
    }
    return place;
}

} // namespace Telvarin
