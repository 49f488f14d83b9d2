#include "codec/huffman_model.h"

#include <stddef.h>
#include <stdint.h>

namespace lzhuf {

void HuffmanModel::InitModel() {
  for (int s = 0; s < SymbolCount; ++s) {
    frequency[s] = 1;
    child[s] = static_cast<int16_t>(TableSize + s);
    parent[TableSize + s] = static_cast<int16_t>(s);
  }
  for (int i = 0, n = SymbolCount; n <= RootIndex; ++n, i += 2) {
    frequency[n] = frequency[i] + frequency[i + 1];
    child[n] = static_cast<int16_t>(i);
    parent[i] = parent[i + 1] = static_cast<int16_t>(n);
  }
  for (int i = 0; i < kSentinels; ++i) frequency[TableSize + i] = 0xFFFF;
  parent[RootIndex] = 0;
}

void HuffmanModel::RebuildTree() {
  // Leaves to the front, counts halved rounding up: (f + 1) / 2. They stay
  // in their order, so they stay sorted.
  int32_t leaf_frequency[SymbolCount];
  int16_t leaf_child[SymbolCount];
  int j = 0;
  for (int i = 0; i < TableSize; ++i) {
    if (child[i] >= TableSize) {
      leaf_frequency[j] = (frequency[i] + 1) / 2;
      leaf_child[j] = child[i];
      ++j;
    }
  }
  // Join pairs from the front; each new node goes after every node whose
  // count is not greater than its own. Inserting each new node into the
  // sorted run moves hundreds of entries; the same order comes out of
  // merging the leaves with the new nodes, which are made in rising count
  // order: at a tie the leaf, and then the older node, comes first. A new
  // node joins the pair at 2m, 2m + 1 and can only be placed after them.
  int li = 0;  // next leaf to place
  int m = 0;   // next new node to place; it joins the pair 2m, 2m + 1
  for (int p = 0; p < TableSize; ++p) {
    const bool node_ready = 2 * m + 1 < p;
    const int32_t f = node_ready ? frequency[2 * m] + frequency[2 * m + 1] : 0;
    if (li < SymbolCount && (!node_ready || leaf_frequency[li] <= f)) {
      frequency[p] = leaf_frequency[li];
      child[p] = leaf_child[li];
      ++li;
    } else {
      frequency[p] = f;
      child[p] = static_cast<int16_t>(2 * m);
      ++m;
    }
  }
  for (int i = 0; i < TableSize; ++i) {
    const int k = child[i];
    parent[k] = static_cast<int16_t>(i);
    if (k < TableSize) parent[k + 1] = static_cast<int16_t>(i);
  }
}

}  // namespace lzhuf
