# Whether the closing tones sound through the system's sound output: on
# Linux PulseAudio's simple client or ALSA (SDL2 where SDL_AUDIODRIVER asks
# for it), on other POSIX systems SDL2, on Windows its own waveOut of winmm.
# The POSIX libraries are loaded while the program runs, by the thread that
# opens the sound device: the build needs none of their files, and a machine
# without them runs the program silently.
#
#   PITBOARD_SOUND=AUTO  the system's sound output
#   PITBOARD_SOUND=ON    the same (the packages are built so)
#   PITBOARD_SOUND=OFF   silent: the tones keep their timing, nothing sounds
#
# The one place the choice is made: it sets PITBOARD_SOUND_OUTPUT, read by
# platform/ (which output to build), app/ (what --version says), tests/ and
# the packages: "winmm", "PulseAudio or ALSA", "SDL2", or empty for none.

set(PITBOARD_SOUND AUTO CACHE STRING "Sound output through the system's sound output: AUTO, ON or OFF (silent)")
set_property(CACHE PITBOARD_SOUND PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${PITBOARD_SOUND}" pitboard_sound_choice)

set(PITBOARD_SOUND_OUTPUT "")
if(pitboard_sound_choice STREQUAL "OFF")
  message(STATUS "Sound output: none (PITBOARD_SOUND=OFF); the closing tones keep their timing silently")
elseif(pitboard_sound_choice STREQUAL "ON" OR pitboard_sound_choice STREQUAL "AUTO")
  if(WIN32)
    set(PITBOARD_SOUND_OUTPUT winmm)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(PITBOARD_SOUND_OUTPUT "PulseAudio or ALSA")
  else()
    set(PITBOARD_SOUND_OUTPUT SDL2)
  endif()
  message(STATUS "Sound output: ${PITBOARD_SOUND_OUTPUT}")
else()
  message(FATAL_ERROR "PITBOARD_SOUND is \"${PITBOARD_SOUND}\"; it takes AUTO, ON or OFF")
endif()
