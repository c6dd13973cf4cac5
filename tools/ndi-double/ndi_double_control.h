/*
 * Control interface of the NDI runtime double, used by tests only.
 * Tests never link the double: they dlopen the same path the code under test opens and look
 * these functions up by name (the function-pointer types below), which reaches the very same
 * loaded object. Keep that handle open for the whole test: when the last handle closes, the
 * double unloads and its scripted state is gone.
 */
#ifndef ORU_NDI_DOUBLE_CONTROL_H
#define ORU_NDI_DOUBLE_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a video script. */
#define NDIDOUBLE_UNDEFINED_TIMESTAMP 0x1 /* frames carry the undefined time stamp */
#define NDIDOUBLE_UNDEFINED_TIMECODE 0x2  /* frames carry the undefined time code */
#define NDIDOUBLE_NULL_DATA 0x4           /* frames carry no data pointer */

typedef struct ndidouble_video_script {
  uint32_t fourcc;
  int xres, yres;
  int frame_rate_N, frame_rate_D;
  int line_stride; /* bytes per row; 0 gives the natural row size */
  const char* metadata; /* copied; NULL for none */
  int count;            /* frames to deliver; negative: without end */
  int flags;
  int start_delay_ms; /* the first frame falls due this long after the first capture */
  int late_frame;     /* index of a frame whose time stamp is late (negative: none) */
  int late_ms;        /* how late that frame's time stamp is */
  /* From frame switch_at on (negative: never), frames use this second format. */
  int switch_at;
  uint32_t switch_fourcc;
  int switch_xres, switch_yres;
  int switch_frame_rate_N, switch_frame_rate_D;
  int switch_line_stride;
  int switch_flags;
} ndidouble_video_script;

typedef struct ndidouble_audio_script {
  int sample_rate, channels, samples;
  int count; /* frames to deliver; negative: without end */
  int flags; /* NDIDOUBLE_UNDEFINED_TIMESTAMP / _TIMECODE / _NULL_DATA */
  int start_delay_ms;
  int channel_stride; /* bytes per channel plane; 0 gives 4 x samples */
  /* From frame switch_at on (negative: never), frames use this second format. */
  int switch_at;
  int switch_sample_rate, switch_channels, switch_samples;
  int switch_flags;
} ndidouble_audio_script;

typedef struct ndidouble_counters_t {
  /* Calls per table entry, in table order (initialize .. recv_connect). */
  int64_t calls[15];
  int64_t version_calls;
  int64_t initialize_count; /* NDIlib_initialize and the table's initialize */
  int64_t destroy_count;    /* NDIlib_destroy and the table's destroy */
  int live_finders;
  int live_receivers;
  int outstanding_frames;  /* frames handed out and not yet freed */
  int outstanding_at_last_recv_destroy;
  int bad_frees;           /* frees of unknown or already freed frames */
  int video_frames_delivered;
  int audio_frames_delivered;
  /* Settings of the last recv_create_v3, copied. */
  int last_color_format;
  int last_bandwidth;
  int last_allow_video_fields;
  char last_recv_name[128];
  uint32_t last_capture_timeout_ms;
  uint32_t last_video_capture_timeout_ms;
  char connected_name[256];
  char connected_url[256];
} ndidouble_counters_t;

/* Table order names, for messages. */
#define NDIDOUBLE_ENTRY_INITIALIZE 0
#define NDIDOUBLE_ENTRY_DESTROY 1
#define NDIDOUBLE_ENTRY_FIND_CREATE_V2 2
#define NDIDOUBLE_ENTRY_FIND_DESTROY 3
#define NDIDOUBLE_ENTRY_RECV_DESTROY 4
#define NDIDOUBLE_ENTRY_RECV_GET_PERFORMANCE 5
#define NDIDOUBLE_ENTRY_RECV_GET_QUEUE 6
#define NDIDOUBLE_ENTRY_FIND_WAIT_FOR_SOURCES 7
#define NDIDOUBLE_ENTRY_FIND_GET_CURRENT_SOURCES 8
#define NDIDOUBLE_ENTRY_RECV_FREE_VIDEO_V2 9
#define NDIDOUBLE_ENTRY_RECV_FREE_AUDIO_V2 10
#define NDIDOUBLE_ENTRY_RECV_CAPTURE_V2 11
#define NDIDOUBLE_ENTRY_UTIL_AUDIO_TO_INTERLEAVED 12
#define NDIDOUBLE_ENTRY_RECV_CREATE_V3 13
#define NDIDOUBLE_ENTRY_RECV_CONNECT 14

/*
 * Knobs for ndidouble_set (values as text):
 *   "version"            text answered by NDIlib_version ("6.0.1.0" by default)
 *   "initialize"         "1"/"0": result of initialize
 *   "finder_failure"     "1": find_create_v2 answers NULL
 *   "receiver_failure"   "1": recv_create_v3 answers NULL
 *   "dropped_video", "dropped_audio"   dropped counts reported by recv_get_performance
 *   "queue_video", "queue_audio"       queue counts reported by recv_get_queue
 *   "paced"              "1" (default): frames fall due at their rate; "0": all due at once
 * Answers 0 on success, -1 for an unknown knob.
 */
typedef void (*ndidouble_reset_fn)(void);
typedef int (*ndidouble_set_fn)(const char* knob, const char* value);
typedef void (*ndidouble_add_source_fn)(const char* name, const char* url);
typedef void (*ndidouble_remove_source_fn)(const char* name);
typedef void (*ndidouble_script_video_fn)(const char* source, const ndidouble_video_script* script);
typedef void (*ndidouble_script_audio_fn)(const char* source, const ndidouble_audio_script* script);
typedef void (*ndidouble_get_counters_fn)(ndidouble_counters_t* out);
/* Initialise and destroy counts only; either pointer may be null. */
typedef void (*ndidouble_counters_fn)(int* initialize_calls, int* destroy_calls);
/* Content the double puts into frames, for comparisons. */
typedef uint8_t (*ndidouble_pattern_byte_fn)(int frame, int row, int column);
typedef uint16_t (*ndidouble_p216_word_fn)(int frame, int plane, int row, int word);
typedef int16_t (*ndidouble_tone_s16_fn)(int channel, int64_t sample_index, int sample_rate);

#ifdef __cplusplus
}
#endif

#endif /* ORU_NDI_DOUBLE_CONTROL_H */
