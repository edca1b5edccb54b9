// The FFmpeg helpers computed by the layer, on top of the bound entry points. Any thread.
#include "ffruntime/FFHelpers.h"

#include <climits>

#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"

namespace ff {

namespace {

// Bit lengths of the bytes 0..255 (the index of the highest set bit; 0 for 0).
constexpr uint8_t Log2Table[256] = {
    0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};


bool ArrayTooLarge(size_t count, size_t elementSize) {
  return elementSize == 0 || count >= static_cast<size_t>(MaxIntSize) / elementSize;
}

}  // namespace

void* av_malloc_array(size_t count, size_t elementSize) {
  return ArrayTooLarge(count, elementSize) ? nullptr : ff::av_malloc(count * elementSize);
}

void* av_mallocz_array(size_t count, size_t elementSize) {
  return ArrayTooLarge(count, elementSize) ? nullptr : ff::av_mallocz(count * elementSize);
}

int av_opt_set_int_list_impl(void* obj, const char* name, const void* list, size_t elementSize,
                             uint64_t term, int flags) {
  const uint64_t length =
      ff::av_int_list_length_for_size(static_cast<unsigned>(elementSize), list, term);
  if (length * elementSize > static_cast<uint64_t>(MaxIntSize)) return AVERROR(EINVAL);
  return ff::av_opt_set_bin(obj, name, static_cast<const uint8_t*>(list),
                            static_cast<int>(length * elementSize), flags);
}

AVRational av_div_q(AVRational b, AVRational c) {
  AVRational result;
  ff::av_reduce(&result.num, &result.den, static_cast<int64_t>(b.num) * c.den,
                static_cast<int64_t>(b.den) * c.num, MaxIntSize);
  return result;
}

int av_cmp_q(AVRational a, AVRational b) {
  const int64_t tmp = a.num * static_cast<int64_t>(b.den) - b.num * static_cast<int64_t>(a.den);
  if (tmp) return static_cast<int>((tmp ^ a.den ^ b.den) >> 63) | 1;
  if (b.den && a.den) return 0;
  if (a.num && b.num) return (a.num >> 31) - (b.num >> 31);
  return INT_MIN;
}

int64_t avio_tell(AVIOContext* s) { return ff::avio_seek(s, 0, SEEK_CUR); }

int av_log2(unsigned v) {
  int n = 0;
  if (v & 0xffff0000) {
    v >>= 16;
    n += 16;
  }
  if (v & 0xff00) {
    v >>= 8;
    n += 8;
  }
  return n + Log2Table[v];
}

}  // namespace ff
