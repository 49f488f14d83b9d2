// The run's own console texts, in one place for every build of the
// installer (the 8086 stub's copy is made from this file at build time).
#pragma once

namespace installer {

inline constexpr const char* kDecompressingText = "Decompressing VELD Demo files...";
inline constexpr const char* kGoingIntoExtractText = "Going into Extract";
// Followed directly by the file's name.
inline constexpr const char* kCouldntOpenText = "Couldn't open ";
inline constexpr const char* kUnableToReadText = "Unable to read ";
// Between the error's message and the location in a failure report.
inline constexpr const char* kReportModuleText = " in module DECOMP   at address ";
inline constexpr const char* kHitAnyKeyText = "Hit any key to return to system";

}  // namespace installer
