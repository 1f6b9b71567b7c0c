// CLAP events: the common header, every core event record, and the input/output event lists.
#pragma once

#include "formats/clap/fixedpoint.h"
#include "formats/clap/id.h"

namespace varnolith::clap {

// Every event starts with this header; `size` covers the whole record, header included.
struct clap_event_header {
  uint32_t size;
  uint32_t time;      // sample offset within the block
  uint16_t space_id;  // CLAP_CORE_EVENT_SPACE_ID for the types below
  uint16_t type;
  uint32_t flags;  // clap_event_flags
};
using clap_event_header_t = clap_event_header;

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
  // Played live by the user rather than read from a sequence.
  CLAP_EVENT_IS_LIVE = 1 << 0,
  // The host should not record this event (e.g. a plug-in's internal change).
  CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Event types within the core space.
enum {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// Note on/off/choke/end. -1 in note_id, port_index, channel or key is a wildcard.
struct clap_event_note {
  clap_event_header_t header;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;  // 0..15
  int16_t key;      // 0..127
  double velocity;  // 0..1
};
using clap_event_note_t = clap_event_note;

enum {
  CLAP_NOTE_EXPRESSION_VOLUME = 0,      // x >= 0, linear gain
  CLAP_NOTE_EXPRESSION_PAN = 1,         // 0 left, 0.5 centre, 1 right
  CLAP_NOTE_EXPRESSION_TUNING = 2,      // semitones, -120..120
  CLAP_NOTE_EXPRESSION_VIBRATO = 3,     // 0..1
  CLAP_NOTE_EXPRESSION_EXPRESSION = 4,  // 0..1
  CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,  // 0..1
  CLAP_NOTE_EXPRESSION_PRESSURE = 6,    // 0..1
};
using clap_note_expression = int32_t;

struct clap_event_note_expression {
  clap_event_header_t header;
  clap_note_expression expression_id;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};
using clap_event_note_expression_t = clap_event_note_expression;

// A parameter's new plain value; note_id/port/channel/key narrow it to a voice (-1: all).
struct clap_event_param_value {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;  // the plug-in's from clap_param_info, or null
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};
using clap_event_param_value_t = clap_event_param_value;

// A modulation offset on top of a parameter's value.
struct clap_event_param_mod {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
};
using clap_event_param_mod_t = clap_event_param_mod;

// The user grabbed (begin) or let go of (end) a parameter's control.
struct clap_event_param_gesture {
  clap_event_header_t header;
  clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

enum clap_transport_flags {
  CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// The transport state; its fields are valid as its flags say.
struct clap_event_transport {
  clap_event_header_t header;
  uint32_t flags;  // clap_transport_flags
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;      // beats per minute
  double tempo_inc;  // tempo change per sample until the next transport event
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;  // start of the current bar
  int32_t bar_number;       // the bar at song position 0 is bar 0
  uint16_t tsig_num;
  uint16_t tsig_denom;
};
using clap_event_transport_t = clap_event_transport;

struct clap_event_midi {
  clap_event_header_t header;
  uint16_t port_index;
  uint8_t data[3];
};
using clap_event_midi_t = clap_event_midi;

// The buffer belongs to the sender and lives only as long as the event list.
struct clap_event_midi_sysex {
  clap_event_header_t header;
  uint16_t port_index;
  const uint8_t* buffer;  // F0 ... F7
  uint32_t size;
};
using clap_event_midi_sysex_t = clap_event_midi_sysex;

// One MIDI 2 universal packet.
struct clap_event_midi2 {
  clap_event_header_t header;
  uint16_t port_index;
  uint32_t data[4];
};
using clap_event_midi2_t = clap_event_midi2;

// The host's events for one block, sorted by time.
struct clap_input_events {
  void* ctx;  // the host's
  // [audio-thread] Number of events; never allocates or locks.
  uint32_t(VARNOLITH_CLAP_ABI* size)(const clap_input_events* list);
  // [audio-thread] The event at `index` (< size), valid for the call; never allocates or locks.
  const clap_event_header_t*(VARNOLITH_CLAP_ABI* get)(const clap_input_events* list, uint32_t index);
};
using clap_input_events_t = clap_input_events;

// Where a plug-in sends its events, in time order.
struct clap_output_events {
  void* ctx;  // the host's
  // [audio-thread] Copies the event into the list; false if it was not taken. Never blocks.
  bool(VARNOLITH_CLAP_ABI* try_push)(const clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

}  // namespace varnolith::clap
