// Compile-time checks of the CLAP record layouts on x86-64, Linux (LP64) and Windows (LLP64) alike.
#include <cstddef>
#include <type_traits>

#include "formats/clap/all.h"

namespace varnolith::clap {
namespace {

// Every checked record must be standard-layout and trivial, so its bytes can cross the C boundary
// as they are and offsetof on it is well defined; then its size and alignment must match the
// x86-64 figures. The caller supplies the closing semicolon.
#define VARNOLITH_CHECK_RECORD(T, size, align)                                        \
  static_assert(std::is_standard_layout_v<T> && std::is_trivial_v<T>, #T " is C-like"); \
  static_assert(sizeof(T) == (size), #T " size");                                     \
  static_assert(alignof(T) == (align), #T " alignment")
// The message is built by literal concatenation, so a failing check names the field, for example
// "clap_version::minor".
#define VARNOLITH_CHECK_FIELD(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "::" #field)
// A record of nothing but function pointers (the plug-in's and host's extension tables).
#define VARNOLITH_CHECK_TABLE(T, functions) VARNOLITH_CHECK_RECORD(T, 8 * (functions), 8)

// CLAP spells every field in fixed-width types; these are the platform types it relies on.
static_assert(sizeof(void*) == 8 && sizeof(bool) == 1 && sizeof(int) == 4 && sizeof(double) == 8);
#if defined(_WIN32)
// clap_xwnd follows the data model, so its size is checked per platform: 4 under LLP64 here. The
// other records below use fixed-width fields and need no such split.
static_assert(sizeof(clap_xwnd) == 4, "unsigned long is 4 bytes on Windows");
#else
static_assert(sizeof(clap_xwnd) == 8, "unsigned long is 8 bytes on Linux");
#endif

// With minor at 4 and revision at 8 in a 12-byte record, the fields sit back to back with no
// padding.
VARNOLITH_CHECK_RECORD(clap_version, 12, 4);
VARNOLITH_CHECK_FIELD(clap_version, minor, 4);
VARNOLITH_CHECK_FIELD(clap_version, revision, 8);

// init sits at 16, not 12: a pointer needs 8-byte alignment, so whatever ends at offset 12 is
// padded by 4. The 40 bytes then hold three 8-byte pointers after it.
VARNOLITH_CHECK_RECORD(clap_plugin_entry, 40, 8);
VARNOLITH_CHECK_FIELD(clap_plugin_entry, init, 16);
VARNOLITH_CHECK_FIELD(clap_plugin_entry, deinit, 24);
VARNOLITH_CHECK_FIELD(clap_plugin_entry, get_factory, 32);

// From id at 16 to features at 80, nine 8-byte fields end exactly at 88, so the record has no tail
// padding.
VARNOLITH_CHECK_RECORD(clap_plugin_descriptor, 88, 8);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, id, 16);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, name, 24);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, vendor, 32);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, url, 40);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, manual_url, 48);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, support_url, 56);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, version, 64);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, description, 72);
VARNOLITH_CHECK_FIELD(clap_plugin_descriptor, features, 80);

// One 8-byte field precedes plugin_data, and eleven more follow at steps of 8; on_main_thread ends
// at 96.
VARNOLITH_CHECK_RECORD(clap_plugin, 96, 8);
VARNOLITH_CHECK_FIELD(clap_plugin, plugin_data, 8);
VARNOLITH_CHECK_FIELD(clap_plugin, init, 16);
VARNOLITH_CHECK_FIELD(clap_plugin, destroy, 24);
VARNOLITH_CHECK_FIELD(clap_plugin, activate, 32);
VARNOLITH_CHECK_FIELD(clap_plugin, deactivate, 40);
VARNOLITH_CHECK_FIELD(clap_plugin, start_processing, 48);
VARNOLITH_CHECK_FIELD(clap_plugin, stop_processing, 56);
VARNOLITH_CHECK_FIELD(clap_plugin, reset, 64);
VARNOLITH_CHECK_FIELD(clap_plugin, process, 72);
VARNOLITH_CHECK_FIELD(clap_plugin, get_extension, 80);
VARNOLITH_CHECK_FIELD(clap_plugin, on_main_thread, 88);

// Like the descriptor, the first 16 bytes precede host_data; request_callback at 80 plus 8 gives
// 88.
VARNOLITH_CHECK_RECORD(clap_host, 88, 8);
VARNOLITH_CHECK_FIELD(clap_host, host_data, 16);
VARNOLITH_CHECK_FIELD(clap_host, name, 24);
VARNOLITH_CHECK_FIELD(clap_host, vendor, 32);
VARNOLITH_CHECK_FIELD(clap_host, url, 40);
VARNOLITH_CHECK_FIELD(clap_host, version, 48);
VARNOLITH_CHECK_FIELD(clap_host, get_extension, 56);
VARNOLITH_CHECK_FIELD(clap_host, request_restart, 64);
VARNOLITH_CHECK_FIELD(clap_host, request_process, 72);
VARNOLITH_CHECK_FIELD(clap_host, request_callback, 80);

// Three function pointers take 24 bytes; create_plugin is the third, at 16.
VARNOLITH_CHECK_TABLE(clap_plugin_factory, 3);
VARNOLITH_CHECK_FIELD(clap_plugin_factory, create_plugin, 16);

// The header has no 8-byte member, so its alignment is 4. Every event below starts with it, and
// their own fields begin at 16.
VARNOLITH_CHECK_RECORD(clap_event_header, 16, 4);
VARNOLITH_CHECK_FIELD(clap_event_header, time, 4);
VARNOLITH_CHECK_FIELD(clap_event_header, space_id, 8);
VARNOLITH_CHECK_FIELD(clap_event_header, type, 10);
VARNOLITH_CHECK_FIELD(clap_event_header, flags, 12);

// The 8-byte alignment comes from fields after the header, and the size of 40 is a multiple of 8,
// as it must be.
VARNOLITH_CHECK_RECORD(clap_event_note, 40, 8);
VARNOLITH_CHECK_FIELD(clap_event_note, note_id, 16);
VARNOLITH_CHECK_FIELD(clap_event_note, port_index, 20);
VARNOLITH_CHECK_FIELD(clap_event_note, channel, 22);
VARNOLITH_CHECK_FIELD(clap_event_note, key, 24);
VARNOLITH_CHECK_FIELD(clap_event_note, velocity, 32);

VARNOLITH_CHECK_RECORD(clap_event_note_expression, 40, 8);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, expression_id, 16);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, note_id, 20);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, port_index, 24);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, channel, 26);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, key, 28);
VARNOLITH_CHECK_FIELD(clap_event_note_expression, value, 32);

// cookie at 24, not 20: the 4-byte param_id ends at 20 and the pointer is padded up to 8. value at
// 48 gives 48 + 8 = 56.
VARNOLITH_CHECK_RECORD(clap_event_param_value, 56, 8);
VARNOLITH_CHECK_FIELD(clap_event_param_value, param_id, 16);
VARNOLITH_CHECK_FIELD(clap_event_param_value, cookie, 24);
VARNOLITH_CHECK_FIELD(clap_event_param_value, note_id, 32);
VARNOLITH_CHECK_FIELD(clap_event_param_value, port_index, 36);
VARNOLITH_CHECK_FIELD(clap_event_param_value, channel, 38);
VARNOLITH_CHECK_FIELD(clap_event_param_value, key, 40);
VARNOLITH_CHECK_FIELD(clap_event_param_value, value, 48);

// The modulation event uses the same offsets as the value event, with amount in value's place at
// 48.
VARNOLITH_CHECK_RECORD(clap_event_param_mod, 56, 8);
VARNOLITH_CHECK_FIELD(clap_event_param_mod, cookie, 24);
VARNOLITH_CHECK_FIELD(clap_event_param_mod, key, 40);
VARNOLITH_CHECK_FIELD(clap_event_param_mod, amount, 48);

// A 4-byte param_id after the 16-byte header gives 20; with alignment 4 no tail padding is added.
VARNOLITH_CHECK_RECORD(clap_event_param_gesture, 20, 4);
VARNOLITH_CHECK_FIELD(clap_event_param_gesture, param_id, 16);

// Eight 8-byte fields run from 24 to 88, then bar_start and bar_number, and the two time-signature
// fields fill 100 to 104.
VARNOLITH_CHECK_RECORD(clap_event_transport, 104, 8);
VARNOLITH_CHECK_FIELD(clap_event_transport, flags, 16);
VARNOLITH_CHECK_FIELD(clap_event_transport, song_pos_beats, 24);
VARNOLITH_CHECK_FIELD(clap_event_transport, song_pos_seconds, 32);
VARNOLITH_CHECK_FIELD(clap_event_transport, tempo, 40);
VARNOLITH_CHECK_FIELD(clap_event_transport, tempo_inc, 48);
VARNOLITH_CHECK_FIELD(clap_event_transport, loop_start_beats, 56);
VARNOLITH_CHECK_FIELD(clap_event_transport, loop_end_beats, 64);
VARNOLITH_CHECK_FIELD(clap_event_transport, loop_start_seconds, 72);
VARNOLITH_CHECK_FIELD(clap_event_transport, loop_end_seconds, 80);
VARNOLITH_CHECK_FIELD(clap_event_transport, bar_start, 88);
VARNOLITH_CHECK_FIELD(clap_event_transport, bar_number, 96);
VARNOLITH_CHECK_FIELD(clap_event_transport, tsig_num, 100);
VARNOLITH_CHECK_FIELD(clap_event_transport, tsig_denom, 102);

// data starts right after a 2-byte port_index, and tail padding rounds the record up to 24, a
// multiple of its alignment of 4.
VARNOLITH_CHECK_RECORD(clap_event_midi, 24, 4);
VARNOLITH_CHECK_FIELD(clap_event_midi, port_index, 16);
VARNOLITH_CHECK_FIELD(clap_event_midi, data, 18);

// buffer is padded from 18 up to 24 for its pointer alignment; size at 32 brings the total to 40.
VARNOLITH_CHECK_RECORD(clap_event_midi_sysex, 40, 8);
VARNOLITH_CHECK_FIELD(clap_event_midi_sysex, port_index, 16);
VARNOLITH_CHECK_FIELD(clap_event_midi_sysex, buffer, 24);
VARNOLITH_CHECK_FIELD(clap_event_midi_sysex, size, 32);

// data runs from 20 to 36 with no 8-byte member, so the alignment stays 4.
VARNOLITH_CHECK_RECORD(clap_event_midi2, 36, 4);
VARNOLITH_CHECK_FIELD(clap_event_midi2, port_index, 16);
VARNOLITH_CHECK_FIELD(clap_event_midi2, data, 20);

// Both event lists are an 8-byte field followed by function pointers at steps of 8.
VARNOLITH_CHECK_RECORD(clap_input_events, 24, 8);
VARNOLITH_CHECK_FIELD(clap_input_events, size, 8);
VARNOLITH_CHECK_FIELD(clap_input_events, get, 16);
VARNOLITH_CHECK_RECORD(clap_output_events, 16, 8);
VARNOLITH_CHECK_FIELD(clap_output_events, try_push, 8);

// Two 8-byte pointers, then channel_count and latency as two 4-byte fields, then an 8-byte
// constant_mask at 24.
VARNOLITH_CHECK_RECORD(clap_audio_buffer, 32, 8);
VARNOLITH_CHECK_FIELD(clap_audio_buffer, data64, 8);
VARNOLITH_CHECK_FIELD(clap_audio_buffer, channel_count, 16);
VARNOLITH_CHECK_FIELD(clap_audio_buffer, latency, 20);
VARNOLITH_CHECK_FIELD(clap_audio_buffer, constant_mask, 24);

// frames_count at 8 and the transport pointer at 16 leave 8 bytes for the frames_count field. The
// two 4-byte counts share the slot at 40 to 48.
VARNOLITH_CHECK_RECORD(clap_process, 64, 8);
VARNOLITH_CHECK_FIELD(clap_process, frames_count, 8);
VARNOLITH_CHECK_FIELD(clap_process, transport, 16);
VARNOLITH_CHECK_FIELD(clap_process, audio_inputs, 24);
VARNOLITH_CHECK_FIELD(clap_process, audio_outputs, 32);
VARNOLITH_CHECK_FIELD(clap_process, audio_inputs_count, 40);
VARNOLITH_CHECK_FIELD(clap_process, audio_outputs_count, 44);
VARNOLITH_CHECK_FIELD(clap_process, in_events, 48);
VARNOLITH_CHECK_FIELD(clap_process, out_events, 56);

// Each stream is an 8-byte context at 0 and one function pointer at 8.
VARNOLITH_CHECK_RECORD(clap_istream, 16, 8);
VARNOLITH_CHECK_FIELD(clap_istream, read, 8);
VARNOLITH_CHECK_RECORD(clap_ostream, 16, 8);
VARNOLITH_CHECK_FIELD(clap_ostream, write, 8);

// name fills 256 bytes from 4 to 260. port_type is padded from 268 to 272 for pointer alignment.
VARNOLITH_CHECK_RECORD(clap_audio_port_info, 288, 8);
VARNOLITH_CHECK_FIELD(clap_audio_port_info, name, 4);
VARNOLITH_CHECK_FIELD(clap_audio_port_info, flags, 260);
VARNOLITH_CHECK_FIELD(clap_audio_port_info, channel_count, 264);
VARNOLITH_CHECK_FIELD(clap_audio_port_info, port_type, 272);
VARNOLITH_CHECK_FIELD(clap_audio_port_info, in_place_pair, 280);
VARNOLITH_CHECK_TABLE(clap_plugin_audio_ports, 2);
VARNOLITH_CHECK_TABLE(clap_host_audio_ports, 2);

// Three 4-byte fields and the flag at 268 come before the first pointer; main_input_port_type is
// padded to 280.
VARNOLITH_CHECK_RECORD(clap_audio_ports_config, 304, 8);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, name, 4);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, input_port_count, 260);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, output_port_count, 264);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, has_main_input, 268);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, main_input_channel_count, 272);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, main_input_port_type, 280);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, has_main_output, 288);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, main_output_channel_count, 292);
VARNOLITH_CHECK_FIELD(clap_audio_ports_config, main_output_port_type, 296);
VARNOLITH_CHECK_TABLE(clap_plugin_audio_ports_config, 3);
VARNOLITH_CHECK_TABLE(clap_plugin_audio_ports_config_info, 2);
VARNOLITH_CHECK_TABLE(clap_host_audio_ports_config, 1);

// No pointer or 8-byte field here, so the alignment is 4. name ends the record at 12 + 256 = 268.
VARNOLITH_CHECK_RECORD(clap_note_port_info, 268, 4);
VARNOLITH_CHECK_FIELD(clap_note_port_info, supported_dialects, 4);
VARNOLITH_CHECK_FIELD(clap_note_port_info, preferred_dialect, 8);
VARNOLITH_CHECK_FIELD(clap_note_port_info, name, 12);
VARNOLITH_CHECK_TABLE(clap_plugin_note_ports, 2);
VARNOLITH_CHECK_TABLE(clap_host_note_ports, 2);

// name spans 16 to 272 and module spans 272 to 1296 (1024 bytes); three 8-byte values then end at
// 1320.
VARNOLITH_CHECK_RECORD(clap_param_info, 1320, 8);
VARNOLITH_CHECK_FIELD(clap_param_info, flags, 4);
VARNOLITH_CHECK_FIELD(clap_param_info, cookie, 8);
VARNOLITH_CHECK_FIELD(clap_param_info, name, 16);
VARNOLITH_CHECK_FIELD(clap_param_info, module, 272);
VARNOLITH_CHECK_FIELD(clap_param_info, min_value, 1296);
VARNOLITH_CHECK_FIELD(clap_param_info, max_value, 1304);
VARNOLITH_CHECK_FIELD(clap_param_info, default_value, 1312);
VARNOLITH_CHECK_TABLE(clap_plugin_params, 6);
VARNOLITH_CHECK_TABLE(clap_host_params, 3);

VARNOLITH_CHECK_TABLE(clap_plugin_state, 2);
VARNOLITH_CHECK_TABLE(clap_host_state, 1);

// All four handles sit at 8, so they overlay one 8-byte slot. On Windows the 4-byte x11 handle
// still leaves the slot at 8.
VARNOLITH_CHECK_RECORD(clap_window, 16, 8);
VARNOLITH_CHECK_FIELD(clap_window, cocoa, 8);
VARNOLITH_CHECK_FIELD(clap_window, x11, 8);
VARNOLITH_CHECK_FIELD(clap_window, win32, 8);
VARNOLITH_CHECK_FIELD(clap_window, ptr, 8);
// Three 1-byte flags at 0, 1 and 2, one byte of padding, then two 4-byte fields at 4 and 8.
VARNOLITH_CHECK_RECORD(clap_gui_resize_hints, 12, 4);
VARNOLITH_CHECK_FIELD(clap_gui_resize_hints, can_resize_vertically, 1);
VARNOLITH_CHECK_FIELD(clap_gui_resize_hints, preserve_aspect_ratio, 2);
VARNOLITH_CHECK_FIELD(clap_gui_resize_hints, aspect_ratio_width, 4);
VARNOLITH_CHECK_FIELD(clap_gui_resize_hints, aspect_ratio_height, 8);
// Fifteen function pointers make 120 bytes, and every table below is sized the same way: 8 bytes
// per function.
VARNOLITH_CHECK_TABLE(clap_plugin_gui, 15);
VARNOLITH_CHECK_TABLE(clap_host_gui, 5);

VARNOLITH_CHECK_TABLE(clap_plugin_latency, 1);
VARNOLITH_CHECK_TABLE(clap_host_latency, 1);
VARNOLITH_CHECK_TABLE(clap_plugin_render, 2);
VARNOLITH_CHECK_TABLE(clap_host_log, 1);
VARNOLITH_CHECK_TABLE(clap_plugin_tail, 1);
VARNOLITH_CHECK_TABLE(clap_host_tail, 1);
VARNOLITH_CHECK_TABLE(clap_host_thread_check, 2);
VARNOLITH_CHECK_TABLE(clap_plugin_timer_support, 1);
VARNOLITH_CHECK_TABLE(clap_host_timer_support, 2);
VARNOLITH_CHECK_TABLE(clap_plugin_posix_fd_support, 1);
VARNOLITH_CHECK_TABLE(clap_host_posix_fd_support, 3);

// The 8 bytes hold a 4-byte kind and then a 4-byte id.
VARNOLITH_CHECK_RECORD(clap_context_menu_target, 8, 4);
VARNOLITH_CHECK_FIELD(clap_context_menu_target, id, 4);
VARNOLITH_CHECK_RECORD(clap_context_menu_entry, 16, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_entry, is_enabled, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_entry, action_id, 12);
VARNOLITH_CHECK_RECORD(clap_context_menu_check_entry, 16, 8);
// is_checked at 9 lies right after is_enabled at 8, so both 1-byte flags share one padded slot
// before action_id at 12.
VARNOLITH_CHECK_FIELD(clap_context_menu_check_entry, is_checked, 9);
VARNOLITH_CHECK_FIELD(clap_context_menu_check_entry, action_id, 12);
VARNOLITH_CHECK_RECORD(clap_context_menu_item_title, 16, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_item_title, is_enabled, 8);
VARNOLITH_CHECK_RECORD(clap_context_menu_submenu, 16, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_submenu, is_enabled, 8);
// An 8-byte context followed by two function pointers, at 8 and 16.
VARNOLITH_CHECK_RECORD(clap_context_menu_builder, 24, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_builder, add_item, 8);
VARNOLITH_CHECK_FIELD(clap_context_menu_builder, supports, 16);
VARNOLITH_CHECK_TABLE(clap_plugin_context_menu, 2);
VARNOLITH_CHECK_TABLE(clap_host_context_menu, 4);

}  // namespace
}  // namespace varnolith::clap
