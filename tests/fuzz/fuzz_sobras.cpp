// libFuzzer target: the clean-up of what earlier downloads left in the station's folder
// (parcial_episodio::limpar_abandonados), over names and files that anyone with access to the
// folder may have put there.
//
// The input is a list of files separated by '/' (the one byte no name holds). Each starts with a
// byte that gives its age (its value modulo 3: written now, 7 hours ago or 25 hours ago) and what
// it holds (its value divided by 3, modulo 5: nothing, a few bytes, a description of today's
// link, one of another link, or it is a folder); the rest is its name. The episode and its record are there too. After the clean-up exactly what the
// rules remove is gone, by a reading of the rules of its own:
// - a partial ("<name ending in .mp3>.<8 lower-case hex digits>.part") whose description is of
//   another link or older than a day, or, without a description that reads, older than 6 hours,
//   goes with its description;
// - a description ("<partial>.desc"), or its temporary file ("<partial>.desc.<6 ASCII letters>"),
//   whose partial is gone; a temporary one also while its partial is there, unheld;
// - an empty lock file ("<name ending in .mp3>.lock") of another episode name;
// - a record's temporary file ("<name ending in .mp3>.registro.<6 ASCII letters>") older than 6
//   hours;
// and nothing else: no folder, no other name, never the episode or its record.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] sobras`, seeds in tests/fuzz/sobras/.

#include "fuzz/apoio_fuzz.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/retomada.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string link_de_hoje = "https://agencia.ebc/VOZ_DO_BRASIL_hoje.mp3";
const std::string episodio_nome = "VOZ_DO_BRASIL.mp3";

enum class Conteudo { vazio, bytes, descricao_de_hoje, descricao_de_outro, pasta };

struct Arquivo {
  int idade = 0;  // 0, 7 or 25 hours
  Conteudo conteudo = Conteudo::vazio;
};

bool termina_em_mp3(std::string_view nome) {
  if (nome.size() < 4) return false;
  std::string fim(nome.substr(nome.size() - 4));
  for (char& c : fim) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fim == ".mp3";
}

bool letras(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

bool parcial(std::string_view nome) {
  constexpr std::size_t sufixo = 14;  // ".0123abcd.part"
  if (nome.size() <= sufixo || !nome.ends_with(".part") || nome[nome.size() - sufixo] != '.')
    return false;
  const std::string_view hex = nome.substr(nome.size() - 13, 8);
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
         termina_em_mp3(nome.substr(0, nome.size() - sufixo));
}

// The partial a description (or its temporary file) is of, and whether it is the temporary one.
std::optional<std::pair<std::string, bool>> descricao(std::string_view nome) {
  if (nome.ends_with(".desc") && parcial(nome.substr(0, nome.size() - 5)))
    return std::pair(std::string(nome.substr(0, nome.size() - 5)), false);
  if (nome.size() > 12 && nome.substr(nome.size() - 12, 6) == ".desc." &&
      letras(nome.substr(nome.size() - 6), 6) && parcial(nome.substr(0, nome.size() - 12)))
    return std::pair(std::string(nome.substr(0, nome.size() - 12)), true);
  return std::nullopt;
}

bool trava(std::string_view nome) {
  return nome.ends_with(".lock") && termina_em_mp3(nome.substr(0, nome.size() - 5)) &&
         nome != episodio_nome + ".lock";
}

bool temporaria_de_registro(std::string_view nome) {
  return nome.size() > 16 && nome.substr(nome.size() - 16, 10) == ".registro." &&
         letras(nome.substr(nome.size() - 6), 6) &&
         termina_em_mp3(nome.substr(0, nome.size() - 16));
}

std::string conteudo_de(Conteudo c) {
  switch (c) {
    case Conteudo::vazio:
      return {};
    case Conteudo::bytes:
      return "abc";
    case Conteudo::descricao_de_hoje:
      return *retomada::escrever_descricao({link_de_hoje, "\"etag\"", 1000});
    case Conteudo::descricao_de_outro:
      return *retomada::escrever_descricao({"https://agencia.ebc/outro.mp3", "\"etag\"", 1000});
    case Conteudo::pasta:
      return {};
  }
  return {};
}

// What the rules remove of `arquivos`.
std::map<std::string, bool> removidos(const std::map<std::string, Arquivo>& arquivos) {
  std::map<std::string, bool> fora;
  const auto achar = [&](const std::string& nome) -> const Arquivo* {
    const auto it = arquivos.find(nome);
    return it == arquivos.end() ? nullptr : &it->second;
  };
  const auto regular = [](const Arquivo* a) { return a && a->conteudo != Conteudo::pasta; };
  for (const auto& [nome, a] : arquivos) {
    if (!parcial(nome) || !regular(&a)) continue;
    const Arquivo* d = achar(nome + ".desc");
    const bool descrito = d && (d->conteudo == Conteudo::descricao_de_hoje ||
                                d->conteudo == Conteudo::descricao_de_outro);
    const bool abandonado =
        descrito ? d->conteudo == Conteudo::descricao_de_outro || d->idade > 24 : a.idade > 6;
    if (abandonado) {
      fora[nome] = true;
      if (regular(d)) fora[nome + ".desc"] = true;
    }
  }
  for (const auto& [nome, a] : arquivos) {
    const auto de = descricao(nome);
    if (!de || fora.count(nome) || !regular(&a)) continue;
    const bool ha_parcial = achar(de->first) && !fora.count(de->first);
    if (!ha_parcial || (de->second && regular(achar(de->first)))) fora[nome] = true;
  }
  for (const auto& [nome, a] : arquivos) {
    if (trava(nome) && a.conteudo == Conteudo::vazio) fora[nome] = true;
    if (temporaria_de_registro(nome) && regular(&a) && a.idade > 6) fora[nome] = true;
  }
  return fora;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  fuzz::esvaziar();
  const fs::path& pasta = fuzz::pasta();
  std::map<std::string, Arquivo> arquivos{{episodio_nome, {0, Conteudo::bytes}},
                                          {episodio_nome + ".registro", {0, Conteudo::bytes}}};
  for (std::size_t inicio = 0; inicio < entrada.size();) {
    std::size_t fim = entrada.find('/', inicio);
    if (fim == std::string_view::npos) fim = entrada.size();
    const std::string_view item = entrada.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (item.size() < 2) continue;
    const auto marca = static_cast<unsigned char>(item[0]);
    const std::string nome(item.substr(1));
    if (nome == "." || nome == ".." || nome.find('\0') != std::string::npos || nome.size() > 200)
      continue;
    arquivos[nome] = {(marca % 3) == 0   ? 0
                      : (marca % 3) == 1 ? 7
                                         : 25,
                      static_cast<Conteudo>((marca / 3) % 5)};
  }
  const auto agora = fs::file_time_type::clock::now();
  for (const auto& [nome, a] : arquivos) {
    std::error_code erro;
    if (a.conteudo == Conteudo::pasta)
      fs::create_directory(pasta / nome, erro);
    else
      fuzz::escrever(pasta / nome, conteudo_de(a.conteudo));
    EXIGIR(!erro);
    fs::last_write_time(pasta / nome, agora - std::chrono::hours(a.idade), erro);
    EXIGIR(!erro);
  }

  const auto fora = removidos(arquivos);
  parcial_episodio::limpar_abandonados(pasta / episodio_nome, link_de_hoje);
  for (const auto& [nome, a] : arquivos) {
    std::error_code erro;
    const bool existe = fs::exists(pasta / nome, erro);
    EXIGIR(!erro);
    if (existe == (fora.count(nome) != 0)) {
      std::fprintf(stderr, "%s: %s\n", nome.c_str(),
                   existe ? "kept, should be gone" : "removed, should be kept");
      EXIGIR(existe != (fora.count(nome) != 0));
    }
  }
  // Nothing the clean-up was not given is there either.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) ++n;
  EXIGIR(n == arquivos.size() - fora.size());
  return 0;
}
