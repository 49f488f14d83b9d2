#include "lzhuf/huffman_model.h"

#include <cstring>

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
  frequency[TableSize] = 0xFFFF;
  parent[RootIndex] = 0;
}

void HuffmanModel::UpdateModel(int symbol) {
  if (frequency[RootIndex] == MaxFreq) RebuildTree();
  int c = parent[TableSize + symbol];
  do {
    const int32_t k = ++frequency[c];
    if (k > frequency[c + 1]) {
      // Nodes c+1 .. l all hold k-1; swap c with the last of them so the
      // counts stay sorted. The sentinel ends the search.
      int l = c + 1;
      while (k > frequency[++l]) {
      }
      --l;
      frequency[c] = frequency[l];
      frequency[l] = k;

      const int i = child[c];
      parent[i] = static_cast<int16_t>(l);
      if (i < TableSize) parent[i + 1] = static_cast<int16_t>(l);

      const int j = child[l];
      child[l] = static_cast<int16_t>(i);

      parent[j] = static_cast<int16_t>(c);
      if (j < TableSize) parent[j + 1] = static_cast<int16_t>(c);
      child[c] = static_cast<int16_t>(j);
      c = l;
    }
    c = parent[c];
  } while (c != 0);
}

void HuffmanModel::RebuildTree() {
  // Leaves to the front, counts halved rounding up: (f + 1) / 2.
  int j = 0;
  for (int i = 0; i < TableSize; ++i) {
    if (child[i] >= TableSize) {
      frequency[j] = (frequency[i] + 1) / 2;
      child[j] = child[i];
      ++j;
    }
  }
  // Join pairs from the front; each new node goes after every node whose
  // count is not greater than its own.
  for (int i = 0, n = SymbolCount; n < TableSize; i += 2, ++n) {
    const int32_t f = frequency[i] + frequency[i + 1];
    frequency[n] = f;
    int k = n - 1;
    while (frequency[k] > f) --k;
    ++k;
    std::memmove(&frequency[k + 1], &frequency[k], sizeof(frequency[0]) * (n - k));
    frequency[k] = f;
    std::memmove(&child[k + 1], &child[k], sizeof(child[0]) * (n - k));
    child[k] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < TableSize; ++i) {
    const int k = child[i];
    parent[k] = static_cast<int16_t>(i);
    if (k < TableSize) parent[k + 1] = static_cast<int16_t>(i);
  }
}

}  // namespace lzhuf
