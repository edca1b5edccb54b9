// Entry points of libavfilter: filter graphs, buffer sources and sinks.
//
// The variables live in namespace ff under the library function's own name (call
// ff::av_buffersink_get_frame_flags(...)); they are empty until the loader binds the library and
// are emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "ffruntime/EntryPoints.h"

#define KVX_AVFILTER_ENTRIES(X, O, T)      \
  X(av_buffersink_get_frame_flags)         \
  X(av_buffersink_set_frame_size)          \
  X(av_buffersrc_add_frame)                \
  X(av_buffersrc_add_frame_flags)          \
  X(av_buffersrc_get_nb_failed_requests)   \
  X(avfilter_get_by_name)                  \
  X(avfilter_graph_alloc)                  \
  X(avfilter_graph_alloc_filter)           \
  X(avfilter_graph_config)                 \
  X(avfilter_graph_create_filter)          \
  X(avfilter_graph_free)                   \
  X(avfilter_graph_parse2)                 \
  X(avfilter_graph_parse_ptr)              \
  X(avfilter_graph_queue_command)          \
  X(avfilter_graph_request_oldest)         \
  X(avfilter_graph_send_command)           \
  X(avfilter_graph_set_auto_convert)       \
  X(avfilter_init_str)                     \
  X(avfilter_inout_alloc)                  \
  X(avfilter_inout_free)                   \
  X(avfilter_link)                         \
  X(avfilter_pad_get_name)                 \
  X(avfilter_pad_get_type)                 \
  X(av_filter_iterate)                     \
  X(av_buffersink_get_frame)               \
  X(av_buffersink_get_type)                \
  X(av_buffersink_get_time_base)           \
  X(av_buffersink_get_format)              \
  X(av_buffersink_get_frame_rate)          \
  X(av_buffersink_get_w)                   \
  X(av_buffersink_get_h)                   \
  X(av_buffersink_get_sample_aspect_ratio) \
  X(av_buffersink_get_channels)            \
  X(av_buffersink_get_ch_layout)           \
  X(av_buffersink_get_sample_rate)         \
  X(av_buffersrc_parameters_alloc)         \
  X(av_buffersrc_parameters_set)           \
  X(av_buffersrc_write_frame)              \
  X(av_buffersrc_close)                    \
  X(avfilter_graph_parse)                  \
  X(avfilter_graph_get_filter)             \
  X(avfilter_graph_dump)                   \
  X(avfilter_free)                         \
  X(avfilter_init_dict)                    \
  X(avfilter_filter_pad_count)             \
  X(avfilter_version)

KVX_DECLARE_BINDING(avfilter, KVX_AVFILTER_ENTRIES)
