#include "installer_file/same_file.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "installer_file/code_page.h"
#include "installer_file/payload.h"
#include "bundle/dos_names.h"

namespace installer_file {
namespace {

// The file a member's name opens: its 8.3 parts in upper case, the code
// page's letters included, joined by '\'; empty for a name the installer
// refuses.
std::string FileOf(const std::string& name) {
  const bundle::MappedName m = bundle::MapDosName(name);
  if (m.error != 0 || m.parts.empty()) return {};
  std::string file;
  for (const std::string& part : m.parts) file += (file.empty() ? "" : "\\") + part;
  return cp437::Upper(file);
}

uint64_t Hash(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325;  // FNV-1a
  for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3;
  return h;
}

}  // namespace

// The names of one share: those whose hash leaves `residue` modulo
// `modulus` (a power of two). A share too large for the table is halved:
// one half stays, the other waits for a pass of its own, which tells only
// the pairs that end past the point where it was set aside (those before
// were told while the whole share was held).
struct SameFileCheck::Table {
  struct First {
    uint64_t hash;
    std::string name;
    int64_t offset;
  };
  std::unordered_map<std::string, First> firsts;  // by file
  struct Share {
    uint64_t residue;
    uint64_t modulus;
    int64_t told_before;  // Bundle offset
  };
  uint64_t residue = 0;
  uint64_t modulus = 1;
  int64_t told_before = 0;
  std::deque<Share> waiting;  // shares not yet done

  bool Mine(uint64_t h) const { return (h & (modulus - 1)) == residue; }
  void Halve(int64_t at) {
    waiting.push_back(Share{residue + modulus, modulus * 2, std::max(told_before, at)});
    modulus *= 2;
    std::erase_if(firsts, [&](const auto& item) { return !Mine(item.second.hash); });
  }
};

SameFileCheck::SameFileCheck(bundle::BundleVisitor* inner, Pair pair)
    : inner_(inner), pair_(std::move(pair)), table_(new Table) {}

SameFileCheck::~SameFileCheck() { delete table_; }

void SameFileCheck::OnEntry(const bundle::BundleEntry& e) {
  if (inner_) inner_->OnEntry(e);
  const std::string file = FileOf(e.name);
  if (file.empty()) return;
  const uint64_t h = Hash(file);
  Table& t = *table_;
  if (!t.Mine(h)) return;
  if (const auto it = t.firsts.find(file); it != t.firsts.end()) {
    if (e.offset >= t.told_before) {
      ++pairs_;
      pair_(e, it->second.name, it->second.offset, file);
    }
    return;
  }
  while (t.firsts.size() >= kMostHeld) {
    t.Halve(e.offset);
    if (!t.Mine(h)) return;
  }
  t.firsts.emplace(file, Table::First{h, e.name, e.offset});
}

void SameFileCheck::OnMemberData(const bundle::BundleEntry& e, const uint8_t* data, size_t size) {
  if (inner_) inner_->OnMemberData(e, data, size);
}
void SameFileCheck::OnMemberEnd(const bundle::BundleEntry& e) {
  if (inner_) inner_->OnMemberEnd(e);
}
void SameFileCheck::OnProblem(const bundle::BundleProblem& p) {
  if (inner_) inner_->OnProblem(p);
}

Status SameFileCheck::Finish(const Source& source, int64_t& pairs) {
  inner_ = nullptr;
  Table& t = *table_;
  while (!t.waiting.empty()) {
    const Table::Share share = t.waiting.front();
    t.residue = share.residue;
    t.modulus = share.modulus;
    t.told_before = share.told_before;
    t.waiting.pop_front();
    t.firsts.clear();
    PayloadReport report;
    if (Status s = ScanPayload(source, this, report); !s.ok()) return s;
  }
  t.firsts.clear();
  pairs = pairs_;
  return {};
}

}  // namespace installer_file
