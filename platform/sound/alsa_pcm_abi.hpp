#pragma once
// The part of ALSA's PCM interface (libasound) that the sound output uses,
// declared here so that the program builds without ALSA's development files
// and loads the library only when it plays (see alsa_sample_output.cpp).
// alsa-lib keeps this interface fixed within its version 2 library;
// sound_library_abi_test.cpp compares these declarations with
// alsa/asoundlib.h wherever it is installed.

#include <array>
#include <bit>

namespace pitboard::alsa {

struct Pcm;                    // snd_pcm_t, known by its address only
using Frames = unsigned long;  // snd_pcm_uframes_t
using SignedFrames = long;     // snd_pcm_sframes_t

inline constexpr int StreamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
inline constexpr int OpenNonblocking = 1;      // SND_PCM_NONBLOCK
inline constexpr int AccessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
// SND_PCM_FORMAT_S16: signed 16-bit samples in the machine's own byte order.
inline constexpr int FormatS16Le = 2;
inline constexpr int FormatS16Be = 3;
inline constexpr int FormatS16 =
    std::endian::native == std::endian::little ? FormatS16Le : FormatS16Be;

// The library, by the name under which SDL loads the same one.
inline constexpr std::array<const char*, 1> LibraryNames = {"libasound.so.2"};

extern "C" {
// snd_lib_error_handler_t: how the library reports its failures.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                              const char* format, ...);
// A handler that says nothing: otherwise the library prints its failures
// ("cannot find card '0'") to standard error, where this program's own
// diagnostics go. The handler is the library's one for the whole process.
inline void sayNothing(const char*, int, const char*, int, const char*, ...) {}
}

// The functions, by the names the library exports.
struct Functions {
  int (*Open)(Pcm** pcm, const char* name, int stream, int mode);
  int (*Nonblock)(Pcm* pcm, int nonblock);
  int (*SetParams)(Pcm* pcm, int format, int access, unsigned int channels, unsigned int rate,
                   int softResample, unsigned int latencyMicroseconds);
  int (*GetParams)(Pcm* pcm, Frames* bufferSize, Frames* periodSize);
  SignedFrames (*Writei)(Pcm* pcm, const void* buffer, Frames frames);
  int (*Recover)(Pcm* pcm, int error, int silent);
  int (*Delay)(Pcm* pcm, SignedFrames* frames);
  int (*SetErrorHandler)(ErrorHandler handler);
  int (*Close)(Pcm* pcm);
};

}  // namespace pitboard::alsa
