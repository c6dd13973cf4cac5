/*
 * Minimal declarations of the NDI runtime's dynamic-loading interface, limited to what the
 * receivers use. Member names follow the runtime's own so that the receivers refer to entries
 * by name only. The runtime's published table has more entries than these; this reduced table
 * matches only the project's test runtime (tools/ndi-double), which is why the Linux loader
 * also requires that runtime's marker symbol before it trusts the table.
 */
#ifndef ORU_NDI_API_H
#define ORU_NDI_API_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File name of the NDI runtime library on this platform. */
#if defined(__APPLE__)
#define ORU_NDI_RUNTIME_FILE_NAME "libndi.dylib"
#else
#define ORU_NDI_RUNTIME_FILE_NAME "libndi.so.6"
#endif

/* Name of the runtime's loader entry point. */
#define ORU_NDI_LOAD_SYMBOL "NDIlib_v4_load"

#if !defined(__APPLE__)
/* Marker exported by the project's test runtime; its value is the table layout revision. */
#define ORU_NDI_TABLE_MARKER_SYMBOL "ndidouble_table_abi"
#define ORU_NDI_TABLE_ABI 1
#endif

typedef void* NDIlib_find_instance_t;
typedef void* NDIlib_recv_instance_t;

/* Undefined time code or time stamp (units of 100 ns otherwise). */
#define NDIlib_send_timecode_synthesize INT64_MAX
#define NDIlib_recv_timestamp_undefined INT64_MAX

#define NDI_LIB_FOURCC(ch0, ch1, ch2, ch3)                                  \
  ((uint32_t)(uint8_t)(ch0) | ((uint32_t)(uint8_t)(ch1) << 8) |            \
   ((uint32_t)(uint8_t)(ch2) << 16) | ((uint32_t)(uint8_t)(ch3) << 24))

typedef enum NDIlib_frame_type_e {
  NDIlib_frame_type_none = 0,
  NDIlib_frame_type_video = 1,
  NDIlib_frame_type_audio = 2,
  NDIlib_frame_type_metadata = 3,
  NDIlib_frame_type_error = 4,
  NDIlib_frame_type_status_change = 100
} NDIlib_frame_type_e;

typedef enum NDIlib_FourCC_video_type_e {
  NDIlib_FourCC_video_type_UYVY = NDI_LIB_FOURCC('U', 'Y', 'V', 'Y'),
  NDIlib_FourCC_video_type_UYVA = NDI_LIB_FOURCC('U', 'Y', 'V', 'A'),
  NDIlib_FourCC_video_type_P216 = NDI_LIB_FOURCC('P', '2', '1', '6'),
  NDIlib_FourCC_video_type_PA16 = NDI_LIB_FOURCC('P', 'A', '1', '6'),
  NDIlib_FourCC_video_type_NV12 = NDI_LIB_FOURCC('N', 'V', '1', '2'),
  NDIlib_FourCC_video_type_BGRA = NDI_LIB_FOURCC('B', 'G', 'R', 'A'),
  NDIlib_FourCC_video_type_BGRX = NDI_LIB_FOURCC('B', 'G', 'R', 'X'),
  NDIlib_FourCC_video_type_RGBA = NDI_LIB_FOURCC('R', 'G', 'B', 'A'),
  NDIlib_FourCC_video_type_RGBX = NDI_LIB_FOURCC('R', 'G', 'B', 'X')
} NDIlib_FourCC_video_type_e;

typedef enum NDIlib_recv_color_format_e {
  NDIlib_recv_color_format_BGRX_BGRA = 0,
  NDIlib_recv_color_format_UYVY_BGRA = 1,
  NDIlib_recv_color_format_RGBX_RGBA = 2,
  NDIlib_recv_color_format_UYVY_RGBA = 3,
  NDIlib_recv_color_format_fastest = 100,
  NDIlib_recv_color_format_best = 101
} NDIlib_recv_color_format_e;

typedef enum NDIlib_recv_bandwidth_e {
  NDIlib_recv_bandwidth_metadata_only = -10,
  NDIlib_recv_bandwidth_lowest = 0,
  NDIlib_recv_bandwidth_audio_only = 10,
  NDIlib_recv_bandwidth_highest = 100
} NDIlib_recv_bandwidth_e;

typedef enum NDIlib_frame_format_type_e {
  NDIlib_frame_format_type_progressive = 1
} NDIlib_frame_format_type_e;

typedef struct NDIlib_source_t {
  const char* p_ndi_name;
  const char* p_url_address;
} NDIlib_source_t;

typedef struct NDIlib_find_create_t {
  bool show_local_sources;
  const char* p_groups;
  const char* p_extra_ips;
} NDIlib_find_create_t;

typedef struct NDIlib_recv_create_v3_t {
  NDIlib_source_t source_to_connect_to;
  NDIlib_recv_color_format_e color_format;
  NDIlib_recv_bandwidth_e bandwidth;
  bool allow_video_fields;
  const char* p_ndi_recv_name;
} NDIlib_recv_create_v3_t;

typedef struct NDIlib_video_frame_v2_t {
  int xres, yres;
  NDIlib_FourCC_video_type_e FourCC;
  int frame_rate_N, frame_rate_D;
  float picture_aspect_ratio;
  NDIlib_frame_format_type_e frame_format_type;
  int64_t timecode;
  uint8_t* p_data;
  int line_stride_in_bytes;
  const char* p_metadata;
  int64_t timestamp;
} NDIlib_video_frame_v2_t;

typedef struct NDIlib_audio_frame_v2_t {
  int sample_rate, no_channels, no_samples;
  int64_t timecode;
  float* p_data;
  int channel_stride_in_bytes;
  const char* p_metadata;
  int64_t timestamp;
} NDIlib_audio_frame_v2_t;

typedef struct NDIlib_audio_frame_interleaved_16s_t {
  int sample_rate, no_channels, no_samples;
  int64_t timecode;
  int reference_level;
  int16_t* p_data;
} NDIlib_audio_frame_interleaved_16s_t;

typedef struct NDIlib_metadata_frame_t {
  int length;
  int64_t timecode;
  char* p_data;
} NDIlib_metadata_frame_t;

typedef struct NDIlib_recv_performance_t {
  int64_t video_frames, audio_frames, metadata_frames;
} NDIlib_recv_performance_t;

typedef struct NDIlib_recv_queue_t {
  int video_frames, audio_frames, metadata_frames;
} NDIlib_recv_queue_t;

/* The runtime's function table, reduced to the entries the receivers call, in table order. */
typedef struct NDIlib_v4 {
  bool (*initialize)(void);
  void (*destroy)(void);
  NDIlib_find_instance_t (*find_create_v2)(const NDIlib_find_create_t* p_create_settings);
  void (*find_destroy)(NDIlib_find_instance_t p_instance);
  void (*recv_destroy)(NDIlib_recv_instance_t p_instance);
  void (*recv_get_performance)(NDIlib_recv_instance_t p_instance,
                               NDIlib_recv_performance_t* p_total,
                               NDIlib_recv_performance_t* p_dropped);
  void (*recv_get_queue)(NDIlib_recv_instance_t p_instance, NDIlib_recv_queue_t* p_total);
  bool (*find_wait_for_sources)(NDIlib_find_instance_t p_instance, uint32_t timeout_in_ms);
  const NDIlib_source_t* (*find_get_current_sources)(NDIlib_find_instance_t p_instance,
                                                     uint32_t* p_no_sources);
  void (*recv_free_video_v2)(NDIlib_recv_instance_t p_instance,
                             const NDIlib_video_frame_v2_t* p_video_data);
  void (*recv_free_audio_v2)(NDIlib_recv_instance_t p_instance,
                             const NDIlib_audio_frame_v2_t* p_audio_data);
  NDIlib_frame_type_e (*recv_capture_v2)(NDIlib_recv_instance_t p_instance,
                                         NDIlib_video_frame_v2_t* p_video_data,
                                         NDIlib_audio_frame_v2_t* p_audio_data,
                                         NDIlib_metadata_frame_t* p_metadata,
                                         uint32_t timeout_in_ms);
  void (*util_audio_to_interleaved_16s_v2)(const NDIlib_audio_frame_v2_t* p_src,
                                           NDIlib_audio_frame_interleaved_16s_t* p_dst);
  NDIlib_recv_instance_t (*recv_create_v3)(const NDIlib_recv_create_v3_t* p_create_settings);
  void (*recv_connect)(NDIlib_recv_instance_t p_instance, const NDIlib_source_t* p_src);
} NDIlib_v4;

typedef const NDIlib_v4* (*NDIlib_v4_load_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* ORU_NDI_API_H */
