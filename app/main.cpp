#include "app/lirovadek_ebc.h"
#include "platform/plataforma.h"

#include <QApplication>

#include <curl/curl.h>

#ifdef LIROVADEK_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

int main(int /*argc*/, char* argv[]) {
  plataforma::declarar_dpi();
#ifdef _WIN32
  // There curl is a DLL linked as usual, loaded before main anyway: its global state is set up
  // here, before any thread.
  curl_global_init(CURL_GLOBAL_DEFAULT);
#endif

#ifdef LIROVADEK_FONTCONFIG
  // fontconfig reads its configuration and every font folder's cache the first time text is
  // laid out, which is the window's first widget. On a thread of its own it does that while Qt
  // connects to the display, and the window finds it done.
  std::thread fontconfig([] { FcInit(); });
#endif

  int resultado = 0;
  {
    // The program reads no command line, not even Qt's own options: only the program's name
    // is handed on.
    int argc_qt = 1;
    QApplication aplicacao(argc_qt, argv);
#ifdef LIROVADEK_FONTCONFIG
    fontconfig.join();
#endif
    // Ties the window to the installed desktop entry (its icon and name on Wayland docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("br.com.lirovadek.sync"));
    LirovaDekEBC janela;
    janela.show();
    resultado = aplicacao.exec();
  }  // the window's destructor stops and joins every worker before curl goes

  // Elsewhere curl is loaded and set up by the first job that needs it, on its worker (see
  // retrieval/curl_sob_demanda.cpp), so the window never waits for it; when no job ran, this
  // has nothing to undo.
  curl_global_cleanup();
  return resultado;
}
