// libFuzzer target: the description beside a partial download (retomada.h, parcial_episodio.h),
// as whoever can write the station's folder may leave it.
//
// The input is a description's bytes. What reads as one is exactly what escrever_descricao()
// writes for it; a description built from the input's bytes is written only when it can be read
// back the same, and refused only for the reasons its header gives. Then the bytes are put
// beside a partial of the episode, and procurar() must resume that partial only when they
// describe a partial of today's link that its size fits, remove partial and description only
// when they read and say it is of no use, and otherwise leave both as they are.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] descricao`, seeds in tests/fuzz/descricao/.

#include "fuzz/apoio_fuzz.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/retomada.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

const std::string link_de_hoje = "https://agencia.ebc/VOZ_DO_BRASIL_hoje.mp3";
constexpr std::uint64_t tamanho_parcial = 600;

bool tem_quebra(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
bool tem_controle(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string bytes(reinterpret_cast<const char*>(dados), tamanho);

  // Read, then written again: the same bytes.
  const auto lida = retomada::ler_descricao(bytes);
  if (lida) {
    const auto escrita = retomada::escrever_descricao(*lida);
    EXIGIR(escrita && *escrita == bytes);
  }

  // Any description of the input's bytes: written only when it reads back the same, refused only
  // for a line break in the link, a control character in the validator, an empty link, a length of
  // 0 or a partial to resume without a validator.
  const std::size_t meio = bytes.size() / 2;
  const std::uint64_t h = fuzz::mistura(bytes);
  const retomada::Descricao feita{bytes.substr(0, meio), bytes.substr(meio), h >> 1, (h & 1) != 0};
  const bool recusavel = tem_quebra(feita.link) || tem_controle(feita.validador) ||
                         feita.link.empty() || feita.completo == 0 ||
                         (feita.validador.empty() && !feita.inteiro);
  const auto texto = retomada::escrever_descricao(feita);
  EXIGIR(texto.has_value() == !recusavel);
  if (texto) EXIGIR(retomada::ler_descricao(*texto) == feita);

  // Beside a partial of the episode, found by a job for today's link.
  fuzz::esvaziar();
  const fs::path episodio = fuzz::pasta() / "VOZ_DO_BRASIL.mp3";
  const fs::path parcial = fuzz::pasta() / "VOZ_DO_BRASIL.mp3.0123abcd.part";
  const fs::path descricao = parcial_episodio::descricao_de(parcial);
  fuzz::escrever(parcial, std::string(tamanho_parcial, 'x'));
  fuzz::escrever(descricao, bytes);
  const bool serve =
      lida && lida->link == link_de_hoje &&
      (lida->inteiro ? lida->completo == tamanho_parcial : lida->completo >= tamanho_parcial);
  auto achado = parcial_episodio::procurar(episodio, link_de_hoje);
  EXIGIR(achado.has_value() == serve);
  if (achado) {
    EXIGIR(achado->caminho == parcial && achado->descricao == *lida &&
           achado->tamanho == tamanho_parcial);
    std::fclose(achado->arquivo);
  }
  std::error_code erro;
  const bool ficaram = fs::exists(parcial, erro) && fs::exists(descricao, erro);
  const bool sumiram = !fs::exists(parcial, erro) && !fs::exists(descricao, erro);
  EXIGIR(lida && !serve ? sumiram : ficaram);
  return 0;
}
