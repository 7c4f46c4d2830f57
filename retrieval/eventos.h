#pragma once
// The engine's seam with its front ends (the window, the companion, the tests): a job is given
// the values it needs when it starts, and tells what happens as typed events. The engine says
// nothing in anyone's words; each front end turns the events into its own (docs/desenvolvimento.md,
// "The seam").

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>
#include <variant>

// Who started a job. A press never skips; a watchdog cycle, the window's or the companion's,
// leaves a present episode alone.
enum class Origem { botao, vigilante_janela, companheiro };

// What one job works with, taken when it starts.
struct PedidoTrabalho {
  QString endereco;      // the page address, as typed (white space included)
  QString nome_arquivo;  // the file name, as typed
  QString pasta;         // the destination folder; empty: none chosen
  Origem origem = Origem::botao;
};

// Why a job ended without the episode, in the few kinds an operator can act on.
enum class MotivoFalha {
  pagina_inacessivel,  // the download page could not be read (no connection, TLS, time-out)
  relogio_atrasado,    // a site's certificate is not valid yet: this computer's clock is behind
  // A site's certificate has expired: the site's fault, or this computer's clock is ahead.
  certificado_expirado,
  status_de_erro,      // the page or the episode answered with an error status
  pagina_de_texto,     // a text page (HTML, XML, JSON) came in the episode's place
  transferencia,       // the episode's transfer broke and its tries brought nothing more
  arquivo_em_uso,      // another program holds the old file, so the new one cannot take its name
  disco_cheio,         // the disk is full
  pasta,               // the folder cannot be written (missing, read-only, no access)
  outro,
};

// How a job ended. Exactly one of these per job that was not abandoned by a stop.
namespace desfecho {
struct Salvo {
  QString nome;            // the final file name, as saved
  std::string link;        // the episode's address
  std::uint64_t tamanho = 0;
  QDateTime publicado;     // when the server says it was published; invalid when it did not say
};
struct Mantido {  // the skip rule left the episode in place
  enum class PorQue {
    presente,    // something is at the path, and no record says it is an older episode of ours
    da_pagina,   // the record says it is the very episode the page offers now
  };
  PorQue por_que = PorQue::presente;
};
struct Falhou {
  MotivoFalha motivo = MotivoFalha::outro;
};
struct SemLink {};   // the page offers no MP3 link
struct SemPasta {};  // no destination folder was chosen
}  // namespace desfecho

using Desfecho = std::variant<desfecho::Salvo, desfecho::Mantido, desfecho::Falhou,
                              desfecho::SemLink, desfecho::SemPasta>;

// A body's progress: bytes received so far and the declared total, 0 when none was declared.
// A resumed body counts what was on disk from the start.
struct Progresso {
  std::uint64_t recebidos = 0;
  std::uint64_t total = 0;
};

// Who hears a job. Each call comes on the job's own thread; two jobs of one engine (a press and a
// watchdog cycle) may call at the same time, though only one transfers, so only one tells
// progress at a time. A front end that must act elsewhere (the window, on its UI thread) carries
// the call over and waits.
// A call that answers false means the front end is going away: the job then gives up without
// another word, as it does when the stop token fires.
class Ouvinte {
 public:
  virtual ~Ouvinte() = default;
  // A watchdog cycle is about to run its job.
  virtual bool ciclo_iniciado(const QDateTime& quando) = 0;
  // A piece of the episode's body has arrived (or a stalled transfer checks in with no news).
  virtual bool progresso(const Progresso& progresso) = 0;
  // The job's one outcome.
  virtual void terminou(Origem origem, const Desfecho& desfecho) = 0;
};
