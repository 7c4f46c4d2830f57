// The fetch job and its manual start: read the download page, take the first MP3 link, save
// the episode in the chosen folder.

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <cstdio>
#include <system_error>

#include "app/dialogos.h"
#include "app/lirovadek_ebc.h"
#include "platform/plataforma.h"
#include "retrieval/cliente_http.h"
#include "retrieval/leitor_links.h"
#include "retrieval/regras_episodio.h"

namespace {

const char* const cor_ok = "#15803D";
const char* const cor_erro = "#B91C1C";

}  // namespace

void LirovaDekEBC::iniciar_download() {
  if (pasta().isEmpty()) {
    dialogos::avisar(this, QStringLiteral("Selecione a pasta!"));
    return;
  }
  btn_baixar->setEnabled(false);
  iniciar_trabalhador([this] { processar_ebc(); });
}

void LirovaDekEBC::iniciar_trabalhador(std::function<void()> corpo) {
  std::lock_guard trava(trabalhadores_mutex);
  // Threads that have ended are joined here, so a program left running for months does not
  // pile them up.
  trabalhadores.remove_if([](const Trabalhador& t) { return t.terminou->load(); });
  auto terminou = std::make_shared<std::atomic<bool>>(false);
  trabalhadores.push_back({std::jthread([corpo = std::move(corpo), terminou] {
                             corpo();
                             terminou->store(true);
                           }),
                           terminou});
}

void LirovaDekEBC::processar_ebc() {
  const std::stop_token parar = encerramento.get_token();
  // Each outcome ends with one change on the UI thread; when the window is closing the change
  // is simply dropped.
  auto terminar = [&](const char* cor, const QString& status) {
    ponte.executar([&] {
      if (cor) definir_status(status, cor);
      btn_baixar->setEnabled(true);
    });
  };
  auto falhar = [&] { terminar(cor_erro, QStringLiteral("Status: Erro de Conexão")); };

  // Nothing escapes a job: on a worker thread an exception would end the whole program.
  try {
    executar_job(parar, terminar, falhar);
  } catch (...) {
    falhar();
  }
}

void LirovaDekEBC::executar_job(const std::stop_token& parar,
                                const std::function<void(const char*, const QString&)>& terminar,
                                const std::function<void()>& falhar) {
  const auto endereco = ponte.executar([&] { return entry_url->text().trimmed(); });
  if (!endereco) return;

  // The page is parsed as it arrives, and the transfer stops at the first qualifying link.
  std::optional<LeitorLinks> leitor;
  long status_pagina = 0;
  const http::Pedido pedido_pagina{regras::codificar_url(endereco->toStdString()), "Mozilla/5.0",
                                   cfg.tempo_pagina, cfg.arquivo_ca.toStdString()};
  const http::Fim fim_pagina = http::buscar(
      pedido_pagina, parar,
      [&](const http::Cabecalho& cabecalho) {
        status_pagina = cabecalho.status;
        leitor.emplace(regras::href_qualifica, charset_do_content_type(cabecalho.content_type));
        return true;
      },
      [&](std::string_view pedaco) { return !leitor->alimentar(pedaco); });

  if (fim_pagina == http::Fim::cancelado) return;
  if (fim_pagina == http::Fim::falha) return falhar();
  // Whatever page came back is searched; but an error page without the link is the site
  // failing, not a page that offers no episode, and is reported as such.
  if (!leitor || !leitor->terminar())
    return status_pagina >= 400 ? falhar() : terminar(nullptr, {});

  const std::string link = regras::resolver_link(*leitor->href(), cfg.origem().toStdString());
  leitor.reset();

  const auto nome = ponte.executar([&] { return regras::nome_final(entry_nome_arquivo->text()); });
  if (!nome) return;

  // One transfer at a time. A job that waited here for another sees that one's file and
  // button, so a watchdog cycle queued behind a manual run skips.
  std::unique_lock guarda(transferencia_mutex);
  if (!transferencia_livre.wait(guarda, parar, [&] { return !transferindo; })) return;
  transferindo = true;
  guarda.unlock();
  struct Liberar {
    LirovaDekEBC* janela;
    ~Liberar() {
      {
        std::lock_guard trava(janela->transferencia_mutex);
        janela->transferindo = false;
      }
      janela->transferencia_livre.notify_all();
    }
  } liberar{this};

  const std::filesystem::path caminho = regras::juntar_caminho(pasta(), *nome);
  std::error_code erro;
  const bool existe = std::filesystem::exists(caminho, erro);
  const auto habilitado = ponte.executar([&] { return btn_baixar->isEnabled(); });
  if (!habilitado) return;
  if (regras::deve_pular(existe, auto_mode.load(), *habilitado)) return;

  switch (baixar_para(link, caminho)) {
    case Resultado::salvo:
      return terminar(cor_ok, QStringLiteral("Status: ") + *nome + QStringLiteral(" OK!"));
    case Resultado::falha:
      return falhar();
    case Resultado::cancelado:
      return;
  }
}

LirovaDekEBC::Resultado LirovaDekEBC::baixar_para(const std::string& link,
                                                  const std::filesystem::path& caminho) {
  // The episode is written beside its final name and moved over it only when whole, so the
  // playout system never sees half a file and a failed run leaves yesterday's episode as it was.
  // The name is new for every download, so a second copy of the program writing the same
  // episode cannot write into this one's file.
  std::filesystem::path parcial = caminho;
  parcial += regras::sufixo_parcial(QRandomGenerator::global()->generate());

  std::FILE* arquivo = nullptr;
  std::uint64_t total = 0;
  std::uint64_t recebidos = 0;
  bool codificado = false;
  int permil_mostrado = -1;

  const http::Pedido pedido{link, "LirovaDekSync/" LIROVADEK_VERSAO, cfg.tempo_episodio,
                            cfg.arquivo_ca.toStdString()};
  http::Fim fim = http::Fim::falha;
  // Whatever happens in the transfer, the cleanup below runs: no temporary file survives it.
  try {
    fim = http::buscar(
        pedido, encerramento.get_token(),
        [&](const http::Cabecalho& cabecalho) {
          if (cabecalho.status < 200 || cabecalho.status > 299) return false;  // an error page
          if (regras::e_pagina(cabecalho.content_type)) return false;  // a portal's or CDN's page
          const auto tamanho = regras::ler_tamanho(cabecalho.content_length);
          if (!tamanho) return false;
          total = *tamanho;
          codificado = cabecalho.codificado;
          arquivo = plataforma::abrir_para_escrita(parcial);
          return arquivo != nullptr;
        },
        [&](std::string_view pedaco) {
          if (std::fwrite(pedaco.data(), 1, pedaco.size(), arquivo) != pedaco.size()) return false;
          recebidos += pedaco.size();
          if (total == 0) return true;
          // The bar has a thousand steps; a piece that does not move it costs no trip to the UI.
          const int permil = static_cast<int>(regras::fracao(recebidos, total) * 1000);
          if (permil == permil_mostrado) return true;
          permil_mostrado = permil;
          return ponte.executar([&] { progress_bar->setValue(permil); }).has_value();
        });
  } catch (...) {
    fim = http::Fim::falha;
  }

  // A declared length must be met exactly unless the body was compressed (the length then
  // counts the compressed bytes, which the client has already checked). An empty body is no
  // episode, whatever its status said.
  bool inteiro = fim == http::Fim::completo && arquivo != nullptr && recebidos > 0 &&
                 (codificado || total == 0 || recebidos == total);
  if (arquivo) {
    inteiro = inteiro && plataforma::gravar_no_disco(arquivo);
    inteiro = std::fclose(arquivo) == 0 && inteiro;
  }
  if (inteiro && plataforma::substituir(parcial, caminho, encerramento.get_token()))
    return Resultado::salvo;

  std::error_code erro;
  std::filesystem::remove(parcial, erro);
  return fim == http::Fim::cancelado ? Resultado::cancelado : Resultado::falha;
}
