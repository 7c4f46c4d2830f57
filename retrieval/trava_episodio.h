#pragma once
// Never two downloads of one episode at once, whoever runs them: two windows on one folder, or a
// window and the companion without one. A job about to download an episode holds its lock file
// beside it (locked through the platform, so a killed holder lets go at once) for the whole
// transfer, from before any partial exists until the episode is in place or given up. A job that
// finds it held waits for the holder to end, then decides afresh whether to download at all.
// Within one engine GuardaTransferencia (processar_ebc.h) already queues its jobs; this is the
// guard between processes, and between engines of one process.

#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <string_view>

class TravaEpisodio {
 public:
  // The lock of the episode at `episodio`; nothing is taken yet.
  explicit TravaEpisodio(const std::filesystem::path& episodio);
  ~TravaEpisodio();  // lets go, removing the file
  TravaEpisodio(const TravaEpisodio&) = delete;
  TravaEpisodio& operator=(const TravaEpisodio&) = delete;

  enum class Entrada {
    de_pronto,   // nobody else held it (or the folder offers no locks: nothing to wait for)
    apos_espera, // another download of the episode ran meanwhile and has ended
    cancelada,   // the program is closing
  };
  // Takes the lock, looking again every so often while another holds it; `parar` ends the wait
  // at once.
  Entrada tomar(const std::stop_token& parar);

  // The lock file of the episode at `episodio`: its name followed by ".lock".
  static std::filesystem::path arquivo_de(const std::filesystem::path& episodio);
  // `nome` is the lock file's name of some episode (a name ending in ".mp3", in any case).
  static bool e_arquivo_de_trava(std::string_view nome);
  // Removes a lock file that nobody holds, as a killed holder leaves it; one that is held stays.
  static void remover_se_largada(const std::filesystem::path& arquivo);

 private:
  std::filesystem::path arquivo_;
  std::FILE* aberto_ = nullptr;
};
