/*
 * Gathers what the working folder tells about the watch and judges it into one line and a code.
 * ler() does the looking: clock, chosen folder, episode and state file go into an Entrada.
 * julgar() touches neither disk nor clock, so the same Entrada gives the same verdict. It first
 * settles what cannot be told, then whether the watch runs and whether it is failing, and last
 * weighs both against the episode being there or not.
 */
#include "companheiro/verificacao.h"

#include "companheiro/quando_dito.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"

#include <QDir>
#include <QFileInfo>

namespace verificacao {

namespace {

// No default case, so a compiler that checks enum switches can point out a code added later; until
// then it would read UNKNOWN.
QString rotulo(Codigo c) {
  switch (c) {
    case Codigo::ok: return QStringLiteral("OK");
    case Codigo::aviso: return QStringLiteral("WARNING");
    case Codigo::critico: return QStringLiteral("CRITICAL");
    case Codigo::desconhecido: break;
  }
  return QStringLiteral("UNKNOWN");
}

// 'label'=value[unit];warn;crit;min, "U" where the value cannot be told.
QString desempenho(const Entrada& e, std::chrono::seconds recente) {
  const auto idade = [&](const std::optional<QDateTime>& t) {
    // A time ahead of the clock counts as age 0, since the line declares 0 as the minimum.
    return t && t->isValid() ? QString::number(std::max<qint64>(0, t->secsTo(e.agora))) +
                                   QStringLiteral("s")
                             : QStringLiteral("U");
  };
  std::optional<QDateTime> ciclo;
  if (e.estado) {
    ciclo = e.estado->fim_ciclo.isValid() ? e.estado->fim_ciclo : e.estado->inicio_ciclo;
  }
  const QString falhas = e.estado ? QString::number(e.estado->falhas_seguidas) : QStringLiteral("U");
  // The first arg() fills %1 to %3 in one pass, leaving %4 for the second. A cycle that ended 45 s
  // ago at the default interval gives `idade_ciclo=45s;900;;0`.
  return QStringLiteral("idade_episodio=%1;;;0 falhas_seguidas=%2;3;;0 idade_ciclo=%3;%4;;0")
      .arg(idade(e.episodio), falhas, idade(ciclo))
      .arg(recente.count());
}

Resultado resposta(Codigo c, const QString& texto, const Entrada& e, std::chrono::seconds recente) {
  return {c, rotulo(c) + QStringLiteral(" - ") + texto + QStringLiteral(" | ") +
                 desempenho(e, recente)};
}

}  // namespace

Resultado julgar(const Entrada& e) {
  const std::chrono::seconds intervalo =
      e.estado ? e.estado->intervalo : std::chrono::seconds(120);
  // At 120 s, three intervals make 360 s and the 15-minute floor wins, giving 900 s; at 400 s the
  // intervals win with 1200 s.
  const std::chrono::seconds recente =
      std::max<std::chrono::seconds>(3 * intervalo, minimo_recente);
  if (e.pasta.isEmpty())
    return resposta(Codigo::desconhecido, QStringLiteral("nenhuma pasta escolhida"), e, recente);
  // Only a file that exists but cannot be read ends here. With no state file at all the judging
  // goes on, and the watch counts as not running.
  if (e.ha_estado && !e.estado)
    return resposta(Codigo::desconhecido,
                    QStringLiteral("o estado do vigilante não pôde ser lido"), e, recente);

  // Whether the watch runs: a cycle that ended lately, or one under way that began lately.
  bool rodando = false;
  QString ultimo = QStringLiteral("nenhum ciclo do vigilante registrado");
  if (e.estado && e.estado->inicio_ciclo.isValid()) {
    const auto& s = *e.estado;
    // An end earlier than the start belongs to the cycle before, so the newer one is still under
    // way.
    const bool em_andamento = !s.fim_ciclo.isValid() || s.fim_ciclo < s.inicio_ciclo;
    const QDateTime marco = em_andamento ? s.inicio_ciclo : s.fim_ciclo;
    const qint64 idade = marco.secsTo(e.agora);
    // At the default interval, a cycle that ended 901 s ago no longer counts, while one that began
    // 901 s ago and is still under way does, up to 7200 s.
    rodando = em_andamento ? idade <= std::chrono::seconds(maximo_em_andamento).count()
                           : idade <= recente.count();
    ultimo = (em_andamento ? QStringLiteral("ciclo em andamento desde ")
                           : QStringLiteral("último ciclo às ")) +
             quando_dito(marco, e.agora);
  }
  // `rodando` is true only when there is a state, which makes the dereference valid. A failure
  // noted by a watch that has since stopped is reported as not running instead.
  const bool falhando = rodando && e.estado->falhando;
  QString falha;
  if (e.estado && e.estado->falhas_seguidas > 0) {
    falha = QStringLiteral("%1 falha(s) seguida(s)").arg(e.estado->falhas_seguidas);
    if (!e.estado->motivo.isEmpty()) falha += QStringLiteral(", a última: ") + e.estado->motivo;
  }

  // Without the episode the answer is critical, unless a running watch that is not failing may
  // still fetch it.
  if (!e.episodio) {
    if (falhando)
      return resposta(Codigo::critico,
                      QStringLiteral("o episódio não está na pasta e o vigilante está falhando (") +
                          falha + QStringLiteral(")"),
                      e, recente);
    if (!rodando)
      return resposta(Codigo::critico,
                      QStringLiteral("o episódio não está na pasta e o vigilante não está rodando (") +
                          ultimo + QStringLiteral(")"),
                      e, recente);
    return resposta(Codigo::aviso,
                    QStringLiteral("o episódio não está na pasta; o vigilante vai buscá-lo (") +
                        ultimo + QStringLiteral(")"),
                    e, recente);
  }
  // From here on the episode is in the folder, so trouble with the watch is a warning at most.
  const QString na_pasta = QStringLiteral("episódio na pasta, de ") +
                           e.episodio->toString(QStringLiteral("dd/MM 'às' HH:mm"));
  if (falhando)
    return resposta(Codigo::aviso,
                    QStringLiteral("o vigilante está falhando (") + falha + QStringLiteral("); ") +
                        na_pasta,
                    e, recente);
  if (!rodando)
    return resposta(Codigo::aviso,
                    QStringLiteral("nenhum ciclo recente do vigilante (") + ultimo +
                        QStringLiteral("); ") + na_pasta,
                    e, recente);
  // Failures too few to set `falhando` still appear in brackets, though the code stays OK.
  return resposta(Codigo::ok,
                  na_pasta + QStringLiteral("; ") + ultimo +
                      (falha.isEmpty() ? QString() : QStringLiteral(" (") + falha + u')'),
                  e, recente);
}

Entrada ler(const QString& trabalho, const QString& nome_arquivo, const QString& arquivo_pasta) {
  const QDir dir(trabalho);
  Entrada e;
  e.agora = QDateTime::currentDateTime();
  e.pasta = pasta_salva::carregar(dir.filePath(arquivo_pasta));
  if (!e.pasta.isEmpty()) {
    const QFileInfo episodio(
        regras::texto_de(regras::juntar_caminho(e.pasta, regras::nome_final(nome_arquivo))));
    // When it was published, as the folder's record says, or else when it was saved.
    if (episodio.isFile()) {
      // The record's time is preferred because the file's own date tells when it was saved, not
      // when the episode came out.
      const auto publicado =
          registro_episodio::publicado(regras::caminho_de(episodio.filePath()), {});
      e.episodio = publicado ? QDateTime::fromSecsSinceEpoch(*publicado) : episodio.lastModified();
    }
  }
  const QString estado = dir.filePath(QString::fromLatin1(SituacaoSalva::arquivo));
  // Existence is noted apart from the reading, because situacao_salva::ler() gives nothing both
  // for a missing file and for a bad one, and julgar() answers the two differently.
  e.ha_estado = QFileInfo::exists(estado);
  if (e.ha_estado) e.estado = situacao_salva::ler(estado);
  return e;
}

}  // namespace verificacao
