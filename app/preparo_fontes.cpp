#include "app/preparo_fontes.h"

#ifdef LIROVADEK_FONTCONFIG
#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>
#endif

PreparoFontes::PreparoFontes() {
#ifdef LIROVADEK_FONTCONFIG
  trabalho = std::thread([] { FcInit(); });
#endif
}

PreparoFontes::~PreparoFontes() { esperar(); }

void PreparoFontes::aplicacao_criada() {
#ifdef LIROVADEK_FONTCONFIG
  esperar();
  // Qt's font list is one for the process, behind a lock: if the window's first text comes
  // before the worker takes it, the main thread fills the list itself and the worker finds it
  // full. Font engines are per thread, so none is made here.
  trabalho = std::thread([] { (void)QFontDatabase::families(); });
#endif
}

void PreparoFontes::esperar() {
  if (trabalho.joinable()) trabalho.join();
}
