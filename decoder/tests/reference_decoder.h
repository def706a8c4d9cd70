// A plain model of the RAR 2.0 decoder for the tests: every rule taken literally,
// one bit peek at a time, a linear search for code lengths, no lookup tables and
// no batching. The fast decoder must give the same bytes, the same progress
// reports and the same early-end verdicts on any input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct ReferenceProgress {
  int32_t total_read, entry_read, total_written, entry_written;
  bool operator==(const ReferenceProgress&) const = default;
};

struct ReferenceEntry {
  std::vector<uint8_t> packed;  // the entry's packed data
  int32_t unpacked_size = 0;    // as the block header gives it
  bool solid = false;           // continues the previous entry
  bool write = true;            // has an output file
};

struct ReferenceResult {
  std::vector<uint8_t> output;  // bytes written to the entry's output
  bool data_ended = false;      // the packed data ran out early
  bool aborted = false;         // a progress report asked to stop
};

class ReferenceDecoder {
 public:
  ReferenceDecoder();
  // Answers each progress report; the default lets the decoder go on.
  std::function<int32_t(const ReferenceProgress&)> on_progress;
  std::vector<ReferenceProgress> reports;  // every report made, in order

  ReferenceResult Decode(const ReferenceEntry& entry);

 private:
  struct Table {
    uint32_t symbol_count = 0;
    uint32_t limit[16] = {};
    uint32_t first[16] = {};
    std::vector<uint32_t> symbols;
  };
  struct Channel {
    int32_t weight[5] = {}, term[4] = {}, last_step = 0;
    uint32_t error_sum[11] = {}, count = 0;
    int32_t prev_byte = 0;
  };

  int32_t ReadPacked(uint8_t* to, int32_t count);
  void Refill(bool first);
  uint32_t Peek16() const;
  void Skip(int32_t n);
  uint32_t Take(int32_t n);
  static void Build(const uint8_t* lengths, uint32_t n, Table& table);
  uint32_t Decode(const Table& table);
  void ReadTables();
  void TrailingTables();
  void Copy(uint32_t distance, uint32_t length);
  bool Flush(bool final);
  void LzStep();
  void AudioStep();
  uint8_t Predict(uint32_t s);
  bool PastEnd() const;

  // Input.
  uint8_t input_[8192] = {};
  int32_t byte_pos_ = 0, bit_pos_ = 0, fill_level_ = 0;
  int32_t valid_end_ = 0;
  bool ended_ = false;
  const std::vector<uint8_t>* packed_ = nullptr;
  size_t packed_next_ = 0;
  int32_t packed_left_ = 0;
  // Counters of the run.
  int32_t total_read_ = 0, entry_read_ = 0, total_written_ = 0, entry_written_ = 0, last_reported_ = 0;
  int32_t unpacked_left_ = 0;
  bool write_ = true, abort_ = false;
  std::vector<uint8_t>* out_ = nullptr;
  // Tables and modes.
  Table level_, main_, distance_, length_, audio_[4];
  uint8_t saved_[1028] = {};
  bool audio_mode_ = false;
  int32_t channels_in_use_ = 0, current_ = 0;
  // Window.
  std::vector<uint8_t> window_;
  uint32_t write_pos_ = 0, flush_pos_ = 0, history_[4] = {}, history_count_ = 0, repeat_distance_ = 0,
           repeat_length_ = 0;
  // Audio.
  Channel channel_[4];
  int32_t shared_step_ = 0;
};
