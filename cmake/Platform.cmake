# The one platform switch. TAMARIND_PLATFORM names the platform files of every layer: a seam's
# implementation beside it as name_${TAMARIND_PLATFORM}.cpp (base/clock_linux.cpp), or a folder
# of that name (ports/linux/). TAMARIND_WINDOW is the folder of the program's window.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TAMARIND_PLATFORM linux)
  set(TAMARIND_WINDOW ui/qt)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TAMARIND_PLATFORM win32)
  set(TAMARIND_WINDOW ui/win32)
else()
  message(FATAL_ERROR "no support for this platform: ${CMAKE_SYSTEM_NAME} (Tamarind builds for "
                      "Linux and Windows)")
endif()
message(STATUS "Tamarind platform: ${TAMARIND_PLATFORM}")
