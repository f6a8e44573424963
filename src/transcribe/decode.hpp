#pragma once
// Turns an uploaded recording (WebM or Ogg with Opus or Vorbis, M4A with AAC,
// WAV and whatever else GStreamer's decoders read) into the recogniser's
// input: 16 kHz mono signed 16-bit samples.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fw/result.hpp"

namespace tolvar::speech {

inline constexpr int kSampleRate = 16000;

// The longest recording decoded; a longer one is refused rather than held in
// memory (a few compressed bytes can stand for hours of silence).
inline constexpr std::size_t kLongestSeconds = 600;

// Decodes a whole recording held in memory. The error names what went wrong
// in words a user could act on.
fw::Result<std::vector<std::int16_t>> decodeRecording(std::span<const std::uint8_t> bytes);

}  // namespace tolvar::speech
