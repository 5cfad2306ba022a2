#pragma once
// The part of SDL2's binary interface that the sound output uses, declared
// here so that the program builds without SDL2's development files and loads
// the library only when it plays (see sdl_sample_output.cpp). SDL2 keeps this
// interface fixed for all its 2.x releases; sdl_audio_abi_test.cpp compares
// these declarations with SDL.h wherever SDL2's headers are installed.

#include <bit>
#include <cstdint>

namespace pitboard::sdl {

using AudioDeviceId = std::uint32_t;  // SDL_AudioDeviceID; 0 for none
using AudioCallback = void (*)(void* userdata, std::uint8_t* stream, int bytes);
using LogOutputFunction = void (*)(void* userdata, int category, int priority, const char* message);

struct AudioSpec {  // SDL_AudioSpec
  int freq;
  std::uint16_t format;
  std::uint8_t channels;
  std::uint8_t silence;
  std::uint16_t samples;
  std::uint16_t padding;
  std::uint32_t size;
  AudioCallback callback;
  void* userdata;
};

inline constexpr std::uint32_t InitAudio = 0x00000010;  // SDL_INIT_AUDIO
// AUDIO_S16SYS: signed 16-bit samples in the machine's own byte order.
inline constexpr std::uint16_t AudioS16Lsb = 0x8010;
inline constexpr std::uint16_t AudioS16Msb = 0x9010;
inline constexpr std::uint16_t AudioS16Sys =
    std::endian::native == std::endian::little ? AudioS16Lsb : AudioS16Msb;

inline constexpr const char* HintNoSignalHandlers = "SDL_NO_SIGNAL_HANDLERS";
inline constexpr const char* HintAudioDeviceAppName = "SDL_AUDIO_DEVICE_APP_NAME";

// The functions, by the names the library exports.
struct Functions {
  int (*SetHint)(const char* name, const char* value);  // returns an SDL_bool
  void (*LogSetOutputFunction)(LogOutputFunction callback, void* userdata);
  int (*InitSubSystem)(std::uint32_t flags);
  void (*QuitSubSystem)(std::uint32_t flags);
  const char* (*GetCurrentAudioDriver)();
  AudioDeviceId (*OpenAudioDevice)(const char* device, int iscapture, const AudioSpec* desired,
                                   AudioSpec* obtained, int allowedChanges);
  void (*PauseAudioDevice)(AudioDeviceId device, int pause);
  void (*LockAudioDevice)(AudioDeviceId device);
  // Since SDL 2.0.16; may be missing. Frees what SDL keeps for the calling
  // thread (its error message), which SDL frees by itself only on threads of
  // its own.
  void (*TLSCleanup)();
};

}  // namespace pitboard::sdl
