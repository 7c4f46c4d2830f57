#include "retrieval/processar_ebc.h"

#include "retrieval/cliente_http.h"
#include "retrieval/leitor_links.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_link.h"
#include "retrieval/regras_nome.h"
#include "retrieval/regras_pulo.h"
#include "retrieval/trava_episodio.h"
#include "retrieval/transferencia_episodio.h"

#include <mutex>
#include <optional>
#include <system_error>

bool GuardaTransferencia::entrar(const std::stop_token& parar) {
  std::unique_lock trava(mutex_);
  if (!livre_.wait(trava, parar, [&] { return !ocupada_; })) return false;
  ocupada_ = true;
  return true;
}

void GuardaTransferencia::sair() {
  {
    std::lock_guard trava(mutex_);
    ocupada_ = false;
  }
  livre_.notify_all();
}

TarefaEbc::TarefaEbc(const Configuracoes& cfg, Ouvinte& ouvinte,
                     const std::atomic<bool>& auto_mode, GuardaTransferencia& guarda,
                     MemoriaPagina& memoria)
    : cfg_(cfg), ouvinte_(ouvinte), auto_mode_(auto_mode), guarda_(guarda), memoria_(memoria) {}

void TarefaEbc::terminar(Origem origem, const Desfecho& desfecho) {
  // Every end but leaving the episode in place gives a press back, whichever job ends: as the
  // window's button, enabled again by a watchdog job while a press may still wait its turn.
  if (!std::holds_alternative<desfecho::Mantido>(desfecho)) manual_em_curso_ = false;
  ouvinte_.terminou(origem, desfecho);
}

void TarefaEbc::processar(const std::stop_token& parar, const PedidoTrabalho& pedido) {
  // Nothing escapes a job: on a worker thread an exception would end the whole program.
  try {
    executar(parar, pedido);
  } catch (...) {
    try {
      if (!parar.stop_requested()) terminar(pedido.origem, desfecho::Falhou{MotivoFalha::outro});
    } catch (...) {  // out of memory even for that: nothing more is told
    }
  }
}

std::optional<desfecho::Mantido> TarefaEbc::pular(const std::filesystem::path& caminho,
                                                  const std::string& link, Origem origem) {
  if (ao_decidir_pulo) ao_decidir_pulo();
  // A press never skips. The flag is read before the press's mark, so once both are read the
  // decision no longer depends on anything the user does.
  if (origem == Origem::botao) return std::nullopt;
  std::error_code erro;
  const bool existe = std::filesystem::exists(caminho, erro);
  const bool automatico = auto_mode_.load();
  const bool sem_manual = !manual_em_curso_.load();
  if (!regras::deve_pular(existe, automatico, sem_manual)) return std::nullopt;
  // A present file is left alone, unless it is one the program saved from another link than the
  // page's first today: yesterday's episode, which the playout system has not moved. Whichever
  // copy of the program saved it, the folder's record says so.
  const auto registrados = registro_episodio::ler(caminho, cfg_.arquivo_registro);
  const auto no_disco = registro_episodio::medir(caminho, {});
  if (registro_episodio::e_de_ontem(registrados, no_disco, link)) return std::nullopt;
  return desfecho::Mantido{registro_episodio::e_da_pagina(registrados, no_disco, link)
                               ? desfecho::Mantido::PorQue::da_pagina
                               : desfecho::Mantido::PorQue::presente};
}

void TarefaEbc::executar(const std::stop_token& parar, const PedidoTrabalho& pedido) {
  const Origem origem = pedido.origem;
  const auto falhar = [&](MotivoFalha motivo) { terminar(origem, desfecho::Falhou{motivo}); };
  if (pedido.pasta.isEmpty()) return terminar(origem, desfecho::SemPasta{});

  // The page is parsed as it arrives, and the transfer stops at the first qualifying link. Its
  // connection stays open for the episode, which is usually on the same host: one handshake
  // for the job instead of two.
  //
  // When the page's last full answer carried validators, the request sends them back: an
  // unchanged page then answers 304, without a body, and the job goes on with the link it took
  // from that answer. The snapshot is the job's own, so a 304 is matched with the link of the
  // very validators it answered, whatever another job has remembered meanwhile.
  const std::string url = regras::codificar_url(pedido.endereco.trimmed().toStdString());
  const std::optional<PaginaLembrada> lembrada = memoria_.ler(url);
  http::Sessao sessao;
  std::optional<LeitorLinks> leitor;
  long status_pagina = 0;
  std::string etag, last_modified;
  // Decoded bytes of the page so far, and whether it went past its bound without the link.
  std::uint64_t lidos = 0;
  bool grande_demais = false;
  http::Pedido pedido_pagina{url, "Mozilla/5.0", cfg_.tempo_pagina, cfg_.arquivo_ca.toStdString(),
                             &sessao, {}, lembrada ? lembrada->validadores()
                                                       : std::vector<std::string>{}};
  const http::Fim fim_pagina = http::buscar(
      pedido_pagina, parar,
      [&](const http::Cabecalho& cabecalho) {
        status_pagina = cabecalho.status;
        etag = cabecalho.etag;
        last_modified = cabecalho.last_modified;
        if (status_pagina != 304)
          leitor.emplace(regras::href_qualifica, charset_do_content_type(cabecalho.content_type));
        return true;
      },
      [&](std::string_view pedaco) {
        if (!leitor) return false;  // a body after a 304 is not the page
        const std::uint64_t resta = cfg_.limite_pagina - lidos;
        if (pedaco.size() > resta) {
          // The bound is exact: a link within it still counts.
          grande_demais = !leitor->alimentar(pedaco.substr(0, static_cast<std::size_t>(resta)));
          return false;
        }
        lidos += pedaco.size();
        return !leitor->alimentar(pedaco);
      });

  if (fim_pagina == http::Fim::cancelado) return;
  // A page that goes on without the link is the site failing; the next job asks afresh.
  if (grande_demais) {
    memoria_.esquecer(url);
    return falhar(MotivoFalha::outro);
  }
  // A transfer that broke leaves what was remembered as it was: that answer still describes
  // the page whenever the server says it is unchanged.
  if (fim_pagina == http::Fim::falha)
    return falhar(http::motivo_da_falha(sessao, MotivoFalha::pagina_inacessivel));

  std::string link;
  if (status_pagina == 304) {
    // "Unchanged" about a page this run never read whole (or one already forgotten): nothing to
    // go on, and the next job asks plainly.
    if (!lembrada) {
      memoria_.esquecer(url);
      return falhar(MotivoFalha::outro);
    }
    link = lembrada->link;
  } else {
    // Whatever page came back is searched; but an error page without the link is the site
    // failing, not a page that offers no episode, and is reported as such.
    if (!leitor || !leitor->terminar()) {
      memoria_.esquecer(url);
      if (status_pagina >= 400) return falhar(MotivoFalha::status_de_erro);
      return terminar(origem, desfecho::SemLink{});
    }
    link = regras::resolver_link(*leitor->href(), cfg_.origem().toStdString());
    // Only a page that offered its link is remembered; an error page's validators are not
    // trusted to describe the page.
    if (status_pagina >= 200 && status_pagina <= 299)
      memoria_.lembrar({url, std::move(etag), std::move(last_modified), link});
    else
      memoria_.esquecer(url);
  }
  leitor.reset();

  const QString nome = regras::nome_final(pedido.nome_arquivo);

  // A job that waited here for another sees that one's file and the press given back, so a
  // watchdog cycle queued behind a manual run skips.
  if (!guarda_.entrar(parar)) return;
  struct Sair {
    GuardaTransferencia& guarda;
    ~Sair() { guarda.sair(); }
  } sair{guarda_};

  const std::filesystem::path caminho = regras::juntar_caminho(pedido.pasta, nome);
  // The episode as the skip rule is about to find it.
  const auto visto = registro_episodio::medir(caminho, {});
  if (const auto mantido = pular(caminho, link, origem)) return terminar(origem, *mantido);

  // Another copy of the program (a second window, the companion) downloading this episode right
  // now is waited for; then this job decides afresh, as if it had only begun: a watchdog cycle
  // finds the episode in place and leaves it, a press goes on as a press does. So it does when
  // the episode changed before the lock was free to take: another copy ended its download
  // between the look above and this lock.
  TravaEpisodio trava(caminho);
  const auto entrada = trava.tomar(parar);
  if (entrada == TravaEpisodio::Entrada::cancelada) return;
  if (entrada == TravaEpisodio::Entrada::apos_espera ||
      registro_episodio::medir(caminho, {}) != visto) {
    if (const auto mantido = pular(caminho, link, origem)) return terminar(origem, *mantido);
  }

  // Only on the way to a download, so a skip stays cheap; under the lock, so no other job is
  // making this episode's partials meanwhile.
  parcial_episodio::limpar_abandonados(caminho, link);
  // The link goes on over the page's session: the same connection when the episode is on the
  // same host and it is still open.
  TransferenciaEpisodio transferencia(cfg_, ouvinte_, sessao, link, caminho);
  switch (transferencia.executar(parar)) {
    using Resultado = TransferenciaEpisodio::Resultado;
    case Resultado::salvo:
      return terminar(origem, desfecho::Salvo{nome, link, transferencia.tamanho(),
                                              transferencia.publicado() > 0
                                                  ? QDateTime::fromSecsSinceEpoch(
                                                        transferencia.publicado())
                                                  : QDateTime()});
    case Resultado::falha:
      return falhar(transferencia.motivo());
    case Resultado::cancelado:
      return;
  }
}
