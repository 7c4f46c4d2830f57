#pragma once
// How the companion's watch is going, as the operator sees it at a glance: the tray icon's mark,
// its tooltip, and when to speak up. Plain Qt Core, so the tests drive it without a tray; not
// thread-safe (the companion calls it under its own lock). Its rules: docs/desenvolvimento.md,
// "The companion's watch".

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

enum class Marca { nenhuma, ok, falha };

class EstadoVigia {
 public:
  struct Limites {
    int falhas_seguidas = 3;
    std::chrono::seconds sem_episodio{10 * 60};
  };
  enum class Aviso { nenhum, falhando, recuperado, relogio };

  EstadoVigia() : EstadoVigia(Limites{}) {}
  explicit EstadoVigia(Limites limites) : limites_(limites) {}

  // The episode in the folder: when it was published, as its answer said, or else when it was
  // saved.
  struct Episodio {
    QDateTime quando;
    bool publicado = false;
  };

  // A line the companion showed, with its time: the tooltip's first line.
  void linha(const QString& linha) { ultima_linha_ = linha; }
  // The episode now in the folder; nothing when there is none.
  void episodio(const std::optional<Episodio>& episodio) { episodio_ = episodio; }
  // "publicado em 02/01 às 20:05", or "salvo em ..." when its publication is not known.
  static QString data(const Episodio& episodio);

  // Before each cycle, whether a folder is chosen. True when it has just gone missing (the first
  // cycle without one since there was one, or since the start): the moment to ask for one.
  bool pasta(bool escolhida);

  // A cycle has ended: `falha` holds the words of its failure (empty when none were given), and
  // nothing when it ended well. The change of state it brings, if any.
  Aviso fim_do_ciclo(const std::optional<QString>& falha, bool episodio_na_pasta,
                     const QDateTime& agora);

  // A failure of this cycle is this computer's clock, behind a site's certificate, on the day
  // `hoje` by that clock. True when it is the moment to tell (Aviso::relogio): the first such
  // failure since a cycle ended otherwise (well, or failing for another reason).
  bool relogio_atrasado(const QDate& hoje);

  Marca marca() const { return marca_; }
  bool falhando() const { return falhando_; }
  int falhas_seguidas() const { return falhas_; }
  const QString& motivo() const { return motivo_; }
  // The tooltip: the last line, and the episode in the folder ("Episódio: publicado em
  // 02/01 às 20:05"), within the 127 characters Windows shows.
  QString dica() const;
  // The words of the change fim_do_ciclo() has just returned, as a line and a notification say
  // them.
  QString texto(Aviso aviso) const;

 private:
  const Limites limites_;
  Marca marca_ = Marca::nenhuma;
  bool sem_pasta_ = false;
  bool falhando_ = false;
  int falhas_ = 0;                 // failed cycles in a row
  QDateTime primeira_falha_;       // when the first of them ended
  QString motivo_;                 // the words of the last of them
  bool episodio_na_pasta_ = false;  // after the last cycle
  bool relogio_no_ciclo_ = false;   // this cycle failed on the clock
  bool relogio_avisado_ = false;    // told, in this run of cycles failing on the clock
  QDate data_do_relogio_;           // what the clock said then
  QString ultima_linha_;
  std::optional<Episodio> episodio_;
};
