// Random well-formed packed data; see stream_generator.h.
#include "decoder/tests/stream_generator.h"

// Each symbol gets a frequency from 1 to 1000, and each of the zero to three skew rounds scales it
// by a random fraction and adds 1, which pulls most values down and widens the spread of code
// lengths. For example, 500 with a draw of 10 becomes 500*10/1000+1 = 6. HuffmanLengths then turns
// the frequencies into code lengths.
std::vector<uint8_t> StreamGenerator::RandomLengths(uint32_t n, bool every_symbol) {
  std::vector<uint64_t> freq(n);
  const uint32_t skew = Pick(0, 3);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t f = Pick(1, 1000);
    for (uint32_t s = 0; s < skew; ++s) f = f * Pick(1, 1000) / 1000 + 1;
    if (!every_symbol && Chance(0.3)) f = 0;
    freq[i] = f;
  }
  if (Chance(0.1)) freq[Pick(0, n - 1)] = 1u << 30;  // one dominant symbol: long codes elsewhere
  return HuffmanLengths(freq);
}

void StreamGenerator::NewTables(BitWriter& w) {
  const bool audio = Chance(audio_chance);
  const bool delta = Chance(0.5);
  std::vector<uint8_t> lengths;
  uint32_t channels = 1;
  if (audio) {
    channels = Pick(1, 4);
    for (uint32_t c = 0; c < channels; ++c) {
      std::vector<uint8_t> one = RandomLengths(257, true);
      audio_codes_[c] = PrefixCode(one);
      lengths.insert(lengths.end(), one.begin(), one.end());
    }
    // A new block may have fewer channels than the last, so the channel of the next byte is moved
    // back into range.
    if (current_ >= channels) current_ = 0;
  } else {
    lz_.main = PrefixCode(RandomLengths(298, true));
    lz_.distance = PrefixCode(RandomLengths(48, true));
    lz_.length = PrefixCode(RandomLengths(28, true));
    lengths = lz_.AllLengths();
  }
  // Without delta the base is zeroed after writing, so any entries past this reading's lengths,
  // such as those left by a four-channel audio block, start from zero, as in the decoder.
  if (delta) {
    PutTables(w, audio, channels, lengths, &saved_);
  } else {
    PutTables(w, audio, channels, lengths);
    std::fill(saved_.begin(), saved_.end(), 0);
  }
  // saved_ must hold what the decoder keeps, because the next delta reading is written against it.
  std::copy(lengths.begin(), lengths.end(), saved_.begin());
  audio_ = audio;
  channels_ = channels;
}

// The ring of four distances is indexed by count modulo 4, so the slot written is always the
// oldest one. The length is returned so that callers can pass it on as bytes produced.
uint32_t StreamGenerator::Record(uint32_t distance, uint32_t length) {
  history_[history_count_ & 3] = distance;
  ++history_count_;
  repeat_length_ = length;
  return length;
}

// Returns the bytes that the command will produce, and 0 for a table switch. A switch first writes
// the end of the current block: symbol 256 of the current audio channel, or the LZ writer's own
// switch.
uint64_t StreamGenerator::Command(BitWriter& w) {
  if (Chance(switch_chance)) {
    if (audio_) {
      audio_codes_[current_].Put(w, 256);
    } else {
      lz_.NewTables(w);
    }
    NewTables(w);
    return 0;
  }
  if (audio_) {
    audio_codes_[current_].Put(w, Pick(0, 255));
    // Audio bytes take the channels in turn, one byte each.
    current_ = (current_ + 1) % channels_;
    return 1;
  }
  const uint32_t kind = Pick(0, 99);
  if (kind < 50) {
    lz_.Literal(w, static_cast<uint8_t>(Pick(0, 255)));
    return 1;
  }
  if (kind < 75) {
    uint32_t coded = Chance(0.8) ? Pick(3, 12) : Pick(3, 258);
    uint32_t distance = Chance(0.7) ? Pick(1, 4096) : Pick(1, max_distance);
    if (Chance(0.02)) distance = 1048576;
    lz_.Match(w, coded, distance);
    return Record(distance, LzBlockWriter::MatchLength(coded, distance));
  }
  if (kind < 85) {
    const uint32_t age = Pick(0, 3);
    // Age 0 is the most recent distance. With five recorded and age 2, the slot is (5-1-2)&3 = 2.
    const uint32_t distance = history_[(history_count_ - 1 - age) & 3];
    const uint32_t coded = Chance(0.8) ? Pick(2, 10) : Pick(2, 257);
    lz_.Recorded(w, age, coded);
    // The decoder adds one byte for each distance threshold passed. For example, distance 0x3000
    // with coded 4 gives 4+0+1+1 = 6.
    const uint32_t length =
        coded + (distance >= 0x40000 ? 1 : 0) + (distance >= 0x2000 ? 1 : 0) + (distance >= 0x101 ? 1 : 0);
    return Record(distance, length);
  }
  if (kind < 95) {
    const uint32_t distance = Pick(1, 256);
    lz_.Short(w, distance);
    return Record(distance, 2);
  }
  lz_.Repeat(w);
  // A repeat reuses the newest distance and the last length and records both again, as the decoder
  // does.
  return Record(history_[(history_count_ - 1) & 3], repeat_length_);
}

// A solid entry keeps the tables, history and delta base of the previous one, so its commands go
// on in the open block. The loop overshoots target by up to one command, which is why
// unpacked_size is the count actually produced.
ReferenceEntry StreamGenerator::Entry(uint32_t target, bool solid) {
  BitWriter w;
  if (!solid) {
    for (uint32_t& h : history_) h = 0;
    history_count_ = 0;
    repeat_length_ = 0;
    current_ = 0;
    std::fill(saved_.begin(), saved_.end(), 0);
    NewTables(w);
  }
  uint64_t produced = 0;
  while (produced < target) produced += Command(w);
  if (Chance(trailing_chance)) {
    if (audio_) {
      audio_codes_[current_].Put(w, 256);
    } else {
      lz_.NewTables(w);
    }
    NewTables(w);
  }
  ReferenceEntry entry;
  entry.packed = w.bytes();
  entry.unpacked_size = static_cast<int32_t>(produced);
  entry.solid = solid;
  return entry;
}
