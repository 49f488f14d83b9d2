// Reading a check trailer from the end of a Payload, inside the library:
// these fail by a Failure (installer_file/failure.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "installer_file/source.h"
#include "installer_file/trailer.h"

namespace installer_file::trailer {

// The trailer that ends at file offset `end`: the end of the file, or
// where an Authenticode certificate table's padding begins.
Found Locate(const Source& file, int64_t end);

// The unused bytes after a stream, when they do not end in a foot: how
// much of a trailer they hold if they begin like one (a trailer cut short).
struct Head {
  bool magic = false;
  int64_t members = -1;  // when the whole head is there
  int64_t size = -1;     // the trailer's, when the head is whole and of a known version
};
Head ReadHead(const Source& file, int64_t offset, int64_t available);

// The records of an intact trailer, read in order in large pieces.
class RecordReader {
 public:
  RecordReader(const Source& file, const Found& found);
  // The next record; nothing once all N were read.
  std::optional<uint32_t> Next();

 private:
  const Source& file_;
  int64_t next_;  // file offset of the next piece
  int64_t left_;  // records not yet read
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace installer_file::trailer
