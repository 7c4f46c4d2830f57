#include "retrieval/transferencia_episodio.h"

#include "platform/plataforma.h"
#include "retrieval/cliente_http.h"
#include "retrieval/espera.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_corpo.h"
#include "retrieval/regras_nome.h"
#include "retrieval/retomada.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// The network hands over pieces of 16 KiB or less; gathered into large writes they cost the
// system a fraction of the calls, and the file grows in large steps.
constexpr std::size_t tamanho_escrita = 256 * 1024;

// The checks of any episode's answer: nothing when it may be the episode, else why not.
std::optional<MotivoFalha> nao_e_episodio(const http::Cabecalho& cabecalho) {
  if (cabecalho.status < 200 || cabecalho.status > 299) return MotivoFalha::status_de_erro;
  if (regras::e_pagina(cabecalho.content_type)) return MotivoFalha::pagina_de_texto;
  if (!regras::ler_tamanho(cabecalho.content_length)) return MotivoFalha::outro;
  return std::nullopt;
}

}  // namespace

TransferenciaEpisodio::TransferenciaEpisodio(const Configuracoes& cfg, Ouvinte& ouvinte,
                                             http::Sessao& sessao, std::string link,
                                             std::filesystem::path caminho)
    : cfg_(cfg),
      ouvinte_(ouvinte),
      sessao_(sessao),
      link_(std::move(link)),
      caminho_(std::move(caminho)),
      buffer_escrita_(std::make_unique_for_overwrite<char[]>(tamanho_escrita)),
      insistencia_(cfg.tentativas_episodio, cfg.espera_retomada, cfg.minimo_por_tentativa) {}

TransferenciaEpisodio::~TransferenciaEpisodio() {
  // Whatever way this ends, the file is closed before the buffer it writes through goes.
  if (arquivo_) std::fclose(arquivo_);
}

TransferenciaEpisodio::Resultado TransferenciaEpisodio::executar(const std::stop_token& parar) {
  retomar_do_disco();
  if (ja_inteiro_) return concluir(parar);
  for (;;) {
    switch (julgar_fim(pedir(parar), parar)) {
      case Passo::inteiro:
        return concluir(parar);
      case Passo::recomecar:
        continue;
      case Passo::esperar:
        if (esperar(espera_, parar)) continue;
        guardar_ou_descartar();
        return Resultado::cancelado;
      case Passo::desistir:
        guardar_ou_descartar();
        return Resultado::falha;
      case Passo::cancelar:
        guardar_ou_descartar();
        return Resultado::cancelado;
    }
  }
}

// An earlier job's partial of the same link is taken up again, locked against a second copy of
// the program; a new one gets a name of its own (comecar()), so such a copy cannot write into
// this one's file.
void TransferenciaEpisodio::retomar_do_disco() {
  auto achado = parcial_episodio::procurar(caminho_, link_);
  if (!achado) return;
  parcial_ = achado->caminho;
  arquivo_ = achado->arquivo;
  std::setvbuf(arquivo_, buffer_escrita_.get(), _IOFBF, tamanho_escrita);  // before any read
  // A whole one whose server named no validator has nothing to be asked again with: the page
  // still offering its link is all there is to go on, and it is put in place as it is. One with a
  // validator is taken up as any partial is: its last 64 KiB asked for with If-Range, so that a
  // file changed on the server since (a site whose link stays the same from day to day) comes
  // whole instead, and an unchanged one costs the link those few KiB.
  if (achado->descricao.inteiro && achado->descricao.validador.empty()) {
    ja_inteiro_ = true;
    total_ = recebidos_ = achado->tamanho;
    return;
  }
  const auto lida = parcial_episodio::ler_cauda(
      arquivo_, retomada::inicio_retomada(achado->tamanho), achado->tamanho);
  if (!lida) return descartar();
  cauda_ = *lida;
  // A start too short to have been judged when it was written is judged with what follows it.
  if (achado->tamanho < regras::inicio_examinado) {
    inicio_ = cauda_;
    inicio_julgado_ = false;
  }
  validador_ = achado->descricao.validador;
  total_ = achado->descricao.completo;
  recebidos_ = achado->tamanho;
  alcance_ = conferidos();
}

http::Fim TransferenciaEpisodio::pedir(const std::stop_token& parar) {
  com_faixa_ = retomavel();
  desde_ = com_faixa_ ? conferidos() : 0;
  comparados_ = 0;
  suspeito_ = false;

  http::Pedido pedido{link_, "LirovaDekSync/" LIROVADEK_VERSAO, cfg_.tempo_episodio,
                      cfg_.arquivo_ca.toStdString(), &sessao_, [this] { return mostrar(); }, {}};
  if (com_faixa_) {
    // Never a range without If-Range: a file that changed must not be spliced onto the old.
    pedido.cabecalhos.push_back(retomada::cabecalho_range(desde_));
    pedido.cabecalhos.push_back(retomada::cabecalho_if_range(validador_));
  }
  http::Fim fim = http::Fim::falha;
  try {
    fim = http::buscar(
        pedido, parar, [this](const http::Cabecalho& c) { return julgar_cabecalho(c); },
        [this](std::string_view pedaco) { return receber(pedaco); });
  } catch (...) {
    fim = http::Fim::falha;
  }
  // What was on disk and has been compared holds: it is not asked for again.
  if (!suspeito_) cauda_.erase(0, comparados_);
  return fim;
}

bool TransferenciaEpisodio::julgar_cabecalho(const http::Cabecalho& cabecalho) {
  // Whichever answer brings the bytes says when the episode was published.
  if (const auto t = retomada::data_http(cabecalho.last_modified)) publicado_ = *t;
  if (!com_faixa_) return comecar(cabecalho);
  switch (retomada::decidir(cabecalho.status, cabecalho.content_range, cabecalho.codificado,
                            desde_, total_)) {
    case retomada::Decisao::anexar:
      if (retomada::outra_versao(validador_, cabecalho.etag, cabecalho.last_modified)) {
        suspeito_ = true;  // the rest of another file: never spliced on
        return false;
      }
      contando_ = true;
      return true;
    case retomada::Decisao::recomecar:  // the whole body: a fresh partial
      // A portal's page in place of the episode leaves the partial for later.
      if (const auto motivo = nao_e_episodio(cabecalho)) {
        motivo_ = *motivo;
        return false;
      }
      // Another file's body (the one asked for changed): how far the old one's bytes had got
      // says nothing of this one's, so its tries count from its start. Once per transfer: a
      // server whose answers keep naming other files still gets nowhere in the end.
      if (outro_arquivo_livre_ &&
          retomada::outra_versao(validador_, cabecalho.etag, cabecalho.last_modified)) {
        outro_arquivo_livre_ = false;
        alcance_ = 0;
      }
      descartar();
      return comecar(cabecalho);
    case retomada::Decisao::recusada:
      suspeito_ = true;
      return false;
    case retomada::Decisao::falhar:
      motivo_ = cabecalho.status >= 400 ? MotivoFalha::status_de_erro : MotivoFalha::outro;
      return false;
  }
  return false;
}

// A fresh answer's head: a new partial for its body.
bool TransferenciaEpisodio::comecar(const http::Cabecalho& cabecalho) {
  if (const auto motivo = nao_e_episodio(cabecalho)) {
    motivo_ = *motivo;
    return false;
  }
  total_ = *regras::ler_tamanho(cabecalho.content_length);
  codificado_ = cabecalho.codificado;
  contando_ = true;
  parcial_ = caminho_;
  parcial_ += regras::sufixo_parcial(QRandomGenerator::global()->generate());
  errno = 0;
  arquivo_ = plataforma::abrir_para_escrita(parcial_);
  if (!arquivo_) {
    falha_de_escrita(errno, MotivoFalha::pasta);
    parcial_.clear();
    return false;
  }
  inicio_.clear();
  inicio_julgado_ = false;
  std::setvbuf(arquivo_, buffer_escrita_.get(), _IOFBF, tamanho_escrita);
  // Without a lock (a file system that has none) the partial is simply not resumed.
  const bool travado = plataforma::travar(arquivo_);
  const auto forte = retomada::validador_forte(cabecalho.etag, cabecalho.last_modified,
                                               cabecalho.date);
  if (travado && forte && total_ > 0 && !codificado_ &&
      parcial_episodio::descrever(parcial_, {link_, *forte, total_}))
    validador_ = *forte;
  return true;
}

// A resumed answer first repeats what is on disk; it is compared, then the rest is appended.
bool TransferenciaEpisodio::receber(std::string_view pedaco) {
  if (comparados_ < cauda_.size()) {
    const std::size_t n = std::min(pedaco.size(), cauda_.size() - comparados_);
    if (std::memcmp(pedaco.data(), cauda_.data() + comparados_, n) != 0) {
      suspeito_ = true;
      return false;
    }
    comparados_ += n;
    pedaco.remove_prefix(n);
    if (pedaco.empty()) return true;
  }
  if (!julgar_inicio(pedaco)) return false;
  errno = 0;
  if (std::fwrite(pedaco.data(), 1, pedaco.size(), arquivo_) != pedaco.size()) {
    falha_de_escrita(errno, MotivoFalha::outro);
    return false;
  }
  recebidos_ += pedaco.size();
  return mostrar();
}

bool TransferenciaEpisodio::julgar_inicio(std::string_view pedaco) {
  if (inicio_julgado_) return true;
  inicio_.append(pedaco.substr(0, regras::inicio_examinado - inicio_.size()));
  if (inicio_.size() < regras::inicio_examinado) return true;
  inicio_julgado_ = true;
  texto_ = regras::e_documento_de_texto(inicio_);
  std::string().swap(inicio_);
  return !texto_;
}

void TransferenciaEpisodio::falha_de_escrita(int erro, MotivoFalha sem_espaco_nao) {
  motivo_ = erro == ENOSPC ? MotivoFalha::disco_cheio : sem_espaco_nao;
}

TransferenciaEpisodio::Passo TransferenciaEpisodio::julgar_fim(http::Fim fim,
                                                               const std::stop_token& parar) {
  // A declared length must be met exactly unless the body was compressed (the length then
  // counts the compressed bytes, which the client has already checked). An empty body is no
  // episode, whatever its status said. A resumed answer that ended before the overlap it was
  // asked for was all compared leaves the stored tail unchecked: never renamed into place.
  if (fim == http::Fim::completo && arquivo_ && recebidos_ > 0 && cauda_.empty() &&
      (codificado_ || total_ == 0 || recebidos_ == total_))
    return Passo::inteiro;
  // A page in the episode's place, found by its first bytes: nothing of it is worth keeping.
  if (texto_) {
    motivo_ = MotivoFalha::pagina_de_texto;
    descartar();
    return Passo::desistir;
  }

  // The window is closing (a bar update refused on the way ends the transfer the same way):
  // what arrived is kept for the next start.
  if (fim == http::Fim::cancelado || parar.stop_requested()) return Passo::cancelar;
  if (suspeito_ && recomeco_livre_) {
    recomeco_livre_ = false;
    descartar();
    contando_ = false;
    alcance_ = 0;  // another file's bytes, or none to trust: counted from the start
    return Passo::recomecar;
  }
  // An answer that was refused, or a body that ended short of whole, ends the job. One that
  // ended normally with nothing to keep (an empty body) is no transfer breaking.
  if (fim != http::Fim::falha) {
    if (!motivo_ && fim == http::Fim::completo) motivo_ = MotivoFalha::outro;
    return Passo::desistir;
  }
  motivo_ = http::motivo_da_falha(sessao_, MotivoFalha::transferencia);
  // A break (a reset, a body cut short, a stall, TLS failing mid-body, no connection at all) is
  // tried again, as long as the tries keep bringing bytes. A try that starts over (nothing to
  // resume from) gets somewhere only once it passes where an earlier one broke.
  // A length that counts encoded bytes says nothing of how far the decoded ones have got.
  const std::uint64_t restante = total_ > alcance_ && !codificado_ ? total_ - alcance_ : 0;
  const std::uint64_t avanco = conferidos() > alcance_ ? conferidos() - alcance_ : 0;
  alcance_ = std::max(alcance_, conferidos());
  const auto espera = insistencia_.depois_de_quebra(avanco, restante);
  if (!espera) return Passo::desistir;
  espera_ = *espera;
  if (!retomavel()) descartar();  // the next try starts over
  return Passo::esperar;
}

TransferenciaEpisodio::Resultado TransferenciaEpisodio::concluir(const std::stop_token& parar) {
  errno = 0;
  bool inteiro = plataforma::gravar_no_disco(arquivo_);
  inteiro = fechar() && inteiro;
  if (!inteiro) {
    falha_de_escrita(errno, MotivoFalha::outro);
    return falhar(parar);
  }
  // A page in the episode's place is a failure: yesterday's episode stays.
  if (e_texto()) {
    motivo_ = MotivoFalha::pagina_de_texto;
    return falhar(parar);
  }
  return colocar(parar);
}

// The whole, checked episode takes its final name.
TransferenciaEpisodio::Resultado TransferenciaEpisodio::colocar(const std::stop_token& parar) {
  // Described as whole before the rename, so that neither a refusal nor a crash in between
  // costs the episode: the next job finds it ready.
  const bool descrito =
      ja_inteiro_ ||
      parcial_episodio::descrever(parcial_, {link_, validador_, recebidos_, /*inteiro=*/true});
  registrar();
  switch (plataforma::substituir(parcial_, caminho_, parar)) {
    case plataforma::Troca::feita: {
      std::error_code erro;
      std::filesystem::remove(parcial_episodio::descricao_de(parcial_), erro);
      // The file it replaced is gone: its entry goes too, so the record describes only what is
      // in place (a crash before this leaves an entry of a file that is no longer there). Also a
      // second chance for a record that could not be written before the rename.
      if (auto no_lugar = registro_episodio::medir(caminho_, link_)) {
        no_lugar->publicado = publicado_;
        registro_episodio::gravar(*no_lugar, {}, std::nullopt);
      }
      return Resultado::salvo;
    }
    case plataforma::Troca::em_uso:
      motivo_ = MotivoFalha::arquivo_em_uso;
      if (!descrito) return falhar(parar);
      // It waits beside its name, whole; a stop during the retries keeps it the same way.
      parcial_.clear();
      return parar.stop_requested() ? Resultado::cancelado : Resultado::falha;
    case plataforma::Troca::recusada:
      break;
  }
  motivo_ = MotivoFalha::pasta;
  return falhar(parar);
}

// The episode's end without it: the partial goes.
TransferenciaEpisodio::Resultado TransferenciaEpisodio::falhar(const std::stop_token& parar) {
  descartar();
  return parar.stop_requested() ? Resultado::cancelado : Resultado::falha;
}

// The entry of the file about to take the name, and of the one it replaces, so that the record
// describes whichever of the two is in place after the rename, whether it happens or not. A
// record that cannot be written costs only the day-change check: a present file is then left
// alone.
void TransferenciaEpisodio::registrar() const {
  auto novo = registro_episodio::medir(parcial_, link_);
  if (!novo) return;
  novo->caminho = caminho_;
  novo->publicado = publicado_;
  registro_episodio::gravar(*novo, registro_episodio::ler(caminho_, cfg_.arquivo_registro),
                            registro_episodio::medir(caminho_, {}));
}

// The start of the body as it lies on disk, which for a resumed partial an earlier job wrote.
bool TransferenciaEpisodio::e_texto() const {
  const auto inicio = parcial_episodio::ler_inicio(parcial_, regras::inicio_examinado);
  return !inicio || regras::e_documento_de_texto(*inicio);
}

// Told with each piece, and, if the body stalls, when the adaptor checks in while it waits: a
// front end that holds back changes too close together (the window's bar) shows them then.
bool TransferenciaEpisodio::mostrar() {
  if (!contando_) return true;
  return ouvinte_.progresso({recebidos_, total_});
}

bool TransferenciaEpisodio::fechar() {
  const bool ok = std::fclose(arquivo_) == 0;
  arquivo_ = nullptr;
  return ok;
}

void TransferenciaEpisodio::descartar() {
  if (arquivo_) fechar();
  if (!parcial_.empty()) parcial_episodio::descartar(parcial_);
  parcial_.clear();
  validador_.clear();
  cauda_.clear();
  recebidos_ = 0;
}

// A transfer that ends without the episode keeps a partial that the next one can go on with.
void TransferenciaEpisodio::guardar_ou_descartar() {
  if (validador_.empty() || recebidos_ == 0 || !arquivo_ || !fechar()) descartar();
}
