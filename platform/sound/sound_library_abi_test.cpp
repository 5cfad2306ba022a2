// The declarations of pulse_simple_abi.hpp and alsa_pcm_abi.hpp beside the
// libraries' own headers: the layouts, the constants and the functions'
// types (with the libraries' own opaque types where ours stand), checked as
// the test program is compiled.

#include <alsa/asoundlib.h>
#include <pulse/simple.h>

#include <cstddef>
#include <type_traits>

#include "platform/sound/alsa_pcm_abi.hpp"
#include "platform/sound/pulse_simple_abi.hpp"

namespace pitboard {
namespace {

// The enumerations, passed where ours pass an int.
static_assert(sizeof(pa_sample_format_t) == sizeof(int) &&
              sizeof(pa_stream_direction_t) == sizeof(int));
static_assert(sizeof(snd_pcm_stream_t) == sizeof(int) && sizeof(snd_pcm_format_t) == sizeof(int) &&
              sizeof(snd_pcm_access_t) == sizeof(int));

static_assert(pulse::StreamPlayback == PA_STREAM_PLAYBACK);
// PA_SAMPLE_S16NE follows the byte order of the machine compiled for, so this holds the constant
// to that order only.
static_assert(pulse::SampleS16Ne == PA_SAMPLE_S16NE);
// Only the width is compared: a signed type of the same size would pass too.
static_assert(sizeof(pulse::Microseconds) == sizeof(pa_usec_t));

// The size takes in the padding after the one-byte channels: 4 + 4 + 1 bytes, rounded up to 12.
static_assert(sizeof(pulse::SampleFormat) == sizeof(pa_sample_spec));
static_assert(offsetof(pulse::SampleFormat, format) == offsetof(pa_sample_spec, format));
static_assert(offsetof(pulse::SampleFormat, rate) == offsetof(pa_sample_spec, rate));
static_assert(offsetof(pulse::SampleFormat, channels) == offsetof(pa_sample_spec, channels));

static_assert(sizeof(pulse::BufferAttributes) == sizeof(pa_buffer_attr));
// All five members are 32 bits wide, so the size stays 20 bytes whatever their order; only the
// offsets tell a swapped pair apart.
static_assert(offsetof(pulse::BufferAttributes, maxlength) == offsetof(pa_buffer_attr, maxlength));
static_assert(offsetof(pulse::BufferAttributes, tlength) == offsetof(pa_buffer_attr, tlength));
static_assert(offsetof(pulse::BufferAttributes, prebuf) == offsetof(pa_buffer_attr, prebuf));
static_assert(offsetof(pulse::BufferAttributes, minreq) == offsetof(pa_buffer_attr, minreq));
static_assert(offsetof(pulse::BufferAttributes, fragsize) == offsetof(pa_buffer_attr, fragsize));

// The signature is written out with pa_simple and the library's other types, since a pointer to an
// opaque type of ours would never be the same type. This pins the library's side, and the matching
// declaration in pulse_simple_abi.hpp has to be kept in step by hand.
static_assert(std::is_same_v<decltype(&pa_simple_new),
                             pa_simple* (*)(const char*, const char*, pa_stream_direction_t,
                                            const char*, const char*, const pa_sample_spec*,
                                            const pa_channel_map*, const pa_buffer_attr*, int*)>);
static_assert(std::is_same_v<decltype(&pa_simple_write),
                             int (*)(pa_simple*, const void*, std::size_t, int*)>);
static_assert(std::is_same_v<decltype(&pa_simple_get_latency), pa_usec_t (*)(pa_simple*, int*)>);
static_assert(std::is_same_v<decltype(&pa_simple_free), void (*)(pa_simple*)>);

static_assert(alsa::StreamPlayback == SND_PCM_STREAM_PLAYBACK);
static_assert(alsa::OpenNonblocking == SND_PCM_NONBLOCK);
static_assert(alsa::AccessRwInterleaved == SND_PCM_ACCESS_RW_INTERLEAVED);
static_assert(alsa::FormatS16 == SND_PCM_FORMAT_S16);
// The types themselves must match here, not just their widths: snd_pcm_get_params and
// snd_pcm_delay write frame counts through pointers.
static_assert(std::is_same_v<alsa::Frames, snd_pcm_uframes_t> &&
              std::is_same_v<alsa::SignedFrames, snd_pcm_sframes_t>);

static_assert(std::is_same_v<decltype(&snd_pcm_open),
                             int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int)>);
static_assert(std::is_same_v<decltype(&snd_pcm_nonblock), int (*)(snd_pcm_t*, int)>);
// Channels and rate are neighbouring unsigned ints, so the type cannot show the two swapped in a
// call.
static_assert(std::is_same_v<decltype(&snd_pcm_set_params),
                             int (*)(snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned int,
                                     unsigned int, int, unsigned int)>);
static_assert(std::is_same_v<decltype(&snd_pcm_get_params),
                             int (*)(snd_pcm_t*, snd_pcm_uframes_t*, snd_pcm_uframes_t*)>);
// The count is in frames, where pa_simple_write takes bytes: 240 mono 16-bit samples are 240 here
// and 480 there. The result is signed because a negative value is an error code.
static_assert(std::is_same_v<decltype(&snd_pcm_writei),
                             snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t)>);
static_assert(std::is_same_v<decltype(&snd_pcm_recover), int (*)(snd_pcm_t*, int, int)>);
static_assert(std::is_same_v<decltype(&snd_pcm_delay), int (*)(snd_pcm_t*, snd_pcm_sframes_t*)>);
static_assert(std::is_same_v<decltype(&snd_pcm_close), int (*)(snd_pcm_t*)>);
// This type holds no opaque type of ours, so the member is compared with the library's function
// directly.
static_assert(std::is_same_v<decltype(alsa::Functions::SetErrorHandler),
                             decltype(&snd_lib_error_set_handler)>);

}  // namespace
}  // namespace pitboard
