#pragma once
// The companion's state after its last cycle, kept in its working folder for the station's
// monitoring (`lirovadek-vigilante --estado`, verificacao.h), which runs as another program,
// often as another account, and only reads. Replaced whole at each cycle's start and end, so a
// reader never meets half a file.
//
// Format, in UTF-8: a header line, then one `chave=valor` line each; times are seconds since the
// epoch (UTC). Keys this version does not know are passed over, so a later one may add some.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

struct SituacaoSalva {
  static constexpr char arquivo[] = "lirovadek-vigilante.estado";

  enum class Desfecho { nenhum, salvo, mantido, falhou, sem_link, sem_pasta };

  QDateTime inicio_ciclo;  // the last cycle's start; invalid before the first
  QDateTime fim_ciclo;     // its end; invalid while it runs
  Desfecho desfecho = Desfecho::nenhum;  // how the last cycle that ended ended
  QString motivo;          // the words of the last failure of the run under way
  int falhas_seguidas = 0;
  bool falhando = false;   // the warning's rule holds (estado_vigia.h)
  std::chrono::seconds intervalo{120};

  bool operator==(const SituacaoSalva&) const = default;
};

namespace situacao_salva {

// False when it could not be written; the file as it was stays whole.
bool gravar(const QString& arquivo, const SituacaoSalva& situacao);
// Nothing when the file is missing, unreadable or not one of these.
std::optional<SituacaoSalva> ler(const QString& arquivo);

}  // namespace situacao_salva
