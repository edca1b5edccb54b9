// The FFmpeg helpers computed by the layer, on top of the bound entry points. Any thread.
#include "ffruntime/FFHelpers.h"

#include <climits>

#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"

namespace ff {

int av_opt_set_int_list_impl(void* obj, const char* name, const void* list, size_t elementSize,
                             uint64_t term, int flags) {
  // The length that comes back leaves the terminator out, so the option stores only the elements
  // before term.
  const uint64_t length =
      ff::av_int_list_length_for_size(static_cast<unsigned>(elementSize), list, term);
  // Tested in 64 bits before the cast to int below: with 4-byte elements, 536870911 of them
  // (2147483644 bytes) pass and one more is refused.
  if (length * elementSize > static_cast<uint64_t>(kMaxIntSize)) return AVERROR(EINVAL);
  return ff::av_opt_set_bin(obj, name, static_cast<const uint8_t*>(list),
                            static_cast<int>(length * elementSize), flags);
}

int av_cmp_q(AVRational a, AVRational b) {
  const int64_t tmp = a.num * static_cast<int64_t>(b.den) - b.num * static_cast<int64_t>(a.den);
  // Each negative denominator flips the sign of the difference; the shift gives 0 or -1 and "| 1"
  // makes that 1 or -1.
  if (tmp) return static_cast<int>((tmp ^ a.den ^ b.den) >> 63) | 1;
  if (b.den && a.den) return 0;
  // Reached with a zero denominator: 1/0 against -1/0 gives 0 - (-1) = 1.
  if (a.num && b.num) return (a.num >> 31) - (b.num >> 31);
  return INT_MIN;
}

int64_t avio_tell(AVIOContext* s) { return ff::avio_seek(s, 0, SEEK_CUR); }

}  // namespace ff
