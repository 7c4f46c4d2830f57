# The Windows package: the program's folder, its ZIP and the installer (docs/windows.md).
#
# Windows has no Inter: the package carries it, copied from the build machine's installed files
# (Debian's fonts-inter by default; the OFL allows it), with its licence (LIROVADEK_PASTA_INTER and
# LIROVADEK_LICENCA_INTER, options of the root CMakeLists.txt). Only packaging needs them, so
# configuring and building work without.
set(lirovadek_falta_inter
    "Inter not found, and the package carries it: set LIROVADEK_PASTA_INTER (a folder with \
Inter-Regular and Inter-Bold, .otf or .ttf; on Debian install fonts-inter) and \
LIROVADEK_LICENCA_INTER (its licence)")
set(lirovadek_windows "${PROJECT_SOURCE_DIR}/packaging/windows")

if(MINGW)
  # Built here with MinGW-w64 (cmake/mingw-w64.cmake): no windeployqt exists for this Qt, so the
  # packaging script copies what the program needs, checks every DLL import, and makes the ZIP;
  # makensis then makes the installer, signed when a certificate is given. Neither runs in a
  # plain build.
  set(lirovadek_pasta_pacote "${PROJECT_BINARY_DIR}/LirovaDek Sync")
  set(lirovadek_zip "${PROJECT_BINARY_DIR}/LirovaDekSync-${PROJECT_VERSION}-windows.zip")
  set(lirovadek_instalador "${PROJECT_BINARY_DIR}/LirovaDekSync-${PROJECT_VERSION}-setup.exe")
  get_filename_component(lirovadek_prefixo_qt "${Qt6_DIR}/../../.." ABSOLUTE)
  add_custom_target(pasta_windows
    COMMAND bash "${lirovadek_windows}/montar_pasta.sh"
            "$<TARGET_FILE:lirovadek-sync>" "${lirovadek_pasta_pacote}" "${lirovadek_zip}"
            "${lirovadek_prefixo_qt}" "${CMAKE_CXX_COMPILER}"
            "${LIROVADEK_PASTA_INTER}" "${LIROVADEK_LICENCA_INTER}"
            "$<TARGET_FILE:lirovadek-vigilante>" "${lirovadek_guia_html}"
    DEPENDS lirovadek-sync lirovadek-vigilante lirovadek_guia
    COMMENT "Folder and ZIP of the Windows program"
    VERBATIM USES_TERMINAL)
  find_program(LIROVADEK_MAKENSIS makensis)  # Debian: nsis
  add_custom_target(instalador_windows
    COMMAND "${CMAKE_COMMAND}" -DMAKENSIS=${LIROVADEK_MAKENSIS}
            -DPASTA=${lirovadek_pasta_pacote} -DSAIDA=${lirovadek_instalador}
            -DVERSAO=${PROJECT_VERSION}
            -DROTEIRO=${lirovadek_windows}/instalador.nsi
            -DASSINAR=${lirovadek_windows}/assinar.sh
            -P "${lirovadek_windows}/instalador.cmake"
    DEPENDS pasta_windows
    COMMENT "Installer of the Windows program"
    VERBATIM USES_TERMINAL)
else()
  # MSVC with vcpkg: `cmake --install` / `cpack` lay the folder out beside the program.
  install(TARGETS lirovadek-sync lirovadek-vigilante RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/favicon.ico DESTINATION resources)
  file(GLOB lirovadek_inter
       "${LIROVADEK_PASTA_INTER}/Inter-Regular.otf" "${LIROVADEK_PASTA_INTER}/Inter-Bold.otf"
       "${LIROVADEK_PASTA_INTER}/Inter-Regular.ttf" "${LIROVADEK_PASTA_INTER}/Inter-Bold.ttf")
  list(LENGTH lirovadek_inter lirovadek_n_inter)
  if(lirovadek_n_inter LESS 2 OR NOT EXISTS "${LIROVADEK_LICENCA_INTER}")
    install(CODE "message(FATAL_ERROR \"${lirovadek_falta_inter}\")")
  else()
    install(FILES ${lirovadek_inter} DESTINATION resources)
    install(FILES "${LIROVADEK_LICENCA_INTER}" DESTINATION resources RENAME Inter-LICENCA.txt)
  endif()

  # Qt's DLLs and plugins (platform, styles) beside the program. vcpkg's own libraries (curl,
  # zlib) come with X_VCPKG_APPLOCAL_DEPS_INSTALL, set by the preset. windeployqt is looked for
  # here but needed only when installing.
  if(TARGET Qt6::windeployqt)
    get_target_property(lirovadek_windeployqt Qt6::windeployqt IMPORTED_LOCATION)
  endif()
  if(NOT lirovadek_windeployqt)
    find_program(lirovadek_windeployqt windeployqt HINTS "${QT6_INSTALL_PREFIX}/tools/Qt6/bin")
  endif()
  if(lirovadek_windeployqt)
    install(CODE "
      execute_process(
        COMMAND \"${lirovadek_windeployqt}\" --release --no-translations --no-system-d3d-compiler
                --no-opengl-sw \"\${CMAKE_INSTALL_PREFIX}/lirovadek-sync.exe\"
        COMMAND_ERROR_IS_FATAL ANY)")
  else()
    install(CODE "message(FATAL_ERROR \"windeployqt not found: packaging copies Qt's DLLs \
with it. Set lirovadek_windeployqt to its path\")")
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "lirovadek-sync_${PROJECT_VERSION}_windows")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
