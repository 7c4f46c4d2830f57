/*
 * Makes and recognises the names of an episode's file and of its temporary files, and converts
 * between QString and filesystem paths. The suffix written by sufixo_parcial() and the pattern
 * checked by e_parcial_de() must stay in step, or episodio_do_parcial() no longer finds the
 * episode behind a temporary file.
 */
#include "retrieval/regras_nome.h"

#include "retrieval/texto_ascii.h"

#include <algorithm>
#include <cstdio>

namespace regras {

QString nome_final(const QString& digitado) {
  QString nome = digitado.trimmed();
  // An empty or blank entry ends up as ".mp3" alone.
  if (!nome.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive)) nome += QStringLiteral(".mp3");
  return nome;
}

// std::filesystem takes and gives UTF-8 through its char8_t forms on every system, converting to
// the system's own spelling itself (UTF-16 on Windows, the bytes as they are elsewhere), so one
// path serves both.
std::filesystem::path caminho_de(const QString& texto) {
  const QByteArray utf8 = texto.toUtf8();
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                             static_cast<std::size_t>(utf8.size())));
}

QString texto_de(const std::filesystem::path& caminho) {
  const std::u8string utf8 = caminho.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                           static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path juntar_caminho(const QString& pasta, const QString& nome) {
  return caminho_de(pasta) / caminho_de(nome);
}

std::string sufixo_parcial(std::uint32_t aleatorio) {
  char texto[16];
  // Zero padding keeps the length fixed: 0x2A gives ".0000002a.part". A 32-bit value never needs
  // more than eight digits.
  std::snprintf(texto, sizeof texto, "%08x", static_cast<unsigned>(aleatorio));
  return std::string(".") + texto + ".part";
}

bool e_parcial_de(std::string_view arquivo, std::string_view nome) {
  constexpr std::size_t sufixo = 1 + 8 + 5;  // ".xxxxxxxx.part"
  // The exact size leaves `resto` 14 characters long, which the fixed positions below depend on.
  if (arquivo.size() != nome.size() + sufixo || arquivo.substr(0, nome.size()) != nome) return false;
  const std::string_view resto = arquivo.substr(nome.size());
  if (resto.front() != '.' || resto.substr(9) != ".part") return false;
  return std::all_of(resto.begin() + 1, resto.begin() + 9,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool e_nome_de_episodio(std::string_view nome) {
  return ascii::termina_sem_caixa(nome, ".mp3");
}

std::optional<std::string_view> episodio_do_parcial(std::string_view arquivo) {
  constexpr std::size_t sufixo = 1 + 8 + 5;
  if (arquivo.size() < sufixo) return std::nullopt;
  // "a.mp3.0000002a.part" has 19 characters, so the first 5, "a.mp3", are the name. The result
  // points into the text behind `arquivo`, which must outlive it.
  const std::string_view nome = arquivo.substr(0, arquivo.size() - sufixo);
  if (!e_nome_de_episodio(nome) || !e_parcial_de(arquivo, nome)) return std::nullopt;
  return nome;
}

}  // namespace regras
