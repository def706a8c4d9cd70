// Code lengths: never above 15 bits, always a complete prefix code when two or more
// symbols are used, and as short in total as an unlimited Huffman code whenever the
// limit does not bind.
#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>

#include "packer/huffman.h"

namespace {

// Total bits of an unlimited Huffman code, by the textbook merge of the two lightest.
uint64_t HuffmanCost(const std::vector<uint32_t>& freqs) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> heap;
  for (uint32_t f : freqs)
    if (f) heap.push(f);
  if (heap.size() == 1) return heap.top();
  uint64_t cost = 0;
  while (heap.size() > 1) {
    const uint64_t a = heap.top();
    heap.pop();
    const uint64_t b = heap.top();
    heap.pop();
    cost += a + b;
    heap.push(a + b);
  }
  return cost;
}

// Kraft sum scaled by 2^15: exactly 2^15 for a complete code.
uint64_t KraftSum(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += 1u << (15 - l);
  return sum;
}

TEST(CompressorHuffman, LengthsAreLimitedCompleteAndOptimal) {
  struct Case {
    const char* label;
    std::vector<uint32_t> freqs;
  };
  std::vector<Case> cases;
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  cases.push_back({"fibonacci: unlimited depth would be 39", fibonacci});
  cases.push_back({"two symbols", {5, 0, 0, 9}});
  cases.push_back({"all equal, 298", std::vector<uint32_t>(298, 7)});
  std::vector<uint32_t> skewed(257, 1);
  skewed[0] = 4000000;
  cases.push_back({"one dominant symbol of 257", skewed});
  std::mt19937 rng(3);
  for (int r = 0; r < 20; ++r) {
    std::vector<uint32_t> f(298);
    for (auto& x : f) x = rng() % 3 == 0 ? 0 : rng() % 1000;
    cases.push_back({"random", f});
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> lengths(c.freqs.size());
    BuildCodeLengths(c.freqs.data(), c.freqs.size(), CODE_LENGTH_LIMIT, lengths.data());
    uint8_t longest = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_EQ(lengths[i] != 0, c.freqs[i] != 0) << c.label << " symbol " << i;
      longest = std::max(longest, lengths[i]);
    }
    EXPECT_LE(longest, 15) << c.label;
    EXPECT_EQ(KraftSum(lengths), 1u << 15) << c.label;
    const uint64_t ours = CodedBits(c.freqs.data(), lengths.data(), c.freqs.size());
    if (longest < 15) EXPECT_EQ(ours, HuffmanCost(c.freqs)) << c.label;
    else EXPECT_GE(ours, HuffmanCost(c.freqs)) << c.label;
  }
}

TEST(CompressorHuffman, LoneSymbolGetsOneBit) {
  const uint32_t freqs[5] = {0, 0, 12, 0, 0};
  uint8_t lengths[5];
  BuildCodeLengths(freqs, 5, CODE_LENGTH_LIMIT, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
}

// Canonical codes: shorter codes first, then by symbol, consecutive within a length.
TEST(CompressorHuffman, CanonicalCodesInSymbolOrder) {
  const uint8_t lengths[6] = {3, 3, 3, 3, 2, 2};  // e.g. RFC 1951's order: 2-bit codes 00, 01, then 3-bit 100..111
  uint16_t codes[6];
  BuildCanonicalCodes(lengths, 6, codes);
  EXPECT_EQ(std::vector<uint16_t>(codes, codes + 6), (std::vector<uint16_t>{4, 5, 6, 7, 0, 1}));
}

TEST(CompressorHuffman, BitWriterSendsMostSignificantFirst) {
  std::vector<uint8_t> out;
  BitWriter w(&out);
  w.Put(1, 1);
  w.Put(0, 2);
  w.Put(0x1F, 5);    // completes 0b10011111
  w.Put(0x3, 3);     // 011 then padding
  w.Put(0xABCD, 16);
  w.Flush();
  EXPECT_EQ(out, (std::vector<uint8_t>{0x9F, 0x75, 0x79, 0xA0}));
}

}  // namespace
