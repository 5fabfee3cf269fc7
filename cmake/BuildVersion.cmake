# The version every program says with --version: the project's version, the one the packages are
# named with, and the commit the build was configured from (git describe), when the sources are a
# repository and git is there. Only base/build_version.cpp is compiled with them, so a new commit
# rebuilds that one file once the build is configured again.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} describe --always --dirty
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE git_result)
  # Only a commit name: letters, digits and the dashes and dots of a description.
  if(NOT git_result EQUAL 0 OR NOT commit MATCHES "^[A-Za-z0-9._-]+$")
    set(commit "")
  endif()
endif()
# Seen by the whole build: the tests compare what the programs say with it.
set(TAMARIND_COMMIT "${commit}" CACHE INTERNAL "The commit the build was configured from")
set_source_files_properties(${PROJECT_SOURCE_DIR}/base/build_version.cpp PROPERTIES
  COMPILE_DEFINITIONS "TAMARIND_VERSION=\"${PROJECT_VERSION}\";TAMARIND_COMMIT=\"${TAMARIND_COMMIT}\"")
