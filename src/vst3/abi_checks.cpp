// Compile-time checks of the record layouts every host relies on.
#include <cstddef>

#include "vst3/iplugview.h"
#include "vst3/ipluginbase.h"
#include "vst3/ivstaudioprocessor.h"
#include "vst3/ivstcontextmenu.h"
#include "vst3/ivstcomponent.h"
#include "vst3/ivsteditcontroller.h"
#include "vst3/ivstevents.h"
#include "vst3/ivstprocesscontext.h"
#include "vst3/ivstunits.h"

namespace Steinberg {
namespace {

// Each record gets two static_asserts whose message is the stringized type name, so a header whose
// layout drifts fails the build naming the record; fields are checked by offsetof with a
// Type::field message.
#define VARNOLITH_CHECK_RECORD(T, size, align) \
  static_assert(sizeof(T) == (size), #T " size");  \
  static_assert(alignof(T) == (align), #T " alignment")
#define VARNOLITH_CHECK_FIELD(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "::" #field)

// Widths implied by the offsets: a 64-byte vendor, 256-byte url and 128-byte email, then the
// 4-byte flags.
VARNOLITH_CHECK_RECORD(PFactoryInfo, 452, 4);
VARNOLITH_CHECK_FIELD(PFactoryInfo, vendor, 0);
VARNOLITH_CHECK_FIELD(PFactoryInfo, url, 64);
VARNOLITH_CHECK_FIELD(PFactoryInfo, email, 320);
VARNOLITH_CHECK_FIELD(PFactoryInfo, flags, 448);

// A 16-byte class id, 4-byte cardinality, 32-byte category and 64-byte name add up to 116.
VARNOLITH_CHECK_RECORD(PClassInfo, 116, 4);
VARNOLITH_CHECK_FIELD(PClassInfo, cid, 0);
VARNOLITH_CHECK_FIELD(PClassInfo, cardinality, 16);
VARNOLITH_CHECK_FIELD(PClassInfo, category, 20);
VARNOLITH_CHECK_FIELD(PClassInfo, name, 52);

// Starts with the same 116 bytes as PClassInfo, so only the fields after them are checked.
VARNOLITH_CHECK_RECORD(PClassInfo2, 440, 4);
VARNOLITH_CHECK_FIELD(PClassInfo2, classFlags, 116);
VARNOLITH_CHECK_FIELD(PClassInfo2, subCategories, 120);
VARNOLITH_CHECK_FIELD(PClassInfo2, vendor, 248);
VARNOLITH_CHECK_FIELD(PClassInfo2, version, 312);
VARNOLITH_CHECK_FIELD(PClassInfo2, sdkVersion, 376);

// The name, vendor, version and SDK fields take 128 bytes each here against 64 in PClassInfo2,
// consistent with 16-bit characters, while subCategories stays 128 bytes.
VARNOLITH_CHECK_RECORD(PClassInfoW, 696, 4);
VARNOLITH_CHECK_FIELD(PClassInfoW, name, 52);
VARNOLITH_CHECK_FIELD(PClassInfoW, classFlags, 180);
VARNOLITH_CHECK_FIELD(PClassInfoW, subCategories, 184);
VARNOLITH_CHECK_FIELD(PClassInfoW, vendor, 312);
VARNOLITH_CHECK_FIELD(PClassInfoW, version, 440);
VARNOLITH_CHECK_FIELD(PClassInfoW, sdkVersion, 568);

using namespace Vst;

// The 256 bytes between name and busType match 128 16-bit characters.
VARNOLITH_CHECK_RECORD(BusInfo, 276, 4);
VARNOLITH_CHECK_FIELD(BusInfo, mediaType, 0);
VARNOLITH_CHECK_FIELD(BusInfo, direction, 4);
VARNOLITH_CHECK_FIELD(BusInfo, channelCount, 8);
VARNOLITH_CHECK_FIELD(BusInfo, name, 12);
VARNOLITH_CHECK_FIELD(BusInfo, busType, 268);
VARNOLITH_CHECK_FIELD(BusInfo, flags, 272);

VARNOLITH_CHECK_RECORD(RoutingInfo, 12, 4);
VARNOLITH_CHECK_FIELD(RoutingInfo, busIndex, 4);
VARNOLITH_CHECK_FIELD(RoutingInfo, channel, 8);

// Alignment 8 comes from the double at 776; title, shortTitle and units are 256 bytes each.
VARNOLITH_CHECK_RECORD(ParameterInfo, 792, 8);
VARNOLITH_CHECK_FIELD(ParameterInfo, id, 0);
VARNOLITH_CHECK_FIELD(ParameterInfo, title, 4);
VARNOLITH_CHECK_FIELD(ParameterInfo, shortTitle, 260);
VARNOLITH_CHECK_FIELD(ParameterInfo, units, 516);
VARNOLITH_CHECK_FIELD(ParameterInfo, stepCount, 772);
VARNOLITH_CHECK_FIELD(ParameterInfo, defaultNormalizedValue, 776);
VARNOLITH_CHECK_FIELD(ParameterInfo, unitId, 784);
VARNOLITH_CHECK_FIELD(ParameterInfo, flags, 788);

// Two 4-byte fields, then two 8-byte ones at 8 and 16.
VARNOLITH_CHECK_RECORD(ProcessSetup, 24, 8);
VARNOLITH_CHECK_FIELD(ProcessSetup, processMode, 0);
VARNOLITH_CHECK_FIELD(ProcessSetup, symbolicSampleSize, 4);
VARNOLITH_CHECK_FIELD(ProcessSetup, maxSamplesPerBlock, 8);
VARNOLITH_CHECK_FIELD(ProcessSetup, sampleRate, 16);

// numChannels is followed by 4 bytes of padding before the 64-bit silenceFlags; the 32- and 64-bit
// buffer pointers share offset 16 as members of one union.
VARNOLITH_CHECK_RECORD(AudioBusBuffers, 24, 8);
VARNOLITH_CHECK_FIELD(AudioBusBuffers, numChannels, 0);
VARNOLITH_CHECK_FIELD(AudioBusBuffers, silenceFlags, 8);
VARNOLITH_CHECK_FIELD(AudioBusBuffers, channelBuffers32, 16);
VARNOLITH_CHECK_FIELD(AudioBusBuffers, channelBuffers64, 16);

// The pointer fields sit 8 bytes apart from 24 to 72, with padding after numOutputs, which assumes
// 8-byte pointers.
VARNOLITH_CHECK_RECORD(ProcessData, 80, 8);
VARNOLITH_CHECK_FIELD(ProcessData, processMode, 0);
VARNOLITH_CHECK_FIELD(ProcessData, symbolicSampleSize, 4);
VARNOLITH_CHECK_FIELD(ProcessData, numSamples, 8);
VARNOLITH_CHECK_FIELD(ProcessData, numInputs, 12);
VARNOLITH_CHECK_FIELD(ProcessData, numOutputs, 16);
VARNOLITH_CHECK_FIELD(ProcessData, inputs, 24);
VARNOLITH_CHECK_FIELD(ProcessData, outputs, 32);
VARNOLITH_CHECK_FIELD(ProcessData, inputParameterChanges, 40);
VARNOLITH_CHECK_FIELD(ProcessData, outputParameterChanges, 48);
VARNOLITH_CHECK_FIELD(ProcessData, inputEvents, 56);
VARNOLITH_CHECK_FIELD(ProcessData, outputEvents, 64);
VARNOLITH_CHECK_FIELD(ProcessData, processContext, 72);

// The 4-byte state is padded to 8 before the doubles; chord takes 4 bytes, from 88 to 92, and
// frameRate 8, from 96 to 104.
VARNOLITH_CHECK_RECORD(ProcessContext, 112, 8);
VARNOLITH_CHECK_FIELD(ProcessContext, state, 0);
VARNOLITH_CHECK_FIELD(ProcessContext, sampleRate, 8);
VARNOLITH_CHECK_FIELD(ProcessContext, projectTimeSamples, 16);
VARNOLITH_CHECK_FIELD(ProcessContext, systemTime, 24);
VARNOLITH_CHECK_FIELD(ProcessContext, continousTimeSamples, 32);
VARNOLITH_CHECK_FIELD(ProcessContext, projectTimeMusic, 40);
VARNOLITH_CHECK_FIELD(ProcessContext, barPositionMusic, 48);
VARNOLITH_CHECK_FIELD(ProcessContext, cycleStartMusic, 56);
VARNOLITH_CHECK_FIELD(ProcessContext, cycleEndMusic, 64);
VARNOLITH_CHECK_FIELD(ProcessContext, tempo, 72);
VARNOLITH_CHECK_FIELD(ProcessContext, timeSigNumerator, 80);
VARNOLITH_CHECK_FIELD(ProcessContext, timeSigDenominator, 84);
VARNOLITH_CHECK_FIELD(ProcessContext, chord, 88);
VARNOLITH_CHECK_FIELD(ProcessContext, smpteOffsetSubframes, 92);
VARNOLITH_CHECK_FIELD(ProcessContext, frameRate, 96);
VARNOLITH_CHECK_FIELD(ProcessContext, samplesToNextClock, 104);

// The 24-byte payload union starts at 24, after padding behind the two 16-bit fields flags and
// type.
VARNOLITH_CHECK_RECORD(Event, 48, 8);
VARNOLITH_CHECK_FIELD(Event, busIndex, 0);
VARNOLITH_CHECK_FIELD(Event, sampleOffset, 4);
VARNOLITH_CHECK_FIELD(Event, ppqPosition, 8);
VARNOLITH_CHECK_FIELD(Event, flags, 16);
VARNOLITH_CHECK_FIELD(Event, type, 18);
VARNOLITH_CHECK_FIELD(Event, data, 24);

// size and type take 4 bytes each, then the byte pointer at 8.
VARNOLITH_CHECK_RECORD(DataEvent, 16, 8);
VARNOLITH_CHECK_FIELD(DataEvent, size, 0);
VARNOLITH_CHECK_FIELD(DataEvent, type, 4);
VARNOLITH_CHECK_FIELD(DataEvent, bytes, 8);

// Four 4-byte coordinates in order.
VARNOLITH_CHECK_RECORD(ViewRect, 16, 4);
VARNOLITH_CHECK_FIELD(ViewRect, left, 0);
VARNOLITH_CHECK_FIELD(ViewRect, top, 4);
VARNOLITH_CHECK_FIELD(ViewRect, right, 8);
VARNOLITH_CHECK_FIELD(ViewRect, bottom, 12);

VARNOLITH_CHECK_RECORD(IContextMenuItem, 264, 4);
VARNOLITH_CHECK_FIELD(IContextMenuItem, name, 0);
VARNOLITH_CHECK_FIELD(IContextMenuItem, tag, 256);
VARNOLITH_CHECK_FIELD(IContextMenuItem, flags, 260);
// Besides the layout, the flag values: 10 is 8 plus the disabled bit and 17 is 16 plus the
// separator bit, so group start and group end carry those bits too.
static_assert(IContextMenuItem::kIsSeparator == 1 && IContextMenuItem::kIsDisabled == 2 &&
                  IContextMenuItem::kIsChecked == 4 && IContextMenuItem::kIsGroupStart == 10 &&
                  IContextMenuItem::kIsGroupEnd == 17,
              "IContextMenuItem flags");

// Only total size and alignment are checked for these two records.
VARNOLITH_CHECK_RECORD(UnitInfo, 268, 4);
VARNOLITH_CHECK_RECORD(ProgramListInfo, 264, 4);

}  // namespace
}  // namespace Steinberg
