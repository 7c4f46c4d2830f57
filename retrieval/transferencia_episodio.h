#pragma once
// One episode's transfer from its link into its final name, over as many tries as the link
// needs: written beside its name and moved over it only when whole and checked, so the playout
// system never sees half a file and a failed run leaves yesterday's episode as it was. Its steps
// and what it keeps for the next job: docs/desenvolvimento.md, "The episode's transfer".

#include "retrieval/configuracoes.h"
#include "retrieval/eventos.h"
#include "retrieval/retomada.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace http {
class Sessao;
struct Cabecalho;
enum class Fim;
}  // namespace http

class TransferenciaEpisodio {
 public:
  enum class Resultado { salvo, falha, cancelado };

  // The episode at `link` into `caminho`, over the session's connections (the page's, when the
  // episode is on the same host and it is still open). Progress goes to `ouvinte`.
  TransferenciaEpisodio(const Configuracoes& cfg, Ouvinte& ouvinte, http::Sessao& sessao,
                        std::string link, std::filesystem::path caminho);
  ~TransferenciaEpisodio();
  TransferenciaEpisodio(const TransferenciaEpisodio&) = delete;
  TransferenciaEpisodio& operator=(const TransferenciaEpisodio&) = delete;

  // The whole transfer, on the calling thread. When `parar` fires every wait and request ends at
  // once and what arrived is kept for the next start.
  Resultado executar(const std::stop_token& parar);

  // Why the transfer failed, once executar() has said it did.
  MotivoFalha motivo() const { return motivo_.value_or(MotivoFalha::transferencia); }
  // The episode's size, once executar() has said it is saved.
  std::uint64_t tamanho() const { return recebidos_; }
  // When its answer said it was published (Last-Modified), seconds since the epoch; 0: unsaid.
  std::int64_t publicado() const { return publicado_; }

 private:
  // What follows a try.
  enum class Passo { inteiro, recomecar, esperar, desistir, cancelar };

  void retomar_do_disco();
  http::Fim pedir(const std::stop_token& parar);
  bool julgar_cabecalho(const http::Cabecalho& cabecalho);
  bool comecar(const http::Cabecalho& cabecalho);
  bool receber(std::string_view pedaco);
  Passo julgar_fim(http::Fim fim, const std::stop_token& parar);
  Resultado concluir(const std::stop_token& parar);
  Resultado colocar(const std::stop_token& parar);
  Resultado falhar(const std::stop_token& parar);

  // Something on disk that a range can go on from.
  bool retomavel() const { return arquivo_ && !validador_.empty() && recebidos_ > 0; }
  std::uint64_t conferidos() const { return recebidos_ - cauda_.size(); }
  bool e_texto() const;
  // The start of a body begun in this transfer, gathered as it arrives until it can be judged;
  // false when it is a text page.
  bool julgar_inicio(std::string_view pedaco);
  // The folder's record of what is about to take the episode's name (registro_episodio.h).
  void registrar() const;
  // A failure to write, told by the C library's errno at the moment it happened.
  void falha_de_escrita(int erro, MotivoFalha sem_espaco_nao);
  // Tells the bytes so far; false when the front end is going away.
  bool mostrar();
  bool fechar();
  void descartar();
  void guardar_ou_descartar();

  const Configuracoes& cfg_;
  Ouvinte& ouvinte_;
  http::Sessao& sessao_;
  const std::string link_;
  const std::filesystem::path caminho_;

  // A body is under way whose bytes are told (from its head to its end or its break).
  bool contando_ = false;
  // The network hands over pieces of 16 KiB or less; gathered into large writes they cost the
  // system a fraction of the calls, and the file grows in large steps.
  std::unique_ptr<char[]> buffer_escrita_;

  // The partial being written. `validador_` is set while it can be resumed: its answer named a
  // strong validator and a length, its bytes are not encoded, and its description is on disk.
  std::filesystem::path parcial_;
  std::FILE* arquivo_ = nullptr;
  std::string validador_;
  std::uint64_t total_ = 0;
  std::uint64_t recebidos_ = 0;  // bytes in the partial, whichever try brought them
  bool codificado_ = false;
  // The partial holds the whole episode, checked, from an earlier job whose rename was refused,
  // and there is no validator to ask the server whether it still has that file.
  bool ja_inteiro_ = false;
  // The start of a fresh body until it has been judged; `texto_` once it was found a text page.
  std::string inicio_;
  bool inicio_julgado_ = true;
  bool texto_ = false;
  std::optional<MotivoFalha> motivo_;
  std::int64_t publicado_ = 0;
  // What an earlier job left on disk and a resumed transfer asks for again, to compare; what a
  // try has compared is dropped from its front, so the next asks only for what is unchecked.
  std::string cauda_;
  // The furthest the episode's checked bytes have reached in this transfer: a try counts as
  // progress by how far it took them beyond.
  std::uint64_t alcance_ = 0;

  // The try under way.
  bool com_faixa_ = false;
  std::uint64_t desde_ = 0;
  std::size_t comparados_ = 0;
  bool suspeito_ = false;  // the range refused, or the overlap differs

  // A range that was refused, or stored bytes that differ from the server's, discard the
  // partial: the next request starts over at once, once per transfer.
  bool recomeco_livre_ = true;
  // A whole body of another file than the partial's counts its tries from its own start
  // (alcance_ back to 0), once per transfer.
  bool outro_arquivo_livre_ = true;
  retomada::Insistencia insistencia_;
  std::chrono::milliseconds espera_{};  // before the next try
};
