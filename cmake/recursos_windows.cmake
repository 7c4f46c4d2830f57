# lirovadek_recursos_windows(target description): the icon, the version information and the
# manifest (DPI awareness, the Windows versions the program knows) of a Windows program, the same
# for the window program and the companion but for their names. MSVC's linker writes a manifest
# of its own and merges the .manifest source into it; MinGW's has none, so there the manifest goes
# in through the resource script.
enable_language(RC)
set(lirovadek_rc_icone "${PROJECT_SOURCE_DIR}/resources/favicon.ico")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/lirovadek-sync.manifest.in
               "${PROJECT_BINARY_DIR}/lirovadek-sync.manifest" @ONLY)

function(lirovadek_recursos_windows alvo descricao)
  set(lirovadek_rc_nome ${alvo})
  set(lirovadek_rc_descricao "${descricao}")
  if(MSVC)
    set(lirovadek_rc_manifesto "")
    target_sources(${alvo} PRIVATE "${PROJECT_BINARY_DIR}/lirovadek-sync.manifest")
  else()
    set(lirovadek_rc_manifesto
        "1 24 \"${PROJECT_BINARY_DIR}/lirovadek-sync.manifest\"  // RT_MANIFEST")
  endif()
  set(rc "${PROJECT_BINARY_DIR}/${alvo}.rc")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/lirovadek-sync.rc.in "${rc}" @ONLY)
  target_sources(${alvo} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES
    OBJECT_DEPENDS "${lirovadek_rc_icone};${PROJECT_BINARY_DIR}/lirovadek-sync.manifest")
endfunction()
