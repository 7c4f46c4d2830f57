# Fails when a file of the engine (retrieval/, platform/) includes a header of Qt Gui or Qt
# Widgets, or a file of the window's folder app/. The engine's library does not link those
# modules, so a plain <QWidget> would not compile there anyway; this also catches the
# module-prefixed forms (<QtWidgets/QWidget>) that the shared Qt include folder would let through.
# It also fails when the engine's code speaks a front end's words: a colour literal ("#RRGGBB"),
# a status line's sentence ("Status: ...") or the bar's pixels.
cmake_policy(SET CMP0007 NEW)
file(GLOB_RECURSE fontes RELATIVE ${RAIZ} ${RAIZ}/retrieval/* ${RAIZ}/platform/*)
set(achados "")
foreach(fonte IN LISTS fontes)
  file(STRINGS ${RAIZ}/${fonte} linhas REGEX "^[ \t]*#[ \t]*include")
  foreach(linha IN LISTS linhas)
    if(linha MATCHES "[<\"](QtGui|QtWidgets|QtOpenGL|app)/"
       OR linha MATCHES "<Q(Widget|Application|GuiApplication|Color|Font|Icon|Image|Pixmap|Palette|Painter|MainWindow|Dialog|Label|PushButton|LineEdit|ProgressBar|MessageBox|FileDialog|AbstractButton)>")
      list(APPEND achados "${fonte}: ${linha}")
    endif()
  endforeach()
endforeach()
if(achados)
  list(JOIN achados "\n  " texto)
  message(FATAL_ERROR "the engine includes window headers:\n  ${texto}")
endif()
foreach(fonte IN LISTS fontes)
  if(NOT fonte MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  file(STRINGS ${RAIZ}/${fonte} linhas
       REGEX "\"#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]\"|\"Status: |devicePixelRatio|passos_progresso")
  foreach(linha IN LISTS linhas)
    list(APPEND achados "${fonte}: ${linha}")
  endforeach()
endforeach()
if(achados)
  list(JOIN achados "\n  " texto)
  message(FATAL_ERROR "the engine speaks a front end's words (a colour, a status, pixels):\n  ${texto}")
endif()
list(LENGTH fontes n)
message(STATUS "${n} files of the engine checked: no window header included, no front end's words")
