#pragma once
// The part of PulseAudio's simple client interface (libpulse-simple) that
// the sound output uses, declared here so that the program builds without
// PulseAudio's development files and loads the library only when it plays
// (see pulse_sample_output.cpp). The interface has stayed the same since
// PulseAudio 0.9; sound_library_abi_test.cpp compares these declarations
// with pulse/simple.h wherever it is installed.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pitboard::pulse {

struct Simple;                       // pa_simple, known by its address only
using Microseconds = std::uint64_t;  // pa_usec_t

inline constexpr int StreamPlayback = 1;  // PA_STREAM_PLAYBACK
// PA_SAMPLE_S16NE: signed 16-bit samples in the machine's own byte order.
inline constexpr int SampleS16Le = 3;
inline constexpr int SampleS16Be = 4;
inline constexpr int SampleS16Ne =
    std::endian::native == std::endian::little ? SampleS16Le : SampleS16Be;

struct SampleFormat {  // the library's pa_sample_spec
  int format;
  std::uint32_t rate;
  std::uint8_t channels;
};

struct BufferAttributes {  // pa_buffer_attr; (uint32_t)-1 leaves a length to the server
  std::uint32_t maxlength;
  std::uint32_t tlength;
  std::uint32_t prebuf;
  std::uint32_t minreq;
  std::uint32_t fragsize;
};
inline constexpr std::uint32_t ServersChoice = static_cast<std::uint32_t>(-1);

// The client library's log (pa_log_target of libpulsecommon, beneath the
// simple client): not part of its interface, so looked for and used only
// where it is there.
struct LogTarget;
struct LogFunctions {
  LogTarget* (*ParseTarget)(const char* name);
  int (*SetTarget)(LogTarget* target);
  void (*FreeTarget)(LogTarget* target);
};

// The functions, by the names the library exports.
struct Functions {
  Simple* (*New)(const char* server, const char* name, int direction, const char* device,
                 const char* streamName, const SampleFormat* format, const void* channelMap,
                 const BufferAttributes* attributes, int* error);
  int (*Write)(Simple* stream, const void* data, std::size_t bytes, int* error);
  Microseconds (*GetLatency)(Simple* stream, int* error);
  void (*Free)(Simple* stream);
};

}  // namespace pitboard::pulse
