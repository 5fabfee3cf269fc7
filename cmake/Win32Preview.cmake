# Stand-in for the platform switch until the layered tree lands: the toolkit-free core built
# for Windows with its Win32 backends, GoogleTest from Debian's sources, and the tests that run
# under Wine.
add_library(tamarind_options INTERFACE)
target_compile_features(tamarind_options INTERFACE cxx_std_20)
target_compile_options(tamarind_options INTERFACE -Wall -Wextra)
target_include_directories(tamarind_options INTERFACE ${PROJECT_SOURCE_DIR})
# <windows.h> without its rarely used parts and without the min and max macros.
target_compile_definitions(tamarind_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)

add_library(tamarind_core STATIC
  app/file_error.cpp app/form_sequences.cpp app/line_list.cpp app/model.cpp app/settings_file.cpp
  app/text_to_int.cpp app/tf1_layout.cpp app/time_text.cpp app/window_texts.cpp
  base/clock_win32.cpp base/file_access_win32.cpp
  ports/availability.cpp ports/availability_probe.cpp ports/comm_definition.cpp
  ports/port_channel.cpp ports/write_wait.cpp
  ports/win32/dcb_translation.cpp ports/win32/port_names_win32.cpp ports/win32/serial_win32.cpp
  engine/escapes.cpp engine/job.cpp engine/job_log.cpp engine/receive_step.cpp
  engine/run_control.cpp engine/send_step.cpp
  log/receive_log.cpp
)
target_link_libraries(tamarind_core PUBLIC tamarind_options)

if(TAMARIND_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
