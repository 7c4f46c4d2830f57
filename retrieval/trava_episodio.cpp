#include "retrieval/trava_episodio.h"

#include "platform/plataforma.h"
#include "retrieval/espera.h"
#include "retrieval/regras_nome.h"

#include <chrono>
#include <system_error>

namespace {

constexpr std::string_view sufixo = ".lock";
// How often a waiting job looks at the lock again: a fraction of a second against a download of
// minutes, for the cost of opening a file.
constexpr std::chrono::milliseconds intervalo{250};

}  // namespace

TravaEpisodio::TravaEpisodio(const std::filesystem::path& episodio)
    : arquivo_(arquivo_de(episodio)) {}

TravaEpisodio::~TravaEpisodio() {
  if (aberto_) plataforma::soltar_trava(arquivo_, aberto_);
}

TravaEpisodio::Entrada TravaEpisodio::tomar(const std::stop_token& parar) {
  for (bool esperou = false;; esperou = true) {
    switch (plataforma::tomar_trava(arquivo_, aberto_)) {
      case plataforma::Posse::minha:
      case plataforma::Posse::impossivel:  // the download itself will find out what the folder allows
        return esperou ? Entrada::apos_espera : Entrada::de_pronto;
      case plataforma::Posse::de_outro:
        if (!esperar(intervalo, parar)) return Entrada::cancelada;
        break;
    }
  }
}

std::filesystem::path TravaEpisodio::arquivo_de(const std::filesystem::path& episodio) {
  std::filesystem::path arquivo = episodio;
  arquivo += sufixo;
  return arquivo;
}

bool TravaEpisodio::e_arquivo_de_trava(std::string_view nome) {
  return nome.ends_with(sufixo) &&
         regras::e_nome_de_episodio(nome.substr(0, nome.size() - sufixo.size()));
}

void TravaEpisodio::remover_se_largada(const std::filesystem::path& arquivo) {
  // Only an empty file, as this program makes them: anything else of that name is not ours.
  std::error_code erro;
  if (std::filesystem::file_size(arquivo, erro) != 0 || erro) return;
  std::FILE* aberto = nullptr;
  if (plataforma::tomar_trava(arquivo, aberto) == plataforma::Posse::minha)
    plataforma::soltar_trava(arquivo, aberto);
}
