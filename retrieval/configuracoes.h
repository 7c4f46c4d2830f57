#pragma once
// The program's fixed settings. The shipped program always uses these defaults; tests build
// the window with other values (a local server's host, its CA, shorter time-outs).

#include <QString>
#include <chrono>
#include <cstdint>

struct Configuracoes {
  // The broadcaster's radio site: the default page address and the origin of relative links.
  // May carry a port ("127.0.0.1:8443").
  QString host_radio = QStringLiteral("radiogov.ebc.com.br");
  // The file name the window's entry starts with, and the one the companion always uses.
  QString nome_arquivo = QStringLiteral("VOZ_DO_BRASIL");
  // The maker's site, shown in the brand panel and opened in the browser.
  QString host_site = QStringLiteral("lirovadek.com.br");
  // A CA bundle to trust instead of the system's store; empty means the system's store.
  QString arquivo_ca;
  std::chrono::milliseconds tempo_pagina{10000};
  std::chrono::milliseconds tempo_episodio{15000};
  std::chrono::milliseconds intervalo_vigilante{120000};
  // The most of the download page a job reads, counted after any content decoding: a page
  // that goes on past it without the link (a stream that never ends, a small compressed body
  // that inflates to gigabytes) is a failure. The real page is well under 1 MB. The episode has
  // no such bound; a slow link may take hours over it.
  std::uint64_t limite_pagina = 16 * 1024 * 1024;
  // An episode's transfer that breaks is tried again from where it stopped, for as long as its
  // tries bring bytes: a try that brought at least `minimo_por_tentativa` bytes not had before
  // (or all that remained) starts the count again, and the next wait is the first one. It gives
  // up after `tentativas_episodio` tries in a row that brought nothing, the waits before them
  // doubling from `espera_retomada` (1, 2, 4, 8 s). The least is well under what any link that
  // drops every few KiB brings, and well over the few bytes of a link that gets nowhere.
  int tentativas_episodio = 5;
  std::chrono::milliseconds espera_retomada{1000};
  std::uint64_t minimo_por_tentativa = 2 * 1024;
  // The saved folder (see pasta_salva.h), a name in the working directory, which the window
  // writes and the companion reads.
  QString arquivo_pasta = QStringLiteral("config_path.txt");
  // The record of saved episodes that older versions kept in the working directory, beside
  // "config_path.txt"; read only while the folder has no record of its own beside the episode
  // (see registro_episodio.h). Empty: none.
  QString arquivo_registro = QStringLiteral("episodios_salvos.txt");
  // Folder of the program's own resource files (icon, bundled fonts); empty means the one found
  // from where the program lies (retrieval/recursos.h).
  QString pasta_recursos;

  QString origem() const { return QStringLiteral("https://") + host_radio; }
  QString endereco_pagina() const {
    return origem() + QStringLiteral("/programas/a-voz-do-brasil-download");
  }
};
