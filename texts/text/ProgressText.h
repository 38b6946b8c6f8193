// The texts of the progress panel, the Summary page and the status line,
// built from the engine's statistics. The window and the report show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Telvarin {

class TStatistics;

// Everything a full progress refresh writes, apart from the bar and the
// status line. A label left as nullopt keeps its previous text.
struct TSummaryTexts {
    std::string TotalLabel;       // ControlTotalLabel
    std::string ProgressiveLabel; // ControlProgressiveLabel
    bool ErrorLabelVisible = false;
    std::string ErrorLabel; // "STREAM ERRORS" / "STREAM GLITCHES"
    std::optional<std::string> SizeLabel;
    std::optional<std::string> AspectRatioLabel;
    std::optional<std::string> FrameRateLabel;
    std::vector<std::string> SummaryLines; // SummaryMemo
    std::vector<std::string> FaultLines;   // SummaryErrorMemo
    int CadenceRowCount = 2;               // CadenceDrawGrid
    bool CadenceTabVisible = false;
};

TSummaryTexts BuildSummaryTexts(const TStatistics& statistics);

// Lines for a fault set (one per set bit, listing order).
std::vector<std::string> ListSequenceFaults(std::uint16_t faults);
// The progress panel's label of an aspect_ratio_information or a
// frame_rate_code: "4:3", "29.97 fps"; "unknown" for any other code.
std::string AspectRatioLabel(std::uint32_t aspect_ratio_information);
std::string FrameRateLabel(std::uint32_t frame_rate_code);
std::vector<std::string> ListPictureFaults(std::uint32_t faults);

// Progress bar percent for a file index and position (fileIndex == count
// means finished). fileSizes in units of 1000 bytes, fileStarts running sums.
int ProgressPercent(const std::vector<std::uint64_t>& fileSizes, const std::vector<std::uint64_t>& fileStarts,
                    int fileIndex, std::uint64_t filePosition);
// File size in units of 1000 bytes, at least 1.
std::uint64_t FileSizeUnits(std::uint64_t bytes);

// "12.034 seconds"
std::string ElapsedText(std::uint32_t milliseconds);
// "Reading " + name
std::string ReadingText(const std::string& fileName);
// "Complete: Total time " + elapsed, with " (only used first ...)" when
// usedFiles != fileCount.
std::string CompleteText(const std::string& elapsed, int usedFiles, int fileCount);
// "ERROR: " + what + " (Total time " + elapsed + ")"
std::string ErrorText(const std::string& what, const std::string& elapsed);
// "ERROR: No sequence_header found (Total time " + elapsed + ")"
std::string NoSequenceHeaderText(const std::string& elapsed);

// "Illegal transition: " + from + " to " + to
std::string IllegalTransitionText(const std::string& fromName, const std::string& toName);
// "Unable to open " + path
std::string UnableToOpenText(const std::string& path);

// Message boxes of the window.
inline constexpr const char* ErrorCaption = "Error";
inline constexpr const char* FatalErrorCaption = "Fatal Error";
inline constexpr const char* OutOfMemoryText = "Out of memory";
inline constexpr const char* ZeroSizeText = "All files selected have zero size";
inline constexpr const char* MultipleAddCaption = "Multiple Add";
inline constexpr const char* MultipleAddText = "Do you want to add all files in that folder with the same extension?";

} // namespace Telvarin
