// The declarations of sdl_audio_abi.hpp beside SDL's own header: the layout
// of SDL_AudioSpec, the constants and the functions' types, checked as the
// test program is compiled.

#include "platform/sound/sdl_audio_abi.hpp"

#include <SDL.h>

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace pitboard {
namespace {

// Each mismatch stops the compilation, so nothing here runs as a test. The sound output hands SDL
// its own AudioSpec by pointer: SDL reads the wanted one and fills in the obtained one, so a
// smaller struct would be written past its end.
static_assert(sizeof(sdl::AudioSpec) == sizeof(SDL_AudioSpec));
static_assert(alignof(sdl::AudioSpec) == alignof(SDL_AudioSpec));
// Equal sizes would not reveal two members of one width swapped, such as channels and silence, one
// byte each.
static_assert(offsetof(sdl::AudioSpec, freq) == offsetof(SDL_AudioSpec, freq));
static_assert(offsetof(sdl::AudioSpec, format) == offsetof(SDL_AudioSpec, format));
static_assert(offsetof(sdl::AudioSpec, channels) == offsetof(SDL_AudioSpec, channels));
static_assert(offsetof(sdl::AudioSpec, silence) == offsetof(SDL_AudioSpec, silence));
static_assert(offsetof(sdl::AudioSpec, samples) == offsetof(SDL_AudioSpec, samples));
static_assert(offsetof(sdl::AudioSpec, size) == offsetof(SDL_AudioSpec, size));
static_assert(offsetof(sdl::AudioSpec, callback) == offsetof(SDL_AudioSpec, callback));
static_assert(offsetof(sdl::AudioSpec, userdata) == offsetof(SDL_AudioSpec, userdata));
static_assert(sizeof(sdl::AudioDeviceId) == sizeof(SDL_AudioDeviceID));
// The function pointers use a plain int for SetHint's result and for the log callback's priority,
// where SDL has these enumerations.
static_assert(sizeof(SDL_bool) == sizeof(int) && sizeof(SDL_LogPriority) == sizeof(int));

static_assert(sdl::InitAudio == SDL_INIT_AUDIO);
static_assert(sdl::AudioS16Sys == AUDIO_S16SYS);
// The string_view makes this compare the characters; two bare pointers would compare addresses.
static_assert(std::string_view(sdl::HintNoSignalHandlers) == SDL_HINT_NO_SIGNAL_HANDLERS);
static_assert(std::string_view(sdl::HintAudioDeviceAppName) == SDL_HINT_AUDIO_DEVICE_APP_NAME);

// The functions whose types hold none of the structures above, as SDL
// declares them.
static_assert(
    std::is_same_v<decltype(sdl::Functions::InitSubSystem), decltype(&SDL_InitSubSystem)>);
// decltype does not evaluate its operand, so naming SDL's functions here calls nothing.
static_assert(
    std::is_same_v<decltype(sdl::Functions::QuitSubSystem), decltype(&SDL_QuitSubSystem)>);
static_assert(std::is_same_v<decltype(sdl::Functions::GetCurrentAudioDriver),
                             decltype(&SDL_GetCurrentAudioDriver)>);
static_assert(
    std::is_same_v<decltype(sdl::Functions::PauseAudioDevice), decltype(&SDL_PauseAudioDevice)>);
static_assert(
    std::is_same_v<decltype(sdl::Functions::LockAudioDevice), decltype(&SDL_LockAudioDevice)>);
static_assert(std::is_same_v<decltype(sdl::Functions::TLSCleanup), decltype(&SDL_TLSCleanup)>);

}  // namespace
}  // namespace pitboard
