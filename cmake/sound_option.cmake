# Whether the closing tones sound through SDL2 (Linux and other POSIX
# systems; Windows always uses its own waveOut of winmm and needs no choice).
#
#   PITBOARD_SOUND=AUTO  SDL2 where its development files are found, else silent
#   PITBOARD_SOUND=ON    SDL2, and the configure fails without it: packages are
#                        built so, so that none ships mute by accident
#   PITBOARD_SOUND=OFF   silent: the tones keep their timing, nothing sounds
#
# Sets PITBOARD_SOUND_SDL2 (TRUE/FALSE) for platform/, and SDL2::SDL2 where TRUE.

set(PITBOARD_SOUND AUTO CACHE STRING "Sound output through SDL2: AUTO, ON (SDL2 required) or OFF (silent)")
set_property(CACHE PITBOARD_SOUND PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${PITBOARD_SOUND}" pitboard_sound_choice)

set(PITBOARD_SOUND_SDL2 FALSE)
if(WIN32)
  message(STATUS "Sound output: winmm's waveOut")
elseif(pitboard_sound_choice STREQUAL "OFF")
  message(STATUS "Sound output: none (PITBOARD_SOUND=OFF); the closing tones keep their timing silently")
elseif(pitboard_sound_choice STREQUAL "ON" OR pitboard_sound_choice STREQUAL "AUTO")
  find_package(SDL2 CONFIG)
  if(SDL2_FOUND)
    set(PITBOARD_SOUND_SDL2 TRUE)
    message(STATUS "Sound output: SDL2 ${SDL2_VERSION}")
  elseif(pitboard_sound_choice STREQUAL "ON")
    message(FATAL_ERROR "PITBOARD_SOUND=ON needs SDL2's development files, which were not found "
                        "(Debian and Ubuntu: apt-get install libsdl2-dev). "
                        "Configure with -DPITBOARD_SOUND=OFF for a build without sound.")
  else()
    message(STATUS "Sound output: none, SDL2 not found (PITBOARD_SOUND=AUTO); the closing tones keep their timing silently")
  endif()
else()
  message(FATAL_ERROR "PITBOARD_SOUND is \"${PITBOARD_SOUND}\"; it takes AUTO, ON or OFF")
endif()
