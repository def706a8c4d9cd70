// Random but well-formed packed data for comparing the fast decoder with the
// reference model: table readings (LZ and audio, with and without delta), every
// kind of LZ command with the encoder's own copy of the distance history, audio
// symbols, block switches inside and at the end of entries, and solid chains.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "decoder/tests/reference_decoder.h"
#include "tests/support/bit_writer.h"

class StreamGenerator {
 public:
  explicit StreamGenerator(uint32_t seed) : rng_(seed) {}
  // Packed data producing about target bytes; solid continues the previous entry.
  ReferenceEntry Entry(uint32_t target, bool solid);
  // Chance (0..1) of a table reading per command, and of one after an entry's end.
  double switch_chance = 0.002;
  double trailing_chance = 0.3;
  // Chance that a new block is audio.
  double audio_chance = 0.25;
  // Largest distance drawn for new matches.
  uint32_t max_distance = 1048576;

 private:
  uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::vector<uint8_t> RandomLengths(uint32_t n, bool every_symbol);
  void NewTables(BitWriter& w);
  uint64_t Command(BitWriter& w);  // bytes produced
  uint32_t Record(uint32_t distance, uint32_t length);

  std::mt19937 rng_;
  bool audio_ = false;                 // mode of the current block
  uint32_t channels_ = 1;              // audio channels in use
  uint32_t current_ = 0;               // channel of the next audio byte
  LzBlockWriter lz_;                   // codes of the last LZ block
  std::vector<PrefixCode> audio_codes_ = std::vector<PrefixCode>(4);  // codes of the audio channels
  std::vector<uint8_t> saved_ = std::vector<uint8_t>(1028, 0);        // the decoder's delta base
  uint32_t history_[4] = {};           // recorded distances, as the decoder keeps them
  uint32_t history_count_ = 0;         // distances recorded
  uint32_t repeat_length_ = 0;         // length of the last match
};
