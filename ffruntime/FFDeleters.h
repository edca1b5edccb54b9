// Owning pointers for FFmpeg objects: one std::unique_ptr alias per object kind, each releasing
// its object with the library's own free call. Used wherever an FFmpeg object is held inside one
// function or object, by the player, the run-time layer, the tools and the tests.
//
// The aliases at namespace level release through the bound entry points (namespace ff) and do
// nothing once their entry point is unbound (the object then went away with its library). The
// same aliases in namespace fflink release through the library functions themselves, for the
// tools that link FFmpeg directly (the test-media generator, the reference loops of benchmarks).
// Both sets come from the one list below.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/SwResampleBinding.h"
#include "ffruntime/SwScaleBinding.h"

namespace ffdeleters {

// Free is a bound entry point (a function pointer, empty while unbound) or a library function.
template <auto& Free>
constexpr bool IsUnbound() {
  if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(Free)>>) return Free == nullptr;
  return false;
}

// Releases through a call that takes the owner's pointer and clears it: av_frame_free(&p).
template <class T, auto& Free>
struct TFreeByAddress {
  void operator()(T* object) const {
    if (!IsUnbound<Free>()) Free(&object);
  }
};

// Releases through a call that takes the object: sws_freeContext(p), av_free(p).
template <class T, auto& Free>
struct TFreeByValue {
  void operator()(T* object) const {
    if (!IsUnbound<Free>()) Free(object);
  }
};

// A format context that was opened for writing: its file (unless the muxer needs none) is
// closed with it.
template <class T, auto& FreeContext, auto& CloseFile>
struct TCloseOutput {
  void operator()(T* context) const {
    if (IsUnbound<FreeContext>()) return;
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) CloseFile(&context->pb);
    FreeContext(context);
  }
};

}  // namespace ffdeleters

// KVX_FF_OWNERS(X, NS): X(alias, object type, deleter template, free calls...) for every owned
// object kind, the free calls taken from namespace NS.
#define KVX_FF_OWNERS(X, NS)                                                                      \
  X(TFramePtr, AVFrame, TFreeByAddress, NS::av_frame_free)                                        \
  X(TPacketPtr, AVPacket, TFreeByAddress, NS::av_packet_free)                                     \
  X(TCodecContextPtr, AVCodecContext, TFreeByAddress, NS::avcodec_free_context)                   \
  X(TInputContextPtr, AVFormatContext, TFreeByAddress, NS::avformat_close_input)                  \
  X(TOutputContextPtr, AVFormatContext, TCloseOutput, NS::avformat_free_context, NS::avio_closep) \
  X(TFilterGraphPtr, AVFilterGraph, TFreeByAddress, NS::avfilter_graph_free)                      \
  X(TFilterInOutPtr, AVFilterInOut, TFreeByAddress, NS::avfilter_inout_free)                      \
  X(TSwrContextPtr, SwrContext, TFreeByAddress, NS::swr_free)                                     \
  X(TSwsContextPtr, SwsContext, TFreeByValue, NS::sws_freeContext)                                \
  X(TIOContextPtr, AVIOContext, TFreeByAddress, NS::avio_context_free)                            \
  X(TDictionaryPtr, AVDictionary, TFreeByAddress, NS::av_dict_free)                               \
  X(TAVMemory, uint8_t, TFreeByValue, NS::av_free)

#define KVX_FF_OWNER_ALIAS(alias, type, deleter, ...) \
  using alias = std::unique_ptr<type, ffdeleters::deleter<type, __VA_ARGS__>>;

KVX_FF_OWNERS(KVX_FF_OWNER_ALIAS, ff)

namespace fflink {
KVX_FF_OWNERS(KVX_FF_OWNER_ALIAS, )
}  // namespace fflink

#undef KVX_FF_OWNER_ALIAS
