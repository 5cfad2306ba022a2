# Whether the closing tones sound through the system's sound libraries: on
# Linux PulseAudio's simple client or ALSA (SDL2 where SDL_AUDIODRIVER asks
# for it), on other POSIX systems SDL2; Windows always uses its own waveOut
# of winmm and needs no choice. The libraries are loaded while the program
# runs, by the thread that opens the sound device: the build needs none of
# their files, and a machine without them runs the program silently.
#
#   PITBOARD_SOUND=AUTO  the sound libraries, loaded at run time
#   PITBOARD_SOUND=ON    the same (the packages are built so)
#   PITBOARD_SOUND=OFF   silent: the tones keep their timing, nothing sounds
#
# Sets PITBOARD_SOUND_LIBRARIES (TRUE/FALSE) for platform/.

set(PITBOARD_SOUND AUTO CACHE STRING "Sound output through the system's sound libraries, loaded at run time: AUTO, ON or OFF (silent)")
set_property(CACHE PITBOARD_SOUND PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${PITBOARD_SOUND}" pitboard_sound_choice)

set(PITBOARD_SOUND_LIBRARIES FALSE)
if(WIN32)
  message(STATUS "Sound output: winmm's waveOut")
elseif(pitboard_sound_choice STREQUAL "OFF")
  message(STATUS "Sound output: none (PITBOARD_SOUND=OFF); the closing tones keep their timing silently")
elseif(pitboard_sound_choice STREQUAL "ON" OR pitboard_sound_choice STREQUAL "AUTO")
  set(PITBOARD_SOUND_LIBRARIES TRUE)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(STATUS "Sound output: PulseAudio or ALSA (SDL2 on request), loaded at run time")
  else()
    message(STATUS "Sound output: SDL2, loaded at run time")
  endif()
else()
  message(FATAL_ERROR "PITBOARD_SOUND is \"${PITBOARD_SOUND}\"; it takes AUTO, ON or OFF")
endif()
