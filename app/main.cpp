#include "app/lirovadek_ebc.h"
#include "platform/plataforma.h"

#include <QApplication>

#include <curl/curl.h>

int main(int /*argc*/, char* argv[]) {
  // Before any window exists, and before any thread: curl sets up its global state once.
  plataforma::declarar_dpi();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  int resultado = 0;
  {
    // The program reads no command line, not even Qt's own options: only the program's name
    // is handed on.
    int argc_qt = 1;
    QApplication aplicacao(argc_qt, argv);
    // Ties the window to the installed desktop entry (its icon and name on Wayland docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("br.com.lirovadek.sync"));
    LirovaDekEBC janela;
    janela.show();
    resultado = aplicacao.exec();
  }  // the window's destructor stops and joins every worker before curl goes

  curl_global_cleanup();
  return resultado;
}
