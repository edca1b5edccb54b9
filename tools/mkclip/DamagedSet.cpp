// The damaged set (see DamagedSet.h). Every variant is a pure function of its source's bytes
// and a fixed seed, so the set is the same byte for byte on every machine.
#include "tools/mkclip/DamagedSet.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

namespace mkclip {
namespace {

using TBytes = std::string;
using TDamage = std::function<void(TBytes&)>;

// One damaged file in the making: the builders below only collect names and closures, and
// WriteDamagedSet later runs each Damage on its own fresh copy of the source. Offsets a closure
// has captured were measured on the undamaged bytes, so they hold only for such a copy.
struct TVariant {
  std::string Name;  // without the source's stem and extension
  TDamage Damage;
};

// Ties a source clip to the builder that knows its container. The builder gets the clip's bytes to
// look up offsets, and answers only the variants whose place it found.
struct TSource {
  const char* File;  // in the standard set
  const char* Stem;  // of the variants' names
  const char* Extension;
  std::vector<TVariant> (*ContainerVariants)(const TBytes& bytes);
};

// As a size or count this claims 4294967295, far past the end of a small clip; read as a signed
// number it is -1.
constexpr uint32_t kAllOnes32 = 0xFFFFFFFFu;
constexpr size_t kTsPacket = 188;

// Writes the whole field or nothing: a field that would cross the end of the file is skipped, so
// the file never grows. The offset must be a real one, since npos + 4 wraps round to 3 and would
// pass the check; AddPatch keeps npos away from the patches.
void Put32BE(TBytes& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void Put16BE(TBytes& b, size_t at, uint16_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}
// AVI stores its numbers low byte first, hence the second byte order: 0x01020304 becomes 04 03 02
// 01 here and 01 02 03 04 in Put32BE.
void Put32LE(TBytes& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t Get32BE(const TBytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would otherwise
  // be sign-extended and set all the higher bits of the result.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
void PutByte(TBytes& b, size_t at, unsigned char v) {
  if (at < b.size()) b[at] = static_cast<char>(v);
}
size_t Find(const TBytes& b, const std::string& pattern, size_t from = 0) {
  return b.find(pattern, from);
}

// ---- damage of any file ----

std::vector<TVariant> GenericVariants(const TBytes& other) {
  // These variants need no knowledge of the format. The splices keep a reference to other, so the
  // caller must keep that clip alive and in place until the last variant has run.
  std::vector<TVariant> variants;
  for (int flips : {1, 4, 16, 64})
    for (uint32_t seed : {1u, 2u, 3u})
      variants.push_back(
          {"flip" + std::to_string(flips) + "-" + std::to_string(seed), [flips, seed](TBytes& b) {
             // Seeded from both loop values, so each flip variant has its own sequence: 4 flips
             // with seed 2 start from 2 * 7919 + 4 = 15842. The standard fixes the output of
             // mt19937, which the distributions of <random> do not share; hence the plain
             // remainders.
             std::mt19937 random(seed * 7919 + flips);
             // The test for an empty file guards the remainder by b.size(). The same bit can be
             // drawn twice, which restores it, so the number of flips is an upper bound on the
             // changed bits.
             for (int i = 0; i < flips && !b.empty(); ++i)
               b[random() % b.size()] ^= static_cast<char>(1 << (random() % 8));
           }});
  // Start and length in bytes. The bursts that start later leave the first bytes intact, so a
  // reader can still recognise the format before it meets the noise.
  const std::pair<size_t, size_t> bursts[] = {{0, 64},     {16, 256},    {64, 512},
                                              {256, 1024}, {1024, 2048}, {0, 4096}};
  for (const auto& burst : bursts) {
    const size_t start = burst.first, length = burst.second;
    variants.push_back({"burst" + std::to_string(start) + "+" + std::to_string(length),
                        [start, length](TBytes& b) {
                          std::mt19937 random(static_cast<uint32_t>(start * 31 + length));
                          // The end is clipped to the file, and a file shorter than start is left
                          // as it is. Only the low 8 bits of each random number are used.
                          for (size_t i = start; i < std::min(b.size(), start + length); ++i)
                            b[i] = static_cast<char>(random());
                        }});
  }
  // The minimum keeps resize from padding a clip that is already shorter than the cut.
  for (size_t bytes : {1, 16, 188, 512, 4096})
    variants.push_back({"cut" + std::to_string(bytes),
                        [bytes](TBytes& b) { b.resize(std::min(b.size(), bytes)); }});
  // Multiplies before dividing to keep the precision: 3 eighths of 1001 bytes are 3003 / 8 = 375
  // bytes, while 1001 / 8 * 3 would also round at the first step.
  for (int eighths : {1, 2, 3, 4, 5, 6, 7})
    variants.push_back({"cut" + std::to_string(eighths) + "of8",
                        [eighths](TBytes& b) { b.resize(b.size() * eighths / 8); }});
  variants.push_back({"cut15of16", [](TBytes& b) { b.resize(b.size() * 15 / 16); }});
  variants.push_back({"cutlast", [](TBytes& b) { b.resize(b.empty() ? 0 : b.size() - 1); }});
  for (int tenths : {0, 1, 3, 5, 7, 9})
    variants.push_back({"zero" + std::to_string(tenths) + "of10", [tenths](TBytes& b) {
                          // At most 9 tenths, so start never passes the end. The zeroed block is
                          // up to 4096 bytes long and ends early at the end of the file; the
                          // file's length stays the same.
                          const size_t start = b.size() * tenths / 10;
                          std::fill(b.begin() + start, b.begin() + std::min(b.size(), start + 4096),
                                    '\0');
                        }});
  for (int tenths : {1, 3, 5, 8})
    variants.push_back({"repeat" + std::to_string(tenths) + "of10", [tenths](TBytes& b) {
                          const size_t start = b.size() * tenths / 10;
                          // A copy of up to 8192 bytes, put back right behind the original, so
                          // everything after it moves. In a file of 10000 bytes, 8 tenths give
                          // start 8000 and a chunk of 2000, and the file grows to 12000.
                          const TBytes chunk = b.substr(start, 8192);
                          b.insert(start + chunk.size(), chunk);
                        }});
  // Tenths of the own file to keep and tenths of the other file to skip: 3 and 5 join the first
  // 30% of this clip to the second half of a clip in another container.
  const std::pair<int, int> splices[] = {{3, 5}, {5, 2}, {7, 7}};
  for (const auto& splice : splices) {
    const int head = splice.first, tail = splice.second;
    variants.push_back({"splice" + std::to_string(head) + "-" + std::to_string(tail),
                        [head, tail, &other](TBytes& b) {
                          b = b.substr(0, b.size() * head / 10) +
                              other.substr(other.size() * tail / 10);
                        }});
  }
  return variants;
}

// A patch of one place, when the place exists; a variant whose place is missing is left out.
void AddPatch(std::vector<TVariant>& variants, const std::string& name, size_t at,
              const TDamage& patch) {
  // Closures are built even when the place is missing and then hold a useless offset; leaving the
  // variant out here is what keeps them from running.
  if (at != std::string::npos) variants.push_back({name, patch});
}

// ---- MP4 ----

// Every box of the file's box tree (into the containers the index lives in): type -> offset.
void WalkBoxes(const TBytes& b, size_t start, size_t end,
               std::vector<std::pair<std::string, size_t>>& boxes) {
  static const std::string kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
  // The bound of 200 boxes is shared with the nested calls through the one list, so it limits the
  // whole walk and not each level.
  for (size_t at = start; at + 8 <= end && boxes.size() < 200;) {
    const uint32_t size = Get32BE(b, at);
    const std::string type = b.substr(at + 4, 4);
    // A size below the 8-byte header would not move the walk on, and one past the parent's end
    // would leave it; either ends this level, while the boxes found so far stay in the list.
    if (size < 8 || at + size > end) break;
    boxes.emplace_back(type, at);
    // Children start right after the 8-byte header and must fit in their parent. A parent is
    // listed before its children, so the list is in file order.
    if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers))
      WalkBoxes(b, at + 8, at + size, boxes);
    at += size;
  }
}

size_t FirstBox(const std::vector<std::pair<std::string, size_t>>& boxes, const std::string& type) {
  // With several tracks this answers the box of the first one, as WalkBoxes lists the boxes in
  // file order.
  for (const auto& [name, at] : boxes)
    if (name == type) return at;
  return std::string::npos;
}

std::vector<TVariant> Mp4Variants(const TBytes& bytes) {
  std::vector<std::pair<std::string, size_t>> boxes;
  WalkBoxes(bytes, 0, bytes.size(), boxes);
  std::vector<TVariant> variants;
  for (const char* type : {"ftyp", "moov", "mvhd", "trak", "tkhd", "mdia", "mdhd", "hdlr", "minf",
                           "stbl", "stsd", "stts", "stsc", "stsz", "stco", "mdat"}) {
    const size_t at = FirstBox(boxes, type);
    AddPatch(variants, std::string("size-") + type + "-huge", at,
             [at](TBytes& b) { Put32BE(b, at, kAllOnes32); });
    // A size of 9 is just above the 8-byte header, so it passes a simple minimum check; the reader
    // then takes the next box header from the middle of this box's content.
    AddPatch(variants, std::string("size-") + type + "-small", at,
             [at](TBytes& b) { Put32BE(b, at, 9); });
  }
  // Offsets of the entry count from the start of the box: 8 bytes of header and 4 of version and
  // flags give 12, and stsz has a 4-byte common sample size before its count, which gives 16.
  for (const auto& [type, field] :
       {std::pair{"stsz", 16}, {"stco", 12}, {"stts", 12}, {"stsc", 12}, {"stsd", 12}}) {
    const size_t at = FirstBox(boxes, type);
    const size_t place = at == std::string::npos ? at : at + field;
    // The largest positive signed 32-bit number: it passes a test for negative counts, but
    // multiplying it by an entry size overflows 32 bits.
    AddPatch(variants, std::string("count-") + type + "-huge", place,
             [place](TBytes& b) { Put32BE(b, place, 0x7FFFFFFF); });
    AddPatch(variants, std::string("count-") + type + "-zero", place,
             [place](TBytes& b) { Put32BE(b, place, 0); });
  }
  const size_t tkhd = FirstBox(boxes, "tkhd");
  const size_t stsd = FirstBox(boxes, "stsd");
  // The first sample entry follows 8 bytes of header, 4 of version and flags and 4 of entry count.
  const size_t entry = stsd == std::string::npos ? stsd : stsd + 16;
  // Width and height lie at 84 and 88 in a version 0 track header; version 1 has longer time
  // fields, which would move them.
  AddPatch(variants, "dim-tkhd-huge", tkhd, [tkhd](TBytes& b) {
    Put32BE(b, tkhd + 84, kAllOnes32);
    Put32BE(b, tkhd + 88, kAllOnes32);
  });
  // In a video sample entry the 16-bit width and height follow at 32 and 34, counted from the
  // entry's own size field.
  AddPatch(variants, "dim-entry-zero", entry, [entry](TBytes& b) {
    Put16BE(b, entry + 32, 0);
    Put16BE(b, entry + 34, 0);
  });
  AddPatch(variants, "dim-entry-huge", entry, [entry](TBytes& b) {
    Put16BE(b, entry + 32, 0xFFFF);
    Put16BE(b, entry + 34, 0xFFFF);
  });
  const size_t media = FirstBox(boxes, "mdat");
  // Keeps the 8 bytes of the mdat header, so the box still claims its full size while its content
  // is gone. WalkBoxes listed it only after checking that it fits, so resize cannot grow the file.
  AddPatch(variants, "header-only", media, [media](TBytes& b) { b.resize(media + 8); });
  return variants;
}

// ---- Matroska ----

std::vector<TVariant> MkvVariants(const TBytes& bytes) {
  std::vector<TVariant> variants;
  const std::pair<const char*, std::string> elements[] = {
      {"segment", "\x18\x53\x80\x67"}, {"seekhead", "\x11\x4D\x9B\x74"},
      {"info", "\x15\x49\xA9\x66"},    {"tracks", "\x16\x54\xAE\x6B"},
      {"cluster", "\x1F\x43\xB6\x75"}, {"cues", "\x1C\x53\xBB\x6B"},
      {"codecprivate", "\x63\xA2"},    {"simpleblock", "\xA3"}};
  for (const auto& [name, id] : elements) {
    // The search starts at 4 because the file opens with the EBML ID 1A 45 DF A3, whose last byte
    // would otherwise match the one-byte ID A3.
    const size_t at = Find(bytes, id, 4);
    const size_t size = at == std::string::npos ? at : at + id.size();
    // The size's first byte says its length; all ones in its value bits means "unknown".
    AddPatch(variants, std::string("size-") + name + "-unknown", size, [size](TBytes& b) {
      // The number of leading zero bits plus one is the length: 0x80 gives 24 - 23 = 1, 0x40 gives
      // 2 and 0x01 gives 8. Setting the lowest bit avoids __builtin_clz(0), which is undefined.
      const int length = std::max(1, __builtin_clz(static_cast<unsigned char>(b[size]) | 1u) - 23);
      // Keeps the length marker and fills the value bits: 0xFF for length 1, 0x7F for length 2,
      // 0x01 for length 8. As the field keeps its length, the bytes behind it stay where they
      // were.
      b[size] = static_cast<char>(0xFF >> (length - 1));
      for (int i = 1; i < length; ++i) PutByte(b, size + i, 0xFF);
    });
    AddPatch(variants, std::string("size-") + name + "-huge", size, [size](TBytes& b) {
      // 0x01 announces an 8-byte size. The seven bytes of 0x7F make a value of about 3.6e16 that
      // is not all ones, so it is a real size and not "unknown". A shorter original field means
      // that the bytes behind it are overwritten too.
      PutByte(b, size, 0x01);
      for (int i = 1; i < 8; ++i) PutByte(b, size + i, 0x7F);
    });
  }
  for (const auto& [name, id] :
       {std::pair{"width", std::string("\xB0")}, {"height", std::string("\xBA")}}) {
    // Nested searches need no check between them: a search from npos finds nothing and answers
    // npos again.
    const size_t video = Find(bytes, "\xE0", Find(bytes, "\x16\x54\xAE\x6B"));
    const size_t at = video == std::string::npos ? video : Find(bytes, id, video);
    AddPatch(variants, std::string("dim-") + name + "-zero", at, [at](TBytes& b) {
      // Skips the ID byte and a one-byte size, and patches a two-byte value; 320, for example, is
      // stored as 01 40.
      PutByte(b, at + 2, 0);
      PutByte(b, at + 3, 0);
    });
    AddPatch(variants, std::string("dim-") + name + "-huge", at, [at](TBytes& b) {
      PutByte(b, at + 2, 0xFF);
      PutByte(b, at + 3, 0xFF);
    });
  }
  const size_t cluster = Find(bytes, "\x1F\x43\xB6\x75");
  // Cuts right before the match, so unlike the MP4 variant no part of the media element's header
  // is left.
  AddPatch(variants, "header-only", cluster, [cluster](TBytes& b) { b.resize(cluster); });
  return variants;
}

// ---- AVI ----

std::vector<TVariant> AviVariants(const TBytes& bytes) {
  std::vector<TVariant> variants;
  // Place 0 exists in every file, so the two RIFF variants are never left out. The size follows
  // the 4-byte RIFF tag.
  AddPatch(variants, "size-riff-huge", 0, [](TBytes& b) { Put32LE(b, 4, kAllOnes32); });
  AddPatch(variants, "size-riff-zero", 0, [](TBytes& b) { Put32LE(b, 4, 0); });
  const size_t avih = Find(bytes, "avih");
  // Offsets from the avih tag: 4 bytes of tag and 4 of chunk size come first, so the first field,
  // the time per frame, is at 8.
  const std::pair<const char*, size_t> fields[] = {{"frametime", 8}, {"frames", 24},
                                                   {"streams", 32},  {"buffer", 36},
                                                   {"width", 40},    {"height", 44}};
  for (const auto& [name, field] : fields) {
    const size_t at = avih == std::string::npos ? avih : avih + field;
    AddPatch(variants, std::string("avih-") + name + "-huge", at,
             [at](TBytes& b) { Put32LE(b, at, kAllOnes32); });
    AddPatch(variants, std::string("avih-") + name + "-zero", at,
             [at](TBytes& b) { Put32LE(b, at, 0); });
  }
  const size_t strh = Find(bytes, "strh");
  // Scale and rate form the stream's frame rate as a fraction, so a zero in either leads a reader
  // that does not check to a division by zero. Only the first stream's header is patched.
  for (const auto& [name, field] : {std::pair{"scale", 28}, {"rate", 32}, {"length", 40}}) {
    const size_t at = strh == std::string::npos ? strh : strh + field;
    AddPatch(variants, std::string("strh-") + name + "-zero", at,
             [at](TBytes& b) { Put32LE(b, at, 0); });
  }
  const size_t strf = Find(bytes, "strf");
  AddPatch(variants, "strf-size-huge", strf,
           [strf](TBytes& b) { Put32LE(b, strf + 4, kAllOnes32); });
  AddPatch(variants, "strf-width-huge", strf,
           [strf](TBytes& b) { Put32LE(b, strf + 12, 0x7FFFFFFF); });
  // 0x80000000 is the smallest signed 32-bit number. A negative height means rows from the top
  // down, and a reader that negates this one to get the real height overflows.
  AddPatch(variants, "strf-height-negative", strf,
           [strf](TBytes& b) { Put32LE(b, strf + 16, 0x80000000u); });
  const size_t movi = Find(bytes, "movi");
  // The tag movi comes after the list's size, so the size is the 4 bytes before the match.
  AddPatch(variants, "size-movi-huge", movi,
           [movi](TBytes& b) { Put32LE(b, movi - 4, kAllOnes32); });
  AddPatch(variants, "size-movi-zero", movi, [movi](TBytes& b) { Put32LE(b, movi - 4, 0); });
  // The first chunk starts right behind the movi tag; its own size is 4 bytes further on. The
  // header-only variant cuts here too and leaves an empty movi list.
  const size_t chunk = movi == std::string::npos ? movi : movi + 4;
  AddPatch(variants, "size-chunk-huge", chunk,
           [chunk](TBytes& b) { Put32LE(b, chunk + 4, 0x7FFFFFFF); });
  const size_t index = Find(bytes, "idx1");
  AddPatch(variants, "size-idx1-huge", index,
           [index](TBytes& b) { Put32LE(b, index + 4, kAllOnes32); });
  // The first index entry starts 8 bytes behind the tag with an ID and flags; its offset is at 16
  // and its size at 20.
  AddPatch(variants, "idx1-offset-huge", index, [index](TBytes& b) {
    Put32LE(b, index + 16, kAllOnes32);
    Put32LE(b, index + 20, kAllOnes32);
  });
  AddPatch(variants, "header-only", chunk, [chunk](TBytes& b) { b.resize(chunk); });
  return variants;
}

// ---- MPEG-TS ----

// The offset of the first packet of a PID that starts a payload, npos when none.
size_t TsPacket(const TBytes& b, uint16_t pid) {
  // Steps in whole packets from byte 0, so the packets must be aligned to the start of the file. A
  // packet cut off at the end is not looked at, which lets callers read any byte of a packet they
  // get.
  for (size_t at = 0; at + kTsPacket <= b.size(); at += kTsPacket) {
    // The PID has 13 bits: the low 5 of byte 1 and all of byte 2. The flags above them must be
    // masked off before the comparison.
    const uint16_t packetPid =
        static_cast<uint16_t>(((static_cast<unsigned char>(b[at + 1]) & 0x1F) << 8) |
                              static_cast<unsigned char>(b[at + 2]));
    // Bit 0x40 marks a packet in which a payload starts; a table's header can be expected only
    // there.
    if (packetPid == pid && (b[at + 1] & 0x40)) return at;
  }
  return std::string::npos;
}

std::vector<TVariant> TsVariants(const TBytes& bytes) {
  std::vector<TVariant> variants;
  const size_t pat = TsPacket(bytes, 0);
  // The PAT's first program names the PMT's PID.
  const uint16_t pmtPid =
      pat == std::string::npos
          ? 0
          : static_cast<uint16_t>(((static_cast<unsigned char>(bytes[pat + 15]) & 0x1F) << 8) |
                                  static_cast<unsigned char>(bytes[pat + 16]));
  // PID 0 belongs to the PAT itself, so 0 can stand for "no PMT", and the PMT variants are then
  // left out.
  const size_t pmt = pmtPid ? TsPacket(bytes, pmtPid) : std::string::npos;
  // The section length is the low 12 bits of bytes 6 and 7: BF FF claims 4095 bytes, more than a
  // 188-byte packet holds, and keeps the flag bits of a normal section. The offsets are those of a
  // table right behind a 4-byte header and a zero pointer byte.
  AddPatch(variants, "pat-length-huge", pat, [pat](TBytes& b) {
    PutByte(b, pat + 6, 0xBF);
    PutByte(b, pat + 7, 0xFF);
  });
  AddPatch(variants, "pat-length-zero", pat, [pat](TBytes& b) {
    PutByte(b, pat + 6, 0xB0);
    PutByte(b, pat + 7, 0x00);
  });
  AddPatch(variants, "pmt-length-huge", pmt, [pmt](TBytes& b) {
    PutByte(b, pmt + 6, 0xBF);
    PutByte(b, pmt + 7, 0xFF);
  });
  // The length of the first stream's descriptors, 4095 in its low 12 bits. Its place at 20 holds
  // for a PMT without descriptors of the program itself.
  AddPatch(variants, "pmt-esinfo-huge", pmt, [pmt](TBytes& b) {
    PutByte(b, pmt + 20, 0xFF);
    PutByte(b, pmt + 21, 0xFF);
  });
  AddPatch(variants, "pmt-streamtype", pmt, [pmt](TBytes& b) { PutByte(b, pmt + 17, 0xEE); });
  // The explicit length is needed because the pattern starts with zero bytes, at which a plain C
  // string would end.
  const size_t pes = Find(bytes, std::string("\x00\x00\x01\xE0", 4));
  AddPatch(variants, "pes-length-huge", pes, [pes](TBytes& b) { Put16BE(b, pes + 4, 0xFFFF); });
  AddPatch(variants, "pes-header-huge", pes, [pes](TBytes& b) { PutByte(b, pes + 8, 0xFF); });
  AddPatch(variants, "adaptation-huge", pes, [](TBytes& b) {
    // Hits packets 4, 11, 18 and so on. Each gets the adaptation field flag and a field length of
    // 255, although only 183 bytes follow the length byte in its packet.
    for (size_t at = 4 * kTsPacket; at + kTsPacket <= b.size(); at += 7 * kTsPacket) {
      b[at + 3] = static_cast<char>(b[at + 3] | 0x20);
      b[at + 4] = static_cast<char>(0xFF);
    }
  });
  AddPatch(variants, "sync-lost", pes, [](TBytes& b) {
    // Zeroes the sync byte of packets 3, 8, 13 and so on, which leaves good packets between them
    // for a reader to find its place again.
    for (size_t at = 3 * kTsPacket; at < b.size(); at += 5 * kTsPacket) b[at] = 0;
  });
  AddPatch(variants, "continuity", pes, [](TBytes& b) {
    // Gives packet n the counter 7n mod 16, so 0, 7, 14, 5, where a reader expects steps of one
    // within a PID. The upper four bits hold other flags and are kept.
    for (size_t at = 0; at + 4 <= b.size(); at += kTsPacket)
      b[at + 3] = static_cast<char>((b[at + 3] & 0xF0) | ((at / kTsPacket * 7) & 0x0F));
  });
  // Rounds down to the start of the packet that holds the match: 1000 / 188 * 188 = 940. The file
  // so ends with a whole packet.
  const size_t media = pes == std::string::npos ? pes : pes / kTsPacket * kTsPacket;
  AddPatch(variants, "header-only", media, [media](TBytes& b) { b.resize(media); });
  return variants;
}

// ---- MPEG-PS ----

std::vector<TVariant> PsVariants(const TBytes& bytes) {
  std::vector<TVariant> variants;
  const size_t pack = Find(bytes, std::string("\x00\x00\x01\xBA", 4));
  const size_t system = Find(bytes, std::string("\x00\x00\x01\xBB", 4));
  const size_t video = Find(bytes, std::string("\x00\x00\x01\xE0", 4));
  const size_t audio = Find(bytes, std::string("\x00\x00\x01\xC0", 4));
  // The low 3 bits of byte 13 in an MPEG-2 pack header count the stuffing bytes, so this claims 7
  // of them.
  AddPatch(variants, "pack-stuffing", pack, [pack](TBytes& b) { PutByte(b, pack + 13, 0xFF); });
  AddPatch(variants, "system-length-huge", system,
           [system](TBytes& b) { Put16BE(b, system + 4, 0xFFFF); });
  AddPatch(variants, "system-streams", system,
           [system](TBytes& b) { PutByte(b, system + 11, 0x00); });
  for (const auto& stream : {std::pair{"video", video}, {"audio", audio}}) {
    const char* name = stream.first;
    const size_t at = stream.second;
    // The packet length is at 4 behind the start code, and the length of the optional header at 8;
    // the same offsets serve both streams.
    AddPatch(variants, std::string(name) + "-length-huge", at,
             [at](TBytes& b) { Put16BE(b, at + 4, 0xFFFF); });
    AddPatch(variants, std::string(name) + "-length-zero", at,
             [at](TBytes& b) { Put16BE(b, at + 4, 0); });
    AddPatch(variants, std::string(name) + "-header-huge", at,
             [at](TBytes& b) { PutByte(b, at + 8, 0xFF); });
  }
  // The sequence header's picture size (12 bits each) after its start code.
  const size_t sequence = Find(bytes, std::string("\x00\x00\x01\xB3", 4));
  AddPatch(variants, "dim-zero", sequence, [sequence](TBytes& b) {
    PutByte(b, sequence + 4, 0);
    PutByte(b, sequence + 5, 0);
    PutByte(b, sequence + 6, 0);
  });
  // All 24 bits set give 4095x4095, the largest size these two fields can hold.
  AddPatch(variants, "dim-huge", sequence, [sequence](TBytes& b) {
    PutByte(b, sequence + 4, 0xFF);
    PutByte(b, sequence + 5, 0xFF);
    PutByte(b, sequence + 6, 0xFF);
  });
  AddPatch(variants, "header-only", video, [video](TBytes& b) { b.resize(video); });
  return variants;
}

// The order matters: each clip is spliced with the next one and the last with the first, and the
// list of names follows it too. Stems must differ, or the generic variants of two clips would
// overwrite each other.
const TSource kSources[] = {
    {"h264_aac.mp4", "mp4", ".mp4", Mp4Variants},  {"hevc_aac.mkv", "mkv", ".mkv", MkvVariants},
    {"mpeg4_pcm.avi", "avi", ".avi", AviVariants}, {"h264_mp2.ts", "ts", ".ts", TsVariants},
    {"mpeg2_mp2.mpg", "ps", ".mpg", PsVariants},
};

TBytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string() + " (make the standard set first)");
  return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> WriteDamagedSet(const std::string& directoryName,
                                         const std::string& sourceDirectory) {
  const std::filesystem::path directory(directoryName);
  std::filesystem::create_directories(directory);
  std::vector<TBytes> originals;
  // Reads every source before the first variant is written, so a missing clip fails early. It also
  // fills the vector completely before GenericVariants takes references to its elements, which a
  // later push_back could invalidate.
  for (const TSource& source : kSources)
    originals.push_back(ReadAll(std::filesystem::path(sourceDirectory) / source.File));
  std::vector<std::string> names;
  for (size_t s = 0; s < std::size(kSources); ++s) {
    const TSource& source = kSources[s];
    // The remainder makes the last clip's partner the first one, so every clip is spliced with one
    // from another container.
    std::vector<TVariant> variants = GenericVariants(originals[(s + 1) % originals.size()]);
    for (TVariant& variant : source.ContainerVariants(originals[s]))
      variants.push_back(std::move(variant));
    for (const TVariant& variant : variants) {
      // A new copy for each variant keeps damage from adding up and keeps the captured offsets
      // valid.
      TBytes bytes = originals[s];
      variant.Damage(bytes);
      names.push_back(std::string(source.Stem) + "-" + variant.Name + source.Extension);
      WriteAll(directory / names.back(), bytes);
    }
  }
  std::string list;
  for (const std::string& name : names) list += name + "\n";
  // Written last, when every file it names has been written.
  WriteAll(directory / kDamagedListName, list);
  return names;
}

}  // namespace mkclip
