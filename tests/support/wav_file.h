// WAV files for tests: the tools' own reader and writers (hosting/wav_file.h).
#pragma once

#include "hosting/wav_file.h"

namespace varnolith::testing {

using hosting::readWavFile;
using hosting::writeFloatWav;
using hosting::writePcm16Wav;

}  // namespace varnolith::testing
