// Entry points of libavcodec: decoders and encoders, packets, parsers and codec parameters.
//
// The variables live in namespace ff under the library function's own name (call
// ff::av_get_audio_frame_duration(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/avfft.h>
}

#include "ffruntime/EntryPoints.h"

#define KVX_AVCODEC_ENTRIES(X, O, T)   \
  X(av_get_audio_frame_duration)       \
  X(av_get_bits_per_sample)            \
  X(av_get_exact_bits_per_sample)      \
  X(av_packet_get_side_data)           \
  X(av_packet_new_side_data)           \
  X(av_packet_rescale_ts)              \
  X(av_parser_close)                   \
  X(av_parser_init)                    \
  X(avcodec_alloc_context3)            \
  X(avcodec_close)                     \
  X(avcodec_decode_subtitle2)          \
  X(avcodec_default_get_buffer2)       \
  X(avcodec_descriptor_get)            \
  X(avcodec_descriptor_get_by_name)    \
  X(avcodec_encode_subtitle)           \
  X(avcodec_find_decoder)              \
  X(avcodec_find_decoder_by_name)      \
  X(avcodec_find_encoder)              \
  X(avcodec_find_encoder_by_name)      \
  X(avcodec_flush_buffers)             \
  X(avcodec_free_context)              \
  X(avcodec_get_class)                 \
  X(avcodec_get_frame_class)           \
  X(avcodec_get_name)                  \
  X(avcodec_open2)                     \
  X(avcodec_string)                    \
  X(avsubtitle_free)                   \
  X(av_init_packet)                    \
  X(av_new_packet)                     \
  X(av_rdft_init)                      \
  X(av_rdft_calc)                      \
  X(av_rdft_end)                       \
  X(avcodec_send_packet)               \
  X(avcodec_receive_frame)             \
  X(avcodec_send_frame)                \
  X(avcodec_receive_packet)            \
  X(avcodec_parameters_alloc)          \
  X(avcodec_parameters_free)           \
  X(avcodec_parameters_copy)           \
  X(avcodec_parameters_to_context)     \
  X(avcodec_parameters_from_context)   \
  X(av_packet_alloc)                   \
  X(av_packet_free)                    \
  X(av_packet_unref)                   \
  X(av_packet_ref)                     \
  X(av_packet_move_ref)                \
  X(av_packet_make_refcounted)         \
  X(av_packet_clone)                   \
  X(av_parser_parse2)                  \
  X(av_codec_iterate)                  \
  X(av_codec_is_decoder)               \
  X(avcodec_find_best_pix_fmt_of_list) \
  X(avcodec_version)

KVX_DECLARE_BINDING(avcodec, KVX_AVCODEC_ENTRIES)
