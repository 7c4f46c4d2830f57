# Fails when a file of the engine (retrieval/, platform/) includes a header of Qt Gui or Qt
# Widgets, or a file of the window's folder app/. The engine's library does not link those
# modules, so a plain <QWidget> would not compile there anyway; this also catches the
# module-prefixed forms (<QtWidgets/QWidget>) that the shared Qt include folder would let through.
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
list(LENGTH fontes n)
message(STATUS "${n} files of the engine checked: no window header included")
