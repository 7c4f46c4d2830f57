#include "app/lirovadek_ebc.h"
#include "app/preparo_fontes.h"
#include "platform/plataforma.h"

#include <QApplication>

#include <curl/curl.h>

int main(int /*argc*/, char* argv[]) {
  plataforma::declarar_dpi();
#ifdef _WIN32
  // There curl is a DLL linked as usual, loaded before main anyway: its global state is set up
  // here, before any thread.
  curl_global_init(CURL_GLOBAL_DEFAULT);
#endif

  PreparoFontes fontes;

  int resultado = 0;
  {
    // The program reads no command line, not even Qt's own options: only the program's name
    // is handed on.
    int argc_qt = 1;
    QApplication aplicacao(argc_qt, argv);
    fontes.aplicacao_criada();
    // Ties the window to the installed desktop entry (its icon and name on Wayland docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("br.com.lirovadek.sync"));
    LirovaDekEBC janela;
    janela.show();
    resultado = aplicacao.exec();
    fontes.esperar();
  }  // the window's destructor stops and joins every worker before curl goes

  // Elsewhere curl is loaded and set up by the first job that needs it, on its worker (see
  // retrieval/curl_sob_demanda.cpp), so the window never waits for it; when no job ran, this
  // has nothing to undo.
  curl_global_cleanup();
  return resultado;
}
