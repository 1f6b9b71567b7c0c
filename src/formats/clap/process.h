// One CLAP process call: the block, its transport, audio ports and event lists; status codes.
#pragma once

#include "formats/clap/audio-buffer.h"
#include "formats/clap/events.h"

namespace varnolith::clap {

enum {
  CLAP_PROCESS_ERROR = 0,     // output is not valid
  CLAP_PROCESS_CONTINUE = 1,  // keep processing
  // Keep processing while the output is not silent.
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,   // ask the tail extension how long to keep going
  CLAP_PROCESS_SLEEP = 4,  // nothing more to do until input or events arrive
};
using clap_process_status = int32_t;

struct clap_process {
  // Sample count since an arbitrary start, steadily increasing; -1 when unknown.
  int64_t steady_time;
  uint32_t frames_count;
  const clap_event_transport_t* transport;  // null for a free-running host
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

}  // namespace varnolith::clap
