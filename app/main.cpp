#include "app/lirovadek_ebc.h"
#include "app/preparo_fontes.h"
#include "platform/plataforma.h"

#include <QApplication>

#include <curl/curl.h>

int main(int /*argc*/, char* argv[]) {
  plataforma::declarar_dpi();
  plataforma::preparar_curl();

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

  // Where curl is loaded by the first job that needs it (plataforma::preparar_curl), this has
  // nothing to undo when no job ran.
  curl_global_cleanup();
  return resultado;
}
