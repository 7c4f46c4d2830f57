// lirovadek-vigilante: the engine's watchdog without a window (companheiro/companheiro.h). This
// part is the same on every system: the command line, the settings, the lock of one companion
// per working folder and the exit codes. Where the lines go, what ends it, and main() itself are
// each system's (companheiro/sistema.h); docs/comportamento.md tells how it behaves on each.

#include "companheiro/companheiro.h"
#include "companheiro/opcoes.h"
#include "companheiro/sistema.h"
#include "companheiro/verificacao.h"
#include "retrieval/configuracoes.h"

#include <curl/curl.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <optional>

namespace {

Configuracoes configuracoes(const opcoes::Opcoes& o) {
  Configuracoes cfg;
  cfg.intervalo_vigilante = o.intervalo;
#ifdef LIROVADEK_VIGILANTE_TESTE
  // Only the tests' build of the companion (tests/CMakeLists.txt) has this: the local server's
  // host and its certificate, where the shipped program has the broadcaster's site and the
  // system's store. The window's tests set the same two fields in code.
  if (const char* host = std::getenv("LIROVADEK_TESTE_HOST")) cfg.host_radio = host;
  if (const char* ca = std::getenv("LIROVADEK_TESTE_CA")) cfg.arquivo_ca = ca;
#endif
  return cfg;
}

std::optional<opcoes::Opcoes> ler_opcoes(int argc, char* argv[]) {
  QStringList argumentos;
  for (int i = 1; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);
  return opcoes::ler(argumentos);
}

const char* const texto_outra_copia =
    "O LirovaDek Vigilante já está em execução nesta pasta; esta cópia termina.";

int executar(int argc, char* argv[]) {
  Sistema sistema(argv);
  const auto o = ler_opcoes(argc, argv);
  if (!o || o->ajuda) {
    sistema.mostrar_uso(QString::fromUtf8(opcoes::uso), !o);
    return o ? Codigo::ok : Codigo::uso;
  }
  if (o->estado) {
    // The monitoring's check reads the companion's working folder and takes no lock of it.
    const Configuracoes cfg = configuracoes(*o);
    const QString trabalho =
        o->pasta_de_trabalho.isEmpty() ? QDir::currentPath() : o->pasta_de_trabalho;
    const auto resultado =
        verificacao::julgar(verificacao::ler(trabalho, cfg.nome_arquivo, cfg.arquivo_pasta));
    sistema.responder_estado(resultado.linha);
    return static_cast<int>(resultado.codigo);
  }
  const TravaPasta trava;
  if (trava.ocupada()) {
    sistema.avisar_outra_copia(QString::fromUtf8(texto_outra_copia));
    return Codigo::outra_copia;
  }
  Companheiro companheiro(configuracoes(*o), sistema.saida());
  return sistema.executar(companheiro, o->uma_vez);
}

}  // namespace

int executar_vigilante(int argc, char* argv[]) {
  // Before any thread: curl sets up its global state once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int codigo = executar(argc, argv);
  curl_global_cleanup();
  return codigo;
}
