#pragma once
// `lirovadek-vigilante --estado`: the station's monitoring asks how the watch goes. It reads the
// companion's working folder (the chosen folder in config_path.txt, the state the companion
// keeps there, situacao_salva.h) and the episode in the chosen folder, downloads nothing and
// takes no lock, and answers as monitoring plugins do (Nagios, Icinga, Zabbix, PRTG): one line,
// "OK - ..." with performance data after "|", and the exit code. docs/comportamento.md gives the
// rules and their thresholds.

#include "companheiro/situacao_salva.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace verificacao {

enum class Codigo { ok = 0, aviso = 1, critico = 2, desconhecido = 3 };

struct Resultado {
  Codigo codigo = Codigo::desconhecido;
  QString linha;
};

// A cycle is recent when the last one ended (or began) within three intervals, and never less
// than this: a slow start or a page that answers late is no alarm.
inline constexpr std::chrono::minutes minimo_recente{15};
// A cycle still running (an episode crossing a slow link) counts as recent this long.
inline constexpr std::chrono::hours maximo_em_andamento{2};

struct Entrada {
  QString pasta;                          // empty: none chosen
  std::optional<QDateTime> episodio;      // when the episode in the folder is from; none: missing
  bool ha_estado = false;                 // the state file exists
  std::optional<SituacaoSalva> estado;    // as read; none with ha_estado: unreadable
  QDateTime agora;
};

// The answer for what was found.
Resultado julgar(const Entrada& entrada);

// What is found in the working folder `trabalho` for the episode named `nome_arquivo` (as the
// companion names it), read now.
Entrada ler(const QString& trabalho, const QString& nome_arquivo, const QString& arquivo_pasta);

}  // namespace verificacao
