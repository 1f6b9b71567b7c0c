// Our CLAP declarations against CLAP's own headers: every record's size, alignment, field offsets
// and field types (function signatures included), every constant and every ID string.
#include <gtest/gtest.h>

#include "formats/clap/all.h"

#if !VARNOLITH_CLAP_REFERENCE

// With VARNOLITH_CLAP_REFERENCE off, one skipped test is registered in place of the comparisons.
// The run then reports a skip instead of passing with no ABI checks at all.
TEST(ClapAbi, MatchesTheReferenceHeaders) { GTEST_SKIP() << "SKIP: ../shared/clap-tools not found"; }

#else

#include <clap/clap.h>

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ours = varnolith::clap;

namespace reference {

// The reference type a type of ours stands for: records map by name, pointers, const and
// function types map part by part, everything else (fixed-width integers, void) maps to itself.
template <class T>
struct Ref {
  using type = T;
};
// ref_t is declared before the partial specializations because each of them calls it on the part
// it strips. For example, const ours::clap_host* goes through the pointer case, then the const
// case, then the record specialization, and becomes const ::clap_host*.
template <class T>
using ref_t = typename Ref<T>::type;
// A pointer maps its pointee. A const pointer (T* const) is first matched by the const case and
// reaches this case after that.
template <class T>
struct Ref<T*> {
  using type = ref_t<T>*;
};
// const is kept while the type under it is mapped, so a pointer to a const record still reaches
// that record's specialization.
template <class T>
struct Ref<const T> {
  using type = const ref_t<T>;
};
// An array maps its element type and keeps its extent, so a char name field of a different length
// fails the comparison.
template <class T, std::size_t N>
struct Ref<T[N]> {
  using type = ref_t<T>[N];
};
// A function type maps its return type and each parameter. A function pointer field such as bool
// (*)(const ours::clap_plugin*) can then equal bool (*)(const ::clap_plugin*), and an extra,
// dropped or reordered parameter makes them differ.
template <class R, class... A>
struct Ref<R(A...)> {
  using type = ref_t<R>(ref_t<A>...);
};

// X-macro list of record names, expanded twice: once to map each of our records to the reference
// record, and once to build the size and alignment table. A name added here enters both. Each name
// must exist in both namespaces, and also with a `_t` alias, which VARNOLITH_RECORD_CASE pastes
// on.
#define VARNOLITH_CLAP_RECORDS(X)                                                                          \
  X(clap_version) X(clap_plugin_entry) X(clap_plugin_descriptor) X(clap_plugin) X(clap_host)             \
  X(clap_plugin_factory) X(clap_event_header) X(clap_event_note) X(clap_event_note_expression)          \
  X(clap_event_param_value) X(clap_event_param_mod) X(clap_event_param_gesture) X(clap_event_transport) \
  X(clap_event_midi) X(clap_event_midi_sysex) X(clap_event_midi2) X(clap_input_events)                  \
  X(clap_output_events) X(clap_audio_buffer) X(clap_process) X(clap_istream) X(clap_ostream)            \
  X(clap_audio_port_info) X(clap_plugin_audio_ports) X(clap_host_audio_ports) X(clap_audio_ports_config) \
  X(clap_plugin_audio_ports_config) X(clap_plugin_audio_ports_config_info)                              \
  X(clap_host_audio_ports_config) X(clap_note_port_info) X(clap_plugin_note_ports)                      \
  X(clap_host_note_ports) X(clap_param_info) X(clap_plugin_params) X(clap_host_params)                  \
  X(clap_plugin_state) X(clap_host_state) X(clap_window) X(clap_gui_resize_hints) X(clap_plugin_gui)    \
  X(clap_host_gui) X(clap_plugin_latency) X(clap_host_latency) X(clap_plugin_render)                    \
  X(clap_host_thread_check) X(clap_plugin_timer_support) X(clap_host_timer_support)                     \
  X(clap_plugin_posix_fd_support) X(clap_host_posix_fd_support) X(clap_context_menu_target)             \
  X(clap_context_menu_entry) X(clap_context_menu_check_entry) X(clap_context_menu_item_title)           \
  X(clap_context_menu_submenu) X(clap_context_menu_builder) X(clap_plugin_context_menu)                 \
  X(clap_host_context_menu) X(clap_host_log) X(clap_plugin_tail) X(clap_host_tail)

// Each full specialization maps ours::name to ::name. A record left out of the list maps to itself
// under the primary template, so every field whose type involves it fails the same-type check
// instead of passing unnoticed.
#define VARNOLITH_MAP_RECORD(name) \
  template <>                      \
  struct Ref<ours::name> {         \
    using type = ::name;           \
  };
// Expanded inside namespace reference, because the specializations must live in the namespace of
// the primary template Ref.
VARNOLITH_CLAP_RECORDS(VARNOLITH_MAP_RECORD)
#undef VARNOLITH_MAP_RECORD

}  // namespace reference

namespace {

using reference::ref_t;

// Only our side is mapped, and the result must equal the reference type exactly, so any difference
// in const, pointer depth, array extent or signature is reported.
template <class Ours, class Theirs>
constexpr bool kSameType = std::is_same_v<ref_t<Ours>, Theirs>;

// One row per record. It holds both sizes and both alignments, so a failure prints the two values
// side by side. All values are computed at compile time from sizeof and alignof.
struct RecordCase {
  const char* name;
  std::size_t size, ref_size;
  std::size_t align, ref_align;
  bool same_alias;  // the `_t` name stands for the same record
};
// The trailing comma lets the list expansion form an initializer list. The `_t` check maps our
// alias through ref_t, so it passes only when our alias names our record and the reference alias
// names the reference record.
#define VARNOLITH_RECORD_CASE(name)                                                       \
  RecordCase{#name, sizeof(ours::name), sizeof(::name), alignof(ours::name), alignof(::name), \
             kSameType<ours::name##_t, ::name##_t>},
// The table grows with VARNOLITH_CLAP_RECORDS, so no row is written by hand.
const RecordCase kRecords[] = {VARNOLITH_CLAP_RECORDS(VARNOLITH_RECORD_CASE)};

// SCOPED_TRACE adds the record's name to every failure raised in that iteration, because the three
// expectations are shared by all rows.
TEST(ClapAbi, RecordsHaveTheReferenceSizeAndAlignment) {
  for (const RecordCase& c : kRecords) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, c.ref_size);
    EXPECT_EQ(c.align, c.ref_align);
    EXPECT_TRUE(c.same_alias);
  }
}

// One row per checked field: its offset on each side and whether the mapped declared types agree.
struct FieldCase {
  const char* name;
  std::size_t offset, ref_offset;
  bool same_type;
};
// offsetof compares positions inside the record. decltype on an unparenthesized member access
// gives the member's declared type, with array extents and function pointer signatures intact,
// which ref_t then maps.
#define F(T, f)                                                  \
  FieldCase{#T "::" #f, offsetof(ours::T, f), offsetof(::T, f), \
            kSameType<decltype(ours::T::f), decltype(::T::f)>}

// Fields are listed by hand. A field left off this list is not checked, while naming a field that
// either side lacks stops the build.
const FieldCase kFields[] = {
    F(clap_version, major), F(clap_version, minor), F(clap_version, revision),
    F(clap_plugin_entry, clap_version), F(clap_plugin_entry, init), F(clap_plugin_entry, deinit),
    F(clap_plugin_entry, get_factory),
    F(clap_plugin_descriptor, clap_version), F(clap_plugin_descriptor, id), F(clap_plugin_descriptor, name),
    F(clap_plugin_descriptor, vendor), F(clap_plugin_descriptor, url), F(clap_plugin_descriptor, manual_url),
    F(clap_plugin_descriptor, support_url), F(clap_plugin_descriptor, version),
    F(clap_plugin_descriptor, description), F(clap_plugin_descriptor, features),
    F(clap_plugin, desc), F(clap_plugin, plugin_data), F(clap_plugin, init), F(clap_plugin, destroy),
    F(clap_plugin, activate), F(clap_plugin, deactivate), F(clap_plugin, start_processing),
    F(clap_plugin, stop_processing), F(clap_plugin, reset), F(clap_plugin, process), F(clap_plugin, get_extension),
    F(clap_plugin, on_main_thread),
    F(clap_host, clap_version), F(clap_host, host_data), F(clap_host, name), F(clap_host, vendor), F(clap_host, url),
    F(clap_host, version), F(clap_host, get_extension), F(clap_host, request_restart), F(clap_host, request_process),
    F(clap_host, request_callback),
    F(clap_plugin_factory, get_plugin_count), F(clap_plugin_factory, get_plugin_descriptor),
    F(clap_plugin_factory, create_plugin),
    F(clap_event_header, size), F(clap_event_header, time), F(clap_event_header, space_id),
    F(clap_event_header, type), F(clap_event_header, flags),
    F(clap_event_note, header), F(clap_event_note, note_id), F(clap_event_note, port_index),
    F(clap_event_note, channel), F(clap_event_note, key), F(clap_event_note, velocity),
    F(clap_event_note_expression, header), F(clap_event_note_expression, expression_id),
    F(clap_event_note_expression, note_id), F(clap_event_note_expression, port_index),
    F(clap_event_note_expression, channel), F(clap_event_note_expression, key), F(clap_event_note_expression, value),
    F(clap_event_param_value, header), F(clap_event_param_value, param_id), F(clap_event_param_value, cookie),
    F(clap_event_param_value, note_id), F(clap_event_param_value, port_index), F(clap_event_param_value, channel),
    F(clap_event_param_value, key), F(clap_event_param_value, value),
    F(clap_event_param_mod, header), F(clap_event_param_mod, param_id), F(clap_event_param_mod, cookie),
    F(clap_event_param_mod, note_id), F(clap_event_param_mod, port_index), F(clap_event_param_mod, channel),
    F(clap_event_param_mod, key), F(clap_event_param_mod, amount),
    F(clap_event_param_gesture, header), F(clap_event_param_gesture, param_id),
    F(clap_event_transport, header), F(clap_event_transport, flags), F(clap_event_transport, song_pos_beats),
    F(clap_event_transport, song_pos_seconds), F(clap_event_transport, tempo), F(clap_event_transport, tempo_inc),
    F(clap_event_transport, loop_start_beats), F(clap_event_transport, loop_end_beats),
    F(clap_event_transport, loop_start_seconds), F(clap_event_transport, loop_end_seconds),
    F(clap_event_transport, bar_start), F(clap_event_transport, bar_number), F(clap_event_transport, tsig_num),
    F(clap_event_transport, tsig_denom),
    F(clap_event_midi, header), F(clap_event_midi, port_index), F(clap_event_midi, data),
    F(clap_event_midi_sysex, header), F(clap_event_midi_sysex, port_index), F(clap_event_midi_sysex, buffer),
    F(clap_event_midi_sysex, size),
    F(clap_event_midi2, header), F(clap_event_midi2, port_index), F(clap_event_midi2, data),
    F(clap_input_events, ctx), F(clap_input_events, size), F(clap_input_events, get),
    F(clap_output_events, ctx), F(clap_output_events, try_push),
    F(clap_audio_buffer, data32), F(clap_audio_buffer, data64), F(clap_audio_buffer, channel_count),
    F(clap_audio_buffer, latency), F(clap_audio_buffer, constant_mask),
    F(clap_process, steady_time), F(clap_process, frames_count), F(clap_process, transport),
    F(clap_process, audio_inputs), F(clap_process, audio_outputs), F(clap_process, audio_inputs_count),
    F(clap_process, audio_outputs_count), F(clap_process, in_events), F(clap_process, out_events),
    F(clap_istream, ctx), F(clap_istream, read), F(clap_ostream, ctx), F(clap_ostream, write),
    F(clap_audio_port_info, id), F(clap_audio_port_info, name), F(clap_audio_port_info, flags),
    F(clap_audio_port_info, channel_count), F(clap_audio_port_info, port_type), F(clap_audio_port_info, in_place_pair),
    F(clap_plugin_audio_ports, count), F(clap_plugin_audio_ports, get),
    F(clap_host_audio_ports, is_rescan_flag_supported), F(clap_host_audio_ports, rescan),
    F(clap_audio_ports_config, id), F(clap_audio_ports_config, name), F(clap_audio_ports_config, input_port_count),
    F(clap_audio_ports_config, output_port_count), F(clap_audio_ports_config, has_main_input),
    F(clap_audio_ports_config, main_input_channel_count), F(clap_audio_ports_config, main_input_port_type),
    F(clap_audio_ports_config, has_main_output), F(clap_audio_ports_config, main_output_channel_count),
    F(clap_audio_ports_config, main_output_port_type),
    F(clap_plugin_audio_ports_config, count), F(clap_plugin_audio_ports_config, get),
    F(clap_plugin_audio_ports_config, select),
    F(clap_plugin_audio_ports_config_info, current_config), F(clap_plugin_audio_ports_config_info, get),
    F(clap_host_audio_ports_config, rescan),
    F(clap_note_port_info, id), F(clap_note_port_info, supported_dialects), F(clap_note_port_info, preferred_dialect),
    F(clap_note_port_info, name),
    F(clap_plugin_note_ports, count), F(clap_plugin_note_ports, get),
    F(clap_host_note_ports, supported_dialects), F(clap_host_note_ports, rescan),
    F(clap_param_info, id), F(clap_param_info, flags), F(clap_param_info, cookie), F(clap_param_info, name),
    F(clap_param_info, module), F(clap_param_info, min_value), F(clap_param_info, max_value),
    F(clap_param_info, default_value),
    F(clap_plugin_params, count), F(clap_plugin_params, get_info), F(clap_plugin_params, get_value),
    F(clap_plugin_params, value_to_text), F(clap_plugin_params, text_to_value), F(clap_plugin_params, flush),
    F(clap_host_params, rescan), F(clap_host_params, clear), F(clap_host_params, request_flush),
    F(clap_plugin_state, save), F(clap_plugin_state, load), F(clap_host_state, mark_dirty),
    F(clap_window, api), F(clap_window, cocoa), F(clap_window, x11), F(clap_window, win32), F(clap_window, ptr),
    F(clap_gui_resize_hints, can_resize_horizontally), F(clap_gui_resize_hints, can_resize_vertically),
    F(clap_gui_resize_hints, preserve_aspect_ratio), F(clap_gui_resize_hints, aspect_ratio_width),
    F(clap_gui_resize_hints, aspect_ratio_height),
    F(clap_plugin_gui, is_api_supported), F(clap_plugin_gui, get_preferred_api), F(clap_plugin_gui, create),
    F(clap_plugin_gui, destroy), F(clap_plugin_gui, set_scale), F(clap_plugin_gui, get_size),
    F(clap_plugin_gui, can_resize), F(clap_plugin_gui, get_resize_hints), F(clap_plugin_gui, adjust_size),
    F(clap_plugin_gui, set_size), F(clap_plugin_gui, set_parent), F(clap_plugin_gui, set_transient),
    F(clap_plugin_gui, suggest_title), F(clap_plugin_gui, show), F(clap_plugin_gui, hide),
    F(clap_host_gui, resize_hints_changed), F(clap_host_gui, request_resize), F(clap_host_gui, request_show),
    F(clap_host_gui, request_hide), F(clap_host_gui, closed),
    F(clap_plugin_latency, get), F(clap_host_latency, changed), F(clap_host_log, log), F(clap_plugin_tail, get),
    F(clap_host_tail, changed),
    F(clap_plugin_render, has_hard_realtime_requirement), F(clap_plugin_render, set),
    F(clap_host_thread_check, is_main_thread), F(clap_host_thread_check, is_audio_thread),
    F(clap_plugin_timer_support, on_timer), F(clap_host_timer_support, register_timer),
    F(clap_host_timer_support, unregister_timer),
    F(clap_plugin_posix_fd_support, on_fd), F(clap_host_posix_fd_support, register_fd),
    F(clap_host_posix_fd_support, modify_fd), F(clap_host_posix_fd_support, unregister_fd),
    F(clap_context_menu_target, kind), F(clap_context_menu_target, id),
    F(clap_context_menu_entry, label), F(clap_context_menu_entry, is_enabled), F(clap_context_menu_entry, action_id),
    F(clap_context_menu_check_entry, label), F(clap_context_menu_check_entry, is_enabled),
    F(clap_context_menu_check_entry, is_checked), F(clap_context_menu_check_entry, action_id),
    F(clap_context_menu_item_title, title), F(clap_context_menu_item_title, is_enabled),
    F(clap_context_menu_submenu, label), F(clap_context_menu_submenu, is_enabled),
    F(clap_context_menu_builder, ctx), F(clap_context_menu_builder, add_item), F(clap_context_menu_builder, supports),
    F(clap_plugin_context_menu, populate), F(clap_plugin_context_menu, perform),
    F(clap_host_context_menu, populate), F(clap_host_context_menu, perform), F(clap_host_context_menu, can_popup),
    F(clap_host_context_menu, popup),
};
#undef F

// Offsets and sizes alone miss a swap of two fields of one type or a changed parameter list; the
// type of every field, function pointers included, must be the reference's.
TEST(ClapAbi, FieldsHaveTheReferenceOffsetAndType) {
  // Each row pairs an offset check with a type check, so two same-typed fields swapped in order
  // fail on offset, and a changed signature at an unchanged offset fails on type.
  for (const FieldCase& c : kFields) {
    // Names the failing field as "record::field" in the output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offset, c.ref_offset);
    EXPECT_TRUE(c.same_type);
  }
}

// ref_t leaves non-record types as they are, so each scalar or handle alias is compared with the
// reference alias directly.
#define A(name) {#name, kSameType<ours::name, ::name>}
// Pairs of alias name and comparison result, both fixed at compile time.
const std::pair<const char*, bool> kAliases[] = {
    A(clap_id), A(clap_beattime), A(clap_sectime), A(clap_process_status), A(clap_note_expression),
    A(clap_param_info_flags), A(clap_param_rescan_flags), A(clap_param_clear_flags), A(clap_plugin_render_mode),
    A(clap_log_severity), A(clap_posix_fd_flags_t), A(clap_context_menu_item_kind_t), A(clap_hwnd), A(clap_nsview),
    A(clap_xwnd),
};
#undef A

TEST(ClapAbi, ScalarAliasesNameTheReferenceTypes) {
  // One expectation per row, so streaming the name is enough to tell which alias differs.
  for (const auto& [name, same] : kAliases) EXPECT_TRUE(same) << name;
}

// Every value is widened to long long, so enumerators, flag masks and sizes share one column. An
// unsigned 32-bit value and a negative signed value both keep their exact value, so equal
// constants compare equal.
struct ConstantCase {
  const char* name;
  long long value, ref_value;
};
// Both sides are cast the same way, so an enumerator and a macro of equal value compare equal
// whatever their declared types.
#define C(name) ConstantCase{#name, static_cast<long long>(ours::name), static_cast<long long>(::name)}
// Our version is an object with fields, while the reference parts are compared through its
// separate major, minor and revision macros, so those three rows are written out by hand.
const ConstantCase kConstants[] = {
    {"CLAP_VERSION.major", ours::CLAP_VERSION.major, CLAP_VERSION_MAJOR},
    {"CLAP_VERSION.minor", ours::CLAP_VERSION.minor, CLAP_VERSION_MINOR},
    {"CLAP_VERSION.revision", ours::CLAP_VERSION.revision, CLAP_VERSION_REVISION},
    C(CLAP_NAME_SIZE), C(CLAP_PATH_SIZE), C(CLAP_INVALID_ID), C(CLAP_BEATTIME_FACTOR), C(CLAP_SECTIME_FACTOR),
    C(CLAP_CORE_EVENT_SPACE_ID), C(CLAP_EVENT_IS_LIVE), C(CLAP_EVENT_DONT_RECORD),
    C(CLAP_EVENT_NOTE_ON), C(CLAP_EVENT_NOTE_OFF), C(CLAP_EVENT_NOTE_CHOKE), C(CLAP_EVENT_NOTE_END),
    C(CLAP_EVENT_NOTE_EXPRESSION), C(CLAP_EVENT_PARAM_VALUE), C(CLAP_EVENT_PARAM_MOD),
    C(CLAP_EVENT_PARAM_GESTURE_BEGIN), C(CLAP_EVENT_PARAM_GESTURE_END), C(CLAP_EVENT_TRANSPORT), C(CLAP_EVENT_MIDI),
    C(CLAP_EVENT_MIDI_SYSEX), C(CLAP_EVENT_MIDI2),
    C(CLAP_NOTE_EXPRESSION_VOLUME), C(CLAP_NOTE_EXPRESSION_PAN), C(CLAP_NOTE_EXPRESSION_TUNING),
    C(CLAP_NOTE_EXPRESSION_VIBRATO), C(CLAP_NOTE_EXPRESSION_EXPRESSION), C(CLAP_NOTE_EXPRESSION_BRIGHTNESS),
    C(CLAP_NOTE_EXPRESSION_PRESSURE),
    C(CLAP_TRANSPORT_HAS_TEMPO), C(CLAP_TRANSPORT_HAS_BEATS_TIMELINE), C(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE),
    C(CLAP_TRANSPORT_HAS_TIME_SIGNATURE), C(CLAP_TRANSPORT_IS_PLAYING), C(CLAP_TRANSPORT_IS_RECORDING),
    C(CLAP_TRANSPORT_IS_LOOP_ACTIVE), C(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL),
    C(CLAP_PROCESS_ERROR), C(CLAP_PROCESS_CONTINUE), C(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET), C(CLAP_PROCESS_TAIL),
    C(CLAP_PROCESS_SLEEP),
    C(CLAP_AUDIO_PORT_IS_MAIN), C(CLAP_AUDIO_PORT_SUPPORTS_64BITS), C(CLAP_AUDIO_PORT_PREFERS_64BITS),
    C(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE),
    C(CLAP_AUDIO_PORTS_RESCAN_NAMES), C(CLAP_AUDIO_PORTS_RESCAN_FLAGS), C(CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT),
    C(CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE), C(CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR), C(CLAP_AUDIO_PORTS_RESCAN_LIST),
    C(CLAP_NOTE_DIALECT_CLAP), C(CLAP_NOTE_DIALECT_MIDI), C(CLAP_NOTE_DIALECT_MIDI_MPE), C(CLAP_NOTE_DIALECT_MIDI2),
    C(CLAP_NOTE_PORTS_RESCAN_ALL), C(CLAP_NOTE_PORTS_RESCAN_NAMES),
    C(CLAP_PARAM_IS_STEPPED), C(CLAP_PARAM_IS_PERIODIC), C(CLAP_PARAM_IS_HIDDEN), C(CLAP_PARAM_IS_READONLY),
    C(CLAP_PARAM_IS_BYPASS), C(CLAP_PARAM_IS_AUTOMATABLE), C(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID),
    C(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY), C(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL),
    C(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT), C(CLAP_PARAM_IS_MODULATABLE), C(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID),
    C(CLAP_PARAM_IS_MODULATABLE_PER_KEY), C(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL),
    C(CLAP_PARAM_IS_MODULATABLE_PER_PORT), C(CLAP_PARAM_REQUIRES_PROCESS), C(CLAP_PARAM_IS_ENUM),
    C(CLAP_PARAM_RESCAN_VALUES), C(CLAP_PARAM_RESCAN_TEXT), C(CLAP_PARAM_RESCAN_INFO), C(CLAP_PARAM_RESCAN_ALL),
    C(CLAP_PARAM_CLEAR_ALL), C(CLAP_PARAM_CLEAR_AUTOMATIONS), C(CLAP_PARAM_CLEAR_MODULATIONS),
    C(CLAP_RENDER_REALTIME), C(CLAP_RENDER_OFFLINE),
    C(CLAP_LOG_DEBUG), C(CLAP_LOG_INFO), C(CLAP_LOG_WARNING), C(CLAP_LOG_ERROR), C(CLAP_LOG_FATAL),
    C(CLAP_LOG_HOST_MISBEHAVING), C(CLAP_LOG_PLUGIN_MISBEHAVING),
    C(CLAP_POSIX_FD_READ), C(CLAP_POSIX_FD_WRITE), C(CLAP_POSIX_FD_ERROR),
    C(CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL), C(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM),
    C(CLAP_CONTEXT_MENU_ITEM_ENTRY), C(CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY), C(CLAP_CONTEXT_MENU_ITEM_SEPARATOR),
    C(CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU), C(CLAP_CONTEXT_MENU_ITEM_END_SUBMENU), C(CLAP_CONTEXT_MENU_ITEM_TITLE),
};
#undef C

TEST(ClapAbi, ConstantsHaveTheReferenceValues) {
  // The streamed name tells which constant differs, and gtest prints both values.
  for (const ConstantCase& c : kConstants) EXPECT_EQ(c.value, c.ref_value) << c.name;
}

// One row per ID string: our text and the reference text, each as a view over its whole array.
struct TextCase {
  const char* name;
  std::string_view text, ref_text;  // terminating zero included, so a longer reference shows
};
// sizeof gives the full array length, terminator included, because both sides are char arrays. A
// seven-character ID therefore yields an eight-character view, so an ID that is only a prefix of
// the other side's still fails.
#define S(name)                                                            \
  TextCase{#name, std::string_view(ours::name, sizeof(ours::name)), \
           std::string_view(::name, sizeof(::name))}
// The reference spells the feature strings as macros, which would rewrite our names of the same
// spelling: their texts are taken first, then the macros are dropped.
#define VARNOLITH_CLAP_FEATURES(X)                                                                     \
  X(INSTRUMENT) X(AUDIO_EFFECT) X(NOTE_EFFECT) X(NOTE_DETECTOR) X(ANALYZER) X(SAMPLER) X(UTILITY) X(MIXING) \
  X(MASTERING) X(MONO) X(STEREO) X(SURROUND) X(AMBISONIC)
// Copies each reference macro's text into a local constexpr array before the macros are undefined.
// sizeof then measures the literal with its terminator, just as S does for the other IDs.
#define VARNOLITH_TAKE_FEATURE(name) constexpr char kFeature_##name[] = CLAP_PLUGIN_FEATURE_##name;
// The #undef lines below must list the same names as VARNOLITH_CLAP_FEATURES. A name added only to
// the list would keep its macro, and ours::CLAP_PLUGIN_FEATURE_name would be rewritten into a
// string literal and fail to compile.
VARNOLITH_CLAP_FEATURES(VARNOLITH_TAKE_FEATURE)
#undef VARNOLITH_TAKE_FEATURE
#undef CLAP_PLUGIN_FEATURE_INSTRUMENT
#undef CLAP_PLUGIN_FEATURE_AUDIO_EFFECT
#undef CLAP_PLUGIN_FEATURE_NOTE_EFFECT
#undef CLAP_PLUGIN_FEATURE_NOTE_DETECTOR
#undef CLAP_PLUGIN_FEATURE_ANALYZER
#undef CLAP_PLUGIN_FEATURE_SAMPLER
#undef CLAP_PLUGIN_FEATURE_UTILITY
#undef CLAP_PLUGIN_FEATURE_MIXING
#undef CLAP_PLUGIN_FEATURE_MASTERING
#undef CLAP_PLUGIN_FEATURE_MONO
#undef CLAP_PLUGIN_FEATURE_STEREO
#undef CLAP_PLUGIN_FEATURE_SURROUND
#undef CLAP_PLUGIN_FEATURE_AMBISONIC

#define FEATURE(name)                                                                                     \
  TextCase{"CLAP_PLUGIN_FEATURE_" #name,                                                                  \
           std::string_view(ours::CLAP_PLUGIN_FEATURE_##name, sizeof(ours::CLAP_PLUGIN_FEATURE_##name)), \
           std::string_view(kFeature_##name, sizeof(kFeature_##name))}
const TextCase kTexts[] = {
    S(CLAP_PLUGIN_FACTORY_ID), S(CLAP_EXT_AUDIO_PORTS), S(CLAP_PORT_MONO), S(CLAP_PORT_STEREO),
    S(CLAP_EXT_AUDIO_PORTS_CONFIG), S(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO), S(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT),
    S(CLAP_EXT_NOTE_PORTS), S(CLAP_EXT_PARAMS), S(CLAP_EXT_STATE), S(CLAP_EXT_GUI), S(CLAP_WINDOW_API_WIN32),
    S(CLAP_WINDOW_API_COCOA), S(CLAP_WINDOW_API_X11), S(CLAP_WINDOW_API_WAYLAND), S(CLAP_EXT_LATENCY),
    S(CLAP_EXT_LOG), S(CLAP_EXT_TAIL),
    S(CLAP_EXT_RENDER), S(CLAP_EXT_THREAD_CHECK), S(CLAP_EXT_TIMER_SUPPORT), S(CLAP_EXT_POSIX_FD_SUPPORT),
    S(CLAP_EXT_CONTEXT_MENU), S(CLAP_EXT_CONTEXT_MENU_COMPAT),
    FEATURE(INSTRUMENT), FEATURE(AUDIO_EFFECT), FEATURE(NOTE_EFFECT), FEATURE(NOTE_DETECTOR), FEATURE(ANALYZER),
    FEATURE(SAMPLER), FEATURE(UTILITY), FEATURE(MIXING), FEATURE(MASTERING), FEATURE(MONO), FEATURE(STEREO),
    FEATURE(SURROUND), FEATURE(AMBISONIC),
};
#undef FEATURE
#undef S

TEST(ClapAbi, IdStringsAreTheReferenceStrings) {
  // Comparing string views checks both length and bytes, and gtest prints both texts along with
  // the name.
  for (const TextCase& c : kTexts) EXPECT_EQ(c.text, c.ref_text) << c.name;
}

// The cases cover a major below 1, the first 1.x release, a later 1.x and a higher major. Only
// agreement with the reference function is checked, not a fixed expected answer.
TEST(ClapAbi, VersionCompatibilityFollowsTheReference) {
  // Initialized as {major, minor, revision}, matching the field order checked above.
  const ours::clap_version_t versions[] = {{0, 19, 0}, {1, 0, 0}, {1, 2, 10}, {2, 0, 0}};
  for (const auto& v : versions) {
    // Our version record is a different type, so a reference clap_version_t is built from its
    // three fields for the reference call; a mismatch prints the version as major.minor.revision.
    EXPECT_EQ(ours::clap_version_is_compatible(v), ::clap_version_is_compatible({v.major, v.minor, v.revision}))
        << v.major << '.' << v.minor << '.' << v.revision;
  }
}

}  // namespace

#endif
