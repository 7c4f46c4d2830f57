#pragma once
// A stand-in for the window, for tests of the engine: it holds what the widgets would hold,
// carries every call out at once on the calling thread, and can be closed, after which it
// refuses every call as a closing window does.

#include "retrieval/tela.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>

namespace teste {

class TelaFalsa : public Tela {
 public:
  struct Estado {
    QString endereco;
    QString nome = QStringLiteral("VOZ_DO_BRASIL");
    bool habilitado = true;
    QString status = QStringLiteral("Status: Pronto");
    QString cor = QStringLiteral("#64748B");
    int progresso = 0;
    int passos = 1000;            // what the bar answers for its number of visible steps
    QList<int> progressos;        // every progress value shown, in order
    QStringList historico;  // every status shown, in order
    int consultas_botao = 0;  // a job reads the button when it decides whether to skip
    QList<MotivoFalha> motivos;  // every reason told, in order
  };

  // A copy that shares nothing with the window's own. Qt counts the holders of a string's or a
  // list's bytes in its own code, which ThreadSanitizer does not see: a copy that crossed to
  // another thread and was dropped there, while a worker replaced or appended to the original,
  // would look like a race on those bytes (and a list appended to in place once it is no longer
  // shared is told so by a relaxed load, which orders nothing).
  Estado estado() const {
    std::lock_guard trava(mutex_);
    Estado copia = estado_;
    for (QString* s : {&copia.endereco, &copia.nome, &copia.status, &copia.cor}) *s = proprio(*s);
    copia.progressos = QList<int>(estado_.progressos.begin(), estado_.progressos.end());
    copia.motivos = QList<MotivoFalha>(estado_.motivos.begin(), estado_.motivos.end());
    copia.historico.clear();
    for (const QString& s : estado_.historico) copia.historico << proprio(s);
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
  void reabrir() {  // the next run of the program, with what the window last held
    std::lock_guard trava(mutex_);
    fechada_ = false;
  }

  std::optional<QString> ler_endereco() override {
    std::lock_guard trava(mutex_);
    if (fechada_) return std::nullopt;
    return proprio(estado_.endereco);
  }
  std::optional<QString> ler_nome_arquivo() override {
    std::lock_guard trava(mutex_);
    if (fechada_) return std::nullopt;
    return proprio(estado_.nome);
  }
  // `f` runs once, at the next reading of the button, after the answer is taken and outside the
  // window's lock: what another copy of the program does while a job decides whether to skip.
  void ao_consultar_botao(std::function<void()> f) {
    std::lock_guard trava(mutex_);
    ao_consultar_botao_ = std::move(f);
  }

  std::optional<bool> botao_habilitado() override {
    std::function<void()> depois;
    bool habilitado = false;
    {
      std::lock_guard trava(mutex_);
      if (fechada_) return std::nullopt;
      ++estado_.consultas_botao;
      habilitado = estado_.habilitado;
      depois = std::exchange(ao_consultar_botao_, {});
    }
    if (depois) depois();
    return habilitado;
  }
  bool mostrar_status(const QString& texto, const char* cor) override {
    std::lock_guard trava(mutex_);
    if (fechada_) return false;
    estado_.status = proprio(texto);
    estado_.cor = QString::fromLatin1(cor);
    estado_.historico << proprio(texto);
    return true;
  }
  bool mostrar_progresso(int milesimos) override {
    std::lock_guard trava(mutex_);
    if (fechada_) return false;
    estado_.progresso = milesimos;
    estado_.progressos << milesimos;
    return true;
  }
  std::optional<int> passos_progresso() override {
    std::lock_guard trava(mutex_);
    if (fechada_) return std::nullopt;
    return estado_.passos;
  }
  void explicar(MotivoFalha motivo) override {
    std::lock_guard trava(mutex_);
    estado_.motivos << motivo;
  }
  bool habilitar_botao() override {
    std::lock_guard trava(mutex_);
    if (fechada_) return false;
    estado_.habilitado = true;
    return true;
  }

 private:
  // The same text in bytes of its own.
  static QString proprio(const QString& s) { return QString(s.constData(), s.size()); }

  mutable std::mutex mutex_;
  Estado estado_;
  bool fechada_ = false;
  std::function<void()> ao_consultar_botao_;
};

}  // namespace teste
