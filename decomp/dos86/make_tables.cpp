// Writes the 8086 installer's tables as nasm source, from the homes the
// C++ installer takes them from: the name rules, the DOS error numbers
// and messages, the DOS error map, the console texts, the failure
// locations, the exit statuses, the Bundle layout and the code tables.
// The stub cannot include C++ headers, so the build runs this on the host
// and the stub includes what it prints; nothing is copied by hand.
//   make_tables OUT.inc
#include <cstdio>
#include <string>

#include "bundle/bundle_header.h"
#include "bundle/device_names.h"
#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"
#include "bundle/stub_mark.h"
#include "codec/code_tables.h"
#include "installer/console_texts.h"
#include "installer/extract_bundle.h"
#include "installer/failure_locations.h"
#include "installer/program_end.h"
#include "platform/dos/error_map.h"
#include "platform/dos/start_checks.h"

namespace {

std::string out;

void Line(const std::string& s) { out += s + "\n"; }

std::string Num(long v) { return std::to_string(v); }

std::string Hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// A text as db bytes; nasm strings cannot hold every byte safely.
std::string Bytes(const char* s) {
  std::string r = "db ";
  bool first = true;
  for (; *s != '\0'; ++s) {
    if (!first) r += ",";
    r += Num(static_cast<unsigned char>(*s));
    first = false;
  }
  return first ? "" : r;
}

void Text(const char* label, const char* s) {
  Line(std::string(label) + ": " + Bytes(s));
  Line(std::string(label) + "_size equ $ - " + label);
}

void Location(const char* label, platform::Location at) {
  Line(std::string(label) + ": dw " + Hex(at.segment) + ", " + Hex(at.offset));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tables OUT.inc\n");
    return 2;
  }
  using namespace installer;
  Line("; Made by make_tables at build time; do not edit.");
  Line("PayloadOffset equ " + Num(bundle::PayloadOffset));
  Line("CopyChunk equ " + Num(CopyChunk));
  Line("BundleHeaderSize equ " + Num(bundle::BundleHeaderSize));
  Line("NameField equ " + Num(bundle::kNameField));
  Line("NameWidth equ " + Num(bundle::kNameWidth));
  Line("SizeField equ " + Num(bundle::kSizeField));
  Line("SizeWidth equ " + Num(bundle::kSizeWidth));
  Line("WindowSize equ " + Num(lzhuf::WindowSize));
  Line("MaxMatch equ " + Num(lzhuf::MaxMatch));
  Line("MatchThreshold equ " + Num(lzhuf::MatchThreshold));
  Line("SymbolCount equ " + Num(lzhuf::SymbolCount));
  Line("TableSize equ " + Num(lzhuf::TableSize));
  Line("RootIndex equ " + Num(lzhuf::RootIndex));
  Line("MaxFreq equ " + Num(lzhuf::MaxFreq));
  Line("InitialWindowPos equ " + Num(lzhuf::InitialWindowPos));
  Line("WindowFill equ " + Num(lzhuf::WindowFill));
  Line("DosPathSize equ " + Num(bundle::kDosPathSize));
  Line("MaxFileNumber equ " + Num(platform::kMaxFileNumber));
  Line("ExitComplete equ " + Num(kExitComplete));
  Line("ExitOwnFailure equ " + Num(kExitOwnFailure));
  Line("ExitFailureReport equ " + Num(kExitFailureReport));
  const struct {
    const char* name;
    int number;
  } numbers[] = {
      {"ErrOverflow", bundle::kOverflow},
      {"ErrBadFileNameOrNumber", bundle::kBadFileNameOrNumber},
      {"ErrFileNotFound", bundle::kFileNotFound},
      {"ErrFileAlreadyOpen", bundle::kFileAlreadyOpen},
      {"ErrDiskFull", bundle::kDiskFull},
      {"ErrBadRecordNumber", bundle::kBadRecordNumber},
      {"ErrBadFileName", bundle::kBadFileName},
      {"ErrTooManyFiles", bundle::kTooManyFiles},
      {"ErrDeviceUnavailable", bundle::kDeviceUnavailable},
      {"ErrPermissionDenied", bundle::kPermissionDenied},
      {"ErrPathFileAccessError", bundle::kPathFileAccessError},
  };
  for (const auto& n : numbers) Line(std::string(n.name) + " equ " + Num(n.number));
  // The DOS codes the open's fallbacks and the delete look at.
  Line("DosFileNotFound equ " + Num(dos::kDosFileNotFound));
  Line("DosTooManyOpen equ " + Num(dos::kDosTooManyOpen));
  Line("DosAccessDenied equ " + Num(dos::kDosAccessDenied));
  Line("DosNoMoreFiles equ " + Num(dos::kDosNoMoreFiles));
  Line("DosSharingViolation equ " + Num(dos::kDosSharingViolation));
  Line("DosLockViolation equ " + Num(dos::kDosLockViolation));
  Line("DosFailOnCritical equ " + Num(dos::kDosFailOnCritical));

  // The installer's error number for each DOS code below 256, and for a
  // call failed by a critical error, for each INT 24h code plus one.
  Line("DosErrorDefault equ " + Num(dos::ErrorNumberFromDos(0xFFFF, 0)));
  Line("DosErrorNumbers:");
  for (int c = 0; c < 256; ++c) Line("  db " + Num(dos::ErrorNumberFromDos(static_cast<uint16_t>(c), 0)));
  Line("CriticalErrorNumbers:");
  for (int k = 0; k < 256; ++k) {
    Line("  db " + Num(k == 0 ? 0 : dos::ErrorNumberFromDos(dos::kDosFailOnCritical, static_cast<uint8_t>(k))));
  }
  // Each error number's message.
  std::string seen[256];
  int count = 0;
  Line("ErrorMessages:");
  std::string index;
  for (int n = 0; n < 256; ++n) {
    const std::string m = bundle::ErrorMessage(n);
    int k = 0;
    while (k < count && seen[k] != m) ++k;
    if (k == count) seen[count++] = m;
    Line("  dw ErrorMessage" + Num(k));
  }
  for (int k = 0; k < count; ++k) {
    Line("ErrorMessage" + Num(k) + ": " + Bytes(seen[k].c_str()) + ",0");
  }
  // 1 for a byte no name part may hold.
  Line("ForbiddenNameChars:");
  for (int c = 0; c < 256; ++c) Line("  db " + Num(bundle::IsForbiddenNameChar(static_cast<unsigned char>(c)) ? 1 : 0));
  // The DOS the installers need, and the line that says so.
  Line("DosMajorNeeded equ " + Num(VELD_DOS_MAJOR));
  Line("ExitRefused equ " + Num(VELD_EXIT_REFUSED));
  Line("OldDosText: " + Bytes(VELD_OLD_DOS_TEXT) + ", 13, 10, '$'");
  Text("ExecutableName", bundle::kExecutableName);
  Text("CompressedName", bundle::kCompressedName);
  Text("BundleName", bundle::kBundleName);
  Text("DecompressingText", kDecompressingText);
  Text("GoingIntoExtractText", kGoingIntoExtractText);
  Text("CouldntOpenText", kCouldntOpenText);
  Text("UnableToReadText", kUnableToReadText);
  Text("ReportModuleText", kReportModuleText);
  Text("HitAnyKeyText", kHitAnyKeyText);
  Location("AtOpenExecutable", SequenceAt::kOpenExecutable);
  Location("AtOpenCopy", SequenceAt::kOpenCopy);
  Location("AtCopyRead", SequenceAt::kCopyRead);
  Location("AtCopyWrite", SequenceAt::kCopyWrite);
  Location("AtOpenInput", SequenceAt::kOpenInput);
  Location("AtDeleteInput", SequenceAt::kDeleteInput);
  Location("AtDeleteBundle", SequenceAt::kDeleteBundle);
  Location("AtDecodeRead", SequenceAt::kDecodeRead);
  Location("AtWriteBlock", SequenceAt::kWriteBlock);
  Location("AtOpenBundle", ExtractAt::kOpenBundle);
  Location("AtBundleRead", ExtractAt::kBundleRead);
  Location("AtSizeOverflow", ExtractAt::kSizeOverflow);
  Location("AtOpenMember", ExtractAt::kOpenMember);
  Location("AtMemberRead", ExtractAt::kCopyRead);
  Location("AtMemberWrite", ExtractAt::kCopyWrite);
  Location("AtCutMember", ExtractAt::kCutMember);
  // What veld list tells the program part by (bundle/stub_mark.h).
  Line("StubMark: " + Bytes(VELD_STUB_MARK("DOS (8086)")) + ", 0");
  // The devices' names, each behind its length, then 0.
  Line("DeviceNameError equ " + Num(bundle::kDeviceNameError));
  Line("DeviceNames:");
  for (const char* d : bundle::kDeviceNames) Line("  db " + Num(static_cast<long>(std::string(d).size())) + ", " + Bytes(d).substr(3));
  Line("  db 0");
  // The position code's tables, indexed by its first 8 bits.
  const lzhuf::CodeTables& t = lzhuf::StandardCodeTables();
  Line("PositionCodeTable:");
  for (int i = 0; i < 256; ++i) Line("  db " + Num(t.PositionCodeTable[i]));
  Line("PositionLengthTable:");
  for (int i = 0; i < 256; ++i) Line("  db " + Num(t.PositionLengthTable[i]));

  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_tables: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
