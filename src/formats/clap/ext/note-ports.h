// clap.note-ports: the plug-in's note/MIDI inputs and outputs and the dialects they speak.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/id.h"
#include "formats/clap/plugin.h"
#include "formats/clap/string-sizes.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum clap_note_dialect {
  CLAP_NOTE_DIALECT_CLAP = 1 << 0,
  CLAP_NOTE_DIALECT_MIDI = 1 << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

struct clap_note_port_info {
  clap_id id;  // stable across instances and sessions
  uint32_t supported_dialects;  // clap_note_dialect bits
  uint32_t preferred_dialect;   // one clap_note_dialect
  char name[CLAP_NAME_SIZE];
};
using clap_note_port_info_t = clap_note_port_info;

struct clap_plugin_note_ports {
  // [main-thread] Number of note ports in one direction.
  uint32_t(VARNOLITH_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  // [main-thread] Fills `info` for the port at `index`; false if there is none.
  bool(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                                clap_note_port_info_t* info);
};
using clap_plugin_note_ports_t = clap_plugin_note_ports;

enum {
  CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,  // only while inactive
  CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

struct clap_host_note_ports {
  // [main-thread] The dialects the host can send and receive.
  uint32_t(VARNOLITH_CLAP_ABI* supported_dialects)(const clap_host_t* host);
  // [main-thread] Tells the host the note ports changed as `flags` say.
  void(VARNOLITH_CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
};
using clap_host_note_ports_t = clap_host_note_ports;

}  // namespace varnolith::clap
