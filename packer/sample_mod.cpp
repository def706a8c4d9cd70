// Generator of the sample modification. Every piece of content comes from one
// seeded random stream and integer arithmetic (fixed-point sine, resonators and
// envelopes), so the output is byte-identical across compilers and platforms.
// Sections: random stream and text, images, sounds, game packages, the file list.
#include "packer/sample_mod.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "packer/byte_order.h"
#include "packer/zip_writer.h"

namespace {

// ---- random stream and text ----------------------------------------------------

struct Random {
  uint64_t state;  // splitmix64 state; advanced by every draw
};

// Draws the next 64-bit value. The state steps by a fixed odd increment and is then mixed by two
// xor-shift-multiply rounds, so every value depends only on the starting state and how many draws
// came before.
uint64_t Next(Random* r) {
  uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Uniform in [0, n); n is small, so the modulo bias does not matter here.
int32_t Below(Random* r, int32_t n) { return static_cast<int32_t>(Next(r) % static_cast<uint64_t>(n)); }
// Inclusive on both ends: Between(r, 5, 14) asks Below for n = 10 and yields 5 to 14. Like Below,
// it uses exactly one draw.
int32_t Between(Random* r, int32_t lo, int32_t hi) { return lo + Below(r, hi - lo + 1); }

// Eighty lowercase words. Sentence capitalises by shifting the first character, which relies on
// every word here starting with a letter from 'a' to 'z'.
const char* const kWords[] = {
    "arena",   "rail",    "rocket",  "plasma",  "frag",    "spawn",   "portal",  "armor",   "health",  "quad",
    "jump",    "pad",     "bridge",  "tower",   "lava",    "fog",     "beam",    "corridor", "atrium", "vault",
    "signal",  "relay",   "engine",  "reactor", "hangar",  "deck",    "shaft",   "crane",   "gantry",  "pillar",
    "north",   "south",   "upper",   "lower",   "hidden",  "narrow",  "wide",    "broken",  "ancient", "frozen",
    "zelnar",  "match",   "team",    "flag",    "capture", "round",   "score",   "limit",   "server",  "client",
    "player",  "bot",     "skill",   "weapon",  "ammo",    "shield",  "light",   "shadow",  "echo",    "storm",
    "the",     "a",       "of",      "and",     "with",    "near",    "under",   "over",    "through", "behind",
    "is",      "are",     "holds",   "leads",   "guards",  "opens",   "turns",   "falls",   "rises",   "waits"};
constexpr int32_t kWordCount = static_cast<int32_t>(sizeof kWords / sizeof kWords[0]);

std::string Sentence(Random* r) {
  std::string s;
  // Five to fourteen words, each picked on its own draw, so a word may repeat within a sentence.
  const int32_t n = Between(r, 5, 14);
  for (int32_t i = 0; i < n; ++i) {
    std::string w = kWords[Below(r, kWordCount)];
    // Offset arithmetic turns the first letter upper case: 'r' minus 'a' plus 'A' gives 'R'.
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (i > 0) s += ' ';
    s += w;
  }
  // One sentence in six ends with an exclamation mark. This draw comes after the word draws, so
  // the word count decides which stream value it gets.
  return s + (Below(r, 6) == 0 ? "!" : ".");
}

// Sentences are joined by single spaces. Zero sentences gives an empty string and uses no draws.
std::string Paragraph(Random* r, int32_t sentences) {
  std::string p;
  for (int32_t i = 0; i < sentences; ++i) {
    if (i > 0) p += ' ';
    p += Sentence(r);
  }
  return p;
}

// One draw, one word, with no capitalisation.
std::string Word(Random* r) { return kWords[Below(r, kWordCount)]; }

// Copies the characters byte for byte, with no terminator, to use as file contents.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Text files of the game's world use CR LF, as they were written on Windows.
std::string Crlf(const std::string& text) {
  std::string out;
  // Reserves one extra byte per sixteen characters as an estimate; the string still grows past it
  // when lines are shorter.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Every LF gets a CR in front of it, so input must be LF-only; text already holding CR LF
    // would come out as CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---- fixed-point sine ----------------------------------------------------------------

constexpr int64_t Q = 28;                  // fixed-point fraction bits of the series
constexpr int64_t PI_Q28 = 843314857;      // pi * 2^28, rounded

// Builds one full turn of sine in 4096 steps with amplitude 32767. Only the first quarter is
// computed (indices 0 to 1024, so x runs from 0 to pi/2), and symmetry fills the rest.
std::array<int16_t, 4096> MakeSineTable() {
  std::array<int16_t, 4096> table{};
  for (int32_t i = 0; i <= 1024; ++i) {
    // x in [0, pi/2]; Taylor series to x^15, every product within 2^58.
    const int64_t x = PI_Q28 * i / 2048;
    // Each series term comes from the previous one: term_k = -term_{k-1} * x^2 / ((2k)(2k+1)). So
    // k = 1 divides by 6 and k = 7 divides by 210, which ends the series at the x^15 term.
    int64_t term = x, sum = x;
    for (int64_t k = 1; k <= 7; ++k) {
      // x is multiplied in twice, with a shift back to Q28 after each product, so no intermediate
      // leaves 64 bits.
      term = -((term * x) >> Q) * x >> Q;
      term /= (2 * k) * (2 * k + 1);
      sum += term;
    }
    // Converts from Q28 to a 15-bit amplitude, rounding to nearest by adding half of 2^28 before
    // the shift. At i = 1024 the sum is close to 2^28 and gives 32767; the clamp holds the value
    // there if the series lands a hair above one.
    const int64_t value = (sum * 32767 + (int64_t{1} << (Q - 1))) >> Q;
    const auto v = static_cast<int16_t>(value > 32767 ? 32767 : value);
    table[i] = v;
    // Mirror about pi/2: sin(pi - x) = sin(x), so index 2048 - i gets the same value. For i = 0
    // this writes index 2048.
    table[(2048 - i) & 4095] = v;
    // The second half is the first half negated, so index 2048 + i holds -sin(x). i = 0 is skipped
    // so that index 2048 is not overwritten.
    if (i != 0) table[2048 + i] = static_cast<int16_t>(-v);
    // Index 4096 - i holds sin(-x). i = 0 would point past the table, and i = 1024 would hit index
    // 3072, which the line above has already written.
    if (i != 0 && i != 1024) table[4096 - i] = static_cast<int16_t>(-v);
  }
  // sin(pi) is zero; this pins the entry that the mirror of i = 0 wrote.
  table[2048] = 0;
  return table;
}

// ---- images -----------------------------------------------------------------------

struct Rgb {
  uint8_t r, g, b;  // 8-bit channels
};

struct Image {
  int32_t width;            // pixels per row
  int32_t height;           // rows, top first
  std::vector<Rgb> pixels;  // width * height, row-major, top row first
};

// Mixes a lattice point and a seed into 32 pseudo-random bits. The same inputs always give the
// same value, so the noise needs no stored grid.
uint32_t Hash2(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  return h ^ (h >> 15);
}

// Value noise in 0..255 over a lattice of cell pixels, smooth across cells.
int32_t ValueNoise(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
  // Computes the lattice cell and the position inside it in 1/256 steps. With cell 64 and x = 96,
  // cx is 1 and fx is 32 * 256 / 64 = 128, halfway to the next lattice point. Callers pass only
  // non-negative pixel coordinates.
  const int32_t cx = x / cell, cy = y / cell, fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
  const auto v = [&](int32_t i, int32_t j) { return static_cast<int32_t>(Hash2(cx + i, cy + j, seed) & 255); };
  // Bilinear blend of the four corner values. The two weights in each row sum to 256, so top and
  // bottom reach at most 255 * 256, and the final shift by 16 brings the result back to 0..255.
  const int32_t top = v(0, 0) * (256 - fx) + v(1, 0) * fx;
  const int32_t bottom = v(0, 1) * (256 - fx) + v(1, 1) * fx;
  return (top * (256 - fy) + bottom * fy) >> 16;
}

// Adds four octaves with weights 8, 4, 2 and 2 (16 in total) and shifts right by 4, which keeps
// the result in 0..255. Each octave has its own seed, so the layers do not line up.
int32_t Fractal(int32_t x, int32_t y, uint32_t seed) {
  return (ValueNoise(x, y, 64, seed) * 8 + ValueNoise(x, y, 16, seed + 1) * 4 + ValueNoise(x, y, 4, seed + 2) * 2 +
          ValueNoise(x, y, 2, seed + 3) * 2) >> 4;
}

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Takes six draws before any pixel: the noise seed, three base channels in 40..200, and the brick
// width and height. A shade of 128 leaves the base colour as it is; each channel is base * shade /
// 128, clamped to 0..255.
Image MakeTexture(Random* r, int32_t size, int32_t style) {
  Image img{size, size, std::vector<Rgb>(static_cast<size_t>(size) * size)};
  const uint32_t seed = static_cast<uint32_t>(Next(r));
  const Rgb base{static_cast<uint8_t>(Between(r, 40, 200)), static_cast<uint8_t>(Between(r, 40, 200)),
                 static_cast<uint8_t>(Between(r, 40, 200))};
  // Brick width is 32 or 64 and height is 16 or 32, chosen independently.
  const int32_t brick_w = 32 << Below(r, 2), brick_h = 16 << Below(r, 2);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const int32_t n = Fractal(x, y, seed);
      int32_t shade = n;
      switch (style % 4) {
        case 0: {  // bricks with mortar lines
          // Odd rows shift by half a brick so the joints alternate. The first two columns and rows
          // of each brick become mortar with shade 40.
          const int32_t row = y / brick_h, bx = (x + (row & 1) * brick_w / 2) % brick_w;
          shade = (bx < 2 || y % brick_h < 2) ? 40 : 110 + n / 2;
          break;
        }
        case 1:  // metal plates with rivets
          // A rivet sits where the squared distance from the centre of each 64-pixel cell is under
          // 9, that is within 3 pixels. Elsewhere the shade is noise plus a gradient of up to 31
          // that restarts every 64 rows.
          shade = ((x % 64 - 32) * (x % 64 - 32) + (y % 64 - 32) * (y % 64 - 32) < 9) ? 230 : 90 + n / 3 + (y % 64) / 2;
          break;
        case 2:  // veined stone
          // The masked value times 2^22 spans one full sine turn per 1024 units, and the noise
          // term bends the stripes. Shade runs from 60 to about 223.
          shade = 60 + (FixedSine(static_cast<uint32_t>((x * 3 + n * 4) & 1023) << 22) + 32768) / 400;
          break;
        default:  // plain noise: dirt, rust
          break;
      }
      img.pixels[static_cast<size_t>(y) * size + x] = {Clamp8(base.r * shade / 128), Clamp8(base.g * shade / 128),
                                                        Clamp8(base.b * shade / 128)};
    }
  }
  return img;
}

// Two draws: the noise seed and the horizon row, which falls between h / 3 and 2h/3 - 1. Above the
// horizon, blue dominates and red and green rise row by row; below it, warmer channels are driven
// by the same fractal.
Image MakeLevelShot(Random* r, int32_t w, int32_t h) {
  Image img{w, h, std::vector<Rgb>(static_cast<size_t>(w) * h)};
  const uint32_t seed = static_cast<uint32_t>(Next(r));
  const int32_t horizon = h / 3 + Below(r, h / 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t n = Fractal(x, y, seed);
      Rgb& p = img.pixels[static_cast<size_t>(y) * w + x];
      if (y < horizon) {
        p = {Clamp8(30 + y * 80 / h + n / 8), Clamp8(40 + y * 90 / h + n / 8), Clamp8(120 + n / 4)};
      } else {
        p = {Clamp8(60 + n / 2), Clamp8(50 + n / 3), Clamp8(40 + n / 4)};
      }
    }
  }
  return img;
}

// Appends the characters without the terminating NUL.
void PutText(std::vector<uint8_t>* out, const char* text) { out->insert(out->end(), text, text + std::strlen(text)); }

// Uncompressed true-colour TGA, bottom row first; alpha from brightness when 32-bit.
std::vector<uint8_t> MakeTga(const Image& img, bool alpha) {
  // The first twelve header bytes give no ID field, no colour map, image type 2 (uncompressed true
  // colour) and a zero origin. Width, height, bit depth and the descriptor follow, for an 18-byte
  // header.
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(&out, static_cast<uint32_t>(img.width));
  Put16(&out, static_cast<uint32_t>(img.height));
  out.push_back(alpha ? 32 : 24);
  // The descriptor gives 8 alpha bits for 32-bit data. Its origin bits stay clear, which marks
  // bottom-up rows, matching the loop below.
  out.push_back(alpha ? 8 : 0);
  for (int32_t y = img.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < img.width; ++x) {
      const Rgb& p = img.pixels[static_cast<size_t>(y) * img.width + x];
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
      // Alpha is the mean of the three channels, so dark pixels come out more transparent.
      if (alpha) out.push_back(static_cast<uint8_t>((p.r + p.g + p.b) / 3));
    }
  }
  return out;
}

// 24-bit Windows bitmap, rows bottom first and padded to four bytes.
std::vector<uint8_t> MakeBmp(const Image& img) {
  // Each row rounds up to a multiple of four bytes: width 160 gives exactly 480 bytes, while width
  // 161 gives 483, rounded to 484.
  const uint32_t row = (static_cast<uint32_t>(img.width) * 3 + 3) & ~3u;
  const uint32_t data = row * static_cast<uint32_t>(img.height);
  std::vector<uint8_t> out;
  PutText(&out, "BM");
  // Writes the file size, then a zero for the two reserved words, then pixel data offset 54 (a
  // 14-byte file header plus a 40-byte info header).
  Put32(&out, 54 + data);
  Put32(&out, 0);
  Put32(&out, 54);
  // The info header holds: its own size of 40, the width, a positive height (rows bottom up), one
  // plane, 24 bits, no compression, the data size, the two resolution fields, and zero palette
  // counts.
  Put32(&out, 40);
  Put32(&out, static_cast<uint32_t>(img.width));
  Put32(&out, static_cast<uint32_t>(img.height));
  Put16(&out, 1);
  Put16(&out, 24);
  Put32(&out, 0);
  Put32(&out, data);
  Put32(&out, 2835);
  Put32(&out, 2835);
  Put32(&out, 0);
  Put32(&out, 0);
  for (int32_t y = img.height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int32_t x = 0; x < img.width; ++x) {
      const Rgb& p = img.pixels[static_cast<size_t>(y) * img.width + x];
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
    // Pads the row with zeros up to the rounded row length.
    out.resize(start + row, 0);
  }
  return out;
}

// The mod's icon: a ringed planet drawn at 32 and 16 pixels, 32-bit with alpha.
std::vector<uint8_t> MakeIcon() {
  // Both images are built first because the directory written after them needs each image's byte
  // count and file offset.
  const int32_t sizes[2] = {32, 16};
  std::vector<std::vector<uint8_t>> images;
  for (int32_t size : sizes) {
    std::vector<uint8_t> bmp;
    Put32(&bmp, 40);
    Put32(&bmp, static_cast<uint32_t>(size));
    Put32(&bmp, static_cast<uint32_t>(size * 2));  // colour rows and mask rows
    Put16(&bmp, 1);
    Put16(&bmp, 32);
    Put32(&bmp, 0);
    Put32(&bmp, static_cast<uint32_t>(size * size * 4));
    for (int i = 0; i < 4; ++i) Put32(&bmp, 0);
    const int32_t c = size * 8;  // centre, in eighths of a pixel
    for (int32_t y = size - 1; y >= 0; --y) {
      for (int32_t x = 0; x < size; ++x) {
        // Distances from the centre are in sixteenths of a pixel, measured at pixel centres. For
        // size 32, x = 0 gives dx = 8 - 256 = -248.
        const int32_t dx = x * 16 + 8 - c, dy = y * 16 + 8 - c;
        // The disc radius is size * 5 sixteenths: 160, or 10 pixels, on the 32-pixel image.
        const int32_t d2 = dx * dx + dy * dy, radius = size * 5;
        const int32_t ring = dx * dx / 4 + dy * dy * 4;  // an ellipse, wider than tall
        uint8_t b = 0, g = 0, r = 0, a = 0;
        if (d2 < radius * radius) {
          // Light runs from 255 where dx + dy = -2r down to 55 where dx + dy = 2r, so the disc
          // darkens toward one corner. The green and blue channels are scaled-down copies of red.
          const int32_t light = 255 - (dx + dy + 2 * radius) * 200 / (4 * radius);
          r = Clamp8(light);
          g = Clamp8(light * 2 / 3);
          b = Clamp8(light / 3);
          a = 255;
        } else if (ring > radius * radius * 9 / 10 && ring < radius * radius * 3 / 2) {
          r = 200;
          g = 200;
          b = 220;
          a = 255;
        }
        bmp.push_back(b);
        bmp.push_back(g);
        bmp.push_back(r);
        bmp.push_back(a);
      }
    }
    // Each mask row is padded to 32 bits, which is 4 bytes for both 16 and 32 pixels. The zero
    // mask leaves visibility to alpha.
    const int32_t mask_row = ((size + 31) / 32) * 4;
    bmp.resize(bmp.size() + static_cast<size_t>(mask_row) * size, 0);  // all visible; alpha decides
    images.push_back(std::move(bmp));
  }
  std::vector<uint8_t> out;
  // The icon directory header is reserved 0, type 1, and two images.
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, 2);
  // The first image starts after the 6-byte header and two 16-byte entries, at offset 38. Each
  // later offset adds the size of the image before it.
  uint32_t offset = 6 + 16 * 2;
  for (size_t i = 0; i < images.size(); ++i) {
    // Each entry holds width and height as bytes, no palette, a reserved byte, one plane, 32 bits,
    // then the byte count and the offset.
    out.push_back(static_cast<uint8_t>(sizes[i]));
    out.push_back(static_cast<uint8_t>(sizes[i]));
    out.push_back(0);
    out.push_back(0);
    Put16(&out, 1);
    Put16(&out, 32);
    Put32(&out, static_cast<uint32_t>(images[i].size()));
    Put32(&out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& img : images) out.insert(out.end(), img.begin(), img.end());
  return out;
}

// ---- sounds -----------------------------------------------------------------------

struct Voice {
  uint32_t phase;  // oscillator phase, a full turn is 2^32
};

// Turns a frequency in sixteenths of a hertz into a phase step per sample: hz * 16 shifted by 28
// equals hz * 2^32. 440 Hz at 44100 gives about 42.85 million, one turn per 100.2 samples.
uint32_t PhaseStep(int32_t hertz_x16, int32_t rate) {
  return static_cast<uint32_t>((static_cast<uint64_t>(hertz_x16) << 28) / static_cast<uint64_t>(rate));
}

// Symmetric clamp to ±32767, so negating a result never overflows int16.
int32_t Clamp16(int64_t v) { return static_cast<int32_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }

// Attack, decay to a sustain level, release: gain in 0..32768 at sample i of n.
int32_t Envelope(int32_t i, int32_t n, int32_t attack, int32_t decay, int32_t sustain, int32_t release) {
  // Attack ramps from 0 to full: with attack 441, sample 220 gets 32768 * 220 / 441 = 16347.
  // attack, decay and release are each divisors and must be non-zero.
  if (i < attack) return static_cast<int32_t>(int64_t{32768} * i / attack);
  if (i < attack + decay) return 32768 - static_cast<int32_t>(int64_t{32768 - sustain} * (i - attack) / decay);
  // Release starts at n - release and falls linearly from the sustain level toward zero at n. The
  // decay test comes first, so decay wins where the two overlap.
  if (i >= n - release) return static_cast<int32_t>(int64_t{sustain} * (n - i) / release);
  return sustain;
}

// Two-pole resonator in Q14: y = g x + b1 y1 + b2 y2, stable for every radius < 1.
struct Resonator {
  int64_t y1, y2;  // the two previous outputs
  int32_t b1, b2;  // feedback coefficients, Q14
  int32_t gain;    // input gain, Q14
};

// Puts the poles at angle 2 pi hz / rate with the given radius: b1 = 2 r cos(angle) and b2 = -r^2,
// both in Q14.
void TuneResonator(Resonator* f, int32_t hertz, int32_t bandwidth, int32_t rate) {
  // radius r ~ 1 - pi * bandwidth / rate, in Q14
  const int32_t radius = 16384 - static_cast<int32_t>(int64_t{51472} * bandwidth / rate);
  // Adding a quarter turn to the phase turns the sine lookup into a cosine in Q15.
  const int32_t cosine = FixedSine(PhaseStep(hertz * 16, rate) + 0x40000000u);  // Q15
  // A Q14 radius times a Q15 cosine, shifted right by 15, leaves b1 in Q14.
  f->b1 = static_cast<int32_t>(int64_t{2} * radius * cosine >> 15);
  f->b2 = -static_cast<int32_t>(int64_t{radius} * radius >> 14);
  // Input gain is 1 - r plus a small constant, so narrower bands (r closer to one) take in less
  // signal.
  f->gain = 16384 - radius + 64;
}

int32_t Resonate(Resonator* f, int32_t x) {
  // All three products are Q14 values times samples, so one shift by 14 returns to sample scale.
  // 64-bit sums keep the feedback terms from overflowing.
  const int64_t y = (int64_t{f->gain} * x + int64_t{f->b1} * f->y1 + int64_t{f->b2} * f->y2) >> 14;
  f->y2 = f->y1;
  // The stored output is held to ±2^24, which bounds the filter state even if it rings up.
  f->y1 = y < -(int64_t{1} << 24) ? -(int64_t{1} << 24) : y > (int64_t{1} << 24) ? (int64_t{1} << 24) : y;
  return static_cast<int32_t>(f->y1);
}

// Noise in -32768..32767 from the stream.
int32_t Noise(Random* r) { return static_cast<int32_t>(Next(r) & 0xFFFF) - 32768; }

// Chords with envelopes: each chord holds three to four sine-and-overtone notes.
std::vector<int16_t> SynthChords(Random* r, int32_t rate, int32_t seconds, int32_t channels) {
  // The frequency ratio of each semitone above the root, times 1000: index 7 is 1498, about 1.5.
  static const int32_t kSemitoneX1000[12] = {1000, 1059, 1122, 1189, 1260, 1335, 1414, 1498, 1587, 1682, 1782, 1888};
  // A chord lasts two seconds, and each chord restarts the envelope.
  const int32_t n = rate * seconds, chord_len = rate * 2;
  std::vector<int16_t> out(static_cast<size_t>(n) * channels);
  std::array<Voice, 4> voices{};
  std::array<uint32_t, 4> steps{};
  const int32_t root = Between(r, 0, 11);
  for (int32_t i = 0; i < n; ++i) {
    // At each chord boundary the four voices get new steps. Their phases carry on, so the waveform
    // stays continuous.
    if (i % chord_len == 0) {
      static const int32_t kProgression[4] = {0, 5, 7, 3};
      // Chords step 0, 5, 7 and 3 semitones above the random root, and the pattern repeats every
      // four chords.
      const int32_t degree = root + kProgression[(i / chord_len) % 4];
      const int32_t intervals[4] = {0, 4, 7, 12};
      for (int32_t v = 0; v < 4; ++v) {
        const int32_t semis = degree + intervals[v];
        // Frequency in sixteenths of a hertz, based on 220 Hz; the shift doubles it for each
        // octave past 11 semitones. semis = 12 gives 3520 << 1 = 7040, which is 440 Hz.
        const int32_t hz_x16 = 220 * 16 * kSemitoneX1000[semis % 12] / 1000 << (semis / 12);
        steps[v] = PhaseStep(hz_x16, rate);
      }
    }
    // Within each chord: a 20 ms attack, a quarter-second decay to 20000, and a 0.2 s release
    // before the next chord.
    const int32_t env = Envelope(i % chord_len, chord_len, rate / 50, rate / 4, 20000, rate / 5);
    int64_t left = 0, right = 0;
    for (int32_t v = 0; v < 4; ++v) {
      voices[v].phase += steps[v];
      // Second and third harmonics are added at a third and a sixth of the fundamental.
      // Multiplying the phase wraps mod 2^32 and gives those frequencies directly.
      const int32_t s = FixedSine(voices[v].phase) + FixedSine(voices[v].phase * 2) / 3 + FixedSine(voices[v].phase * 3) / 6;
      // Voice 0 leans left by 4 to 1 and voice 3 leans right by 4 to 1.
      left += s * (4 - v);
      right += s * (1 + v);
    }
    // An integer factor from 0 to 3: full gain 32768 gives 3, and sustain 20000 gives 60000 /
    // 32768 = 1.
    const int64_t scale = int64_t{env} * 3 / 32768;
    if (channels == 2) {
      // Dividing by 40 (by 80 for the mono sum) brings the weighted voices back toward 16-bit
      // range; larger peaks are clamped.
      out[2 * static_cast<size_t>(i)] = static_cast<int16_t>(Clamp16(left * scale / 40));
      out[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(Clamp16(right * scale / 40));
    } else {
      out[static_cast<size_t>(i)] = static_cast<int16_t>(Clamp16((left + right) * scale / 80));
    }
  }
  return out;
}

// Speech-like sound: a glottal pulse train through three formant resonators that
// glide between vowels, with short noise bursts for consonants.
std::vector<int16_t> SynthVoice(Random* r, int32_t rate, int32_t centiseconds) {
  // Three formant frequencies in hertz for each of five vowels.
  static const int32_t kVowels[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480},
                                        {570, 840, 2410}};
  // A syllable lasts a fifth of a second. The length is in centiseconds, so 400 at 22050 gives
  // 88200 samples.
  const int32_t n = rate * centiseconds / 100, syllable = rate / 5;
  std::vector<int16_t> out(static_cast<size_t>(n));
  std::array<Resonator, 3> formants{};
  Voice glottis{};
  // At sample 0, from is overwritten by to before it is read. The draw for from still advances the
  // stream.
  int32_t from = Below(r, 5), to = Below(r, 5), low = 0;
  const int32_t pitch = Between(r, 95, 150);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t pos = i % syllable;
    if (pos == 0) {
      from = to;
      to = Below(r, 5);
    }
    if (i % 64 == 0) {  // glide the formants a little every 64 samples
      for (int32_t k = 0; k < 3; ++k) {
        // Each formant glides linearly from the previous vowel's value to the next across the
        // syllable. Bandwidths are 60, 100 and 140 Hz.
        const int32_t hz = kVowels[from][k] + (kVowels[to][k] - kVowels[from][k]) * pos / syllable;
        TuneResonator(&formants[k], hz, 60 + 40 * k, rate);
      }
    }
    // Pitch wanders up to 20 Hz around the base. A step of 13000 per sample gives a period of 2^32
    // / 13000 samples, about 15 s at 22050.
    const int32_t f0 = pitch + 20 * FixedSine(static_cast<uint32_t>(i) * 13000u) / 32768;
    const uint32_t before = glottis.phase;
    glottis.phase += PhaseStep(f0 * 16, rate);
    // A pulse fires when the phase wraps past 2^32, which shows as the new phase being below the
    // old one.
    int32_t source = glottis.phase < before ? 24000 : 0;          // one pulse per period
    // During the first eighth of each syllable, noise at a sixth of full scale replaces the
    // pulses.
    if (pos < syllable / 8) source = Noise(r) / 6;                // consonant burst
    int64_t sum = 0;
    // The second and third formants are halved and quartered before mixing.
    for (int32_t k = 0; k < 3; ++k) sum += Resonate(&formants[k], source) >> k;
    low += static_cast<int32_t>((sum - low) >> 1);  // gentle smoothing
    const int32_t env = Envelope(pos, syllable, syllable / 10, syllable / 3, 22000, syllable / 6);
    // The envelope restarts with each syllable; the product is scaled by 6 and clamped.
    out[static_cast<size_t>(i)] = static_cast<int16_t>(Clamp16(int64_t{low} * env / 32768 * 6));
  }
  return out;
}

// Wind and rumble: low-passed noise whose level swells slowly.
std::vector<int16_t> SynthWind(Random* r, int32_t rate, int32_t seconds, int32_t channels, int32_t smoothing) {
  const int32_t n = rate * seconds;
  std::vector<int16_t> out(static_cast<size_t>(n) * channels);
  // There are two filter states per channel, so channels must be 1 or 2.
  int32_t state[2] = {0, 0}, state2[2] = {0, 0};
  const uint32_t swell = PhaseStep(Between(r, 2, 6), rate);  // 1/8 to 3/8 Hz
  // A random starting phase places each call at a different point of its swell.
  uint32_t phase = static_cast<uint32_t>(Next(r));
  for (int32_t i = 0; i < n; ++i) {
    phase += swell;
    // The level swings between about 1078 and 22922 with the swell.
    const int32_t level = 12000 + FixedSine(phase) / 3;
    for (int32_t c = 0; c < channels; ++c) {
      state[c] += (Noise(r) - state[c]) >> smoothing;  // one-pole low pass, twice
      state2[c] += (state[c] - state2[c]) >> smoothing;
      // The shift amount is smoothing / 2, so the divisor is 4096 for smoothing 4 and 8192 for
      // smoothing 6.
      out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(Clamp16(int64_t{state2[c]} * level / (1024 << smoothing / 2)));
    }
  }
  return out;
}

// Bell: inharmonic partials, each decaying at its own rate.
std::vector<int16_t> SynthBell(Random* r, int32_t rate, int32_t seconds, int32_t channels) {
  static const int32_t kPartialsX100[6] = {100, 200, 240, 300, 420, 540};
  // The bell strikes again every 1.25 seconds; t counts samples since the last strike.
  const int32_t n = rate * seconds, strike = rate * 5 / 4;
  const int32_t base = Between(r, 300, 600);
  std::vector<int16_t> out(static_cast<size_t>(n) * channels);
  std::array<Voice, 6> voices{};
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = i % strike;
    int64_t s = 0;
    for (int32_t k = 0; k < 6; ++k) {
      // The base (300 to 600 Hz) times the partial ratio, in sixteenths of a hertz. Base 400 and
      // ratio 240 give 400 * 240 * 16 / 100 = 15360, which is 960 Hz.
      voices[k].phase += PhaseStep(base * kPartialsX100[k] * 16 / 100, rate);
      // Partial k decays linearly to zero over strike / (k + 1) samples, so higher partials die
      // first. Once decay is no longer positive, the partial stays silent until the next strike.
      const int32_t decay = 32768 - static_cast<int32_t>(int64_t{32768} * t / (strike / (k + 1) + 1));
      // Each partial is divided by k + 2, so higher partials are quieter.
      if (decay > 0) s += int64_t{FixedSine(voices[k].phase)} * decay / 32768 / (k + 2);
    }
    for (int32_t c = 0; c < channels; ++c) {
      // The second channel plays at five sixths of the first.
      out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(Clamp16(s * (c ? 5 : 6) / 6));
    }
  }
  return out;
}

// Sweeps, arpeggios and alarms: one oscillator whose pitch follows a shape.
std::vector<int16_t> SynthSweep(Random* r, int32_t rate, int32_t centiseconds, int32_t from_hz, int32_t to_hz,
                                int32_t steps, int32_t channels) {
  const int32_t n = rate * centiseconds / 100;
  std::vector<int16_t> out(static_cast<size_t>(n) * channels);
  Voice v{static_cast<uint32_t>(Next(r))};
  // The +1 keeps the segment index below steps, so the last segment never reaches to_hz.
  const int32_t segment = n / steps + 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t within = i % segment;
    // With several steps, the pitch holds for each segment; with one step it glides continuously.
    // For 60 cs at 22050, n is 13230 and segment 3308, giving 520, 650, 780 and 910 Hz.
    const int32_t hz = from_hz + (to_hz - from_hz) * (steps > 1 ? (i / segment) * segment : i) / n;
    v.phase += PhaseStep(hz * 16, rate);
    // The envelope restarts with each segment. The +1 terms keep every divisor non-zero for short
    // segments.
    const int32_t env = Envelope(within, segment, segment / 20 + 1, segment / 3 + 1, 16000, segment / 4 + 1);
    // The fundamental at three quarters plus the third harmonic at a fifth.
    const int32_t s = FixedSine(v.phase) * 3 / 4 + FixedSine(v.phase * 3) / 5;
    for (int32_t c = 0; c < channels; ++c) {
      out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(Clamp16(int64_t{s} * env / 32768));
    }
  }
  return out;
}

// Explosion and footsteps: noise bursts with a falling envelope and a low pass
// that closes as the sound dies away.
std::vector<int16_t> SynthBurst(Random* r, int32_t rate, int32_t centiseconds, int32_t repeats) {
  // each is the length of one burst: 160 cs with 4 repeats gives 35280 samples in bursts of 8820.
  const int32_t n = rate * centiseconds / 100, each = n / repeats;
  std::vector<int16_t> out(static_cast<size_t>(n));
  int32_t low = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = i % each;
    // Gain falls linearly from full toward zero within each burst.
    const int32_t env = 32768 - static_cast<int32_t>(int64_t{32768} * t / each);
    // The filter shift grows from 3 to 6 across each burst, lowering the cutoff as the burst
    // fades.
    const int32_t shift = 3 + t * 4 / each;
    low += (Noise(r) - low) >> shift;
    out[static_cast<size_t>(i)] = static_cast<int16_t>(Clamp16(int64_t{low} * env / 32768 * 3));
  }
  return out;
}

// Engine hum: a sawtooth-rich tone with a slow wobble, stereo with a small offset.
std::vector<int16_t> SynthEngine(Random* r, int32_t rate, int32_t seconds) {
  const int32_t n = rate * seconds;
  std::vector<int16_t> out(static_cast<size_t>(n) * 2);
  // a and b are the two channels; wobble is a slow modulator shared by both.
  Voice a{}, b{}, wobble{};
  const int32_t hz = Between(r, 50, 90);
  for (int32_t i = 0; i < n; ++i) {
    // The wobble runs at 24 sixteenths, 1.5 Hz. bend stays within about ±15 sixteenths, close to 1
    // Hz either way.
    wobble.phase += PhaseStep(24, rate);
    const int32_t bend = FixedSine(wobble.phase) / 2048;
    a.phase += PhaseStep((hz * 16) + bend, rate);
    // The second channel runs 8 sixteenths (half a hertz) higher, so the two channels beat slowly.
    b.phase += PhaseStep((hz * 16) + bend + 8, rate);
    int32_t sa = 0, sb = 0;
    // Six harmonics at 1/k amplitude. Harmonic k uses phase * k, which wraps mod 2^32.
    for (uint32_t k = 1; k <= 6; ++k) {
      sa += FixedSine(a.phase * k) / static_cast<int32_t>(k);
      sb += FixedSine(b.phase * k) / static_cast<int32_t>(k);
    }
    // The harmonic weights add up to about 2.45 times full scale, so dividing by 3 stays close to
    // range before the clamp.
    out[2 * static_cast<size_t>(i)] = static_cast<int16_t>(Clamp16(sa / 3));
    out[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(Clamp16(sb / 3));
  }
  return out;
}

// ---- game packages and texts ----------------------------------------------------

std::string MapText(Random* r, const std::string& name) {
  // Opens entity 0, the world. Its closing brace is written after all the brushes.
  std::string m = "// Zelnar map " + name + ", generated\n// entity 0\n{\n\"classname\" \"worldspawn\"\n";
  m += "\"message\" \"" + Sentence(r) + "\"\n\"music\" \"music/zelnar_theme.wav\"\n\"_color\" \"1 0.9 0.8\"\n";
  // Draws 60 to 90 rooms, placed on a grid ten cells wide with 512-unit cells starting at -2560.
  // Each room is raised by 0, 64, 128 or 192.
  const int32_t rooms = Between(r, 60, 90);
  char line[256];
  int32_t brush = 0;
  for (int32_t room = 0; room < rooms; ++room) {
    const int32_t ox = (room % 10) * 512 - 2560, oy = (room / 10) * 512 - 2560, oz = Below(r, 4) * 64;
    // Six 16-unit slabs per room. Walls 0 and 1 sit at the low and high x ends, 2 and 3 at the y
    // ends, 4 is the floor and 5 the ceiling; wall 1 spans x from ox + 496 to ox + 512.
    for (int32_t wall = 0; wall < 6; ++wall) {
      const int32_t x0 = ox + (wall == 1 ? 496 : 0), y0 = oy + (wall == 3 ? 496 : 0), z0 = oz + (wall == 5 ? 240 : 0);
      const int32_t x1 = wall == 0 || wall == 1 ? x0 + 16 : ox + 512, y1 = wall == 2 || wall == 3 ? y0 + 16 : oy + 512,
                    z1 = wall >= 4 ? z0 + 16 : oz + 256;
      // Brush numbers count across all rooms, not per room.
      std::snprintf(line, sizeof line, "// brush %d\n{\n", brush++);
      m += line;
      const std::string texture = "zelnar/" + Word(r) + "_" + std::to_string(Below(r, 16));
      // Each face is given as three points on its plane. The low-side faces lie on x0, y0 and z0
      // and the high-side faces on x1, y1 and z1, with the point order differing per face.
      const int32_t planes[6][9] = {{x0, 0, 0, x0, 1, 0, x0, 0, 1}, {x1, 0, 0, x1, 0, 1, x1, 1, 0},
                                    {0, y0, 0, 0, y0, 1, 1, y0, 0}, {0, y1, 0, 1, y1, 0, 0, y1, 1},
                                    {0, 0, z0, 1, 0, z0, 0, 1, z0}, {0, 0, z1, 0, 1, z1, 1, 0, z1}};
      for (const auto& p : planes) {
        std::snprintf(line, sizeof line, "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 0.5 0.5 0 0 0\n", p[0], p[1],
                      p[2], p[3], p[4], p[5], p[6], p[7], p[8], texture.c_str());
        m += line;
      }
      m += "}\n";
    }
  }
  m += "}\n";
  const char* const kEntities[] = {"info_player_deathmatch", "weapon_railgun", "weapon_rocketlauncher", "item_armor_body",
                                   "item_health_large", "ammo_slugs", "light", "target_speaker"};
  // Two random entities per room, numbered from 1 because the world is entity 0. Lights get a
  // brightness, and player starts get a facing in 45-degree steps.
  for (int32_t e = 0; e < rooms * 2; ++e) {
    const char* cls = kEntities[Below(r, 8)];
    std::snprintf(line, sizeof line, "// entity %d\n{\n\"classname\" \"%s\"\n\"origin\" \"%d %d %d\"\n", e + 1, cls,
                  Between(r, -2500, 2500), Between(r, -2500, 2500), Between(r, 24, 200));
    m += line;
    if (std::strcmp(cls, "light") == 0) m += "\"light\" \"" + std::to_string(Between(r, 150, 600)) + "\"\n";
    if (std::strcmp(cls, "info_player_deathmatch") == 0) m += "\"angle\" \"" + std::to_string(Below(r, 8) * 45) + "\"\n";
    m += "}\n";
  }
  return Crlf(m);
}

// Each shader multiplies its texture over the lightmap, and one shader in three also scrolls it.
std::string ShaderText(Random* r, int32_t count) {
  std::string s = "// Zelnar shaders\n\n";
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = "textures/zelnar/" + Word(r) + "_" + std::to_string(i);
    s += name + "\n{\n\tqer_editorimage " + name + ".tga\n\tsurfaceparm " + (Below(r, 2) ? "metalsteps" : "nomarks") +
         "\n\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n\t{\n\t\tmap " + name +
         ".tga\n\t\tblendFunc GL_DST_COLOR GL_ZERO\n\t\trgbGen identity\n";
    // The scroll line's first value is 0 to 2 and its second is 0.0 to 0.9.
    if (Below(r, 3) == 0) s += "\t\ttcMod scroll " + std::to_string(Below(r, 3)) + " 0." + std::to_string(Below(r, 10)) + "\n";
    s += "\t}\n}\n\n";
  }
  return Crlf(s);
}

// Map names zelnar1 upward match the map files that package 1 writes.
std::string ArenaText(Random* r, int32_t maps) {
  std::string s;
  for (int32_t i = 0; i < maps; ++i) {
    s += "{\nmap \"zelnar" + std::to_string(i + 1) + "\"\nlongname \"" + Sentence(r) + "\"\nfraglimit " +
         std::to_string(Between(r, 15, 40)) + "\ntype \"ffa tourney team\"\nbots \"" + Word(r) + " " + Word(r) + "\"\n}\n";
  }
  return Crlf(s);
}

// For each item, draws come in this order: two words of text, the x and y of the rect, then the
// word after open.
std::string MenuText(Random* r, int32_t items) {
  std::string s = "#include \"ui/menudef.h\"\n\n{\n  menuDef {\n    name \"zelnar_main\"\n    fullScreen MENU_TRUE\n";
  for (int32_t i = 0; i < items; ++i) {
    s += "    itemDef {\n      name \"item" + std::to_string(i) + "\"\n      text \"" + Word(r) + " " + Word(r) +
         "\"\n      rect " + std::to_string(Between(r, 0, 600)) + " " + std::to_string(Between(r, 0, 440)) +
         " 128 24\n      action { play \"sound/misc/kcaction.wav\" ; open " + Word(r) + " }\n    }\n";
  }
  return Crlf(s + "  }\n}\n");
}

std::string ConfigText(Random* r, const char* title, int32_t lines) {
  static const char* const kCvars[] = {"sv_hostname", "g_gametype", "fraglimit", "timelimit", "sv_maxclients", "g_speed",
                                       "g_gravity",   "g_knockback", "bot_minplayers", "cl_maxpackets", "com_maxfps",
                                       "r_picmip",    "snd_volume", "s_musicvolume", "sensitivity", "cg_fov"};
  static const char* const kKeys[] = {"w", "a", "s", "d", "SPACE", "CTRL", "MOUSE1", "MOUSE2", "q", "e", "r", "f", "TAB"};
  static const char* const kActions[] = {"+forward", "+moveleft", "+back", "+moveright", "+moveup", "+movedown",
                                         "+attack", "+zoom", "weapnext", "weapprev", "+button2", "+scores"};
  // A title and a random sentence head the file as comments.
  std::string s = std::string("// ") + title + "\n// " + Sentence(r) + "\n";
  for (int32_t i = 0; i < lines; ++i) {
    // One line in three binds a key; the others set a variable to 0 to 400. The index ranges 13,
    // 12 and 16 equal the array sizes.
    if (Below(r, 3) == 0) {
      s += std::string("bind ") + kKeys[Below(r, 13)] + " \"" + kActions[Below(r, 12)] + "\"\n";
    } else {
      s += std::string("seta ") + kCvars[Below(r, 16)] + " \"" + std::to_string(Between(r, 0, 400)) + "\"\n";
    }
  }
  return Crlf(s);
}

// Each section has a heading and two to five paragraphs of three to eight sentences. Half the
// sections also get a list of three to seven items.
std::string HtmlPage(Random* r, const char* title, int32_t sections) {
  std::string h = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"iso-8859-1\">\n<title>" + std::string(title) +
                  "</title>\n<style>body{font-family:Verdana,sans-serif;background:#101018;color:#d8d8e0}"
                  "h1,h2{color:#f0a040}</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  for (int32_t i = 0; i < sections; ++i) {
    h += "<h2>" + Sentence(r) + "</h2>\n";
    for (int32_t p = Between(r, 2, 5); p > 0; --p) h += "<p>" + Paragraph(r, Between(r, 3, 8)) + "</p>\n";
    if (Below(r, 2) == 0) {
      h += "<ul>\n";
      for (int32_t k = Between(r, 3, 7); k > 0; --k) h += "<li>" + Sentence(r) + "</li>\n";
      h += "</ul>\n";
    }
  }
  return Crlf(h + "<p><a href=\"http://localhost/\">Zelnar on the web</a></p>\n</body>\n</html>\n");
}

std::string PlainText(Random* r, const char* title, int32_t paragraphs) {
  // The underline has as many '=' as the title has bytes.
  std::string t = std::string(title) + "\n" + std::string(std::strlen(title), '=') + "\n\n";
  for (int32_t i = 0; i < paragraphs; ++i) {
    std::string para = Paragraph(r, Between(r, 2, 7));
    // Wrap at 72 columns.
    size_t column = 0;
    std::string wrapped;
    size_t start = 0;
    // Splits the paragraph on single spaces. A word longer than 72 still gets a line of its own,
    // because wrapping needs column > 0.
    while (start < para.size()) {
      size_t end = para.find(' ', start);
      if (end == std::string::npos) end = para.size();
      const std::string word = para.substr(start, end - start);
      // column counts the characters already on the line. At 68, a 4-letter word needs 68 + 4 + 1
      // = 73, which is over 72, so it wraps.
      if (column + word.size() + 1 > 72 && column > 0) {
        wrapped += '\n';
        column = 0;
      } else if (column > 0) {
        wrapped += ' ';
        ++column;
      }
      wrapped += word;
      column += word.size();
      // Skips the space. After the last word start passes the end, which ends the loop.
      start = end + 1;
    }
    t += wrapped + "\n\n";
  }
  return Crlf(t);
}

// What a package holds depends on kind and on the stream position, so packages must be built in
// the same order for the output to repeat.
std::vector<uint8_t> MakePackage(Random* r, int32_t kind) {
  ZipWriter zip;
  switch (kind) {
    case 0:  // textures and their shaders
      for (int32_t i = 0; i < 20; ++i) {
        const Image img = MakeTexture(r, 256, i);
        // The styles cycle through the four patterns. Textures 5, 11 and 17 get an alpha channel.
        ZipAddStored(&zip, "textures/zelnar/tex_" + std::to_string(i) + ".tga", MakeTga(img, i % 6 == 5));
      }
      ZipAddStored(&zip, "scripts/zelnar.shader", Bytes(ShaderText(r, 20)));
      break;
    case 1:  // maps, arenas and level shots
      for (int32_t i = 0; i < 6; ++i) {
        const std::string name = "zelnar" + std::to_string(i + 1);
        ZipAddStored(&zip, "maps/" + name + ".map", Bytes(MapText(r, name)));
        ZipAddStored(&zip, "levelshots/" + name + ".bmp", MakeBmp(MakeLevelShot(r, 160, 120)));
      }
      ZipAddStored(&zip, "scripts/zelnar.arena", Bytes(ArenaText(r, 6)));
      break;
    case 2:  // menus and interface art
      for (int32_t i = 0; i < 4; ++i) {
        ZipAddStored(&zip, "ui/zelnar_" + std::to_string(i) + ".menu", Bytes(MenuText(r, 40)));
      }
      for (int32_t i = 0; i < 6; ++i) {
        ZipAddStored(&zip, "menu/art/zelnar_" + std::to_string(i) + ".tga", MakeTga(MakeLevelShot(r, 256, 128), true));
      }
      break;
    default:  // models' skins and large sky images
      for (int32_t i = 0; i < 6; ++i) {
        ZipAddStored(&zip, "env/zelnar_sky_" + std::to_string(i) + ".tga", MakeTga(MakeLevelShot(r, 384, 256), false));
      }
      for (int32_t i = 0; i < 6; ++i) {
        ZipAddStored(&zip, "models/players/zelnar/skin_" + std::to_string(i) + ".skin",
                     Bytes(Crlf("tag_head,\nh_head,models/players/zelnar/" + Word(r) + ".tga\nu_torso,models/players/zelnar/" +
                                Word(r) + ".tga\n")));
      }
      break;
  }
  return ZipFinish(&zip);
}

}  // namespace

// ---- public pieces -------------------------------------------------------------

int32_t FixedSine(uint32_t phase) {
  // The table is built once on first use. The top 12 bits of the phase index it, so 0x40000000 (a
  // quarter turn) reads index 1024, which is 32767.
  static const std::array<int16_t, 4096> table = MakeSineTable();
  return table[phase >> 20];
}

std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int32_t channels, int32_t rate, int32_t bits) {
  // The data size counts interleaved samples, so each stereo frame counts twice.
  const uint32_t bytes_per_sample = static_cast<uint32_t>(bits / 8);
  const auto data = static_cast<uint32_t>(samples.size()) * bytes_per_sample;
  std::vector<uint8_t> out;
  PutText(&out, "RIFF");
  // The RIFF size leaves out the first 8 bytes: 36 covers WAVE, the 24-byte fmt chunk and the
  // 8-byte data chunk header.
  Put32(&out, 36 + data);
  PutText(&out, "WAVEfmt ");
  Put32(&out, 16);
  Put16(&out, 1);  // PCM
  Put16(&out, static_cast<uint32_t>(channels));
  Put32(&out, static_cast<uint32_t>(rate));
  // Byte rate, then block align, which is the bytes per frame.
  Put32(&out, static_cast<uint32_t>(rate * channels) * bytes_per_sample);
  Put16(&out, static_cast<uint32_t>(channels) * bytes_per_sample);
  Put16(&out, static_cast<uint32_t>(bits));
  PutText(&out, "data");
  Put32(&out, data);
  for (int16_t s : samples) {
    if (bits == 8) {
      // 8-bit WAV data is unsigned, so the top byte is offset by 128: -32767 becomes 0, 0 becomes
      // 128 and 32767 becomes 255.
      out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
      Put16(&out, static_cast<uint16_t>(s));
    }
  }
  return out;
}

// Treats SAMPLE_FILE_TIME as seconds since the Unix epoch and converts it to the filesystem clock.
std::filesystem::file_time_type SampleFileTime() {
  const auto stamp = std::chrono::sys_seconds(std::chrono::seconds(SAMPLE_FILE_TIME));
  return std::chrono::file_clock::from_sys(stamp);
}

// Every parent directory of the paths MakeSampleMod returns; they are created before any file is
// written.
std::vector<std::string> SampleDirectories() { return {"zelnar", "zelnar/docs", "zelnar/sound", "_optional"}; }

std::vector<SampleFile> MakeSampleMod(uint32_t seed) {
  // The seed is XORed into a fixed base state, so each seed gives its own repeatable stream.
  Random r{0x5A454C4E41520000ull ^ seed};
  std::vector<SampleFile> files;
  const auto add = [&](const char* path, std::vector<uint8_t> bytes) { files.push_back({path, std::move(bytes)}); };

  // The order of these calls decides which part of the stream each file uses. Moving or adding one
  // changes every file after it.
  add("zelnar/readme.html", Bytes(HtmlPage(&r, "Zelnar: read me first", 10)));
  add("zelnar/zelnar.ico", MakeIcon());
  add("zelnar/zelnar.cfg", Bytes(ConfigText(&r, "Zelnar game settings", 120)));
  add("zelnar/server.cfg", Bytes(ConfigText(&r, "Zelnar dedicated server", 60)));
  // This text is already CR LF, so it skips Crlf.
  add("zelnar/description.txt", Bytes("Zelnar\r\n"));
  add("zelnar/pak0.pk3", MakePackage(&r, 0));
  add("zelnar/pak1.pk3", MakePackage(&r, 1));
  add("zelnar/pak2.pk3", MakePackage(&r, 2));
  add("zelnar/pak3.pk3", MakePackage(&r, 3));

  add("zelnar/docs/manual.html", Bytes(HtmlPage(&r, "Zelnar manual", 24)));
  add("zelnar/docs/changes.txt", Bytes(PlainText(&r, "Changes", 30)));
  add("zelnar/docs/credits.txt", Bytes(PlainText(&r, "Credits", 8)));
  add("zelnar/docs/license.txt", Bytes(PlainText(&r, "Licence", 14)));
  add("zelnar/docs/keys.txt", Bytes(ConfigText(&r, "Default keys", 40)));

  // The rate and channel count passed to MakeWav must match the ones given to the synthesiser, so
  // the header describes the samples.
  add("zelnar/sound/theme_chords.wav", MakeWav(SynthChords(&r, 22050, 16, 2), 2, 22050, 16));
  add("zelnar/sound/music_loop.wav", MakeWav(SynthChords(&r, 44100, 10, 2), 2, 44100, 16));
  add("zelnar/sound/ambient_wind.wav", MakeWav(SynthWind(&r, 22050, 12, 2, 4), 2, 22050, 16));
  add("zelnar/sound/drone.wav", MakeWav(SynthWind(&r, 44100, 8, 2, 6), 2, 44100, 16));
  add("zelnar/sound/bell.wav", MakeWav(SynthBell(&r, 44100, 5, 2), 2, 44100, 16));
  // SynthEngine always makes stereo; this file stores it as 8-bit.
  add("zelnar/sound/engine_loop.wav", MakeWav(SynthEngine(&r, 22050, 6), 2, 22050, 8));
  add("zelnar/sound/voice_welcome.wav", MakeWav(SynthVoice(&r, 22050, 400), 1, 22050, 16));
  add("zelnar/sound/voice_victory.wav", MakeWav(SynthVoice(&r, 22050, 300), 1, 22050, 16));
  add("zelnar/sound/voice_fight.wav", MakeWav(SynthVoice(&r, 11025, 250), 1, 11025, 8));
  add("zelnar/sound/jump.wav", MakeWav(SynthSweep(&r, 11025, 50, 300, 900, 1, 1), 1, 11025, 8));
  add("zelnar/sound/pickup.wav", MakeWav(SynthSweep(&r, 22050, 60, 520, 1040, 4, 1), 1, 22050, 16));
  add("zelnar/sound/alarm.wav", MakeWav(SynthSweep(&r, 22050, 300, 700, 1000, 6, 1), 1, 22050, 8));
  add("zelnar/sound/explosion.wav", MakeWav(SynthBurst(&r, 22050, 200, 1), 1, 22050, 16));
  add("zelnar/sound/footsteps.wav", MakeWav(SynthBurst(&r, 22050, 160, 4), 1, 22050, 16));

  add("_optional/autoexec.cfg", Bytes(ConfigText(&r, "Zelnar autoexec: run at every start", 20)));
  add("_optional/q3config-zelnar.cfg", Bytes(ConfigText(&r, "Zelnar suggested game configuration", 90)));
  return files;
}

bool WriteSampleMod(const std::string& dir, uint32_t seed, bool replace, uint64_t* total_bytes, size_t* file_count,
                    std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(dir);
  // An existing target must be a directory and, unless replace is set, empty. A missing target is
  // fine.
  if (fs::exists(target, ec)) {
    if (!fs::is_directory(target, ec)) {
      *error = dir + ": exists and is not a directory";
      return false;
    }
    if (!replace && !fs::is_empty(target, ec)) {
      *error = dir + ": exists and is not empty (pass --force to replace it)";
      return false;
    }
  }
  // Files go into a sibling named dir + ".partial", so the target is touched only after everything
  // is written.
  const fs::path staging = target.string() + ".partial";
  // Leftovers from an earlier interrupted run are cleared first.
  fs::remove_all(staging, ec);
  uint64_t total = 0;
  size_t count = 0;
  // create_directories returns false when the directory already exists, so is_directory covers
  // that case.
  bool ok = fs::create_directories(staging, ec) || fs::is_directory(staging);
  for (const std::string& d : SampleDirectories()) {
    if (!ok) break;
    fs::create_directories(staging / d, ec);
    ok = !ec;
  }
  std::string failed_path;
  if (ok) {
    for (const SampleFile& f : MakeSampleMod(seed)) {
      const fs::path path = staging / f.path;
      // Binary mode, so the CR LF bytes are written exactly as given.
      std::FILE* out = std::fopen(path.string().c_str(), "wb");
      ok = out != nullptr && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
      // A failing close counts as a failed write, since buffered bytes may not have reached the
      // file.
      if (out && std::fclose(out) != 0) ok = false;
      // A fixed time stamp, so archives made of the sample are the same bytes too.
      if (ok) fs::last_write_time(path, SampleFileTime(), ec);
      if (!ok) {
        // The error names the file's final path under the target, not its staging path.
        failed_path = (target / f.path).string();
        break;
      }
      total += f.bytes.size();
      ++count;
    }
  }
  if (ok) {
    // The old target is removed only after every file was written; then staging is renamed into
    // its place.
    fs::remove_all(target, ec);
    fs::rename(staging, target, ec);
    ok = !ec;
    if (!ok) failed_path = dir;
  }
  if (!ok) {
    *error = (failed_path.empty() ? staging.string() : failed_path) + ": cannot write the sample";
    fs::remove_all(staging, ec);
    return false;
  }
  // Both counters are optional; null pointers are skipped.
  if (total_bytes) *total_bytes = total;
  if (file_count) *file_count = count;
  return true;
}
