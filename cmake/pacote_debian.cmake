# The Debian package: what `cmake --install` lays under /usr, and CPack's DEB generator, which
# `bash scripts/dev.sh package` runs (docs/packaging.md).

set(LIROVADEK_ID br.com.lirovadek.sync)  # desktop entry, icon and AppStream id
set(lirovadek_linux "${PROJECT_SOURCE_DIR}/packaging/linux")

install(TARGETS lirovadek-sync lirovadek-vigilante RUNTIME DESTINATION bin)
# The companion's systemd user unit, not enabled: the README says how to turn it on.
install(FILES ${lirovadek_linux}/lirovadek-vigilante.service DESTINATION lib/systemd/user)
# Found by the program at <its folder>/../share/lirovadek-sync (app/CMakeLists.txt builds it).
install(FILES "${lirovadek_icone_janela}" DESTINATION share/lirovadek-sync)

install(FILES ${lirovadek_linux}/${LIROVADEK_ID}.desktop DESTINATION share/applications)
install(FILES ${lirovadek_linux}/${LIROVADEK_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/favicon.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${LIROVADEK_ID}.svg)

# The theme's bitmaps, drawn from the same SVG at build time.
find_program(LIROVADEK_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
find_program(LIROVADEK_GZIP gzip REQUIRED)
set(lirovadek_gerados "${PROJECT_BINARY_DIR}/pacote")
set(lirovadek_arquivos_gerados)
foreach(tamanho 16 32 48 256)
  set(png "${lirovadek_gerados}/icones/${tamanho}/${LIROVADEK_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${lirovadek_gerados}/icones/${tamanho}"
    COMMAND "${LIROVADEK_RSVG_CONVERT}" --width ${tamanho} --height ${tamanho} --format png
            --output "${png}" "${PROJECT_SOURCE_DIR}/resources/favicon.svg"
    DEPENDS "${PROJECT_SOURCE_DIR}/resources/favicon.svg"
    VERBATIM)
  list(APPEND lirovadek_arquivos_gerados "${png}")
  install(FILES "${png}" DESTINATION share/icons/hicolor/${tamanho}x${tamanho}/apps)
endforeach()

# Debian wants these compressed to the maximum, without a timestamp (-n).
foreach(par "changelog|changelog.gz" "lirovadek-sync.1|lirovadek-sync.1.gz"
            "lirovadek-vigilante.1|lirovadek-vigilante.1.gz")
  string(REPLACE "|" ";" par "${par}")
  list(GET par 0 origem)
  list(GET par 1 destino)
  add_custom_command(OUTPUT "${lirovadek_gerados}/${destino}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${lirovadek_gerados}"
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" "${LIROVADEK_GZIP}"
            "${lirovadek_linux}/${origem}" "${lirovadek_gerados}/${destino}"
    DEPENDS "${lirovadek_linux}/${origem}"
    VERBATIM)
  list(APPEND lirovadek_arquivos_gerados "${lirovadek_gerados}/${destino}")
endforeach()
add_custom_target(lirovadek_arquivos_pacote ALL DEPENDS ${lirovadek_arquivos_gerados})

install(FILES ${lirovadek_linux}/copyright "${lirovadek_gerados}/changelog.gz"
        DESTINATION share/doc/lirovadek-sync)
install(FILES "${lirovadek_gerados}/lirovadek-sync.1.gz"
              "${lirovadek_gerados}/lirovadek-vigilante.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # lirovadek-sync_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's rule: depend on the packaged font rather than carry a copy.
# libcurl is loaded by name at the first job, not linked, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, libcurl4 (>= 7.88.1)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
