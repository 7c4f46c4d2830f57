#pragma once
// A stand-in front end, for tests of the engine: it gives the watchdog's jobs their values and
// keeps every event it hears, and can be closed, after which it refuses every event as a closing
// window does.
//
// Events are kept twice: as they came (outcomes, progress reports) and as one list of short
// descriptions in order ("ciclo", "salvo VOZ_DO_BRASIL.mp3", "falhou transferencia", "mantido
// presente", "sem_link", "sem_pasta"), which a test compares whole.

#include "retrieval/eventos.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <utility>

namespace teste {

inline QString nome_motivo(MotivoFalha motivo) {
  switch (motivo) {
    case MotivoFalha::pagina_inacessivel: return QStringLiteral("pagina_inacessivel");
    case MotivoFalha::relogio_atrasado: return QStringLiteral("relogio_atrasado");
    case MotivoFalha::certificado_expirado: return QStringLiteral("certificado_expirado");
    case MotivoFalha::status_de_erro: return QStringLiteral("status_de_erro");
    case MotivoFalha::pagina_de_texto: return QStringLiteral("pagina_de_texto");
    case MotivoFalha::transferencia: return QStringLiteral("transferencia");
    case MotivoFalha::arquivo_em_uso: return QStringLiteral("arquivo_em_uso");
    case MotivoFalha::disco_cheio: return QStringLiteral("disco_cheio");
    case MotivoFalha::pasta: return QStringLiteral("pasta");
    case MotivoFalha::outro: break;
  }
  return QStringLiteral("outro");
}

inline QString descrever(const Desfecho& desfecho) {
  using namespace desfecho;
  if (const auto* s = std::get_if<Salvo>(&desfecho)) return QStringLiteral("salvo ") + s->nome;
  if (const auto* f = std::get_if<Falhou>(&desfecho))
    return QStringLiteral("falhou ") + nome_motivo(f->motivo);
  if (const auto* m = std::get_if<Mantido>(&desfecho))
    return m->por_que == Mantido::PorQue::da_pagina ? QStringLiteral("mantido da_pagina")
                                                    : QStringLiteral("mantido presente");
  if (std::holds_alternative<SemLink>(desfecho)) return QStringLiteral("sem_link");
  return QStringLiteral("sem_pasta");
}

// The description of a saved episode under the default name, the usual expectation.
inline const QString salvo_padrao = QStringLiteral("salvo VOZ_DO_BRASIL.mp3");

class OuvinteFalso : public Ouvinte {
 public:
  struct Estado {
    // The values a watchdog cycle's job is given (the folder is the engine's).
    QString endereco;
    QString nome = QStringLiteral("VOZ_DO_BRASIL");
    QStringList historico;       // every event, described, in order
    QList<Desfecho> desfechos;   // every outcome, in order
    QList<Progresso> progressos;  // every progress report, in order
    QList<Origem> origens;       // the origin of each outcome
    QList<QDateTime> ciclos;     // when each watchdog cycle began

    int terminados() const { return int(desfechos.size()); }
    std::optional<Desfecho> ultimo() const {
      if (desfechos.isEmpty()) return std::nullopt;
      return desfechos.last();
    }
    QString ultimo_descrito() const {
      return desfechos.isEmpty() ? QString() : descrever(desfechos.last());
    }
    // The last progress report; zeros before any.
    Progresso progresso() const { return progressos.isEmpty() ? Progresso{} : progressos.last(); }
    // The last reason of a failure, if the last outcome was one.
    std::optional<MotivoFalha> motivo() const {
      if (desfechos.isEmpty()) return std::nullopt;
      if (const auto* f = std::get_if<desfecho::Falhou>(&desfechos.last())) return f->motivo;
      return std::nullopt;
    }
  };

  // A copy that shares nothing with the stand-in's own. Qt counts the holders of a string's or a
  // list's bytes in its own code, which ThreadSanitizer does not see: a copy that crossed to
  // another thread and was dropped there, while a worker replaced or appended to the original,
  // would look like a race on those bytes.
  Estado estado() const {
    std::lock_guard trava(mutex_);
    Estado copia;
    copia.endereco = proprio(estado_.endereco);
    copia.nome = proprio(estado_.nome);
    for (const QString& s : estado_.historico) copia.historico << proprio(s);
    for (const Desfecho& d : estado_.desfechos) copia.desfechos << profundo(d);
    copia.progressos = QList<Progresso>(estado_.progressos.begin(), estado_.progressos.end());
    copia.origens = QList<Origem>(estado_.origens.begin(), estado_.origens.end());
    copia.ciclos = QList<QDateTime>(estado_.ciclos.begin(), estado_.ciclos.end());
    return copia;
  }
  template <class F>
  void alterar(F&& f) {
    std::lock_guard trava(mutex_);
    f(estado_);
  }
  void fechar() {
    std::lock_guard trava(mutex_);
    fechada_ = true;
  }
  void reabrir() {  // the next run of the program, with what the front end last held
    std::lock_guard trava(mutex_);
    fechada_ = false;
  }

  // A watchdog cycle's values, as the window gives them; nothing once closed.
  std::optional<PedidoTrabalho> pedido(const QString& pasta,
                                       Origem origem = Origem::vigilante_janela) const {
    std::lock_guard trava(mutex_);
    if (fechada_) return std::nullopt;
    return PedidoTrabalho{proprio(estado_.endereco), proprio(estado_.nome), proprio(pasta),
                          origem};
  }

  bool ciclo_iniciado(const QDateTime& quando) override {
    std::lock_guard trava(mutex_);
    if (fechada_) return false;
    estado_.historico << QStringLiteral("ciclo");
    estado_.ciclos << quando;
    return true;
  }
  bool progresso(const Progresso& p) override {
    std::lock_guard trava(mutex_);
    if (fechada_) return false;
    estado_.progressos << p;
    return true;
  }
  void terminou(Origem origem, const Desfecho& desfecho) override {
    std::lock_guard trava(mutex_);
    if (fechada_) return;
    estado_.historico << descrever(desfecho);
    estado_.desfechos << profundo(desfecho);
    estado_.origens << origem;
  }

 private:
  // The same text in bytes of its own.
  static QString proprio(const QString& s) { return QString(s.constData(), s.size()); }
  static Desfecho profundo(const Desfecho& d) {
    if (const auto* s = std::get_if<desfecho::Salvo>(&d))
      return desfecho::Salvo{proprio(s->nome), s->link, s->tamanho, s->publicado};
    return d;
  }

  mutable std::mutex mutex_;
  Estado estado_;
  bool fechada_ = false;
};

}  // namespace teste
