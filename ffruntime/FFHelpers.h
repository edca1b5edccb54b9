// FFmpeg helpers that the runtime layer computes itself, with FFmpeg's definitions of the same
// names: inline calls of the headers (which would otherwise call the libraries directly) and the
// few calls the library does not export (av_log2, av_div_q and the array allocations are
// libavutil's own, bound in ffruntime/AVUtilBinding.h). They use only the bound entry points, so
// they work once libavutil (for avio_tell, libavformat) is loaded. Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/common.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

// The headers define these names as macros that call the libraries directly; the layer's own
// functions below take their place.
#undef av_opt_set_int_list
#undef av_clip

namespace ff {

// The bound of the option-list check.
constexpr int64_t kMaxIntSize = 2147483647;

// Sets a binary option from a list ended by term; AVERROR(EINVAL) when the list is too long.
int av_opt_set_int_list_impl(void* obj, const char* name, const void* list, size_t elementSize,
                             uint64_t term, int flags);
// av_opt_set_int_list(obj, name, list, term, flags) as FFmpeg's macro of the same name.
template <class TElement>
int av_opt_set_int_list(void* obj, const char* name, const TElement* list, uint64_t term,
                        int flags) {
  return av_opt_set_int_list_impl(obj, name, list, sizeof(TElement), term, flags);
}

inline const void* av_x_if_null(const void* p, const void* x) { return p ? p : x; }
inline AVRational av_inv_q(AVRational q) { return AVRational{q.den, q.num}; }
inline double av_q2d(AVRational a) { return a.num / static_cast<double>(a.den); }
// -1, 0, 1 as FFmpeg's av_cmp_q; INT_MIN when one of them is 0/0.
int av_cmp_q(AVRational a, AVRational b);
inline AVRational av_make_q(int num, int den) { return AVRational{num, den}; }

// The codec context's packet time base (a field in this generation).
inline AVRational av_codec_get_pkt_timebase(const AVCodecContext* avctx) {
  return avctx->pkt_timebase;
}
// The current position: avio_seek by 0 from the current position.
int64_t avio_tell(AVIOContext* s);

inline int av_clip(int a, int amin, int amax) { return a < amin ? amin : (a > amax ? amax : a); }

// av_guess_sample_aspect_ratio and av_guess_frame_rate are libavformat's own (bound in
// ffruntime/AVFormatBinding.h): their rules read the stream's internal codec context, which this
// generation keeps private.

}  // namespace ff
