// Sections: SourceReader, the decoder's bytes; FaultFinder, between the
// walker and the caller, which finds the first fault and holds each member
// to its trailer record; where the installer's own bytes end (FindEnd,
// an Authenticode table) and what the bytes after a stream are (JudgeEnd);
// Scan, the one pass and its verdict; ScanPayload, its entry point.
#include "installer_file/payload.h"

#include <algorithm>
#include <optional>

#include "installer_file/code_page.h"
#include "installer_file/digest.h"
#include "installer_file/failure.h"
#include "installer_file/pe_image.h"
#include "installer_file/trailer.h"
#include "installer_file/trailer_reading.h"
#include "codec/stream_decoder.h"

namespace installer_file {

SourceReader::SourceReader(const Source& source, int64_t start, int64_t end)
    : source_(source),
      start_(start),
      end_offset_(end < 0 ? source.size() : end),
      next_(start),
      buf_(size_t{1} << 16) {}

bool SourceReader::Fill() {
  if (eof_) return false;
  consumed_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  size_t got = 0;
  const bool random = source_.random_access();
  const size_t want =
      random ? static_cast<size_t>(std::clamp<int64_t>(end_offset_ - next_, 0, static_cast<int64_t>(buf_.size())))
             : buf_.size();
  if (const int err = want == 0 ? 0 : source_.Read(next_, buf_.data(), want, &got); err != 0) {
    status_ = Status{Code::kUnreadable, source_.ErrorLine(err)};
    got = 0;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  const int64_t n = static_cast<int64_t>(got);
  if (digest_ && next_ < digest_end_) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(n, digest_end_ - next_));
    if (lane_) {
      lane_->Update(*digest_, buf_.data(), size);
    } else {
      digest_->Update(buf_.data(), size);
    }
  }
  next_ += n;
  end_ = got;
  return true;
}

int64_t SourceReader::KnownSize() {
  if (source_.random_access()) return end_offset_ - start_;
  if (pos_ == end_) Fill();
  return consumed_ + static_cast<int64_t>(end_);
}

int SourceReader::ReadHeader(uint8_t (&header)[4]) {
  int n = 0;
  while (n < 4) {
    const int b = FetchByte();
    if (b < 0) break;
    header[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

Status ReadProgram(const Source& source, std::vector<uint8_t>& program) {
  program.resize(static_cast<size_t>(std::min<int64_t>(source.size(), bundle::PayloadOffset)));
  return ReadAll(source, 0, program.data(), program.size());
}

std::string Where(int64_t offset, const std::string& member) {
  std::string s = "Bundle offset " + std::to_string(offset);
  if (!member.empty()) s += " (member " + cp437::Shown(member) + ")";
  return s;
}

namespace {

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }
std::string Members(int64_t n) { return std::to_string(n) + (n == 1 ? " member" : " members"); }

// Thrown through the decoder at the first fault: nothing after it can be
// trusted, so nothing after it is decoded.
struct FirstFault {};

// Feeds the walker and, when there is a trailer to hold it to, the
// Bundle's digest (or the caller's, beside); the walker sees every byte the
// installer would write to its Bundle file.
struct WalkSink {
  bundle::BundleWalker& walker;
  Sha256* digest;
  DigestLane* lane;
  DigestsBeside* beside;
  void WriteBlock(const uint8_t* data, int count) {
    if (beside) {
      beside->Bundle(data, static_cast<size_t>(count));
    } else if (digest) {
      lane->Update(*digest, data, static_cast<size_t>(count));
    }
    walker.WriteBlock(data, count);
  }
};

// Why the first 30 bytes of a Bundle cannot be a member header, or "":
// the separator and the filler are blanks, and the size field blanks and
// digits, in every installer; the walker judges the name.
std::string NotAFirstHeader(const std::string& h) {
  for (size_t i = 12; i < h.size(); ++i) {
    const bool size_field = i >= 14 && i < 24;
    const char c = h[i];
    if (c == ' ' || (size_field && c >= '0' && c <= '9')) continue;
    return size_field ? "its size field holds other characters than digits" : "it lacks a header's blanks";
  }
  return "";
}

// Between the walker and the caller's visitor: finds the first fault. An
// entry reaches the caller only once its header has proved well formed;
// with a trusted trailer each entry's CRC-32 over its header and member
// bytes is held against its record as it ends, before the caller hears of
// that end. At a fault it throws FirstFault.
class FaultFinder : public bundle::BundleVisitor {
 public:
  // `within`: the sink gives the lane each block first.
  FaultFinder(bundle::BundleVisitor* inner, const Source& file, const trailer::Found& found, bool trusted,
              const MemberVerdict& verdict, DigestLane* lane, bool within)
      : inner_(inner), records_(file, found), on_(trusted), verdict_(verdict), lane_(lane), within_(within) {}

  void OnEntry(const bundle::BundleEntry& e) override {
    Pass();
    pending_ = e;
    held_ = true;
    ++entries_;
    if (on_) {
      crc_ = Crc32();
      crc_.Update(reinterpret_cast<const uint8_t*>(e.header.data()), e.header.size());
    }
    if (entries_ == 1 && !on_) {
      if (std::string why = NotAFirstHeader(e.header); !why.empty()) {
        foreign = "no member header where its Bundle starts: " + why;
        throw FirstFault{};
      }
    }
  }
  void OnMemberData(const bundle::BundleEntry& e, const uint8_t* data, size_t size) override {
    Pass();
    // A large member's CRC-32 runs beside the decoder; a small one's here,
    // where waiting for it at the member's end would cost more.
    if (on_ && e.size >= kLaneMember) {
      if (within_) {
        // The sink gave the lane the block these bytes are part of.
        lane_->UpdateWithin(crc_, data, size);
      } else {
        lane_->Update(crc_, data, size);
      }
      laned_ = true;
    } else if (on_) {
      crc_.Update(data, size);
    }
    if (inner_) inner_->OnMemberData(e, data, size);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    Pass();
    if (laned_) lane_->Wait();
    laned_ = false;
    const std::optional<uint32_t> want = on_ ? records_.Next() : std::nullopt;
    const bool bad = want && crc_.value() != *want;
    if (want && verdict_) verdict_(e, !bad);
    if (inner_) inner_->OnMemberEnd(e);
    if (bad) {
      fault = "damaged: member " + cp437::Shown(e.name) + " at Bundle offset " + std::to_string(e.offset) +
              " does not match the check trailer (CRC-32 " + trailer::Hex(crc_.value()) + ", the check trailer says " +
              trailer::Hex(*want) + ")";
      throw FirstFault{};
    }
    if (intact++ == 0) first_intact = e.name;
    last_intact = e.name;
    intact_bytes += e.size > 0 ? e.size : 0;
  }
  void OnProblem(const bundle::BundleProblem& p) override {
    // Bytes past the stated length are the stream's to judge, at its end.
    if (p.kind == bundle::Malformation::kTrailingBytes) return;
    if (entries_ <= 1 && p.offset == 0 && !on_ && p.kind != bundle::Malformation::kMemberCutShort) {
      foreign = "no member header where its Bundle starts: " + p.detail;
      throw FirstFault{};
    }
    held_ = false;  // a malformed header never reaches the caller
    fault = std::string(bundle::MalformationName(p.kind)) + " at " + Where(p.offset, p.member) + ": " + p.detail;
    if (inner_) inner_->OnProblem(p);
    throw FirstFault{};
  }

  int64_t entries() const { return entries_; }

  std::string fault;    // the first fault found in the Bundle
  std::string foreign;  // why it is no installer at all
  int64_t intact = 0;
  int64_t intact_bytes = 0;
  std::string first_intact, last_intact;

 private:
  // The held entry is well formed once anything follows its header.
  void Pass() {
    if (!held_) return;
    held_ = false;
    if (inner_) inner_->OnEntry(pending_);
  }

  static constexpr int64_t kLaneMember = 256 * 1024;

  bundle::BundleVisitor* inner_;
  trailer::RecordReader records_;
  bool on_;
  const MemberVerdict& verdict_;
  DigestLane* lane_;
  bool within_;
  bool laned_ = false;  // the member's CRC-32 is on the lane
  Crc32 crc_;
  bundle::BundleEntry pending_;
  bool held_ = false;
  int64_t entries_ = 0;
};

// The program as it was packed: an Authenticode signature writes the
// certificate table's directory entry (zero before) and the CheckSum
// (which a version-2 trailer records).
Sha256::Digest ProgramDigest(std::vector<uint8_t> program, const pe::Fields& pe, const trailer::Found& found) {
  if (pe.has_table()) {
    std::fill_n(program.begin() + static_cast<std::ptrdiff_t>(pe.security_at), 8, 0);
    if (found.version >= trailer::kVersion2) {
      for (int i = 0; i < 4; ++i) {
        program[pe.checksum_at + static_cast<size_t>(i)] = static_cast<uint8_t>(found.pe_checksum >> (8 * i));
      }
    }
  }
  Sha256 sha;
  sha.Update(program.data(), program.size());
  return sha.Final();
}

// Where the installer's own bytes end: the end of the file, or, in a PE
// image with an Authenticode certificate table, the start of the zero
// bytes (fewer than 8) that align the table, so that the trailer is found
// before them. `problem`: a table the file does not hold as a signer
// appends it.
struct Extent {
  int64_t end = 0;
  int64_t table = 0;  // where the certificate table starts (the file's end without one)
  std::string problem;
};
Extent FindEnd(const Source& file, const pe::Fields& pe) {
  Extent x{file.size(), file.size(), ""};
  if (!pe.has_table()) return x;
  const int64_t table = pe.table_offset, table_end = table + static_cast<int64_t>(pe.table_size);
  const std::string where = "the Authenticode certificate table (file offsets " + std::to_string(table) + " to " +
                            std::to_string(table_end - 1) + ", as the PE header says)";
  // The stream takes at least its length field and one code byte.
  if (table < bundle::PayloadOffset + 5 || table > file.size()) {
    x.problem = where + (table > file.size() ? " starts past the end of the file"
                                             : " starts before the end of the stream's first code byte");
    return x;
  }
  if (table_end > file.size()) {
    x.problem = where + " runs past the end of the file (" + std::to_string(file.size()) + " bytes): cut short";
  } else if (table_end < file.size()) {
    x.problem = Bytes(file.size() - table_end) + " at the end of the file follow " + where;
  }
  x.end = x.table = table;
  if (table % pe::kTableAlignment == 0) {
    uint8_t pad[pe::kTableAlignment - 1];
    const int64_t n = std::min<int64_t>(sizeof pad, table - bundle::PayloadOffset);
    if (ReadAt(file, table - n, pad, static_cast<size_t>(n))) {
      for (int64_t i = n - 1; i >= 0 && pad[i] == 0; --i) --x.end;
    }
  }
  return x;
}

// What a user can do when the members cannot be verified, though the
// stream decoded soundly.
constexpr const char* kUnverified = "; the stream itself is sound: veld extract --salvage writes its members unverified";

// The unused bytes after a complete stream when no trusted trailer
// accounts for them: "" when there are none, else the one problem line.
std::string JudgeEnd(const Source& file, const trailer::Found& found, int64_t end, int64_t unused,
                     int64_t stream_bytes, int64_t stated, int64_t entries) {
  const int64_t from = end - unused;
  if (!found.foot) {
    const trailer::Head head = trailer::ReadHead(file, from, unused);
    const int64_t needs = head.size;
    if (head.magic && needs >= 0 && unused > needs) {
      return Bytes(unused - needs) + " at the end of the file are not part of the stream or its check trailer " +
             "(from file offset " + std::to_string(from + needs) + "); something was appended to the file" +
             kUnverified;
    }
    if (head.magic && needs == unused) {
      return std::string("the check trailer is damaged: its end is not a check trailer's") + kUnverified;
    }
    if (head.magic) {
      return "the check trailer is cut short: " + Bytes(unused) + " after the stream" +
             (needs >= 0 ? " of the " + Bytes(needs) + " it needs" : std::string()) +
             " (from file offset " + std::to_string(from) + "); the file lost its end" + kUnverified;
    }
    return Bytes(unused) + " at the end of the file are not part of the stream (from file offset " +
           std::to_string(from) + "); the installer ignores them" + kUnverified;
  }
  if (found.version != trailer::kVersion && found.version != trailer::kVersion2) {
    return "the check trailer is of version " + std::to_string(found.version) + "; this veld reads versions " +
           std::to_string(trailer::kVersion) + " and " + std::to_string(trailer::kVersion2) +
           ", a newer one can check it" + kUnverified;
  }
  if (found.length != unused) {
    return "the check trailer states a length of " + Bytes(found.length) + ", but " + Bytes(unused) +
           " follow the stream (from file offset " + std::to_string(from) + ")" + kUnverified;
  }
  if (!found.intact) return std::string("the check trailer is damaged: its own CRC-32 does not match") + kUnverified;
  return "the check trailer is another installer's: it is for a " + Bytes(found.stream_bytes) + " stream of " +
         std::to_string(found.members) + " members in " + Bytes(found.bundle_length) + ", this one is a " +
         Bytes(stream_bytes) + " stream of " + std::to_string(entries) + " members in " + Bytes(stated) + kUnverified;
}

}  // namespace

std::string PayloadReport::IntactLine() const {
  const std::string unchecked = checked || trailer_members >= 0 ? "" : "; no check trailer vouches for them";
  if (intact == 0) return "nothing before it is intact";
  if (intact == 1) {
    return "before it, member " + cp437::Shown(first_intact) + " is intact (" + Bytes(intact_bytes) + ")" +
           (unchecked.empty() ? "" : "; no check trailer vouches for it");
  }
  return "before it, " + Members(intact) + " are intact (" + cp437::Shown(first_intact) + " to " +
         cp437::Shown(last_intact) + ", " + Bytes(intact_bytes) + ")" + unchecked;
}

std::string PayloadReport::RestLine() const {
  return std::string("nothing from it on can be read") +
         (trailer_members > intact ? " (" + Members(trailer_members - intact) + " by the check trailer)" : "") +
         ": the code of each byte depends on all before it, so past a fault the stream decodes to noise";
}

Status FindTrailer(const Source& source, trailer::Found& found) {
  found = {};
  if (!source.random_access() || source.size() < bundle::PayloadOffset) return {};
  return Guarded([&] {
    std::vector<uint8_t> program;
    Check(ReadProgram(source, program));
    found = trailer::Locate(source, FindEnd(source, pe::Read(program.data(), program.size())).end);
  });
}

namespace {

// The pass itself, within the bytes `extent` leaves to the Payload.
// `made`: the two digests, when the pass made them itself.
struct Made {
  Sha256::Digest stream, bundle;
};
PayloadReport Scan(const Source& file, const std::vector<uint8_t>& program, const pe::Fields& pe,
                   const Extent& extent, bundle::BundleVisitor* visitor,
                   const std::function<void(int64_t, int64_t)>& progress, const MemberVerdict& verdict,
                   DigestsBeside* beside, std::optional<Made>& made) {
  const auto foreign = [&](const std::string& why) {
    return Failure{Status{Code::kNotInstaller, file.name() + ": not an installer (" + why + ")"}};
  };
  if (file.size() < bundle::PayloadOffset) {
    throw foreign(Bytes(file.size()) + ", shorter than an installer's " + std::to_string(bundle::PayloadOffset) +
                  "-byte program part");
  }
  PayloadReport report;
  report.payload_size = file.size() - bundle::PayloadOffset;
  report.authenticode = pe.has_table();
  report.authenticode_bytes = file.size() - extent.end;

  // The stated length is known only once the decoder has read it; peek at
  // it first so the walker can tell trailing bytes.
  int64_t stated = -1;
  int header_bytes = 0;
  {
    SourceReader peek(file, bundle::PayloadOffset);
    uint8_t h[4] = {0, 0, 0, 0};
    header_bytes = peek.ReadHeader(h);
    Check(peek.status());
    stated = lzhuf::StreamLengthOf(h);
  }

  // A trailer that is whole and says where this file's stream ends vouches
  // that the file is an installer, and tells where its code ends.
  // The code must end before an Authenticode certificate table.
  const trailer::Found found = trailer::Locate(file, extent.end);
  const bool trusted = found.intact && found.stream_bytes == extent.end - bundle::PayloadOffset - found.length;
  const int64_t stream_end = trusted ? extent.end - found.length : extent.table;
  if (trusted) report.trailer_members = found.members;
  if (header_bytes < 4) {
    throw foreign("its Payload holds " + Bytes(header_bytes) + ", too few for the stream's 4-byte length");
  }
  if (stated < 1 && !trusted) {
    throw foreign("its stream's length field gives " + std::to_string(stated) +
                  "; an installer would stop with \"Unable to read veld.tmp\"");
  }
  if (trusted && stated != found.bundle_length) {
    report.decode.StreamLength = static_cast<int32_t>(stated);
    report.fault = "damaged: the stream's length field gives " + std::to_string(stated) +
                   " bytes, the check trailer says " + std::to_string(found.bundle_length);
    report.rest_lost = true;
    return report;
  }

  // The digests run on a thread beside the decoder; the lane is made after
  // what it feeds, so that it is done with them before they go.
  Sha256 bundle_digest;
  Sha256 stream_digest;
  std::optional<DigestLane> lane_made;
  if (trusted) lane_made.emplace();
  DigestLane* lane = trusted ? &*lane_made : nullptr;
  if (!trusted) beside = nullptr;
  FaultFinder finder(visitor, file, found, trusted, verdict, lane, beside == nullptr);
  bundle::BundleWalker walker(&finder, bundle::WalkOptions{stated});
  WalkSink sink{walker, trusted ? &bundle_digest : nullptr, lane, beside};
  SourceReader source(file, bundle::PayloadOffset, stream_end);
  if (beside) {
    beside->Stream(bundle::PayloadOffset, stream_end);
  } else if (trusted) {
    source.DigestUpTo(&stream_digest, stream_end, lane);
  }
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  auto on_progress = [&](int64_t count) {
    if (progress) progress(count, stated);
  };
  bool stopped = false;
  try {
    report.decode = decoder->DecodeStream(source, sink, on_progress, options);
  } catch (const FirstFault&) {
    stopped = true;
    report.decode.header_bytes = 4;
    report.decode.StreamLength = static_cast<int32_t>(stated);
    report.decode.DecodedCount = walker.bytes_seen();
  }
  Check(source.status());
  const lzhuf::DecodeResult& r = report.decode;
  const auto tally = [&] {
    report.entries = finder.entries();
    report.member_bytes = walker.member_bytes();
    report.intact = finder.intact;
    report.intact_bytes = finder.intact_bytes;
    report.first_intact = finder.first_intact;
    report.last_intact = finder.last_intact;
    return report;
  };
  const auto at_end = [&](const std::string& line) {
    report.fault = line;
    report.rest_lost = true;
    return tally();
  };
  if (!finder.foreign.empty()) throw foreign(finder.foreign);
  if (stopped) return at_end(finder.fault);

  const lzhuf::Status status = lzhuf::Judge(r, stream_end - bundle::PayloadOffset);
  const std::string where =
      "Bundle offset " + std::to_string(walker.bytes_seen()) +
      (walker.current().name.empty() ? std::string(" (") : " (member " + cp437::Shown(walker.current().name) + "; ") +
      "decoded " + std::to_string(r.DecodedCount) + " of " + std::to_string(r.StreamLength) + " bytes)";
  if (status == lzhuf::Status::kTruncated) {
    if (finder.entries() == 0 && !trusted) throw foreign("its stream ends before a first member header");
    // A trusted trailer tells that the file has its full length: the
    // code went wrong, it was not cut.
    return at_end(trusted ? "damaged: the stream runs past its end, where the check trailer begins, at " + where
                          : "cut short or damaged: the stream needs bits beyond the end of the file at " + where);
  }
  if (status == lzhuf::Status::kWrongLength) {
    return at_end("damaged: the stream decodes to " + std::to_string(r.DecodedCount) + " bytes, its length says " +
                  std::to_string(r.StreamLength) + " (its last match runs past the end), at " + where);
  }
  try {
    walker.Finish();
  } catch (const FirstFault&) {
    if (!finder.foreign.empty()) throw foreign(finder.foreign);
    return at_end(finder.fault);
  }
  if (status == lzhuf::Status::kTrailingBytes) {
    const int64_t unused = lzhuf::UnusedBytes(r, stream_end - bundle::PayloadOffset);
    if (trusted) {
      return at_end("damaged: the stream's code ends " + Bytes(unused) + " before the check trailer (at file offset " +
                    std::to_string(stream_end - unused) + ")");
    }
    tally();
    // Up to a certificate table's padding; zero bytes that end the code
    // are its own, and the padding is shorter then.
    const int64_t code_end = stream_end - unused;
    const int64_t own = std::max(extent.end, code_end) - code_end;
    if (own == 0) return report;
    report.fault = JudgeEnd(file, found, extent.end, own, extent.end - bundle::PayloadOffset - own, stated,
                            walker.entries());
    return report;
  }
  if (status != lzhuf::Status::kOk) return at_end(std::string("damaged: ") + lzhuf::StatusText(status));
  tally();
  if (!trusted) return report;  // the stream used every byte: there is no trailer
  lane->Wait();
  report.checked = true;
  report.trailer_bytes = found.length;
  report.trailer_version = found.version;
  report.trailer_start = found.start;
  report.signature = found.signature;
  if (found.members != walker.entries()) {
    report.fault = "the check trailer is another installer's: it holds " + Members(found.members) + ", this stream " +
                   Members(walker.entries()) + kUnverified;
    return report;
  }
  AwaitedDigests& awaited = report.awaiting.emplace();
  awaited.bundle = found.bundle;
  awaited.stream = found.stream;
  awaited.stream_end = stream_end;
  if (ProgramDigest(program, pe, found) != found.program) {
    awaited.program_fault =
        "damaged: the installer program (file offsets 0 to " + std::to_string(bundle::PayloadOffset - 1) +
        ") does not match its SHA-256 in the check trailer; " +
        (pe.has_table() && found.version == trailer::kVersion
             ? "a version-1 trailer does not record the CheckSum that the Authenticode signature replaced: "
               "pack the installer again with this veld, then sign it"
             : "the members are intact, but the installer may not run: veld extract --salvage writes them");
  }
  if (!beside) made = Made{stream_digest.Final(), bundle_digest.Final()};
  return report;
}

}  // namespace

Status ScanPayload(const Source& source, bundle::BundleVisitor* visitor, PayloadReport& report,
                   const ScanProgress& progress, const MemberVerdict& verdict, DigestsBeside* beside) {
  report = {};
  if (!source.random_access()) return Status{Code::kUnreadable, source.name() + ": not a regular file"};
  std::optional<Made> made;
  return Guarded([&] {
    if (source.size() < bundle::PayloadOffset) {
      report = Scan(source, {}, {}, Extent{source.size(), source.size(), ""}, visitor, progress, verdict, beside,
                    made);
      return;
    }
    std::vector<uint8_t> program;
    Check(ReadProgram(source, program));
    const pe::Fields pe = pe::Read(program.data(), program.size());
    const Extent extent = FindEnd(source, pe);
    report = Scan(source, program, pe, extent, visitor, progress, verdict, beside, made);
    // A sound installer with a certificate table the file does not hold whole.
    if (report.awaiting) {
      report.awaiting->after = extent.problem;
      if (made) SettleDigests(report, made->stream, made->bundle);
    } else if (report.fault.empty() && !extent.problem.empty()) {
      report.fault = extent.problem;
    }
  });
}

void SettleDigests(PayloadReport& report, const Sha256::Digest& stream, const Sha256::Digest& bundle) {
  if (!report.awaiting) return;
  const AwaitedDigests a = std::move(*report.awaiting);
  report.awaiting.reset();
  if (bundle != a.bundle) {
    report.fault = "damaged: the Bundle does not match its SHA-256 in the check trailer";
  } else if (stream != a.stream) {
    report.fault = "damaged: the stream (file offsets " + std::to_string(bundle::PayloadOffset) + " to " +
                   std::to_string(a.stream_end - 1) + ") does not match its SHA-256 in the check trailer";
  } else if (!a.program_fault.empty()) {
    report.fault = a.program_fault;
  } else {
    report.fault = a.after;
  }
}

}  // namespace installer_file
