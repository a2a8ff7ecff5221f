# The Windows packages (`cmake --build --preset windows --target package`):
# trelvik-<version>-win64.exe, an NSIS installer with a 64-bit stub, and
# trelvik-<version>-win64.zip, the same files to unpack anywhere.
set(TRELVIK_PROGRAMS trelvik-cli trelvik-device)
if(TARGET trelvik)
  list(PREPEND TRELVIK_PROGRAMS trelvik)
endif()
install(TARGETS ${TRELVIK_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES copyright DESTINATION . RENAME LICENCE.txt)
install(FILES ${TRELVIK_CATALOGUE} DESTINATION share/locale/en/LC_MESSAGES)

find_program(MAKENSIS makensis)
set(package_name trelvik-${PROJECT_VERSION}-win64)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage/${package_name})
# The installer wears the dialog's icon (ui/win32/CMakeLists.txt has it drawn).
set(installer_icon)
if(TARGET trelvik)
  set(installer_icon -DICON=${CMAKE_BINARY_DIR}/ui/win32/skin/trelvik.ico)
endif()
configure_file(installer.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/installer.nsi @ONLY)
if(MAKENSIS)
  add_custom_target(package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/stage
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
    COMMAND ${MAKENSIS} -V2 -DSTAGE=${stage} -DOUTFILE=${CMAKE_BINARY_DIR}/${package_name}.exe ${installer_icon}
            ${CMAKE_CURRENT_BINARY_DIR}/installer.nsi
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${package_name}.zip
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_CURRENT_BINARY_DIR}/stage
            ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${package_name}.zip --format=zip ${package_name}
    DEPENDS ${TRELVIK_PROGRAMS} trelvik_catalogue
    COMMENT "Making ${package_name}.exe and ${package_name}.zip"
    VERBATIM)
endif()
