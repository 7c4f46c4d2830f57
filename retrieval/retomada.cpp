#include "retrieval/retomada.h"

#include "retrieval/texto_ascii.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

namespace retomada {
namespace {

constexpr std::string_view cabecalho = "lirovadek-parcial 1";
constexpr std::string_view marca_inteiro = "inteiro";

std::optional<std::uint64_t> numero(std::string_view texto) {
  if (texto.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return n;
}

// The description has one field per line, so a line break inside a field would shift those after
// it.
bool cabe_numa_linha(std::string_view campo) {
  return campo.find_first_of("\r\n") == std::string_view::npos;
}

// Neither an entity tag nor an HTTP-date holds a control character; one with any (a NUL, which
// would cut the If-Range line short where curl takes it) names nothing.
bool sem_controle(std::string_view valor) {
  return std::none_of(valor.begin(), valor.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

}  // namespace

std::optional<std::time_t> data_http(std::string_view texto) {
  const std::string copia(ascii::aparar(texto));
  if (copia.empty()) return std::nullopt;
  const std::time_t t = curl_getdate(copia.c_str(), nullptr);
  if (t == -1) return std::nullopt;
  return t;
}

std::optional<std::string> validador_forte(std::string_view etag, std::string_view last_modified,
                                           std::string_view date) {
  etag = ascii::aparar(etag);
  if (!etag.empty()) {
    // A weak tag never goes into If-Range, and with any tag at hand a date may not either. A tag
    // out of quotes is none (outra_versao() would take it for a date, and find every answer of
    // another version).
    const bool entre_aspas = etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
    if (!entre_aspas || !sem_controle(etag)) return std::nullopt;
    return std::string(etag);
  }
  if (!sem_controle(last_modified)) return std::nullopt;
  const auto modificado = data_http(last_modified);
  const auto servido = data_http(date);
  if (!modificado || !servido || *servido - *modificado < 1) return std::nullopt;
  return std::string(ascii::aparar(last_modified));
}

std::optional<Faixa> ler_content_range(std::string_view valor) {
  valor = ascii::aparar(valor);
  if (!valor.starts_with("bytes ")) return std::nullopt;
  valor = ascii::aparar(valor.substr(6));
  const std::size_t traco = valor.find('-');
  const std::size_t barra = valor.find('/');
  if (traco == std::string_view::npos || barra == std::string_view::npos || barra < traco)
    return std::nullopt;
  const auto inicio = numero(valor.substr(0, traco));
  const auto fim = numero(valor.substr(traco + 1, barra - traco - 1));
  const auto completo = numero(valor.substr(barra + 1));
  if (!inicio || !fim || !completo || *inicio > *fim || *fim >= *completo) return std::nullopt;
  return Faixa{*inicio, *fim, *completo};
}

// The status is judged first; the encoding and range matter only for a 206.
Decisao decidir(long status, std::string_view content_range, bool codificado,
                std::uint64_t inicio, std::uint64_t completo) {
  if (status == 200) return Decisao::recomecar;
  if (status == 416) return Decisao::recusada;
  if (status != 206) return Decisao::falhar;
  // Ranges of an encoded body count encoded bytes: nothing to splice onto the stored ones.
  if (codificado) return Decisao::falhar;
  const auto faixa = ler_content_range(content_range);
  // The range must run to the very end of the body: for 1000 bytes asked from 100, only
  // 100-999/1000 is appended. The +1 cannot overflow, as `fim` is below the parsed length.
  if (!faixa || faixa->inicio != inicio || faixa->completo != completo ||
      faixa->fim + 1 != completo)
    return Decisao::recusada;
  return Decisao::anexar;
}

bool outra_versao(std::string_view enviado, std::string_view etag, std::string_view last_modified) {
  // An opening quote tells an entity tag from a date, so each is compared with its own header. The
  // comparison is of exact text: the same date written in another form counts as another version.
  if (enviado.starts_with('"')) return !etag.empty() && etag != enviado;
  return !last_modified.empty() && last_modified != enviado;
}

std::string cabecalho_range(std::uint64_t inicio) {
  std::string linha = "Range: bytes=";
  linha += std::to_string(inicio);
  linha += '-';
  return linha;
}

std::string cabecalho_if_range(std::string_view validador) {
  std::string linha = "If-Range: ";
  linha += validador;
  return linha;
}

std::optional<std::string> escrever_descricao(const Descricao& d) {
  if (d.completo == 0 || d.link.empty() || (d.validador.empty() && !d.inteiro) ||
      !cabe_numa_linha(d.link) || !sem_controle(d.validador))
    return std::nullopt;
  std::string texto(cabecalho);
  for (const std::string& linha : {d.link, d.validador, std::to_string(d.completo)}) {
    texto += '\n';
    texto += linha;
  }
  // A fifth line only for a whole one, so a description to resume reads as it always has.
  if (d.inteiro) texto += '\n' + std::string(marca_inteiro);
  texto += '\n';
  return texto;
}

std::optional<Descricao> ler_descricao(std::string_view texto) {
  const std::string_view original = texto;
  std::vector<std::string_view> linhas;
  while (!texto.empty()) {
    const std::size_t fim = texto.find('\n');
    if (fim == std::string_view::npos) return std::nullopt;  // cut short
    linhas.push_back(texto.substr(0, fim));
    texto.remove_prefix(fim + 1);
  }
  if (linhas.size() < 4 || linhas.size() > 5 || linhas[0] != cabecalho) return std::nullopt;
  const bool inteiro = linhas.size() == 5;
  if (inteiro && linhas[4] != marca_inteiro) return std::nullopt;
  const auto completo = numero(linhas[3]);
  Descricao d{std::string(linhas[1]), std::string(linhas[2]), completo.value_or(0), inteiro};
  // Written again, it must give the very bytes read: a length spelt otherwise ("0012") was not
  // written by this program.
  if (!completo || escrever_descricao(d) != original) return std::nullopt;
  return d;
}

Destino julgar_parcial(const Descricao& d, std::uint64_t tamanho, std::string_view link) {
  const bool cabe = d.inteiro ? tamanho == d.completo : tamanho <= d.completo;
  return d.link == link && tamanho > 0 && cabe ? Destino::retomar : Destino::remover;
}

Insistencia::Insistencia(int tentativas, std::chrono::milliseconds primeira_espera,
                         std::uint64_t minimo)
    : tentativas_(tentativas), primeira_espera_(primeira_espera), minimo_(minimo) {}

bool Insistencia::trouxe_bytes(std::uint64_t avanco, std::uint64_t restante,
                               std::uint64_t minimo) {
  // The smaller bound lets a short tail count: with a minimum of 65536 and 1000 bytes missing,
  // 1000 are enough. The first test keeps a zero bound from turning no bytes at all into progress.
  return avanco > 0 && avanco >= std::min(minimo, restante);
}

// With three tries and a first wait of 1 s, breaks that bring nothing give 1 s, 2 s, then nothing.
// A break with progress in between sets the count to 0 and waits 1 s again.
std::optional<std::chrono::milliseconds> Insistencia::depois_de_quebra(std::uint64_t avanco,
                                                                       std::uint64_t restante) {
  if (restante > 0 && trouxe_bytes(avanco, restante, minimo_))
    sem_nada_ = 0;
  else if (++sem_nada_ >= tentativas_)
    return std::nullopt;
  // 1, 1, 2, 4, 8... times the first wait: the first after a try that brought bytes, or after
  // the first that brought nothing; doubling from there. Bounded, whatever the setting.
  const int dobras = std::clamp(sem_nada_ - 1, 0, 16);
  // With at most 16 doublings the shift stays within an int, and the wait is at most 65536 times
  // the first.
  return primeira_espera_ * (1 << dobras);
}

// 100000 bytes on disk give 34464. Testing before subtracting keeps a partial of 65536 bytes or
// fewer from wrapping around; it starts at 0.
std::uint64_t inicio_retomada(std::uint64_t no_disco) {
  return no_disco > sobreposicao ? no_disco - sobreposicao : 0;
}

}  // namespace retomada
