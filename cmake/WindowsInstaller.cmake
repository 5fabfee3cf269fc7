# The Windows downloads (included by Packaging.cmake): the programs, stripped, with
# README-windows.txt and LICENSE.txt, once as the portable zip (cpack -G ZIP) and once as the
# installer tamarind-<version>-win64.msi (the target tamarind_msi, built by default when wixl,
# of the Debian package wixl, is there).

# Notepad and every Windows editor read CR LF.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in README-windows.txt @ONLY
               NEWLINE_STYLE WIN32)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
set(TAMARIND_WINDOWS_DOCUMENTS ${PROJECT_BINARY_DIR}/README-windows.txt
                               ${PROJECT_BINARY_DIR}/LICENSE.txt)
foreach(program IN LISTS TAMARIND_PROGRAMS_BUILT)
  install(TARGETS ${program} RUNTIME DESTINATION .)
endforeach()
install(FILES ${TAMARIND_WINDOWS_DOCUMENTS} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tamarind-${PROJECT_VERSION}-win64)
include(CPack)

find_program(TAMARIND_WIXL wixl DOC "wixl (msitools), which builds the Windows installer")
if(NOT TAMARIND_WIXL OR NOT TARGET tamarind)
  return()
endif()

# Every file gets a component of its own, named after the file, with a GUID that wixl derives
# from its place ("*").
set(staging ${PROJECT_BINARY_DIR}/msi)
set(TAMARIND_MSI_COMPONENTS "")
set(TAMARIND_MSI_COMPONENT_REFS "")
set(staged_files "")
set(staging_commands "")
foreach(program IN LISTS TAMARIND_PROGRAMS_BUILT)
  list(APPEND staged_files ${staging}/${program}.exe)
  list(APPEND staging_commands COMMAND ${CMAKE_STRIP} -o ${staging}/${program}.exe
       $<TARGET_FILE:${program}>)
endforeach()
foreach(document IN LISTS TAMARIND_WINDOWS_DOCUMENTS)
  get_filename_component(name ${document} NAME)
  list(APPEND staged_files ${staging}/${name})
  list(APPEND staging_commands COMMAND ${CMAKE_COMMAND} -E copy ${document} ${staging}/${name})
endforeach()
# wixl takes the files' paths relative to the folder of tamarind.wxs, the build folder.
foreach(file IN LISTS staged_files)
  get_filename_component(name ${file} NAME)
  file(RELATIVE_PATH file ${PROJECT_BINARY_DIR} ${file})
  string(MAKE_C_IDENTIFIER ${name} id)
  string(APPEND TAMARIND_MSI_COMPONENTS
         "          <Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
         "            <File Id=\"${id}\" Name=\"${name}\" Source=\"${file}\" KeyPath=\"yes\"/>\n"
         "          </Component>\n")
  string(APPEND TAMARIND_MSI_COMPONENT_REFS "      <ComponentRef Id=\"${id}\"/>\n")
endforeach()
set(TAMARIND_MSI_ICON ui/win32/tamarind.ico)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tamarind.wxs.in tamarind.wxs @ONLY)

set(TAMARIND_MSI ${PROJECT_BINARY_DIR}/tamarind-${PROJECT_VERSION}-win64.msi)
add_custom_command(OUTPUT ${TAMARIND_MSI}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
                   ${staging_commands}
                   COMMAND ${TAMARIND_WIXL} -a x64 -o ${TAMARIND_MSI}
                           ${PROJECT_BINARY_DIR}/tamarind.wxs
                   DEPENDS ${TAMARIND_PROGRAMS_BUILT} ${TAMARIND_WINDOWS_DOCUMENTS}
                           ${PROJECT_BINARY_DIR}/tamarind.wxs
                   COMMENT "Building the installer tamarind-${PROJECT_VERSION}-win64.msi")
add_custom_target(tamarind_msi ALL DEPENDS ${TAMARIND_MSI})
