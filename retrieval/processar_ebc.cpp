#include "retrieval/processar_ebc.h"

#include "platform/plataforma.h"
#include "retrieval/cliente_http.h"
#include "retrieval/leitor_links.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_episodio.h"
#include "retrieval/retomada.h"
#include "retrieval/ritmo_barra.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

const char* const cor_ok = cores_status::ok;
const char* const cor_erro = cores_status::erro;

// Sleeps, but returns early (false) when `parar` fires.
bool esperar(std::chrono::milliseconds tempo, const std::stop_token& parar) {
  std::mutex m;
  std::condition_variable_any pausa;  // never notified: only a stop request ends it early
  std::unique_lock trava(m);
  return !pausa.wait_for(trava, parar, tempo, [&parar] { return parar.stop_requested(); });
}

}  // namespace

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

TarefaEbc::TarefaEbc(const Configuracoes& cfg, Tela& tela, const PastaSelecionada& pasta,
                     const std::atomic<bool>& auto_mode, GuardaTransferencia& guarda,
                     MemoriaPagina& memoria)
    : cfg_(cfg),
      tela_(tela),
      pasta_(pasta),
      auto_mode_(auto_mode),
      guarda_(guarda),
      memoria_(memoria) {}

void TarefaEbc::terminar(const char* cor, const QString& status) {
  // When the window is closing these are simply dropped.
  if (cor && !tela_.mostrar_status(status, cor)) return;
  tela_.habilitar_botao();
}

void TarefaEbc::falhar() { terminar(cor_erro, QStringLiteral("Status: Erro de Conexão")); }

void TarefaEbc::processar(const std::stop_token& parar, Origem origem) {
  // Nothing escapes a job: on a worker thread an exception would end the whole program.
  try {
    executar(parar, origem);
  } catch (...) {
    try {
      if (!parar.stop_requested()) falhar();
    } catch (...) {  // out of memory even for that: the status stays as it was
    }
  }
}

void TarefaEbc::executar(const std::stop_token& parar, Origem origem) {
  const auto endereco = tela_.ler_endereco();
  if (!endereco) return;

  // The page is parsed as it arrives, and the transfer stops at the first qualifying link. Its
  // connection stays open for the episode, which is usually on the same host: one handshake
  // for the job instead of two.
  //
  // When the page's last full answer carried validators, the request sends them back: an
  // unchanged page then answers 304, without a body, and the job goes on with the link it took
  // from that answer. The snapshot is the job's own, so a 304 is matched with the link of the
  // very validators it answered, whatever another job has remembered meanwhile.
  const std::string url = regras::codificar_url(endereco->trimmed().toStdString());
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
    return falhar();
  }
  // A transfer that broke leaves what was remembered as it was: that answer still describes
  // the page whenever the server says it is unchanged.
  if (fim_pagina == http::Fim::falha) return falhar();

  std::string link;
  if (status_pagina == 304) {
    // "Unchanged" about a page this run never read whole (or one already forgotten): nothing to
    // go on, and the next job asks plainly.
    if (!lembrada) {
      memoria_.esquecer(url);
      return falhar();
    }
    link = lembrada->link;
  } else {
    // Whatever page came back is searched; but an error page without the link is the site
    // failing, not a page that offers no episode, and is reported as such.
    if (!leitor || !leitor->terminar()) {
      memoria_.esquecer(url);
      return status_pagina >= 400 ? falhar() : terminar(nullptr, {});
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

  const auto digitado = tela_.ler_nome_arquivo();
  if (!digitado) return;
  const QString nome = regras::nome_final(*digitado);

  // A job that waited here for another sees that one's file and button, so a watchdog cycle
  // queued behind a manual run skips.
  if (!guarda_.entrar(parar)) return;
  struct Sair {
    GuardaTransferencia& guarda;
    ~Sair() { guarda.sair(); }
  } sair{guarda_};

  const std::filesystem::path caminho = regras::juntar_caminho(pasta_.ler(), nome);
  std::error_code erro;
  const bool existe = std::filesystem::exists(caminho, erro);
  // The flag is read before the button, so once the window has answered, the decision no longer
  // depends on anything the user does.
  const bool automatico = auto_mode_.load();
  const auto habilitado = tela_.botao_habilitado();
  if (!habilitado) return;
  // A present file is left alone, unless it is the one this program saved from another link
  // than the page's first today: yesterday's episode, which the playout system has not moved.
  if (origem == Origem::vigilante && regras::deve_pular(existe, automatico, *habilitado) &&
      !registro_episodio::e_de_ontem(registro_episodio::ler(cfg_.arquivo_registro, caminho),
                                     registro_episodio::medir(caminho, {}), link))
    return;

  parcial_episodio::limpar_abandonados(caminho);  // only on the way to a download: a skip stays cheap
  switch (baixar_para(link, caminho, sessao, parar)) {
    case Resultado::salvo:
      // A record that cannot be written costs only the day-change check: the next cycle falls
      // back to leaving a present file alone.
      if (const auto salvo = registro_episodio::medir(caminho, link))
        registro_episodio::gravar(cfg_.arquivo_registro, *salvo);
      return terminar(cor_ok, QStringLiteral("Status: ") + nome + QStringLiteral(" OK!"));
    case Resultado::falha:
      return falhar();
    case Resultado::cancelado:
      return;
  }
}

TarefaEbc::Resultado TarefaEbc::baixar_para(const std::string& link,
                                            const std::filesystem::path& caminho,
                                            http::Sessao& sessao, const std::stop_token& parar) {
  // The episode is written beside its final name and moved over it only when whole, so the
  // playout system never sees half a file and a failed run leaves yesterday's episode as it was.
  // A new partial gets a name of its own, so a second copy of the program writing the same
  // episode cannot write into this one's file; an earlier job's partial of the same link is
  // taken up again, locked against such a copy.

  // The bar's width, asked once: the transfer reports only what changes its drawing.
  const auto passos = tela_.passos_progresso();
  if (!passos) return Resultado::cancelado;

  // The network hands over pieces of 16 KiB or less; gathered into large writes they cost the
  // system a fraction of the calls, and the file grows in large steps.
  constexpr std::size_t tamanho_escrita = 256 * 1024;
  const auto buffer_escrita = std::make_unique_for_overwrite<char[]>(tamanho_escrita);

  // The partial being written. `validador` is set while it can be resumed: its answer named a
  // strong validator and a length, its bytes are not encoded, and its description is on disk.
  std::filesystem::path parcial;
  std::FILE* arquivo = nullptr;
  std::string validador;
  std::uint64_t total = 0;
  std::uint64_t recebidos = 0;  // bytes in the partial, whichever try brought them
  bool codificado = false;
  // What an earlier job left on disk and a resumed transfer asks for again, to compare.
  std::string cauda;
  std::optional<RitmoBarra> ritmo;
  // Whatever way this ends, the file is closed before the buffer it writes through goes.
  struct Fechar {
    std::FILE*& arquivo;
    ~Fechar() {
      if (arquivo) std::fclose(arquivo);
    }
  } fechar_na_saida{arquivo};

  const auto fechar = [&] {
    const bool ok = std::fclose(arquivo) == 0;
    arquivo = nullptr;
    return ok;
  };
  const auto descartar = [&] {
    if (arquivo) fechar();
    if (!parcial.empty()) parcial_episodio::descartar(parcial);
    parcial.clear();
    validador.clear();
    cauda.clear();
    recebidos = 0;
  };
  // A job that ends without the episode keeps a partial that the next one can go on with.
  const auto guardar_ou_descartar = [&] {
    if (validador.empty() || recebidos == 0 || !arquivo || !fechar()) descartar();
  };

  if (auto achado = parcial_episodio::procurar(caminho, link)) {
    parcial = achado->caminho;
    arquivo = achado->arquivo;
    std::setvbuf(arquivo, buffer_escrita.get(), _IOFBF, tamanho_escrita);  // before any read
    const auto lida = parcial_episodio::ler_cauda(
        arquivo, retomada::inicio_retomada(achado->tamanho), achado->tamanho);
    if (lida) {
      cauda = *lida;
      validador = achado->descricao.validador;
      total = achado->descricao.completo;
      recebidos = achado->tamanho;
    } else {
      descartar();
    }
  }

  // What the bar held back (changes closer together than a screen refresh) goes out with the
  // next piece, or, if the body stalls, when the adaptor checks in while it waits.
  const auto mostrar = [&] {
    if (!ritmo) return true;
    const auto milesimos = ritmo->avancar(recebidos, RitmoBarra::relogio::now());
    return !milesimos || tela_.mostrar_progresso(*milesimos);
  };
  http::Pedido pedido{link, "LirovaDekSync/" LIROVADEK_VERSAO, cfg_.tempo_episodio,
                      cfg_.arquivo_ca.toStdString(), &sessao, mostrar, {}};

  // The checks of any episode's answer.
  const auto e_episodio = [](const http::Cabecalho& cabecalho) {
    if (cabecalho.status < 200 || cabecalho.status > 299) return false;  // an error page
    if (regras::e_pagina(cabecalho.content_type)) return false;  // a portal's or CDN's page
    return regras::ler_tamanho(cabecalho.content_length).has_value();
  };
  // A fresh answer's head: a new partial for its body.
  const auto comecar = [&](const http::Cabecalho& cabecalho) {
    if (!e_episodio(cabecalho)) return false;
    total = *regras::ler_tamanho(cabecalho.content_length);
    codificado = cabecalho.codificado;
    if (total > 0) ritmo.emplace(total, *passos);
    else ritmo.reset();
    parcial = caminho;
    parcial += regras::sufixo_parcial(QRandomGenerator::global()->generate());
    arquivo = plataforma::abrir_para_escrita(parcial);
    if (!arquivo) {
      parcial.clear();
      return false;
    }
    std::setvbuf(arquivo, buffer_escrita.get(), _IOFBF, tamanho_escrita);
    // Without a lock (a file system that has none) the partial is simply not resumed.
    const bool travado = plataforma::travar(arquivo);
    const auto forte = retomada::validador_forte(cabecalho.etag, cabecalho.last_modified,
                                                 cabecalho.date);
    if (travado && forte && total > 0 && !codificado &&
        parcial_episodio::descrever(parcial, {link, *forte, total}))
      validador = *forte;
    return true;
  };

  // A range that was refused, or stored bytes that differ from the server's, discard the partial:
  // the next request starts over at once, once per job.
  bool recomeco_livre = true;
  auto espera = cfg_.espera_retomada;
  for (int tentativa = 1;; ++tentativa) {
    const bool com_faixa = arquivo && !validador.empty() && recebidos > 0;
    const std::uint64_t desde = com_faixa ? recebidos - cauda.size() : 0;
    pedido.cabecalhos.clear();
    if (com_faixa) {
      // Never a range without If-Range: a file that changed must not be spliced onto the old.
      pedido.cabecalhos.push_back(retomada::cabecalho_range(desde));
      pedido.cabecalhos.push_back(retomada::cabecalho_if_range(validador));
    }
    std::uint64_t novos = 0;
    std::size_t comparados = 0;
    bool suspeito = false;  // the range refused, or the overlap differs

    http::Fim fim = http::Fim::falha;
    try {
      fim = http::buscar(
          pedido, parar,
          [&](const http::Cabecalho& cabecalho) {
            if (!com_faixa) return comecar(cabecalho);
            switch (retomada::decidir(cabecalho.status, cabecalho.content_range,
                                      cabecalho.codificado, desde, total)) {
              case retomada::Decisao::anexar:
                if (retomada::outra_versao(validador, cabecalho.etag, cabecalho.last_modified)) {
                  suspeito = true;  // the rest of another file: never spliced on
                  return false;
                }
                if (!ritmo) ritmo.emplace(total, *passos);
                return true;
              case retomada::Decisao::recomecar:  // the whole body: a fresh partial
                // A portal's page in place of the episode leaves the partial for later.
                if (!e_episodio(cabecalho)) return false;
                descartar();
                return comecar(cabecalho);
              case retomada::Decisao::recusada:
                suspeito = true;
                return false;
              case retomada::Decisao::falhar:
                return false;
            }
            return false;
          },
          [&](std::string_view pedaco) {
            if (comparados < cauda.size()) {
              const std::size_t n = std::min(pedaco.size(), cauda.size() - comparados);
              if (std::memcmp(pedaco.data(), cauda.data() + comparados, n) != 0) {
                suspeito = true;
                return false;
              }
              comparados += n;
              pedaco.remove_prefix(n);
              if (pedaco.empty()) return true;
            }
            if (std::fwrite(pedaco.data(), 1, pedaco.size(), arquivo) != pedaco.size())
              return false;
            recebidos += pedaco.size();
            novos += pedaco.size();
            return mostrar();
          });
    } catch (...) {
      fim = http::Fim::falha;
    }
    if (!cauda.empty() && comparados == cauda.size()) cauda.clear();  // what was on disk holds

    // A declared length must be met exactly unless the body was compressed (the length then
    // counts the compressed bytes, which the client has already checked). An empty body is no
    // episode, whatever its status said.
    // A resumed answer that ended before the overlap it was asked for was all compared leaves
    // the stored tail unchecked: never renamed into place.
    if (fim == http::Fim::completo && arquivo && recebidos > 0 && cauda.empty() &&
        (codificado || total == 0 || recebidos == total)) {
      bool inteiro = plataforma::gravar_no_disco(arquivo);
      inteiro = fechar() && inteiro;
      if (inteiro && plataforma::substituir(parcial, caminho, parar)) {
        std::error_code erro;
        std::filesystem::remove(parcial_episodio::descricao_de(parcial), erro);
        return Resultado::salvo;
      }
      descartar();
      return parar.stop_requested() ? Resultado::cancelado : Resultado::falha;
    }

    // The window is closing (a bar update refused on the way ends the transfer the same way):
    // what arrived is kept for the next start.
    if (fim == http::Fim::cancelado || parar.stop_requested()) {
      guardar_ou_descartar();
      return Resultado::cancelado;
    }
    if (suspeito && recomeco_livre) {
      recomeco_livre = false;
      descartar();
      ritmo.reset();
      --tentativa;
      continue;
    }
    // A break after new bytes (a reset, a body cut short, a stall, TLS failing mid-body) is
    // tried again; an answer that was refused, or a try that brought nothing, ends the job.
    if (fim != http::Fim::falha || novos == 0 || tentativa >= cfg_.tentativas_episodio) {
      guardar_ou_descartar();
      return Resultado::falha;
    }
    if (validador.empty()) descartar();  // nothing to resume from: the next try starts over
    if (!esperar(espera, parar)) {
      guardar_ou_descartar();
      return Resultado::cancelado;
    }
    espera *= 2;
  }
}
