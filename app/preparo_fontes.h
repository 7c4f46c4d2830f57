#pragma once

#include <thread>

// Text is what a start pays most for: before the window's first word is laid out, fontconfig
// reads its whole configuration and every font folder's cache, and Qt fills its list of fonts
// from fontconfig's. Both are shared by every thread of the process, so a worker of their own
// does them while the main thread is busy elsewhere: fontconfig's set-up while Qt connects to
// the display, Qt's list while the window makes its first widgets. Where Qt finds fonts another
// way (Windows) there is nothing to do ahead and this does nothing.
class PreparoFontes {
 public:
  PreparoFontes();  // starts fontconfig's set-up
  ~PreparoFontes();
  PreparoFontes(const PreparoFontes&) = delete;
  PreparoFontes& operator=(const PreparoFontes&) = delete;

  // Once the application object exists: waits for fontconfig (so Qt never loads a second copy
  // of its configuration beside ours), then fills Qt's list on the worker.
  void aplicacao_criada();
  // Before the application object goes: the worker uses Qt's font list.
  void esperar();

 private:
  std::thread trabalho;
};
