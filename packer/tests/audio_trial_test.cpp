// The audio side of the encoder where speed shaped it: the predictor runs a channel
// at a time over pieces, and the writer takes the symbols of the planning trial when
// its state matches. Pieces must therefore join up exactly, and archives that mix
// channel layouts, LZ windows and sound inside other files must still come back.
#include <gtest/gtest.h>

#include <cstring>

#include "packer/audio_predictor.h"
#include "packer/compressor.h"
#include "packer/tests/compressor_test_support.h"

namespace {

// Bytes of a WAV file without its header: sound that no header announces.
std::vector<uint8_t> RawSound(size_t frames, int channels, int bytes_per_sample, uint32_t seed) {
  std::vector<uint8_t> wave = PcmWave(frames, channels, bytes_per_sample, seed);
  return std::vector<uint8_t>(wave.begin() + 44, wave.end());
}

// Cutting a run into pieces, anywhere, gives the symbols and the state of one run.
TEST(AudioPredictorRun, PiecesJoinUpExactly) {
  const std::vector<uint8_t> sound = RawSound(3000, 2, 2, 11);
  const std::vector<size_t> cuts[] = {{1}, {7}, {31, 1, 33}, {1000}, {4096}};
  for (int channels = 1; channels <= 4; ++channels) {
    AudioModel whole;
    int whole_phase = 0;
    std::vector<uint8_t> expected(sound.size());
    EncodeAudioRun(&whole, channels, &whole_phase, sound.data(), sound.size(), expected.data());
    for (const std::vector<size_t>& cut : cuts) {
      AudioModel model;
      int phase = 0;
      std::vector<uint8_t> symbols(sound.size());
      for (size_t at = 0, k = 0; at < sound.size(); ++k) {
        const size_t piece = std::min(cut[k % cut.size()], sound.size() - at);
        EncodeAudioRun(&model, channels, &phase, sound.data() + at, piece, symbols.data() + at);
        at += piece;
      }
      EXPECT_EQ(symbols, expected) << channels << " channels, first piece " << cut[0];
      EXPECT_TRUE(SameAudioModel(model, whole)) << channels << " channels, first piece " << cut[0];
      EXPECT_EQ(phase, whole_phase);
    }
  }
}

// A model differs from another as soon as one field of one channel does.
TEST(AudioPredictorRun, SameModelSeesEveryChannel) {
  const std::vector<uint8_t> sound = RawSound(500, 1, 1, 12);
  std::vector<uint8_t> symbols(sound.size());
  AudioModel a;
  int phase = 0;
  EncodeAudioRun(&a, 4, &phase, sound.data(), sound.size(), symbols.data());
  AudioModel b = a;
  EXPECT_TRUE(SameAudioModel(a, b));
  b.channels[3].prev_byte ^= 1;
  EXPECT_FALSE(SameAudioModel(a, b));
  b = a;
  b.channels[2].error_high[2] += 1;
  EXPECT_FALSE(SameAudioModel(a, b));
  b = a;
  b.shared_step += 1;
  EXPECT_FALSE(SameAudioModel(a, b));
}

// One decoder state across sound of every layout, text between them and sound
// hidden in the middle of a package: every entry comes back, the sound is sent as
// audio and the text is not.
TEST(AudioTrial, MixedLayoutsComeBackInEveryArrangement) {
  std::vector<uint8_t> package = TextLike(70000, 21);
  const std::vector<uint8_t> hidden = RawSound(30000, 2, 2, 22);
  package.insert(package.begin() + 40000, hidden.begin(), hidden.end());
  const std::vector<ArchiveEntry> entries = {
      FileEntry("a_stereo16.wav", PcmWave(40000, 2, 2, 23)), FileEntry("b_notes.txt", TextLike(30000, 24)),
      FileEntry("c_mono8.wav", PcmWave(50000, 1, 1, 25)),    FileEntry("d_pak.pk3", package),
      FileEntry("e_mono16.wav", PcmWave(30000, 1, 2, 26)),   FileEntry("f_stereo16.wav", PcmWave(20000, 2, 2, 27)),
  };
  for (int level : {2, 5}) {
    for (bool solid : {false, true}) {
      CompressOptions options;
      options.level = level;
      options.solid = solid;
      CompressResult result;
      ASSERT_EQ(RoundTripProblem(entries, options, &result), "") << "level " << level << (solid ? " solid" : "");
      for (const EntryReport& entry : result.entries) {
        const bool text = entry.name == "b_notes.txt";
        EXPECT_EQ(entry.audio, !text) << entry.name << " at level " << level << (solid ? " solid" : "");
      }
    }
  }
}

}  // namespace
