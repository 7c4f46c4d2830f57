# What every package says of itself, after the system's own module (pacote_debian.cmake,
# pacote_windows.cmake); then CPack, which `cpack` in the build folder runs.
set(CPACK_PACKAGE_NAME lirovadek-sync)
set(CPACK_PACKAGE_VENDOR LirovaDek)
set(CPACK_PACKAGE_CONTACT "LirovaDek <contato@lirovadek.com.br>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lirovadek.com.br/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mantém A Voz do Brasil do dia na pasta da automação")
set(CPACK_PACKAGE_DESCRIPTION
    "Toda emissora de rádio do Brasil deve transmitir A Voz do Brasil. O\n\
LirovaDek Sync baixa o episódio do dia da página da EBC para a pasta\n\
escolhida, sempre com o mesmo nome, sob demanda ou, com o VIGILANTE 24H\n\
ligado, sempre que ele faltar na pasta.")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")
include(CPack)
