// Texts of the content check (the decoded pictures against their flags):
// the report's section "Pictures against flags", its rows for the window,
// and the "Content" object of the JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentCheck.h"
#include "text/JsonText.h"
#include "text/Verdict.h"

namespace Telvarin {

inline constexpr const char* ContentSectionTitle = "Pictures against flags";

struct TContentSegmentRow {
    std::string Content, FieldFirst, FirstPicture, Pictures, Start, TimeCode, Flags, Usable, Confidence;
};
TContentSegmentRow ContentSegmentRow(const TContentSegment& segment);
// "tff", "tff (field-shifted)", "hard-pulldown", ...
std::string ContentSegmentName(const TContentSegment& segment);

struct TContentFindingRow {
    std::string Kind, FirstPicture, Pictures, Start, TimeCode, File, Offset, Details;
};
TContentFindingRow ContentFindingRow(const TContentFinding& finding);
// "picture 50 (50 pictures, 00:00:01:21): the pictures show ...": a
// finding on one line.
std::string ContentFindingLine(const TContentFinding& finding);
// The command that mends a finding, for the files given: "telvarin-fix
// --field-order auto -o OUT a.m2v"; empty where none does.
std::string ContentMendCommand(const TContentFinding& finding, const std::vector<std::string>& files);

// "full: 1,500 of 1,500 pictures decoded" and what could not be decoded.
std::string ContentDecodedText(const TContentResult& result);

// "Decoding pictures: 1,234 of 5,678"
std::string ContentProgressText(std::uint64_t done, std::uint64_t total);

// The content rule of the verdict: the findings of the kinds that a
// pipeline fails on (field-order, interlaced-flagged-progressive), the
// first one's place; a check that could not run to its end counts as one.
TVerdictFinding ContentVerdictFinding(const TContentResult& result);

// One stream's pictures in a line of --each: "pictures: bff 100.0 %;
// field-order 1".
std::string ContentLineText(const TContentResult& result);

// The section as aligned lines.
std::vector<std::string> ContentReportLines(const TContentResult& result, const std::vector<std::string>& files);

// Appends {"mode": ..., "pictures_decoded": n, ..., "segments": [...],
// "findings": [...]}, indented for the report's document.
void AppendJsonContent(TJsonText& json, const TContentResult& result);

} // namespace Telvarin
