// `varnolith-host repair` on takes that end part way through a frame, as a disk that filled up or a
// copy cut short leaves them: the header must come to agree with the whole frames and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/take_header.h"
#include "repair.h"

namespace varnolith::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

void putLe(Bytes& bytes, std::size_t at, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

// The recorder's header (RIFF, 16-byte "fmt ", "data" at 36) stating `statedData` bytes, followed by
// `audioBytes` bytes of a pattern.
Bytes take(int channels, int bits, std::uint32_t statedData, std::size_t audioBytes) {
  Bytes bytes(44 + audioBytes);
  const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
  std::copy_n("RIFF", 4, bytes.begin());
  putLe(bytes, 4, 36 + statedData, 4);
  std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
  putLe(bytes, 16, 16, 4);
  putLe(bytes, 20, bits == 32 ? 3 : 1, 2);  // float or PCM
  putLe(bytes, 22, static_cast<std::uint32_t>(channels), 2);
  putLe(bytes, 24, 48000, 4);
  putLe(bytes, 28, 48000 * align, 4);
  putLe(bytes, 32, align, 2);
  putLe(bytes, 34, static_cast<std::uint32_t>(bits), 2);
  std::copy_n("data", 4, bytes.begin() + 36);
  putLe(bytes, 40, statedData, 4);
  for (std::size_t i = 0; i < audioBytes; ++i) bytes[44 + i] = static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(RepairTake, ATakeEndingPartWayThroughAFrameKeepsItsWholeFramesAndAgreesWithThem) {
  struct Case {
    const char* name;
    int channels;
    int bits;
    std::uint32_t statedData;
    std::size_t audioBytes;
    std::uint64_t frames;  // what the repaired take holds
    const char* said;      // frames the header said, as the tool prints them
    std::size_t cut;       // trailing bytes the tool must cut
  };
  const Case cases[] = {
      {"header 0", 2, 32, 0, 8192 + 5, 1024, "0", 5},
      {"header too large", 2, 32, 16384, 8192 + 3, 1024, "2048", 3},
      {"header 0, whole frames", 2, 32, 0, 8192, 1024, "0", 0},
      {"3 ch x 24 bit, header 0", 3, 24, 0, 9 * 100 + 8, 100, "0", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = fs::path(::testing::TempDir()) / "varnolith-repair-take.wav";
    const Bytes original = take(c.channels, c.bits, c.statedData, c.audioBytes);
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(repairTake(path.string(), out, err), 0) << err.str();
    EXPECT_EQ(out.str(), path.string() + ": repaired, " + std::to_string(c.frames) + " frames (the header said " +
                             c.said + "; " + std::to_string(c.cut) + " trailing bytes cut)\n");
    const std::uint32_t data = static_cast<std::uint32_t>(c.frames * static_cast<std::uint64_t>(c.channels * c.bits / 8));
    const Bytes repaired = readFile(path);
    ASSERT_EQ(repaired.size(), 44 + data);
    EXPECT_EQ(le32(repaired, 40), data) << "data size";
    EXPECT_EQ(le32(repaired, 4), 36 + data) << "RIFF size";
    EXPECT_TRUE(std::equal(repaired.begin() + 44, repaired.end(), original.begin() + 44)) << "the frames kept";
    EXPECT_TRUE(std::equal(repaired.begin() + 8, repaired.begin() + 40, original.begin() + 8)) << "the format";

    // A second run finds the take consistent and leaves it as it is.
    std::ostringstream again;
    ASSERT_EQ(repairTake(path.string(), again, err), 0) << err.str();
    EXPECT_EQ(again.str(), path.string() + ": consistent, " + std::to_string(c.frames) + " frames; nothing to do\n");
    EXPECT_EQ(readFile(path), repaired);
    fs::remove(path);
  }
}

// The recorder's own layout: a 690-byte header built by the writer's own function, stating
// `statedData` bytes (RF64 when that passes `limit`), then `audioBytes` of a pattern.
Bytes currentTake(std::uint32_t channels, std::uint64_t statedData, std::size_t audioBytes, std::uint64_t limit) {
  plugins::TakeStamp stamp;
  stamp.timeReference = 0x0123456789ull;
  std::copy_n("2026-12-13", 10, stamp.date);
  std::copy_n("21:30:00", 8, stamp.time);
  const auto header = plugins::takeHeader(channels, 48000, statedData, stamp, limit);
  Bytes bytes(header.begin(), header.end());
  for (std::size_t i = 0; i < audioBytes; ++i) bytes.push_back(static_cast<unsigned char>(i * 13 + 5));
  return bytes;
}

TEST(RepairTake, ATakeWithRoomFor64BitSizesBecomesRf64PastTheLimitAndPlainBelowIt) {
  constexpr std::uint64_t kHeader = plugins::kTakeHeaderBytes;
  constexpr std::uint64_t kLimit = kHeader - 8 + 1200;  // 100 frames of 3 channels
  struct Case {
    const char* name;
    std::uint64_t statedData;  // what the header says (RF64 when past the limit)
    std::size_t audioBytes;    // what the file holds
    std::uint64_t frames;      // what the mended take holds
  };
  const Case cases[] = {
      {"killed before the switch, data past it", 600, 1200 + 12 * 40 + 7, 140},
      {"RF64 header behind its data", 1200 + 12 * 10, 1200 + 12 * 30 + 11, 130},
      {"RF64 header, data cut below the limit", 1200 + 12 * 50, 12 * 20 + 3, 20},
      {"plain header, data exactly at the limit", 0, 1200, 100},
  };
  const fs::path path = fs::path(::testing::TempDir()) / "varnolith-repair-rf64.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = currentTake(3, c.statedData, c.audioBytes, kLimit);
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    std::ostringstream out, err;
    ASSERT_EQ(repairTake(path.string(), out, err, kLimit), 0) << err.str();
    EXPECT_NE(out.str().find("repaired, " + std::to_string(c.frames) + " frames"), std::string::npos) << out.str();
    // Exactly the header the writer itself writes for these frames, bext included.
    const Bytes expected = currentTake(3, c.frames * 12, c.frames * 12, kLimit);
    const Bytes repaired = readFile(path);
    ASSERT_EQ(repaired.size(), expected.size());
    EXPECT_TRUE(std::equal(repaired.begin(), repaired.begin() + kHeader, expected.begin())) << "header";
    EXPECT_TRUE(std::equal(repaired.begin() + kHeader, repaired.end(), original.begin() + kHeader)) << "frames kept";

    std::ostringstream again;
    ASSERT_EQ(repairTake(path.string(), again, err, kLimit), 0) << err.str();
    EXPECT_EQ(again.str(), path.string() + ": consistent, " + std::to_string(c.frames) + " frames; nothing to do\n");
  }
  fs::remove(path);
}

TEST(RepairTake, RefusesWhatIsNotATake) {
  const fs::path path = fs::path(::testing::TempDir()) / "varnolith-repair-refused.wav";
  Bytes noData = currentTake(2, 0, 0, plugins::kRiffSizeLimit);
  std::copy_n("xxxx", 4, noData.begin() + 682);  // no "data" chunk
  Bytes noFormat = take(2, 32, 0, 16);
  std::copy_n("junk", 4, noFormat.begin() + 12);  // "data" before any "fmt "
  for (const Bytes& bytes : {Bytes(20, 0), noData, noFormat}) {
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ostringstream out, err;
    EXPECT_EQ(repairTake(path.string(), out, err), 1);
    EXPECT_NE(err.str().find("error: "), std::string::npos);
    EXPECT_EQ(readFile(path), bytes) << "a refused file is left as it was";
  }
  fs::remove(path);
}

}  // namespace
}  // namespace varnolith::host
