/*
 * Turns each cycle's outcome into a mark, a tooltip and at most one change to announce. pasta()
 * and relogio_atrasado() report what is known before the end, then fim_do_ciclo() closes the cycle
 * and decides whether to speak. texto() words that decision from the fields the call left behind,
 * so ask for it before another cycle ends.
 */
#include "companheiro/estado_vigia.h"

#include <utility>

bool EstadoVigia::pasta(bool escolhida) {
  const bool agora_falta = !escolhida && !sem_pasta_;
  sem_pasta_ = !escolhida;
  // Choosing a folder again does not clear this mark; a cycle that ends well does.
  if (!escolhida) marca_ = Marca::falha;
  return agora_falta;
}

// Must come before the same cycle's fim_do_ciclo(), which consumes relogio_no_ciclo_; called
// later, it would count for the next cycle.
bool EstadoVigia::relogio_atrasado(const QDate& hoje) {
  relogio_no_ciclo_ = true;
  data_do_relogio_ = hoje;
  return !std::exchange(relogio_avisado_, true);
}

EstadoVigia::Aviso EstadoVigia::fim_do_ciclo(const std::optional<QString>& falha,
                                            bool episodio_na_pasta, const QDateTime& agora) {
  episodio_na_pasta_ = episodio_na_pasta;
  // A cycle that did not fail on the clock ends the run: the next such failure is told again.
  if (!std::exchange(relogio_no_ciclo_, false)) relogio_avisado_ = false;
  if (!falha) {
    marca_ = Marca::ok;
    falhas_ = 0;
    if (!falhando_) return Aviso::nenhum;
    falhando_ = false;
    return Aviso::recuperado;
  }
  marca_ = Marca::falha;
  if (falhas_++ == 0) primeira_falha_ = agora;
  motivo_ = *falha;
  // Once announced, a run stays silent until a cycle ends well, though its count and last reason
  // keep changing.
  if (falhando_) return Aviso::nenhum;
  const bool seguidas = falhas_ >= limites_.falhas_seguidas;
  // Time matters only while the episode is missing: with the default limits, failures ending at
  // 10:00 and 10:10 warn on the second, before the count reaches three.
  const bool tempo_sem_episodio =
      !episodio_na_pasta &&
      primeira_falha_.secsTo(agora) >= static_cast<qint64>(limites_.sem_episodio.count());
  if (!seguidas && !tempo_sem_episodio) return Aviso::nenhum;
  falhando_ = true;
  return Aviso::falhando;
}

QString EstadoVigia::data(const Episodio& e) {
  return (e.publicado ? QStringLiteral("publicado em ") : QStringLiteral("salvo em ")) +
         e.quando.toString(QStringLiteral("dd/MM 'às' HH:mm"));
}

QString EstadoVigia::dica() const {
  // Windows shows 127 characters of a tooltip at most: the last line (85 at the longest, a
  // failure with its reason) and the episode's date fit; a longer line gives way at its end.
  constexpr qsizetype maximo = 127;
  const QString episodio = QStringLiteral("Episódio: ") +
                           (episodio_ ? data(*episodio_) : QStringLiteral("nenhum na pasta"));
  QString linha = ultima_linha_.isEmpty() ? QStringLiteral("LirovaDek Vigilante") : ultima_linha_;
  // The 1 is the line break, and the cut also leaves room for the ellipsis: with 37 characters of
  // episode, 88 + 1 + 1 + 37 = 127.
  if (linha.size() + 1 + episodio.size() > maximo)
    linha = linha.left(maximo - 2 - episodio.size()) + u'…';
  return linha + u'\n' + episodio;
}

QString EstadoVigia::texto(Aviso aviso) const {
  switch (aviso) {
    case Aviso::falhando: {
      QString t = QStringLiteral("Aviso: o vigilante está falhando desde %1 (%2 falhas seguidas")
                      .arg(primeira_falha_.toString(QStringLiteral("HH:mm")))
                      .arg(falhas_);
      if (!motivo_.isEmpty()) t += QStringLiteral(", a última: ") + motivo_;
      t += episodio_na_pasta_ ? QStringLiteral(")") : QStringLiteral("); o episódio não está na pasta!");
      return t;
    }
    case Aviso::recuperado:
      return QStringLiteral("Aviso: o vigilante voltou a funcionar; o episódio está na pasta.");
    case Aviso::relogio:
      return QStringLiteral(
                 "Aviso: o relógio do computador está atrasado (marca %1): acerte a data e a "
                 "hora para o vigilante voltar a baixar.")
          .arg(data_do_relogio_.toString(QStringLiteral("dd/MM/yyyy")));
    case Aviso::nenhum:
      break;
  }
  return {};
}
