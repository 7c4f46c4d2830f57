#include "retrieval/parcial_episodio.h"

#include "platform/plataforma.h"
#include "retrieval/arquivo_inteiro.h"
#include "retrieval/regras_nome.h"
#include "retrieval/trava_episodio.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace parcial_episodio {
namespace {

constexpr std::chrono::hours idade_abandonado{6};
// A description names the day's link; a partial older than this is of no use, even from a site
// whose link stays the same from day to day.
constexpr std::chrono::hours idade_descrito{24};
constexpr std::string_view extensao_descricao = ".desc";

std::string nome_de(const std::filesystem::path& caminho) {
  const std::u8string nome = caminho.filename().u8string();
  return std::string(reinterpret_cast<const char*>(nome.data()), nome.size());
}

// A description is read whole or not at all; one larger than any it could be is damaged.
std::optional<retomada::Descricao> ler_descricao_de(const std::filesystem::path& parcial) {
  QFile f(regras::texto_de(descricao_de(parcial)));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.read(64 * 1024);
  if (f.error() != QFileDevice::NoError || !f.atEnd()) return std::nullopt;
  return retomada::ler_descricao(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The partials of the episode at `caminho` in its folder, in no particular order.
std::vector<std::filesystem::path> parciais_de(const std::filesystem::path& caminho) {
  namespace fs = std::filesystem;
  const std::string nome_final = nome_de(caminho);
  std::vector<fs::path> achados;
  std::error_code erro;
  for (fs::directory_iterator it(caminho.parent_path(), erro), fim; !erro && it != fim;
       it.increment(erro)) {
    std::error_code erro_arquivo;
    if (regras::e_parcial_de(nome_de(it->path()), nome_final) &&
        it->is_regular_file(erro_arquivo))
      achados.push_back(it->path());
  }
  return achados;
}

}  // namespace

std::filesystem::path descricao_de(const std::filesystem::path& parcial) {
  std::filesystem::path d = parcial;
  d += extensao_descricao;
  return d;
}

bool descrever(const std::filesystem::path& parcial, const retomada::Descricao& d) {
  const auto texto = retomada::escrever_descricao(d);
  if (!texto) return false;
  return arquivo_inteiro::gravar(regras::texto_de(descricao_de(parcial)), *texto);
}

void descartar(const std::filesystem::path& parcial) {
  std::error_code erro;
  std::filesystem::remove(parcial, erro);
  // A folder of the description's name is nobody's description.
  const auto descricao = descricao_de(parcial);
  if (std::filesystem::symlink_status(descricao, erro).type() !=
      std::filesystem::file_type::directory)
    std::filesystem::remove(descricao, erro);
}

std::optional<Retomavel> procurar(const std::filesystem::path& caminho, const std::string& link) {
  std::optional<Retomavel> escolhido;
  const auto largar = [](Retomavel& r) {
    std::fclose(r.arquivo);
    descartar(r.caminho);
  };
  for (const auto& parcial : parciais_de(caminho)) {
    const auto descricao = ler_descricao_de(parcial);
    if (!descricao) continue;
    // Opened and locked before anything is decided: what another copy of the program holds is
    // its own, and is neither resumed nor removed here.
    std::FILE* arquivo = plataforma::abrir_para_continuar(parcial);
    if (!arquivo) continue;
    // A partial removed by the clean-up of another copy between this opening and this lock is
    // no longer anyone's to go on with.
    if (!plataforma::travar(arquivo) || !plataforma::mesmo_arquivo(arquivo, parcial)) {
      std::fclose(arquivo);
      continue;
    }
    std::error_code erro;
    const std::uint64_t tamanho = std::filesystem::file_size(parcial, erro);
    Retomavel achado{parcial, arquivo, *descricao, tamanho};
    if (erro || retomada::julgar_parcial(*descricao, tamanho, link) == retomada::Destino::remover) {
      largar(achado);
      continue;
    }
    // A whole one goes before any other: it needs nothing more of the server.
    const bool melhor = escolhido && (escolhido->descricao.inteiro ||
                                      (!achado.descricao.inteiro &&
                                       escolhido->tamanho >= achado.tamanho));
    if (melhor) {
      largar(achado);
      continue;
    }
    if (escolhido) largar(*escolhido);
    escolhido = std::move(achado);
  }
  return escolhido;
}

std::optional<std::string> ler_cauda(std::FILE* arquivo, std::uint64_t inicio,
                                     std::uint64_t tamanho) {
  if (inicio > tamanho) return std::nullopt;
  std::string cauda(static_cast<std::size_t>(tamanho - inicio), '\0');
  if (!plataforma::posicionar(arquivo, inicio) ||
      std::fread(cauda.data(), 1, cauda.size(), arquivo) != cauda.size() ||
      !plataforma::posicionar_no_fim(arquivo))  // also the switch from reading to writing
    return std::nullopt;
  return cauda;
}

std::optional<std::string> ler_inicio(const std::filesystem::path& parcial, std::size_t n) {
  // Read only, sharing whatever others do with it: a scanner or indexer that opened the whole
  // partial meanwhile must not make a good episode look unreadable.
  std::ifstream arquivo(parcial, std::ios::binary);
  if (!arquivo) return std::nullopt;
  std::string inicio(n, '\0');
  arquivo.read(inicio.data(), static_cast<std::streamsize>(n));
  if (arquivo.bad()) return std::nullopt;
  inicio.resize(static_cast<std::size_t>(arquivo.gcount()));
  return inicio;
}

namespace {

// The end QSaveFile gives the temporary file it writes before renaming it into place: a dot and
// six ASCII letters.
bool sufixo_temporario(std::string_view depois) {
  return depois.size() == 7 && depois.front() == '.' &&
         std::all_of(depois.begin() + 1, depois.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The partial this description, or this description's temporary file, is of; nothing for any
// other name. QSaveFile writes a description into "<description>.XXXXXX" (six ASCII letters) and
// renames it into place; on Linux it first tries an unnamed file (O_TMPFILE), which a crash
// leaves nowhere, but file systems without those (and Windows) get the named one.
std::optional<std::string> parcial_da_descricao(const std::string& nome) {
  std::string_view resto = nome;
  // The temporary file's end first: its six letters may themselves begin with "desc".
  if (resto.size() > 7 && sufixo_temporario(resto.substr(resto.size() - 7))) resto.remove_suffix(7);
  if (!resto.ends_with(extensao_descricao)) return std::nullopt;
  const std::string parcial(resto.substr(0, resto.size() - extensao_descricao.size()));
  if (!regras::episodio_do_parcial(parcial)) return std::nullopt;
  return parcial;
}

// QSaveFile's temporary file of an episode's record (registro_episodio.h), "<record>.XXXXXX", as
// a crash while it is written leaves one where there is no unnamed file to write it in.
bool temporaria_de_registro(std::string_view nome) {
  constexpr std::string_view marca = ".registro";
  const std::size_t onde = nome.rfind(marca);
  return onde != std::string_view::npos && sufixo_temporario(nome.substr(onde + marca.size())) &&
         regras::e_nome_de_episodio(nome.substr(0, onde));
}

// Nobody holds the partial (this process has it locked for a moment), so it and its description
// can go. Closed before removing: Windows removes no file that is open.
bool livre(const std::filesystem::path& parcial) {
  std::FILE* arquivo = plataforma::abrir_para_continuar(parcial);
  if (!arquivo) return false;
  const bool travado = plataforma::travar(arquivo);
  std::fclose(arquivo);
  return travado;
}

}  // namespace

void limpar_abandonados(const std::filesystem::path& caminho, const std::string& link) {
  namespace fs = std::filesystem;
  const auto agora = fs::file_time_type::clock::now();
  const fs::path pasta = caminho.parent_path();
  // Gathered first: nothing is removed under the listing.
  std::vector<fs::path> parciais, descricoes, travas, registros;
  std::error_code erro;
  for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
    // Only files: a folder of such a name is not anything this program wrote.
    std::error_code erro_tipo;
    if (!it->is_regular_file(erro_tipo)) continue;
    const std::string nome = nome_de(it->path());
    if (regras::episodio_do_parcial(nome))
      parciais.push_back(it->path());
    else if (parcial_da_descricao(nome))
      descricoes.push_back(it->path());
    else if (TravaEpisodio::e_arquivo_de_trava(nome) && it->path() != TravaEpisodio::arquivo_de(caminho))
      travas.push_back(it->path());
    else if (temporaria_de_registro(nome))
      registros.push_back(it->path());
  }

  for (const auto& parcial : parciais) {
    const auto descricao = ler_descricao_de(parcial);
    std::error_code erro_idade;
    const auto escrito = fs::last_write_time(descricao ? descricao_de(parcial) : parcial, erro_idade);
    if (erro_idade) continue;
    // A described partial of today's link is procurar()'s to judge, whatever its episode's name.
    const bool abandonado = descricao ? descricao->link != link || escrito < agora - idade_descrito
                                      : escrito < agora - idade_abandonado;
    if (abandonado && livre(parcial)) descartar(parcial);
  }
  for (const auto& descricao : descricoes) {
    const fs::path parcial = pasta / *parcial_da_descricao(nome_de(descricao));
    std::error_code erro_arquivo;
    const bool orfa = !fs::exists(parcial, erro_arquivo) && !erro_arquivo;
    // A description being written belongs to whoever holds its partial.
    const bool temporaria = descricao != descricao_de(parcial);
    if (orfa || (temporaria && !erro_arquivo && livre(parcial))) fs::remove(descricao, erro_arquivo);
  }
  for (const auto& trava : travas) TravaEpisodio::remover_se_largada(trava);
  // A record is written in a moment: one whose temporary file is hours old was cut short.
  for (const auto& registro : registros) {
    std::error_code erro_idade;
    const auto escrito = fs::last_write_time(registro, erro_idade);
    if (!erro_idade && escrito < agora - idade_abandonado) fs::remove(registro, erro_idade);
  }
}

}  // namespace parcial_episodio
