/*
 * Opens input files and decodes an installer's Payload, checking all of it in a single pass.
 * ScanPayload first finds where the installer's own bytes end, which may be before an Authenticode
 * table, and looks for a check trailer there. The decoder then pulls bytes from a FileByteSource,
 * which hashes the stream, and pushes the decoded ones through WalkSink, which hashes the Bundle,
 * to the walker; EntryChecker sits between the walker and the caller's visitor and checks each
 * entry's CRC-32. The digests are compared after decoding, and only when the bytes behind the
 * stream prove to be this stream's intact trailer. Faults in the content are gathered as lines in
 * the report, while unreadable or unsuitable files throw InputError.
 */
#include "tools/payload.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "tools/cli.h"
#include "tools/code_page.h"
#include "tools/digest.h"
#include "tools/pe_image.h"
#include "tools/progress.h"
#include "tools/trailer.h"

namespace tools {

// Opens the path, or takes standard input for "-", and records size, mode and key through Check.
// With spool set, a pipe or device on standard input is first copied into a temporary file, so
// that it too has a size and can be read at any offset. Standard input itself is not owned and
// stays open.
InputFile::InputFile(const std::string& path, bool spool, Progress* progress) : name_(Shown(path)) {
  fs::Info st;
  if (path == "-") {
    handle_ = fs::StandardInput();
    if (const int err = fs::StatHandle(handle_, &st); err != 0) throw InputError(ErrnoText(name_, err));
    if (spool && st.kind != fs::Kind::kFile && st.kind != fs::Kind::kFolder) {
      Spool(progress);
      if (const int err = fs::StatHandle(handle_, &st); err != 0) {
        // The destructor does not run for an object whose constructor throws, so the spooled copy
        // is closed by hand here, as is the owned handle further down.
        fs::Close(handle_);
        throw InputError(ErrnoText(name_, err));
      }
    }
  } else {
    // Refused before opening when possible: opening a device can act on it.
    if (fs::StatPath(path, &st) == 0 && st.kind != fs::Kind::kFile && st.kind != fs::Kind::kFolder) {
      throw InputError(name_ + ": not a regular file");
    }
    if (const int err = fs::OpenInput(path, &handle_, &st); err != 0) throw InputError(ErrnoText(name_, err));
    owned_ = true;
  }
  try {
    Check(st);
  } catch (...) {
    if (owned_) fs::Close(handle_);
    throw;
  }
}

// Sets the fields that describe the open file. Something other than a regular file passes only as
// unowned standard input, and then its size is recorded as 0 because it is not known; callers must
// ask regular() before they rely on size().
void InputFile::Check(const fs::Info& st) {
  if (st.kind == fs::Kind::kFolder) throw InputError(name_ + ": is a directory");
  regular_ = st.kind == fs::Kind::kFile;
  if (owned_ && !regular_) throw InputError(name_ + ": not a regular file");
  size_ = regular_ ? st.size : 0;
  mode_ = st.mode;
  key_ = st.key;
}

// The file has no name from the start, so no path of the run can leave
// it behind.
void InputFile::Spool(Progress* progress) {
  fs::Handle spool = fs::kNoHandle;
  if (const int err = fs::CreateAnonymous(&spool); err != 0) {
    throw InputError(ErrnoText("temporary file for " + name_, err));
  }
  std::vector<char> buf(size_t{1} << 16);
  int64_t copied = 0;
  try {
    // Copies until a read returns no bytes, which is the end of the input. The copy's own position
    // is then at its end, but this does no harm because FileByteSource reads regular files by
    // offset.
    for (;;) {
      size_t n = 0;
      if (const int err = fs::Read(handle_, buf.data(), buf.size(), &n); err != 0) {
        throw InputError(ErrnoText(name_, err));
      }
      if (n == 0) break;
      copied += static_cast<int64_t>(n);
      if (progress) progress->Update(copied, 0);
      WriteAll(spool, buf.data(), n, "temporary file for " + name_);
    }
  } catch (...) {
    fs::Close(spool);
    throw;
  }
  // The handle is replaced only after the copy is complete. If the copy fails, the object still
  // refers to standard input and owns nothing.
  handle_ = spool;
  owned_ = true;
}

// Keeps a command from waiting silently for someone to type its input. It is a usage error, so the
// exit status is 2.
void RefuseTerminalInput(const std::string& command, const std::string& path) {
  if (path == "-" && fs::IsTerminal(fs::StandardInput())) {
    throw UsageError(command + ": standard input is a terminal; give a file, or redirect or pipe one in");
  }
}

InputFile::~InputFile() {
  if (owned_) fs::Close(handle_);
}

FileByteSource::FileByteSource(const InputFile& file, int64_t start)
    : file_(file), start_(start), next_(start), buf_(size_t{1} << 16) {}

// Refills the buffer and returns false at the end of the input. A regular file is read at next_,
// not at the handle's position, so several sources can read one file without disturbing each
// other. The end is remembered, and a pipe or terminal is not read again after it.
bool FileByteSource::Fill() {
  if (eof_) return false;
  // Adds the buffer being given up. With full buffers of 65536 bytes, consumed_ is 65536 after the
  // second fill and 131072 after the third.
  consumed_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  size_t got = 0;
  const int err = file_.regular() ? fs::ReadAt(file_.handle(), buf_.data(), buf_.size(), next_, &got)
                                  : fs::Read(file_.handle(), buf_.data(), buf_.size(), &got);
  if (err != 0) throw InputError(ErrnoText(file_.name(), err));
  if (got == 0) {
    eof_ = true;
    return false;
  }
  const int64_t n = static_cast<int64_t>(got);
  if (digest_ && next_ < digest_end_) {
    // Only the part before digest_end_ is hashed. With next_ at 53950 and digest_end_ at 60000, a
    // full buffer of 65536 bytes adds just its first 6050. Bytes are hashed as they are read from
    // the file, whether or not the decoder goes on to use them.
    digest_->Update(buf_.data(), static_cast<size_t>(std::min<int64_t>(n, digest_end_ - next_)));
  }
  next_ += n;
  end_ = got;
  return true;
}

// For a pipe this is only the number of bytes read so far, and it becomes the true size once the
// end is reached. An exhausted buffer is refilled first, so a result larger than what has been
// used means that more input follows.
int64_t FileByteSource::KnownSize() {
  if (file_.regular()) return file_.size() - start_;
  if (pos_ == end_) Fill();
  return consumed_ + static_cast<int64_t>(end_);
}

// Returns how many of the 4 bytes there were. On a short input the rest of the array keeps what
// the caller put there.
int FileByteSource::ReadHeader(uint8_t (&header)[4]) {
  int n = 0;
  while (n < 4) {
    const int b = FetchByte();
    if (b < 0) break;
    header[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

// Gives a position in the decoded Bundle, not in the installer file, for example "Bundle offset
// 4096 (member A.TXT)". Without a member name the part in brackets is left out.
std::string Where(int64_t offset, const std::string& member) {
  std::string s = "Bundle offset " + std::to_string(offset);
  if (!member.empty()) s += " (member " + cp437::Shown(member) + ")";
  return s;
}

namespace {

// Feeds the walker and, when there is a trailer to hold it to, the
// Bundle's digest; the walker sees every byte the installer would write to
// its Bundle file.
struct WalkSink {
  bundle::BundleWalker& walker;
  Sha256* digest;
  void WriteBlock(const uint8_t* data, int count) {
    if (digest) digest->Update(data, static_cast<size_t>(count));
    walker.WriteBlock(data, count);
  }
};

// Between the walker and the caller's visitor: each entry's CRC-32 over
// its header and member bytes, held against the trailer's record as the
// entry ends, before the caller hears of that end.
class EntryChecker : public bundle::BundleVisitor {
 public:
  // The verdict is kept by reference, so the function passed in must outlive the checker. The
  // inner visitor may be null, in which case the entries are still checked but nobody is told of
  // them.
  EntryChecker(bundle::BundleVisitor* inner, const InputFile& file, const trailer::Found& found,
               const MemberVerdict& verdict)
      : inner_(inner), records_(file, found), on_(found.intact), verdict_(verdict) {}

  // Without an intact trailer nothing holds the CRC-32s, so none is computed.
  void OnEntry(const bundle::BundleEntry& e) override {
    if (on_) {
      // Starts afresh for each entry and takes in the header first, so a changed name or size in
      // the header counts as damage just as changed content does.
      crc_ = Crc32();
      crc_.Update(reinterpret_cast<const uint8_t*>(e.header.data()), e.header.size());
    }
    if (inner_) inner_->OnEntry(e);
  }
  void OnMemberData(const bundle::BundleEntry& e, const uint8_t* data, size_t size) override {
    if (on_) crc_.Update(data, size);
    if (inner_) inner_->OnMemberData(e, data, size);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    if (on_) Check(e);
    if (inner_) inner_->OnMemberEnd(e);
  }
  void OnProblem(const bundle::BundleProblem& p) override {
    if (inner_) inner_->OnProblem(p);
  }

  const std::vector<std::string>& problems() const { return problems_; }
  int64_t problem_count() const { return problem_count_; }

 private:
  void Check(const bundle::BundleEntry& e) {
    // Records are matched to entries by position alone, so one must be taken for each entry that
    // ends. Skipping one would compare the later members with the wrong values.
    const std::optional<uint32_t> want = records_.Next();
    if (!want) return;  // more entries than records: judged as a whole at the end
    const uint32_t got = crc_.value();
    // The caller hears of matching entries too, not just damaged ones.
    if (verdict_) verdict_(e, got == *want);
    if (got == *want) return;
    const std::string line = "damaged member at " + Where(e.offset, e.name) + ": CRC-32 " + trailer::Hex(got) +
                             ", the check trailer says " + trailer::Hex(*want);
    // Only the first kKeptProblems lines are kept, which bounds the memory a badly damaged file
    // can use. The counter goes on, and ScanPayload reports the difference as unlisted problems.
    if (problems_.size() < bundle::BundleWalker::kKeptProblems) problems_.push_back(line);
    ++problem_count_;
  }

  bundle::BundleVisitor* inner_;
  trailer::RecordReader records_;
  bool on_;
  const MemberVerdict& verdict_;
  Crc32 crc_;
  std::vector<std::string> problems_;
  int64_t problem_count_ = 0;
};

// The installer program: file offsets 0 to 53949, the stub and its zeros.
std::vector<uint8_t> ReadProgram(const InputFile& file) {
  std::vector<uint8_t> program(static_cast<size_t>(bundle::PayloadOffset));
  if (!trailer::ReadAt(file, 0, program.data(), program.size())) throw InputError(file.name() + ": changed while being read");
  return program;
}

// The program as it was packed: an Authenticode signature writes the
// certificate table's directory entry (zero before) and the CheckSum
// (which a version-2 trailer records).
Sha256::Digest ProgramDigest(std::vector<uint8_t> program, const pe::Fields& pe, const trailer::Found& found) {
  if (pe.has_table()) {
    std::fill_n(program.begin() + static_cast<std::ptrdiff_t>(pe.security_at), 8, 0);
    if (found.version >= trailer::kVersion2) {
      // The CheckSum is stored with its lowest byte first: 0x0001A2B3 goes back as B3 A2 01 00.
      for (int i = 0; i < 4; ++i) program[pe.checksum_at + static_cast<size_t>(i)] = static_cast<uint8_t>(found.pe_checksum >> (8 * i));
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
  // Offset just past the installer's own bytes; a trailer must end exactly here. It lies at or
  // before table, and the two differ by the zeros taken for padding.
  int64_t end = 0;
  int64_t table = 0;  // where the certificate table starts (the file's end without one)
  std::string problem;
};
Extent FindEnd(const InputFile& file, const pe::Fields& pe) {
  Extent x{file.size(), file.size(), ""};
  if (!pe.has_table()) return x;
  // Both header fields are 32 bits wide in a PE image, so the end is worked out in 64 bits, where
  // the sum cannot wrap.
  const int64_t table = pe.table_offset, table_end = table + static_cast<int64_t>(pe.table_size);
  const std::string where = "the Authenticode certificate table (file offsets " + std::to_string(table) + " to " +
                            std::to_string(table_end - 1) + ", as the PE header says)";
  // The stream takes at least its length field and one code byte.
  if (table < bundle::PayloadOffset + 5 || table > file.size()) {
    x.problem = where + (table > file.size() ? " starts past the end of the file"
                                             : " starts before the end of the stream's first code byte");
    // A table placed here cannot be used to divide the file, so the extent stays at the end of the
    // file and the problem is reported along with it.
    return x;
  }
  // These two faults concern only the table's far end. Its start is still usable, so the extent is
  // set from it below and the trailer can be found and checked all the same.
  if (table_end > file.size()) {
    x.problem = where + " runs past the end of the file (" + std::to_string(file.size()) + " bytes): cut short";
  } else if (table_end < file.size()) {
    x.problem = std::to_string(file.size() - table_end) + " bytes at the end of the file follow " + where;
  }
  x.end = x.table = table;
  if (table % pe::kTableAlignment == 0) {
    uint8_t pad[pe::kTableAlignment - 1];
    const int64_t n = std::min<int64_t>(sizeof pad, table - bundle::PayloadOffset);
    if (trailer::ReadAt(file, table - n, pad, static_cast<size_t>(n))) {
      // Counts zeros back from the table. With the table at offset 60000 and five zeros before it,
      // end becomes 59995. Zeros that belong to the stream's own last bytes are counted as well;
      // ScanPayload corrects for that when it works out the unused bytes.
      for (int64_t i = n - 1; i >= 0 && pad[i] == 0; --i) --x.end;
    }
  }
  return x;
}

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The unused bytes after a complete stream, as a trailer: "" when they
// are this installer's intact trailer, else the one problem line about
// them. `foreign`: they are an intact trailer of another installer.
std::string JudgeTrailer(const InputFile& file, const trailer::Found& found, int64_t end, int64_t unused,
                         int64_t stream_bytes, int64_t stated, int64_t entries, bool& foreign) {
  const int64_t from = end - unused;
  // No trailer ends where the installer's bytes end, so the bytes are examined from their start,
  // where the beginning of a trailer may still be recognised.
  if (!found.foot) {
    const trailer::Head head = trailer::ReadHead(file, from, unused);
    const int64_t needs = head.size;
    // A negative size means that the head does not tell how long the trailer is. With 100 unused
    // bytes and a trailer needing 80, the last 20 are reported as foreign, starting 80 bytes after
    // the stream.
    if (head.magic && needs >= 0 && unused > needs) {
      return Bytes(unused - needs) + " at the end of the file are not part of the stream or its check trailer " +
             "(from file offset " + std::to_string(from + needs) + ")";
    }
    if (head.magic && needs == unused) return "the check trailer is damaged: its end is not a check trailer's";
    // What remains is a head whose trailer is longer than the bytes present, or one whose length
    // is unknown; the needed size is mentioned only when it is known.
    if (head.magic) {
      return "the check trailer is cut short: " + Bytes(unused) + " after the stream" +
             (needs >= 0 ? " of the " + Bytes(needs) + " it needs" : std::string()) +
             " (from file offset " + std::to_string(from) + ")";
    }
    return Bytes(unused) + " at the end of the file are not part of the stream (from file offset " +
           std::to_string(from) + ")";
  }
  if (found.version != trailer::kVersion && found.version != trailer::kVersion2) {
    return "the check trailer is of version " + std::to_string(found.version) + "; this veld reads versions " +
           std::to_string(trailer::kVersion) + " and " + std::to_string(trailer::kVersion2);
  }
  if (found.length != unused) {
    return "the check trailer states a length of " + Bytes(found.length) + ", but " + Bytes(unused) +
           " follow the stream (from file offset " + std::to_string(from) + ")";
  }
  if (!found.intact) return "the check trailer is damaged: its own CRC-32 does not match";
  // The trailer is sound but describes something else, as when it was copied from another
  // installer. Setting foreign keeps the caller from reporting each member as damaged on the
  // strength of records that are not about them.
  if (found.stream_bytes != stream_bytes || found.bundle_length != stated || found.members != entries) {
    foreign = true;
    return "the check trailer is another installer's: it is for a " + Bytes(found.stream_bytes) + " stream of " +
           std::to_string(found.members) + " members in " + Bytes(found.bundle_length) + ", this one is a " +
           Bytes(stream_bytes) + " stream of " + std::to_string(entries) + " members in " + Bytes(stated);
  }
  return "";
}

}  // namespace

// Finds the trailer without decoding the stream, locating the end in the same way as ScanPayload.
// For a pipe or a file too short for a Payload it returns an empty result and does not throw.
trailer::Found FindTrailer(const InputFile& file) {
  if (!file.regular() || file.size() < bundle::PayloadOffset) return {};
  const std::vector<uint8_t> program = ReadProgram(file);
  return trailer::Locate(file, FindEnd(file, pe::Read(program.data(), program.size())).end);
}

// Decodes the Payload once and returns what was found. Callers must look at problems as well as
// status: a status of kOk can still come with a digest mismatch or a fault in the certificate
// table. The visitor receives entries while decoding is under way, before the digests are judged.
PayloadReport ScanPayload(const InputFile& file, bundle::BundleVisitor* visitor,
                          const std::function<void(int64_t, int64_t)>& progress, const MemberVerdict& verdict) {
  if (!file.regular()) throw InputError(file.name() + ": not a regular file");
  if (file.size() < bundle::PayloadOffset) {
    throw InputError(file.name() + ": " + std::to_string(file.size()) +
                     " bytes, too short for an installer (its Payload starts at offset " +
                     std::to_string(bundle::PayloadOffset) + ")");
  }
  PayloadReport report;
  report.payload_size = file.size() - bundle::PayloadOffset;

  // The stated length is known only once the decoder has read it; peek at
  // it first so the walker can tell trailing bytes.
  int64_t stated = -1;
  {
    // Uses a source of its own, so the main one still starts at the Payload's first byte and its
    // digest includes the length field. A header shorter than 4 bytes is not judged here but after
    // decoding.
    FileByteSource peek(file, bundle::PayloadOffset);
    uint8_t h[4] = {0, 0, 0, 0};
    peek.ReadHeader(h);
    stated = lzhuf::StreamLengthOf(h);
  }

  const std::vector<uint8_t> program = ReadProgram(file);
  const pe::Fields pe = pe::Read(program.data(), program.size());
  const Extent extent = FindEnd(file, pe);
  report.authenticode = pe.has_table();
  // Counts the padding along with the table, and is 0 for a file without a table.
  report.authenticode_bytes = file.size() - extent.end;
  const trailer::Found found = trailer::Locate(file, extent.end);
  EntryChecker checker(visitor, file, found, verdict);
  bundle::BundleWalker walker(&checker, bundle::WalkOptions{stated});
  Sha256 bundle_digest;
  WalkSink sink{walker, found.intact ? &bundle_digest : nullptr};
  FileByteSource source(file, bundle::PayloadOffset);
  Sha256 stream_digest;
  // The trailer takes up the last found.length bytes before the extent's end, so the digest stops
  // where the trailer begins.
  if (found.intact) source.DigestUpTo(&stream_digest, extent.end - found.length);
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  auto on_progress = [&](int64_t count) {
    if (progress) progress(count, stated);
  };
  const lzhuf::DecodeResult r = decoder->DecodeStream(source, sink, on_progress, options);
  report.decode = r;

  // Judged against everything up to the end of the file, so a trailer or signature shows up as
  // trailing bytes at first. The kTrailingBytes case below sets the status back to kOk when those
  // bytes are accounted for.
  report.status = lzhuf::Judge(r, report.payload_size);
  bool foreign = false;  // the trailer found is not this stream's
  if (r.header_bytes < 4) {
    report.problems.push_back("the Payload holds " + std::to_string(r.header_bytes) +
                              " bytes, too few for the stream's 4-byte length");
    // Without a usable length there is no Bundle to speak of, so the report goes back without the
    // later checks; the bad length below is treated the same way.
    return report;
  }
  switch (report.status) {
    case lzhuf::Status::kOk:
      break;
    case lzhuf::Status::kBadLength:
      report.problems.push_back("the stream states a length of " + std::to_string(r.StreamLength) +
                                " bytes (the installer stops with \"Unable to read veld.tmp\")");
      return report;
    case lzhuf::Status::kTruncated:
      report.problems.push_back(
          "truncated: the stream needs bits beyond the end of the file at " +
          Where(walker.bytes_seen(), walker.current().name) + " (decoded " +
          std::to_string(r.DecodedCount) + " of " + std::to_string(r.StreamLength) + " bytes)");
      break;
    case lzhuf::Status::kWrongLength:
      report.problems.push_back("the stream decodes to " + std::to_string(r.DecodedCount) +
                                " bytes, its length says " + std::to_string(r.StreamLength) +
                                " (its last match runs past the end)");
      break;
    case lzhuf::Status::kTrailingBytes: {
      // Up to the certificate table's padding, if there is one; zeros that
      // end the stream's code are its own, and the padding is shorter.
      const int64_t stream_end = file.size() - lzhuf::UnusedBytes(r, report.payload_size);
      if (stream_end > extent.table) {
        report.problems.push_back("the stream's code runs into the Authenticode certificate table (from file offset " +
                                  std::to_string(extent.table) + ")");
        break;
      }
      // The stream may end after extent.end if its last bytes are zeros that were counted as
      // padding. With end at 59995 and the stream ending at 59998, the maximum makes this 0 and
      // not -3.
      const int64_t unused = std::max(extent.end, stream_end) - stream_end;
      // Only padding and the certificate table follow the stream. That is in order, but checked
      // stays false because no trailer vouches for the content.
      if (unused == 0) {
        report.status = lzhuf::Status::kOk;
        break;
      }
      const std::string problem = JudgeTrailer(file, found, extent.end, unused,
                                               extent.end - bundle::PayloadOffset - unused, stated, walker.entries(),
                                               foreign);
      if (problem.empty()) {
        // The trailing bytes turned out to be this stream's trailer, so they are no longer a
        // fault. Setting checked turns on the digest comparisons further down.
        report.status = lzhuf::Status::kOk;
        report.checked = true;
        report.trailer_bytes = unused;
        report.trailer_version = found.version;
        report.trailer_start = found.start;
        report.signature = found.signature;
      } else {
        report.problems.push_back(problem);
      }
      break;
    }
    default:
      report.problems.push_back(lzhuf::StatusText(report.status));
  }
  // When the stream is cut short, the Bundle's missing end follows from that and is already
  // reported, so the walker is not asked to judge it.
  if (report.status != lzhuf::Status::kTruncated) walker.Finish();
  for (const bundle::BundleProblem& p : walker.problems()) {
    report.problems.push_back(std::string(bundle::MalformationName(p.kind)) + " at " +
                              Where(p.offset, p.member) + ": " + p.detail);
  }
  // The walker counts more problems than it keeps: with 25 counted and 20 kept, 5 are unlisted.
  // The checker's surplus is added below in the same way.
  report.unlisted_problems = walker.problem_count() - static_cast<int64_t>(walker.problems().size());
  if (found.intact && !foreign) {
    report.trailer_members = found.members;
    // Damaged members are named even when the stream's damage moved its
    // end off the trailer: the trailer vouches for itself.
    report.problems.insert(report.problems.end(), checker.problems().begin(), checker.problems().end());
    report.unlisted_problems += checker.problem_count() - static_cast<int64_t>(checker.problems().size());
  }
  if (report.checked) {
    // A damaged member changes the Bundle's digest too, so this line would only repeat what is
    // already reported. It is needed when every member's CRC-32 agrees and the digest still does
    // not.
    if (checker.problem_count() == 0 && bundle_digest.Final() != found.bundle) {
      report.problems.push_back("the Bundle's SHA-256 does not match the check trailer");
    }
    // Comparing this digest makes sense only under checked: there the stream is known to end where
    // the trailer starts, so the source has read every byte that was to be hashed.
    if (stream_digest.Final() != found.stream) {
      report.problems.push_back("the stream (file offsets " + std::to_string(bundle::PayloadOffset) + " to " +
                                std::to_string(found.start - 1) + ") does not match its SHA-256 in the check trailer");
    }
    // Signing changes the program's bytes, so the digest is taken over the copy with the
    // signature's fields put back. A version-1 trailer lacks the old CheckSum, hence the separate
    // message for signed files with one.
    if (ProgramDigest(program, pe, found) != found.program) {
      report.problems.push_back(
          pe.has_table() && found.version == trailer::kVersion
              ? "the installer program (file offsets 0 to " + std::to_string(bundle::PayloadOffset - 1) +
                    ") does not match its SHA-256 in the check trailer: a version-1 trailer does not record the "
                    "CheckSum that Authenticode signing replaced; pack the installer again with this veld, then sign it"
              : "the installer program (file offsets 0 to " + std::to_string(bundle::PayloadOffset - 1) +
                    ") does not match its SHA-256 in the check trailer");
    }
  }
  // Reported whatever the decoder found, as it concerns the signature's table and not the stream.
  // The early returns above leave it out.
  if (!extent.problem.empty()) report.problems.push_back(extent.problem);
  report.entries = walker.entries();
  report.member_bytes = walker.member_bytes();
  return report;
}

}  // namespace tools
