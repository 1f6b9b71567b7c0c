// The same fixtures rendered through every kind's bundle, loaded as a host loads it, hash to the
// committed values (render_hashes.inc) on Linux and on Windows alike: every system gives the same
// bits. Inputs, automation and the PLAYER's file come from an integer generator (no C library
// function touches them); the gain law and smoothing are our own arithmetic. A change that
// alters the bits on purpose prints the new table: copy it into render_hashes.inc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include "params/parameter_ids.h"
#include "support/host_objects.h"
#include "support/module_loader.h"
#include "support/process_block.h"
#include "vst3/ivstaudioprocessor.h"
#include "vst3/ivstcomponent.h"
#include "vst3/ivsteditcontroller.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;
namespace ids = varnolith::plugins;
using varnolith::testing::ModuleLoader;
using varnolith::testing::ProcessBlock;

// One row of render_hashes.inc. The test compares rows by position, so the file must list them in
// the order the test renders them: kKinds order, then 32 before 64 bits, then 44100, 48000 and
// 96000 Hz.
struct Expected {
  const char* bundle;
  int bits;
  int rate;
  std::uint64_t hash;
};

// Needs one row per render: 8 kinds × 2 sample sizes × 3 rates = 48 rows, which the size assertion
// in the test enforces.
const Expected kExpected[] = {
#include "render_hashes.inc"
};

// Kind numbers as the catalogue counts them.
struct Kind {
  const char* bundle;
  int number;
};
// The order here fixes the row order of the table. The number also picks behaviour in render: 5
// gets the fixture file through its state, 6 has transport following turned off, and 7 gets fader
// points. It also seeds the sequence.
const Kind kKinds[] = {{"VarnolithInput", 1},  {"VarnolithOutput", 2},   {"VarnolithSumming", 3},
                       {"VarnolithBreakout", 4}, {"VarnolithPlayer", 5}, {"VarnolithRecorder", 6},
                       {"VarnolithFaderBank", 7}, {"VarnolithDistributor", 8}};

// A fixed integer sequence (64-bit LCG); samples are multiples of 2^-23, exact in float and double.
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^64, so every system steps through the same states.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the high 31 bits of the state, since an LCG's low bits repeat with short periods.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // n must be positive. The result lies in 0..n-1, for example below(12) gives 0 to 11.
  std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n)); }
  double sample() {
    // next() % 2^24 lies in 0..16777215. Subtracting 2^23 and dividing by 2^23 gives [-1, 1 -
    // 2^-23]: a draw of 0 gives -1.0 and 2^23 gives 0.0.
    return static_cast<double>(static_cast<std::int32_t>(next() % (1u << 24)) - (1 << 23)) / (1 << 23);
  }
  // A normalized value in steps of 1/4096.
  double normalized() { return static_cast<double>(below(4097)) / 4096.0; }

 private:
  std::uint64_t state_;
};

// On Windows the bundles are found relative to the running executable, which
// GetModuleFileNameW(nullptr) names. Elsewhere a path fixed when the test is built is used.
fs::path bundleDirectory() {
#if defined(_WIN32)
  std::wstring exe(MAX_PATH, L'\0');
  // Shrinks the buffer to the length the call returns, dropping the unused null characters.
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
  return (fs::path(exe).parent_path() / VARNOLITH_BUNDLES_FROM_TEST).lexically_normal();
#else
  return fs::path(VARNOLITH_BUNDLE_DIR);
#endif
}

// Takes the bytes from u8string so the loader and the JSON document get UTF-8, whereas
// path::string() on Windows uses the ANSI code page.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A 24-bit stereo WAV at 44.1 kHz of 30000 frames from the sequence.
void writeFixtureWav(const fs::path& path) {
  constexpr std::uint32_t kFrames = 30000;
  constexpr std::uint32_t kChannels = 2;
  // 30000 frames × 2 channels × 3 bytes = 180000 data bytes.
  constexpr std::uint32_t kDataBytes = kFrames * kChannels * 3;
  std::vector<unsigned char> bytes;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  const auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  tag("RIFF");
  // The RIFF size counts "WAVE" (4), the fmt chunk (8 + 16) and the data chunk header (8): 36
  // bytes plus the data.
  u32(36 + kDataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Format 1 is integer PCM.
  u16(1);
  u16(kChannels);
  u32(44100);
  // Byte rate 44100 × 6 = 264600 and block align 6.
  u32(44100 * kChannels * 3);
  u16(kChannels * 3);
  u16(24);
  tag("data");
  u32(kDataBytes);
  // Seed 99 keeps the file's samples apart from every render seed.
  Sequence sequence(99);
  for (std::uint32_t i = 0; i < kFrames * kChannels; ++i) {
    // Any 24-bit pattern is a valid sample, so the low 24 bits of each draw are stored
    // little-endian as they are.
    const std::uint32_t v = sequence.next() & 0xFFFFFFu;
    for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// FNV-1a over bytes.
void mix(std::uint64_t& hash, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // FNV-1a step with the 64-bit prime. The offset basis is set by render before the first call.
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
}

// Renders one fixture and returns the hash of every output sample and silence flag.
std::uint64_t render(IPluginFactory* factory, const Kind& kind, int32 sampleSize, double rate, const fs::path& wav) {
  // Only the factory's first class is instantiated.
  PClassInfo cls{};
  EXPECT_EQ(factory->getClassInfo(0, &cls), kResultOk);
  void* obj = nullptr;
  if (factory->createInstance(cls.cid, IComponent::iid.bytes, &obj) != kResultOk) return 0;
  auto component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
  // Both interfaces are queried from the component object itself, so a bundle only renders if one
  // object implements all three.
  auto processor = queryInterfacePtr<IAudioProcessor>(component.get());
  auto controller = queryInterfacePtr<IEditController>(component.get());
  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  // A zero hash is returned and left for the table comparison to report.
  if (!processor || !controller || component->initialize(host.get()) != kResultOk) return 0;

  if (kind.number == 5) {
    // The file arrives in the state document, as a host restores a session.
    auto stream = varnolith::testing::makeHostObject<varnolith::testing::MemoryStream>();
    EXPECT_EQ(component->getState(stream.get()), kResultOk);
    // The state is read as a 4-byte length prefix followed by JSON text. Only "path" is replaced;
    // every other field stays as the plugin wrote it.
    nlohmann::json document = nlohmann::json::parse(std::string(stream->data.begin() + 4, stream->data.end()));
    document["path"] = utf8(wav);
    const std::string text = document.dump();
    std::vector<char> bytes(4);
    // Rebuilds the prefix little-endian from the new length. For example, 300 bytes give 0x2C,
    // 0x01, 0, 0.
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(text.size() >> (8 * i));
    bytes.insert(bytes.end(), text.begin(), text.end());
    auto state = varnolith::testing::makeHostObject<varnolith::testing::MemoryStream>(std::move(bytes));
    EXPECT_EQ(component->setState(state.get()), kResultOk);
  }
  // With the transport playing in every block, this keeps the recorder from writing a take.
  if (kind.number == 6) controller->setParamNormalized(ids::kFollowTransport, 0.0);  // no take on disk

  constexpr int32 kMaxBlock = 1024;
  ProcessBlock block(sampleSize, kMaxBlock);
  std::vector<int32> inputChannels, outputChannels;
  // Channel counts come from the plugin's default arrangements. Bus index b in block follows the
  // plugin's bus order.
  for (int32 b = 0; b < component->getBusCount(kAudio, kInput); ++b) {
    SpeakerArrangement arrangement = 0;
    processor->getBusArrangement(kInput, b, arrangement);
    inputChannels.push_back(SpeakerArr::getChannelCount(arrangement));
    block.addInput(inputChannels.back());
    component->activateBus(kAudio, kInput, b, true);
  }
  for (int32 b = 0; b < component->getBusCount(kAudio, kOutput); ++b) {
    SpeakerArrangement arrangement = 0;
    processor->getBusArrangement(kOutput, b, arrangement);
    outputChannels.push_back(SpeakerArr::getChannelCount(arrangement));
    block.addOutput(outputChannels.back());
    component->activateBus(kAudio, kOutput, b, true);
  }
  // The same maximum block of 1024 that ProcessBlock was sized for.
  ProcessSetup setup{kRealtime, sampleSize, kMaxBlock, rate};
  if (processor->setupProcessing(setup) != kResultOk || component->setActive(1) != kResultOk ||
      processor->setProcessing(1) != kResultOk) {
    ADD_FAILURE() << "setup refused";
    return 0;
  }

  // The seed depends only on kind and rate, so the 32- and 64-bit renders get identical inputs and
  // automation. For example, kind 3 at 48000 Hz seeds 3·1000003 + 48000 = 3048009.
  Sequence sequence(static_cast<std::uint64_t>(kind.number) * 1000003u + static_cast<std::uint64_t>(rate));
  // The master gain is not automated for kinds 5, 6 and 7; strip count is automated only for kinds
  // 3, 4, 7 and 8.
  const bool masterGain = kind.number != 5 && kind.number != 6 && kind.number != 7;
  const bool strips = kind.number == 3 || kind.number == 4 || kind.number == 7 || kind.number == 8;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::int64_t position = 0;
  std::int64_t heard = 0;  // non-zero output samples: a fixture of silence would prove nothing
  for (int n = 0; n < 24; ++n) {
    // Blocks n = 4, 9, 14 and 19 use the full 1024 samples; the rest use 1 to 1024. Any added or
    // reordered draw shifts every later value and so every hash.
    const int32 samples = n % 5 == 4 ? kMaxBlock : 1 + sequence.below(kMaxBlock);
    for (int32 b = 0; b < static_cast<int32>(inputChannels.size()); ++b) {
      for (int32 c = 0; c < inputChannels[static_cast<std::size_t>(b)]; ++c) {
        for (int32 k = 0; k < samples; ++k) block.setIn(b, c, k, sequence.sample());
      }
    }
    // Points: the master gain, the strip count, strip gains and mutes, in offset order per queue.
    struct Point {
      ParamID id;
      int32 offset;
      double value;
    };
    std::vector<Point> points;
    // Up to 11 draws per block. A draw whose choice matches no branch adds no point, but its
    // offset and choice draws still advance the sequence.
    const int32 count = sequence.below(12);
    for (int32 i = 0; i < count; ++i) {
      const int32 offset = sequence.below(samples);
      const int32 choice = sequence.below(10);
      // For kind 7, master gain is off, so choice 4 sets the strip count, 0–3 and 5–8 set a fader
      // gain and 9 sets a mute.
      if (masterGain && choice < 4) {
        points.push_back({ids::kGain, offset, sequence.normalized()});
      } else if (strips && choice == 4) {
        // Strip counts 0..63 map onto 64 evenly spaced normalized values; 63 gives 1.0.
        points.push_back({ids::kActiveStrips, offset, sequence.below(64) / 63.0});
      } else if (kind.number == 7 && choice < 9) {
        const auto strip = static_cast<ParamID>(sequence.below(64));
        points.push_back({ids::kFaderGainBase + strip, offset, sequence.normalized()});
      } else if (kind.number == 7) {
        points.push_back({ids::kFaderMuteBase + static_cast<ParamID>(sequence.below(64)), offset,
                          static_cast<double>(sequence.below(2))});
      }
    }
    // Within each parameter's queue, points must come in ascending offset. The stable sort keeps
    // draw order for equal offsets.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.id != b.id ? a.id < b.id : a.offset < b.offset; });
    block.changes->clear();
    for (const Point& p : points) block.changes->add(p.id, p.offset, p.value);
    // Zeroes the outputs so anything the plugin leaves unwritten hashes as zero, not as the
    // previous block.
    block.fillOutputs(0.0);
    block.setTransport(true, position);
    EXPECT_EQ(processor->process(block.data(samples)), kResultOk);
    for (int32 b = 0; b < static_cast<int32>(outputChannels.size()); ++b) {
      // Silence flags are hashed too, so a change only in the flags the plugin reports changes the
      // hash.
      const std::uint64_t flags = block.outputBus(b).silenceFlags;
      mix(hash, &flags, sizeof flags);
      for (int32 c = 0; c < outputChannels[static_cast<std::size_t>(b)]; ++c) {
        if (sampleSize == kSample32) {
          // Hashes the in-memory bytes of the block's first `samples` values only.
          mix(hash, block.out32(b, c), sizeof(float) * static_cast<std::size_t>(samples));
        } else {
          mix(hash, block.out64(b, c), sizeof(double) * static_cast<std::size_t>(samples));
        }
        for (int32 k = 0; k < samples; ++k) heard += block.out(b, c, k) != 0.0;
      }
    }
    position += samples;
  }
  // Requires more non-zero output samples, over all channels, than frames rendered.
  EXPECT_GT(heard, position) << kind.bundle << " rendered (almost) silence";
  processor->setProcessing(0);
  component->setActive(0);
  component->terminate();
  return hash;
}

TEST(RenderHashes, EveryKindRendersTheCommittedBits) {
  // A per-run file name from the clock count.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path wav = fs::temp_directory_path() / ("varnolith-render-" + std::to_string(stamp) + ".wav");
  writeFixtureWav(wav);
  std::vector<Expected> got;
  for (const Kind& kind : kKinds) {
    // Each bundle gets a fresh loader and is unloaded after its six renders.
    ModuleLoader loader;
    std::string error;
    const fs::path bundle = bundleDirectory() / (std::string(kind.bundle) + ".vst3");
    ASSERT_TRUE(loader.load(utf8(bundle), error)) << error;
    for (int32 size : {kSample32, kSample64}) {
      for (int rate : {44100, 48000, 96000}) {
        const std::uint64_t hash = render(loader.factory(), kind, size, rate, wav);
        got.push_back({kind.bundle, size == kSample64 ? 64 : 32, rate, hash});
      }
    }
    loader.unload();
  }
  std::error_code ec;
  fs::remove(wav, ec);

  // The table as render_hashes.inc has it.
  for (const Expected& e : got) {
    // Printed before comparing, so a deliberate change leaves the new table ready to copy even
    // when the expectations fail.
    std::printf("{\"%s\", %d, %d, 0x%016llxull},\n", e.bundle, e.bits, e.rate, static_cast<unsigned long long>(e.hash));
  }
  // Asserted first so the loop never reads past the end of kExpected.
  ASSERT_EQ(got.size(), std::size(kExpected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Comparing names catches rows out of order, not just wrong hashes.
    EXPECT_EQ(std::string(got[i].bundle), kExpected[i].bundle);
    EXPECT_EQ(got[i].hash, kExpected[i].hash)
        << got[i].bundle << ", " << got[i].bits << "-bit samples, " << got[i].rate << " Hz";
  }
}

}  // namespace
