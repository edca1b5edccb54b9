// Entry points of libavformat: demuxers, muxers and I/O contexts.
//
// The variables live in namespace ff under the library function's own name (call
// ff::av_codec_get_id(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "ffruntime/EntryPoints.h"

// Library-internal calls that the public headers do not declare. avpriv_set_pts_info is still
// exported; the other three are not (the optional variables stay empty), but they keep their
// place so that a libavformat that exports them is used.
struct URLProtocol;
extern "C" {
void avpriv_set_pts_info(AVStream* s, int pts_wrap_bits, unsigned int pts_num,
                         unsigned int pts_den);
enum AVCodecID ff_guess_image2_codec(const char* filename);
const URLProtocol* ffurl_protocol_next(const URLProtocol* prev);
int ffurl_register_protocol(URLProtocol* protocol);
}

#define KVX_AVFORMAT_ENTRIES(X, O, T)  \
  X(av_codec_get_id)                   \
  X(av_codec_get_tag2)                 \
  X(av_dump_format)                    \
  X(av_filename_number_test)           \
  X(av_find_best_stream)               \
  X(av_find_input_format)              \
  X(av_find_program_from_stream)       \
  X(av_format_inject_global_side_data) \
  X(av_guess_codec)                    \
  X(av_guess_format)                   \
  X(av_interleaved_write_frame)        \
  X(av_pkt_dump_log2)                  \
  X(av_read_frame)                     \
  X(av_read_pause)                     \
  X(av_read_play)                      \
  X(av_sdp_create)                     \
  X(av_seek_frame)                     \
  X(av_stream_get_end_pts)             \
  X(av_stream_get_parser)              \
  X(av_write_trailer)                  \
  X(avformat_alloc_context)            \
  X(avformat_alloc_output_context2)    \
  X(avformat_close_input)              \
  X(avformat_find_stream_info)         \
  X(avformat_free_context)             \
  X(avformat_get_class)                \
  X(avformat_match_stream_specifier)   \
  X(avformat_network_deinit)           \
  X(avformat_network_init)             \
  X(avformat_new_stream)               \
  X(avformat_open_input)               \
  X(avformat_query_codec)              \
  X(avformat_seek_file)                \
  X(avformat_write_header)             \
  X(avio_check)                        \
  X(avio_close)                        \
  X(avio_close_dyn_buf)                \
  X(avio_closep)                       \
  X(avio_feof)                         \
  X(avio_find_protocol_name)           \
  X(avio_flush)                        \
  X(avio_open)                         \
  X(avio_open2)                        \
  X(avio_open_dyn_buf)                 \
  X(avio_printf)                       \
  X(avio_read)                         \
  X(avio_seek)                         \
  X(avio_size)                         \
  X(avio_w8)                           \
  X(avio_write)                        \
  X(avpriv_set_pts_info)               \
  O(ff_guess_image2_codec)             \
  O(ffurl_protocol_next)               \
  O(ffurl_register_protocol)           \
  X(av_demuxer_iterate)                \
  X(av_muxer_iterate)                  \
  X(av_stream_get_side_data)           \
  X(avio_alloc_context)                \
  X(avio_context_free)                 \
  X(avformat_flush)                    \
  X(avformat_version)                  \
  X(av_guess_frame_rate)               \
  X(avformat_index_get_entries_count)  \
  X(avformat_index_get_entry)          \
  X(av_guess_sample_aspect_ratio)

KVX_DECLARE_BINDING(avformat, KVX_AVFORMAT_ENTRIES)
