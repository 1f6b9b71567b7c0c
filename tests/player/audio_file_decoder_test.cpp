// decodeAudioFile: every accepted kind of file, made by Debian's own tools (sox, flac, ffmpeg) from a
// WAV of known samples and compared sample for sample with that WAV's decode; the refusals with
// their reasons; the preload limits of the new formats; progress and cancel.
#include "player/audio_file_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "wav_builder.h"

namespace varnolith::plugins {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ScratchDir;
using testing::WavBuilder;

bool haveTool(const std::string& tool) {
#if defined(_WIN32)
  (void)tool;
  return false;
#else
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

#define REQUIRE_TOOL(tool) \
  if (!haveTool(tool)) GTEST_SKIP() << (tool) << " is not installed (scripts/install-deps.sh installs it)"

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A WAV of `frames` frames whose samples sweep the whole range of `bits`, extremes included.
Bytes sourceWav(std::uint16_t tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate, std::size_t frames) {
  Bytes data;
  std::uint32_t state = 2463534242u + bits + channels;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::uint32_t value = state;
    if (i % 97 == 0) value = 0x80000000u;  // the most negative
    if (i % 89 == 0) value = 0x7FFFFFFFu;  // the most positive
    if (tag == 3) {
      const float f = static_cast<float>(static_cast<std::int32_t>(value)) * 0x1p-31f;
      testing::putLe(data, std::bit_cast<std::uint32_t>(f), 4);
    } else {
      testing::putLe(data, value >> (32 - bits), bits / 8);
    }
  }
  return WavBuilder().fmt(tag, channels, rate, bits).data(data).bytes();
}

void expectSameAudio(const DecodedAudio& got, const DecodedAudio& want) {
  EXPECT_EQ(got.channelCount, want.channelCount);
  EXPECT_EQ(got.sampleRate, want.sampleRate);
  ASSERT_EQ(got.samples.size(), want.samples.size());
  for (std::size_t i = 0; i < got.samples.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got.samples[i]), std::bit_cast<std::uint32_t>(want.samples[i]))
        << "sample " << i;
  }
}

std::string refusal(const fs::path& file, std::uint64_t limit = kPreloadLimitBytes) {
  try {
    (void)decodeAudioFile(file, limit);
    return "decoded";
  } catch (const WavError& e) {
    return e.what();
  }
}

// ---------------------------------------------------------------------------------------------
// Files made by the tools, decoded as their source.

struct ToolCase {
  std::string name;
  std::string tool;
  std::uint16_t tag;  // of the source WAV
  std::uint16_t bits;
  std::uint16_t channels;
  std::string command;  // {in} and {out} are replaced by the paths
  std::string extension;
  std::string marker;  // bytes the output must hold, so the tool wrote the layout meant
};

// ffmpeg cases give only the output options: one ffmpeg run writes all of them, since starting
// ffmpeg costs far more than converting these small files.
std::vector<ToolCase> toolCases() {
  const std::string rf64 = "-rf64 always -c:a ";
  return {
      {"Rf64Pcm16", "ffmpeg", 1, 16, 2, rf64 + "pcm_s16le", "wav", "ds64"},
      {"Rf64Pcm24", "ffmpeg", 1, 24, 2, rf64 + "pcm_s24le", "wav", "ds64"},
      {"Rf64Pcm32", "ffmpeg", 1, 32, 1, rf64 + "pcm_s32le", "wav", "ds64"},
      {"Rf64Float", "ffmpeg", 3, 32, 2, rf64 + "pcm_f32le", "wav", "ds64"},
      {"BwfWithBext", "ffmpeg", 1, 24, 2, "-write_bext 1 -metadata title=x -c:a pcm_s24le", "wav", "bext"},
      {"Aiff16", "sox", 1, 16, 2, "sox {in} {out}", "aiff", "AIFF"},
      {"Aiff24", "sox", 1, 24, 3, "sox {in} {out}", "aiff", "AIFF"},
      {"Aiff32", "sox", 1, 32, 1, "sox {in} {out}", "aiff", "AIFF"},
      {"AifcNone", "sox", 1, 24, 2, "sox {in} -t aifc {out}", "aifc", "NONE"},
      {"AifcSowt16", "ffmpeg", 1, 16, 2, "-c:a pcm_s16le", "aifc", "sowt"},
      {"AifcFl32", "ffmpeg", 3, 32, 2, "-c:a pcm_f32be", "aifc", "fl32"},
      {"Flac16Mono", "flac", 1, 16, 1, "flac -s -f -o {out} {in}", "flac", "fLaC"},
      {"Flac16Stereo", "flac", 1, 16, 2, "flac -s -f -o {out} {in}", "flac", "fLaC"},
      {"Flac24Stereo", "flac", 1, 24, 2, "flac -s -f -o {out} {in}", "flac", "fLaC"},
      {"Flac24SixChannels", "flac", 1, 24, 6, "flac -s -f --channel-map=none -o {out} {in}", "flac", "fLaC"},
  };
}

constexpr std::size_t kToolFrames = 70001;  // longer than one conversion block, and odd

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// The files live in the build tree: ctest runs every case in a process of its own, and one ffmpeg
// run serves them all. Made in a scratch folder and renamed into place, so that cases running at
// the same time never see half of them.

class DecodeToolFile : public ::testing::TestWithParam<ToolCase> {
 public:
  static void SetUpTestSuite() {
    std::error_code ignored;
    if (fs::exists(kToolFixtures / "done", ignored) || !haveTool("ffmpeg")) return;
    ScratchDir scratch;
    std::string inputs;
    std::string outputs;
    int index = 0;
    for (const ToolCase& c : toolCases()) {
      if (c.tool != "ffmpeg") continue;
      inputs += " -i " + quoted(scratch.write(c.name + ".wav", sourceWav(c.tag, c.bits, c.channels, 44100, kToolFrames)));
      outputs += " -map " + std::to_string(index++) + " " + c.command + " " +
                 quoted(scratch.path() / outputOf(c).filename());
    }
    run("ffmpeg -nostdin -v error -y" + inputs + outputs);
    scratch.write("done", {});
    fs::create_directories(kToolFixtures.parent_path());
    fs::rename(scratch.path(), kToolFixtures, ignored);  // fails harmlessly when another was first
    fs::create_directories(scratch.path());               // for the scratch folder's own removal
  }

 protected:
  static inline const fs::path kToolFixtures = fs::path(VARNOLITH_FIXTURE_DIR) / "ffmpeg";
  static fs::path outputOf(const ToolCase& c) { return kToolFixtures / (c.name + "-out." + c.extension); }
};

TEST_P(DecodeToolFile, DecodesAsItsSource) {
  const ToolCase& c = GetParam();
  REQUIRE_TOOL(c.tool);
  if (c.extension == "flac" && !VARNOLITH_HAVE_FLAC) GTEST_SKIP() << "this build has no FLAC";
  ScratchDir dir;
  fs::path out = outputOf(c);
  fs::path in = kToolFixtures / (c.name + ".wav");
  if (c.tool != "ffmpeg") {
    in = dir.write("in.wav", sourceWav(c.tag, c.bits, c.channels, 44100, kToolFrames));
    out = dir.path() / ("out." + c.extension);
    std::string command = c.command;
    command.replace(command.find("{in}"), 4, quoted(in));
    command.replace(command.find("{out}"), 5, quoted(out));
    run(command);
  }
  const Bytes bytes = readBytes(out);
  ASSERT_NE(std::search(bytes.begin(), bytes.end(), c.marker.begin(), c.marker.end()), bytes.end())
      << c.tool << " did not write " << c.marker;
  expectSameAudio(decodeAudioFile(out, kPreloadLimitBytes), decodeWavFile(in, kPreloadLimitBytes));
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeToolFile, ::testing::ValuesIn(toolCases()),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// Hand-made files for what the tools do not write: BW64, chunk sizes taken from the ds64 table,
// broadcast WAV chunks around the data, odd AIFF chunks, SSND offsets and COMM after SSND.
Bytes be(std::uint64_t value, int count) {
  Bytes out;
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes id(const char* four) { return Bytes(four, four + 4); }
Bytes le(std::uint64_t value, int count) {
  Bytes out;
  testing::putLe(out, value, count);
  return out;
}

// RF64 or BW64: ds64 (data size and a table entry for "JUNK"), then `chunks`.
Bytes rf64(const char* magic, std::uint64_t dataSize, const Bytes& chunks, std::uint64_t junkSize = 0) {
  const Bytes ds64 = cat({le(0, 8), le(dataSize, 8), le(0, 8), le(1, 4), id("JUNK"), le(junkSize, 8)});
  return cat({id(magic), le(0xFFFFFFFF, 4), id("WAVE"), id("ds64"), le(ds64.size(), 4), ds64, chunks});
}

Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, const Bytes& rate80) {
  return cat({id("COMM"), be(18, 4), be(channels, 2), be(frames, 4), be(bits, 2), rate80});
}
const Bytes kRate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
const Bytes kRate8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
const Bytes kRate7999 = {0x40, 0x0B, 0xF9, 0xF8, 0, 0, 0, 0, 0, 0};
Bytes form(const char* type, const Bytes& chunks) {
  return cat({id("FORM"), be(4 + chunks.size(), 4), id(type), chunks});
}
Bytes ssnd(std::uint32_t offset, const Bytes& samples) {
  const std::size_t size = 8 + offset + samples.size();
  return cat({id("SSND"), be(size, 4), be(offset, 4), be(0, 4), Bytes(offset, 0xAB), samples, Bytes(size % 2, 0xEE)});
}

struct HandCase {
  std::string name;
  Bytes file;
  std::uint32_t channels;
  std::uint32_t rate;
  std::vector<float> samples;
};

std::vector<HandCase> handCases() {
  const Bytes pcm = testing::pcm16({16384, -32768});
  const Bytes data = cat({id("data"), le(0xFFFFFFFF, 4), pcm});
  const Bytes fmt = cat({id("fmt "), le(16, 4), WavBuilder::fmtBody(1, 1, 48000, 16, -1)});
  const Bytes bext = cat({id("bext"), le(3, 4), {1, 2, 3, 0}});
  const Bytes ixml = cat({id("iXML"), le(6, 4), id("<BWF"), {'/', '>'}});
  const Bytes list = cat({id("LIST"), le(4, 4), id("INFO")});
  return {
      {"Rf64DataSizeFromDs64", rf64("RF64", 4, cat({fmt, data})), 1, 48000, {0.5f, -1.0f}},
      {"Bw64", rf64("BW64", 4, cat({fmt, data})), 1, 48000, {0.5f, -1.0f}},
      // A 32-bit size field below all ones is the size itself, and a table entry gives another
      // chunk's size.
      {"Rf64SmallDataAndTableSize",
       rf64("RF64", 999, cat({fmt, id("JUNK"), le(0xFFFFFFFF, 4), Bytes(6, 0), id("data"), le(4, 4), pcm}), 6), 1,
       48000, {0.5f, -1.0f}},
      {"BwfChunksAround", WavBuilder().chunk("bext", {1, 2, 3}).chunk("iXML", id("<a/>")).fmt(1, 1, 48000, 16)
                              .chunk("JUNK", Bytes(5, 0)).data(pcm).chunk("LIST", id("INFO")).bytes(),
       1, 48000, {0.5f, -1.0f}},
      {"Rf64ChunksAround", rf64("RF64", 4, cat({bext, ixml, fmt, list, data, list})), 1, 48000, {0.5f, -1.0f}},
      // An odd chunk is padded; SSND's offset skips bytes before the first frame; data beyond the
      // frames COMM counts is not audio.
      {"AiffOddChunkAndOffset",
       form("AIFF", cat({id("NAME"), be(3, 4), {'a', 'b', 'c', 0}, comm(2, 1, 16, kRate8000),
                         ssnd(3, cat({be(0x4000, 2), be(0x8000, 2), be(0x1234, 2)}))})),
       2, 8000, {0.5f, -1.0f}},
      {"AiffCommAfterSound", form("AIFF", cat({ssnd(0, cat({be(0x400000, 3)})), comm(1, 1, 24, kRate44100)})), 1,
       44100, {0.5f}},
      {"AiffNoFrames", form("AIFF", comm(1, 0, 16, kRate44100)), 1, 44100, {}},
  };
}

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class DecodeHandFile : public ::testing::TestWithParam<HandCase> {};

TEST_P(DecodeHandFile, DecodesExpectedAudio) {
  const HandCase& c = GetParam();
  ScratchDir dir;
  const DecodedAudio audio = decodeAudioFile(dir.write("in", c.file), kPreloadLimitBytes);
  EXPECT_EQ(audio.channelCount, c.channels);
  EXPECT_EQ(audio.sampleRate, c.rate);
  EXPECT_EQ(std::vector<float>(audio.samples.begin(), audio.samples.end()), c.samples);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeHandFile, ::testing::ValuesIn(handCases()),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// ---------------------------------------------------------------------------------------------
// Refusals, each with its reason.

struct RefusalCase {
  std::string name;
  Bytes file;
  std::string message;
  std::uint64_t limit = kPreloadLimitBytes;
};

std::vector<RefusalCase> refusalCases() {
  const std::string unknown = "Unsupported file: WAV, RF64, AIFF or FLAC expected";
  const Bytes fmt = cat({id("fmt "), le(16, 4), WavBuilder::fmtBody(1, 1, 48000, 16, -1)});
  const Bytes sound = ssnd(0, cat({be(1, 2), be(2, 2), be(3, 2)}));
  const auto aifc = [](const char* compression, std::uint16_t bits) {
    return form("AIFC", cat({id("COMM"), be(22, 4), be(1, 2), be(1, 4), be(bits, 2), kRate44100, id(compression),
                             ssnd(0, Bytes(bits / 8, 0))}));
  };
  return {
      {"Empty", {}, unknown},
      {"Text", Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n', 'x', 'y', 'z'}, unknown},
      {"Ogg", cat({id("OggS"), Bytes(40, 0)}), unknown},
      {"Mp3WithId3", cat({id("ID3\x03"), {0, 0, 0, 0, 0, 4}, Bytes(4, 0), {0xFF, 0xFB, 0x90, 0x00}}), unknown},
      {"Iff8svx", form("8SVX", {}), unknown},
      {"RiffNotWave", WavBuilder("RIFF", "AVI ").bytes(), "Only RIFF WAV supported"},
      {"Rifx", WavBuilder("RIFX").fmt(1, 1, 8000, 16).bytes(), "Only RIFF WAV supported"},
      {"Rf64WithoutDs64", cat({id("RF64"), le(0xFFFFFFFF, 4), id("WAVE"), fmt}), "Invalid RF64: no ds64 chunk"},
      {"Rf64HeaderOnly", cat({id("RF64"), le(0xFFFFFFFF, 4), id("WAVE")}), "Invalid RF64: no ds64 chunk"},
      {"Rf64Ds64TooShort", cat({id("RF64"), le(0, 4), id("WAVE"), id("ds64"), le(20, 4), Bytes(20, 0)}),
       "Invalid RF64: ds64 chunk too short"},
      {"Rf64DataPastEnd", rf64("RF64", 1000, cat({fmt, id("data"), le(0xFFFFFFFF, 4), Bytes(4, 0)})),
       "Truncated WAV chunk"},
      {"Rf64DataAboveLimit", rf64("RF64", 6, cat({fmt, id("data"), le(0xFFFFFFFF, 4), Bytes(6, 0)})),
       "WAV exceeds preload limit", 4},
      {"AiffNoComm", form("AIFF", sound), "Invalid AIFF: no COMM chunk"},
      {"AiffNoSound", form("AIFF", comm(1, 3, 16, kRate44100)), "Invalid AIFF: no SSND chunk"},
      {"AiffShortComm", form("AIFF", cat({id("COMM"), be(16, 4), Bytes(16, 0)})), "Invalid AIFF format"},
      {"AiffChunkPastEnd", form("AIFF", cat({comm(1, 3, 16, kRate44100), id("SSND"), be(100, 4), Bytes(8, 0)})),
       "Truncated AIFF chunk"},
      {"AiffFewerFramesThanComm", form("AIFF", cat({comm(1, 4, 16, kRate44100), sound})), "Truncated AIFF sound data"},
      {"AiffOffsetPastChunk", form("AIFF", cat({comm(1, 0, 16, kRate44100), id("SSND"), be(8, 4), be(4, 4), be(0, 4)})),
       "Invalid AIFF sound data"},
      {"Aiff8Bit", form("AIFF", cat({comm(1, 2, 8, kRate44100), ssnd(0, {1, 2})})), "Unsupported AIFF: 8-bit"},
      {"Aiff20Bit", form("AIFF", cat({comm(1, 1, 20, kRate44100), ssnd(0, {1, 2, 3})})), "Unsupported AIFF: 20-bit"},
      {"AifcUlaw", aifc("ulaw", 16), "Unsupported AIFF compression: ulaw"},
      {"AifcFl64", aifc("fl64", 64), "Unsupported AIFF compression: fl64"},
      {"AifcFl32With16Bits", aifc("fl32", 16), "Unsupported AIFF: 16-bit float"},
      {"AifcUnprintableCompression", aifc("\x01"
                                          "ab\x7F",
                                          16),
       "Unsupported AIFF compression: ?ab?"},
      {"AiffNoChannels", form("AIFF", cat({comm(0, 1, 16, kRate44100), sound})), "Unsupported AIFF: 0 channels"},
      {"Aiff65Channels", form("AIFF", cat({comm(65, 0, 16, kRate44100), sound})), "Unsupported AIFF: 65 channels"},
      {"AiffRate7999", form("AIFF", cat({comm(1, 1, 16, kRate7999), sound})), "Unsupported AIFF sample rate: 7999 Hz"},
      {"AiffRateInfinite", form("AIFF", cat({comm(1, 1, 16, {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), sound})),
       "Unsupported AIFF sample rate"},
      // 3 frames of 16 bits: 6 raw bytes above a limit of 4; 6 frames: 12 raw bytes pass a limit of
      // 20, but 6 samples exceed 20 / 4.
      {"AiffAboveLimit", form("AIFF", cat({comm(1, 3, 16, kRate44100), sound})), "AIFF exceeds preload limit", 4},
      {"AiffDecodedAboveLimit",
       form("AIFF", cat({comm(1, 6, 16, kRate44100), ssnd(0, cat({be(1, 4), be(2, 4), be(3, 4)}))})),
       "Decoded AIFF exceeds preload limit", 20},
  };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DecodeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DecodeRefusal, SaysWhy) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  EXPECT_EQ(refusal(dir.write("in", c.file), c.limit), c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeRefusal, ::testing::ValuesIn(refusalCases()),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(DecodeAudioFile, MissingFileCannotBeOpened) {
  ScratchDir dir;
  EXPECT_EQ(refusal(dir.path() / "absent.flac"), "Cannot open audio file");
}

// A 64-bit data size past 4 GiB counts in full: refused by the limit, not truncated to 32 bits.
TEST(DecodeAudioFile, Rf64SizeAbove4GiBMeetsTheLimit) {
  ScratchDir dir;
  const Bytes fmt = cat({id("fmt "), le(16, 4), WavBuilder::fmtBody(1, 1, 48000, 16, -1)});
  const std::uint64_t dataSize = (std::uint64_t{1} << 32) + 4;
  const Bytes head = rf64("RF64", dataSize, cat({fmt, id("data"), le(0xFFFFFFFF, 4)}));
  const fs::path file = dir.write("big.wav", head);
  fs::resize_file(file, head.size() + dataSize);  // sparse
  EXPECT_EQ(refusal(file), "WAV exceeds preload limit");
}

// A stream marked FLAC whose stream information is missing; in a build without libFLAC every FLAC
// file is refused, saying so.
TEST(DecodeAudioFile, FlacWithoutStreamInformation) {
  ScratchDir dir;
  const fs::path file = dir.write("bare.flac", cat({id("fLaC"), Bytes(40, 0)}));
  EXPECT_EQ(refusal(file), VARNOLITH_HAVE_FLAC ? "Invalid FLAC: no stream information" : "FLAC is not available in this build");
}

// FLAC refusals from real encodes: the bit depths outside 16/24, a cut file, a damaged frame, a
// stream over the limit, and one whose header does not say its length (bounded all the same).
TEST(DecodeAudioFile, FlacRefusals) {
  REQUIRE_TOOL("flac");
#if !VARNOLITH_HAVE_FLAC
  GTEST_SKIP() << "this build has no FLAC";
#endif
  ScratchDir dir;
  const auto encode = [&](const std::string& name, const Bytes& wav, const std::string& options = "") {
    const fs::path in = dir.write(name + ".wav", wav);
    const fs::path out = dir.path() / (name + ".flac");
    run("flac -s -f " + options + " -o " + quoted(out) + " " + quoted(in));
    return out;
  };
  // 8-bit WAV is unsigned: flac takes it as such.
  Bytes eight = WavBuilder().fmt(1, 1, 44100, 8).data(Bytes(1000, 0x80)).bytes();
  EXPECT_EQ(refusal(encode("eight", eight)), "Unsupported FLAC: 8-bit");
  EXPECT_EQ(refusal(encode("thirtytwo", sourceWav(1, 32, 1, 44100, 1000))), "Unsupported FLAC: 32-bit");
  const fs::path good = encode("good", sourceWav(1, 16, 2, 44100, 20000));
  EXPECT_EQ(refusal(good), "decoded");

  // 40000 samples: 160000 decoded bytes, one byte more than the limit lets through.
  EXPECT_EQ(refusal(good, 160000), "decoded");
  EXPECT_EQ(refusal(good, 159999), "Decoded FLAC exceeds preload limit");

  Bytes bytes = readBytes(good);
  // STREAMINFO's 36-bit sample count (after the marker, the block header and 10 bytes of sizes and
  // the rate's first bits) cleared: the stream no longer says its length.
  Bytes unsized = bytes;
  unsized[21] &= 0xF0;
  for (int i = 22; i < 26; ++i) unsized[i] = 0;
  const fs::path noLength = dir.write("unsized.flac", unsized);
  EXPECT_EQ(refusal(noLength), "decoded");
  EXPECT_EQ(refusal(noLength, 159999), "Decoded FLAC exceeds preload limit");

  const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3));
  EXPECT_EQ(refusal(dir.write("cut.flac", cut)), "Truncated FLAC file");
  Bytes damaged = bytes;
  damaged[bytes.size() / 2] ^= 0x55;
  EXPECT_EQ(refusal(dir.write("damaged.flac", damaged)), "Corrupt FLAC file: frame checksum mismatch");
}

#ifdef VARNOLITH_HOST_FIXTURE_DIR
// A FLAC file that flac wrote when the project was built, so that a build whose tests cannot run
// the tools (Windows, under Wine) decodes one too, through its own libFLAC: sample for sample its
// source, and a cut or damaged copy refused as elsewhere.
TEST(DecodeAudioFile, FlacMadeAtBuildTime) {
  const fs::path fixtures = VARNOLITH_HOST_FIXTURE_DIR;
  const DecodedAudio want = decodeWavFile(fixtures / "noise24.wav", kPreloadLimitBytes);
  ASSERT_EQ(want.samples.size(), 70001u * 2);
  expectSameAudio(decodeAudioFile(fixtures / "noise24.flac", kPreloadLimitBytes), want);

  ScratchDir dir;
  const Bytes bytes = readBytes(fixtures / "noise24.flac");
  const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  EXPECT_EQ(refusal(dir.write("cut.flac", cut)), "Truncated FLAC file");
  Bytes damaged = bytes;
  damaged[bytes.size() / 2] ^= 0x55;
  EXPECT_EQ(refusal(dir.write("damaged.flac", damaged)), "Corrupt FLAC file: frame checksum mismatch");
}
#endif

// ---------------------------------------------------------------------------------------------
// Progress and cancel.

fs::path writeFlac(const ScratchDir& dir, std::size_t frames) {
  const fs::path in = dir.write("p.wav", sourceWav(1, 16, 2, 44100, frames));
  const fs::path out = dir.path() / "p.flac";
  run("flac -s -f -o " + quoted(out) + " " + quoted(in));
  return out;
}

TEST(DecodeAudioFile, ProgressReachesTheWholeFile) {
  ScratchDir dir;
  const Bytes aiff = form("AIFF", cat({comm(1, 200000, 16, kRate44100), ssnd(0, Bytes(400000, 7))}));
  std::vector<fs::path> files = {dir.write("p.wav", sourceWav(1, 24, 2, 44100, 100000)), dir.write("p.aiff", aiff)};
  if (haveTool("flac") && VARNOLITH_HAVE_FLAC) files.push_back(writeFlac(dir, 100000));
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename());
    DecodeProgress progress;
    (void)decodeAudioFile(file, kPreloadLimitBytes, &progress);
    EXPECT_GT(progress.bytesTotal.load(), 0u);
    EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load());
    EXPECT_EQ(progress.percent(), 100);
  }
}

TEST(DecodeAudioFile, CancelStopsTheDecode) {
  ScratchDir dir;
  std::vector<fs::path> files = {dir.write("c.wav", WavBuilder().fmt(1, 2, 44100, 16).data(Bytes(4000000, 1)).bytes()),
                                 dir.write("c.aiff", form("AIFF", cat({comm(1, 4000000, 16, kRate44100),
                                                                        ssnd(0, Bytes(8000000, 3))})))};
  if (haveTool("flac") && VARNOLITH_HAVE_FLAC) files.push_back(writeFlac(dir, 300000));
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename());
    // Asked before the start: nothing is read.
    DecodeProgress early;
    early.cancelRequested = true;
    EXPECT_THROW((void)decodeAudioFile(file, kPreloadLimitBytes, &early), DecodeCancelled);
    EXPECT_EQ(early.bytesDone.load(), 0u);

    // Asked by a watcher once the decode is under way: it stops before the end. A watcher may be
    // kept off the processor for the whole decode now and then, so it gets a few tries.
    bool stoppedMidway = false;
    for (int attempt = 0; attempt < 5 && !stoppedMidway; ++attempt) {
      DecodeProgress progress;
      std::atomic<bool> over{false};
      std::thread watcher([&] {
        while (!over.load() && progress.bytesDone.load() == 0) std::this_thread::yield();
        progress.cancelRequested = true;
      });
      try {
        (void)decodeAudioFile(file, kPreloadLimitBytes, &progress);
      } catch (const DecodeCancelled& e) {
        EXPECT_STREQ(e.what(), "Loading cancelled");
        stoppedMidway = progress.bytesDone.load() < progress.bytesTotal.load();
      }
      over = true;
      watcher.join();
    }
    EXPECT_TRUE(stoppedMidway);
  }
}

}  // namespace
}  // namespace varnolith::plugins
