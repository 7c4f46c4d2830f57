# The station's guide, docs/guia-da-estacao.md, in Portuguese, as one HTML page with its pictures
# inside (scripts/guia_html.py, Debian's python3-markdown): Windows has no viewer for Markdown, and
# the installer's Start-menu shortcut opens the page in the browser; the Debian package puts it,
# and the Markdown with its pictures, with its documentation. The pictures (docs/guia/) are taken
# from the real program by scripts/retratos_guia.sh.

# Debian's Python, which has Debian's modules: the first python3 on PATH may be another one.
find_program(LIROVADEK_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(LIROVADEK_PYTHON3 python3 REQUIRED)
execute_process(COMMAND "${LIROVADEK_PYTHON3}" -c "import markdown"
                RESULT_VARIABLE lirovadek_sem_markdown OUTPUT_QUIET ERROR_QUIET)
if(lirovadek_sem_markdown)
  message(FATAL_ERROR "The station's guide is made into HTML with Python's markdown module "
                      "(Debian: apt-get install python3-markdown)")
endif()
file(GLOB lirovadek_guia_retratos CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/guia/*.png")
set(lirovadek_guia_html "${PROJECT_BINARY_DIR}/guia/guia-da-estacao.html")
add_custom_command(OUTPUT "${lirovadek_guia_html}"
  COMMAND "${LIROVADEK_PYTHON3}" "${PROJECT_SOURCE_DIR}/scripts/guia_html.py"
          "${PROJECT_SOURCE_DIR}/docs/guia-da-estacao.md" "${lirovadek_guia_html}"
  DEPENDS "${PROJECT_SOURCE_DIR}/docs/guia-da-estacao.md"
          "${PROJECT_SOURCE_DIR}/scripts/guia_html.py" ${lirovadek_guia_retratos}
  COMMENT "The station's guide as an HTML page"
  VERBATIM)
add_custom_target(lirovadek_guia ALL DEPENDS "${lirovadek_guia_html}")
if(MINGW)
  # packaging/windows/montar_pasta.sh lays it in the program's folder (cmake/pacote_windows.cmake).
elseif(WIN32)
  install(FILES "${lirovadek_guia_html}" DESTINATION .)
else()
  install(FILES "${PROJECT_SOURCE_DIR}/docs/guia-da-estacao.md" "${lirovadek_guia_html}"
          DESTINATION share/doc/lirovadek-sync)
  install(FILES ${lirovadek_guia_retratos} DESTINATION share/doc/lirovadek-sync/guia)
endif()
