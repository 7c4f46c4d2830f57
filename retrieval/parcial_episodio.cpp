#include "retrieval/parcial_episodio.h"

#include "platform/plataforma.h"
#include "retrieval/regras_episodio.h"

#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <string_view>
#include <system_error>
#include <vector>

namespace parcial_episodio {
namespace {

constexpr std::chrono::hours idade_abandonado{6};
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
  if (f.error() != QFileDevice::NoError) return std::nullopt;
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
  QSaveFile f(regras::texto_de(descricao_de(parcial)));
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(texto->data(), static_cast<qint64>(texto->size())) !=
      static_cast<qint64>(texto->size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

void descartar(const std::filesystem::path& parcial) {
  std::error_code erro;
  std::filesystem::remove(parcial, erro);
  std::filesystem::remove(descricao_de(parcial), erro);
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
    if (!plataforma::travar(arquivo)) {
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
    if (escolhido && escolhido->tamanho >= achado.tamanho) {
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

void limpar_abandonados(const std::filesystem::path& caminho) {
  namespace fs = std::filesystem;
  const auto limite = fs::file_time_type::clock::now() - idade_abandonado;
  for (const auto& parcial : parciais_de(caminho)) {
    if (ler_descricao_de(parcial)) continue;  // resumable: procurar() decides on it
    std::error_code erro;
    if (fs::last_write_time(parcial, erro) < limite && !erro) descartar(parcial);
  }
  // Descriptions left without their partial (a crash between removing the one and the other).
  const std::string nome_final = nome_de(caminho);
  std::error_code erro;
  for (fs::directory_iterator it(caminho.parent_path(), erro), fim; !erro && it != fim;
       it.increment(erro)) {
    const std::string nome = nome_de(it->path());
    if (!nome.ends_with(extensao_descricao)) continue;
    const std::string dono = nome.substr(0, nome.size() - extensao_descricao.size());
    if (!regras::e_parcial_de(dono, nome_final)) continue;
    std::error_code erro_arquivo;
    if (!fs::exists(it->path().parent_path() / it->path().stem(), erro_arquivo) && !erro_arquivo)
      fs::remove(it->path(), erro_arquivo);
  }
}

}  // namespace parcial_episodio
