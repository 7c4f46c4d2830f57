// libFuzzer target: the episode's record (registro_episodio.h), as whoever can write the
// station's folder may leave it: torn, hostile or from another program.
//
// The input is a record's bytes. They are read
// - as the record beside the episode, an older version's record in the working folder beside it:
//   what the reader gives must be what an independent reading of the format gives, and a record
//   that does not read must count as none (the older one's line is then what counts);
// - as an older version's record with no record beside the episode ("{EPISODIO}" in the input
//   stands for the episode's path, which changes from run to run);
// and whatever was read, the episode on disk is judged yesterday's only when an entry has its
// exact size and modification time and another link than today's. Last, a record of the input's
// bytes taken as a link is written and read back whole.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] registro`, seeds in tests/fuzz/registro/.

#include "fuzz/apoio_fuzz.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file on disk: its size and time are fixed, so that seeds can name them.
using namespace std::string_view_literals;
constexpr std::string_view conteudo_episodio = "ID3\x04\0\0\0\0\0\0 episodio de teste"sv;
constexpr std::int64_t hora_episodio = -5'000'000'000'000'000'000;  // ticks of the file clock
const std::string link_de_hoje = "https://agencia.ebc/VOZ_DO_BRASIL_hoje.mp3";
const std::string link_antigo = "https://agencia.ebc/VOZ_DO_BRASIL_antigo.mp3";

struct Entrada {
  std::string caminho;  // older format only
  std::string link;
  std::uintmax_t tamanho;
  std::int64_t modificado;
  std::int64_t publicado = 0;  // the record beside the episode's optional fourth field
};

// The format as its header describes it, read without the reader's code: a header line, then
// lines of tab-separated fields, every line ended by '\n'; in a field '%' only as %25, %09, %0A
// or %0D; the size a decimal number without sign, the time one with an optional '-'.
std::optional<std::string> campo(std::string_view texto) {
  std::string saida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] != '%') {
      saida.push_back(texto[i]);
      continue;
    }
    if (i + 2 >= texto.size()) return std::nullopt;
    const std::string_view codigo = texto.substr(i + 1, 2);
    if (codigo == "25")
      saida.push_back('%');
    else if (codigo == "09")
      saida.push_back('\t');
    else if (codigo == "0A")
      saida.push_back('\n');
    else if (codigo == "0D")
      saida.push_back('\r');
    else
      return std::nullopt;
    i += 2;
  }
  return saida;
}

std::optional<std::uintmax_t> sem_sinal(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::uintmax_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (n > (std::numeric_limits<std::uintmax_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::int64_t> com_sinal(std::string_view t) {
  const bool negativo = t.starts_with('-');
  if (negativo) t.remove_prefix(1);
  const auto n = sem_sinal(t);
  if (!n) return std::nullopt;
  const std::uintmax_t limite =
      static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()) + (negativo ? 1 : 0);
  if (*n > limite) return std::nullopt;
  if (!negativo) return static_cast<std::int64_t>(*n);
  return *n == limite ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*n);
}

std::optional<std::vector<Entrada>> ler_formato(std::string_view texto, std::string_view cabecalho,
                                                bool com_caminho) {
  // A file larger than any record could be is none.
  if (texto.size() > 1024 * 1024) return std::nullopt;
  if (texto.empty() || texto.back() != '\n') return std::nullopt;
  std::vector<std::string_view> linhas;
  for (std::size_t inicio = 0; inicio < texto.size();) {
    const std::size_t fim = texto.find('\n', inicio);
    linhas.push_back(texto.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  if (linhas.front() != cabecalho) return std::nullopt;
  std::vector<Entrada> entradas;
  for (std::size_t i = 1; i < linhas.size(); ++i) {
    std::vector<std::string_view> campos;
    std::string_view resto = linhas[i];
    for (;;) {
      const std::size_t tab = resto.find('\t');
      campos.push_back(resto.substr(0, tab));
      if (tab == std::string_view::npos) break;
      resto.remove_prefix(tab + 1);
    }
    // The record beside the episode may have a fourth field: when the episode was published, a
    // number not below zero.
    const bool com_data = !com_caminho && campos.size() == 4;
    if (campos.size() != (com_caminho ? 4u : 3u) && !com_data) return std::nullopt;
    const std::size_t k = com_caminho ? 1 : 0;
    const auto caminho = com_caminho ? campo(campos[0]) : std::optional<std::string>("");
    const auto link = campo(campos[k]);
    const auto tamanho = sem_sinal(campos[k + 1]);
    const auto modificado = com_sinal(campos[k + 2]);
    const auto publicado = com_data ? com_sinal(campos[3]) : std::optional<std::int64_t>(0);
    if (!caminho || !link || !tamanho || !modificado || !publicado || *publicado < 0)
      return std::nullopt;
    entradas.push_back({*caminho, *link, *tamanho, *modificado, *publicado});
  }
  return entradas;
}

std::vector<RegistroEpisodio> do_episodio(const std::vector<Entrada>& entradas,
                                          const fs::path& episodio, bool com_caminho) {
  std::vector<RegistroEpisodio> r;
  for (const auto& e : entradas)
    if (!com_caminho || fs::path(e.caminho) == episodio)
      r.push_back({episodio, e.link, e.tamanho, e.modificado, e.publicado});
  return r;
}

std::string substituir(std::string texto, std::string_view marca, const std::string& por) {
  for (std::size_t onde = 0; (onde = texto.find(marca, onde)) != std::string::npos;
       onde += por.size())
    texto.replace(onde, marca.size(), por);
  return texto;
}

struct Lugar {
  fs::path episodio, registro, antigo;
  RegistroEpisodio medido;
};

const Lugar& lugar() {
  static const Lugar l = [] {
    Lugar l;
    l.episodio = fuzz::pasta() / "VOZ_DO_BRASIL.mp3";
    l.registro = registro_episodio::arquivo_de(l.episodio);
    l.antigo = fuzz::pasta() / "episodios_salvos.txt";
    fuzz::escrever(l.episodio, conteudo_episodio);
    fs::last_write_time(l.episodio,
                        fs::file_time_type(fs::file_time_type::duration(hora_episodio)));
    const auto medido = registro_episodio::medir(l.episodio, {});
    EXIGIR(medido && medido->tamanho == conteudo_episodio.size());
    l.medido = *medido;
    return l;
  }();
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string bytes(reinterpret_cast<const char*>(dados), tamanho);
  const Lugar& l = lugar();
  const QString antigo = regras::texto_de(l.antigo);
  const RegistroEpisodio do_antigo{l.episodio, link_antigo, l.medido.tamanho, l.medido.modificado};
  std::error_code erro;

  // Beside the episode, with an older version's record that names the file as it is.
  fuzz::escrever(l.registro, bytes);
  fuzz::escrever(l.antigo, "lirovadek-registro 1\n" + regras::texto_de(l.episodio).toStdString() +
                               '\t' + link_antigo + '\t' + std::to_string(do_antigo.tamanho) +
                               '\t' + std::to_string(do_antigo.modificado) + '\n');
  const auto formato = ler_formato(bytes, "lirovadek-episodio 1", false);
  const auto esperado =
      formato ? do_episodio(*formato, l.episodio, false) : std::vector<RegistroEpisodio>{do_antigo};
  const auto lidos = registro_episodio::ler(l.episodio, antigo);
  EXIGIR(lidos == esperado);

  // The decision: yesterday's only for the first entry that has the file's size and time, for
  // the file on disk and for others that differ from it in size or in time alone.
  const auto de_ontem = [&](const RegistroEpisodio& medida) {
    for (const auto& e : esperado)
      if (e.tamanho == medida.tamanho && e.modificado == medida.modificado)
        return e.link != link_de_hoje;
    return false;
  };
  const auto no_disco = registro_episodio::medir(l.episodio, {});
  EXIGIR(no_disco && *no_disco == l.medido);
  auto maior = l.medido, mais_novo = l.medido;
  ++maior.tamanho;
  ++mais_novo.modificado;
  for (const auto& medida : {l.medido, maior, mais_novo})
    EXIGIR(registro_episodio::e_de_ontem(lidos, medida, link_de_hoje) == de_ontem(medida));

  // The same bytes as an older version's record, with none beside the episode.
  fs::remove(l.registro, erro);
  const std::string texto_antigo =
      substituir(bytes, "{EPISODIO}", regras::texto_de(l.episodio).toStdString());
  fuzz::escrever(l.antigo, texto_antigo);
  const auto formato_antigo = ler_formato(texto_antigo, "lirovadek-registro 1", true);
  EXIGIR(registro_episodio::ler(l.episodio, antigo) ==
         (formato_antigo ? do_episodio(*formato_antigo, l.episodio, true)
                         : std::vector<RegistroEpisodio>{}));
  fs::remove(l.antigo, erro);

  // Written, then read back: any bytes as the link, the file in place described beside it when
  // an entry read above describes it.
  const RegistroEpisodio novo{l.episodio, bytes, fuzz::mistura(bytes),
                              static_cast<std::int64_t>(fuzz::mistura(bytes, 1))};
  const bool com_lugar = fuzz::mistura(bytes, 2) % 2 == 0;
  std::vector<RegistroEpisodio> escrito{novo};
  if (com_lugar)
    for (const auto& e : lidos)
      if (e.tamanho == l.medido.tamanho && e.modificado == l.medido.modificado &&
          !(e.tamanho == novo.tamanho && e.modificado == novo.modificado)) {
        escrito.push_back(e);
        break;
      }
  EXIGIR(
      registro_episodio::gravar(novo, lidos, com_lugar ? std::optional(l.medido) : std::nullopt));
  EXIGIR(registro_episodio::ler(l.episodio, {}) == escrito);
  fs::remove(l.registro, erro);
  return 0;
}
