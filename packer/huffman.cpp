// Length-limited code lengths by package-merge (small alphabets: at most 1028
// symbols, 15 levels), and canonical code assignment matching the decoder's tables.
#include "packer/huffman.h"

#include <algorithm>
#include <numeric>

void BuildCodeLengths(const uint32_t* freqs, size_t count, int limit, uint8_t* lengths) {
  std::fill(lengths, lengths + count, 0);
  std::vector<uint32_t> used;
  for (size_t i = 0; i < count; ++i)
    if (freqs[i] > 0) used.push_back(static_cast<uint32_t>(i));
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  // Leaves sorted by weight (ties by symbol, so that results are reproducible).
  std::stable_sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) { return freqs[a] < freqs[b]; });
  const size_t n = used.size();
  // Package-merge in its boundary form: for each level keep only whether each item
  // of the merged list is a leaf or a package; weights of the level below suffice
  // to form the packages of the level above.
  std::vector<uint64_t> leaf_weight(n);
  for (size_t i = 0; i < n; ++i) leaf_weight[i] = freqs[used[i]];
  std::vector<std::vector<uint8_t>> kinds(static_cast<size_t>(limit));  // 1 = package
  std::vector<uint64_t> previous;  // weights of the merged list one level deeper
  for (int level = limit - 1; level >= 0; --level) {
    std::vector<uint64_t> packages;
    for (size_t j = 0; j + 1 < previous.size(); j += 2) packages.push_back(previous[j] + previous[j + 1]);
    std::vector<uint64_t> merged;
    std::vector<uint8_t>& kind = kinds[static_cast<size_t>(level)];
    size_t a = 0, b = 0;
    while (a < n || b < packages.size()) {
      if (b >= packages.size() || (a < n && leaf_weight[a] <= packages[b])) {
        merged.push_back(leaf_weight[a++]);
        kind.push_back(0);
      } else {
        merged.push_back(packages[b++]);
        kind.push_back(1);
      }
    }
    previous.swap(merged);
  }
  // Take the first 2n - 2 items of the top list and expand packages level by level:
  // each leaf met at some level adds one to its code length.
  std::vector<uint32_t> depth(n, 0);
  size_t take = 2 * n - 2;
  for (int level = 0; level < limit && take > 0; ++level) {
    const std::vector<uint8_t>& kind = kinds[static_cast<size_t>(level)];
    size_t leaves = 0, packages = 0;
    for (size_t j = 0; j < take && j < kind.size(); ++j) {
      if (kind[j]) ++packages;
      else ++depth[leaves++];
    }
    take = packages * 2;
  }
  for (size_t i = 0; i < n; ++i) lengths[used[i]] = static_cast<uint8_t>(depth[i]);
}

void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes) {
  uint32_t length_count[CODE_LENGTH_LIMIT + 1] = {};
  for (size_t i = 0; i < count; ++i) length_count[lengths[i]]++;
  length_count[0] = 0;
  uint32_t next[CODE_LENGTH_LIMIT + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= CODE_LENGTH_LIMIT; ++len) {
    code = (code + length_count[len - 1]) << 1;
    next[len] = code;
  }
  for (size_t i = 0; i < count; ++i) {
    codes[i] = lengths[i] ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
  }
}

uint64_t CodedBits(const uint32_t* freqs, const uint8_t* lengths, size_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) bits += static_cast<uint64_t>(freqs[i]) * lengths[i];
  return bits;
}
