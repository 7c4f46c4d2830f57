#pragma once
// The least front end the engine can run against, safe from any thread: a fixed address and file
// name, and the last outcome. For programs that drive the engine outside QtTest (a killed
// process, a benchmark).

#include "apoio/ouvinte_falso.h"
#include "retrieval/motor.h"

#include <QString>

#include <condition_variable>
#include <mutex>

namespace teste {

class OuvinteSimples : public Ouvinte {
 public:
  bool ciclo_iniciado(const QDateTime&) override { return true; }
  bool progresso(const Progresso&) override { return true; }
  void terminou(Origem, const Desfecho& desfecho) override {
    std::lock_guard t(m_);
    ultimo_ = descrever(desfecho);
    ++terminados_;
    fim_.notify_all();
  }

  // A press: one job with this front end's values; then its outcome, described (descrever()).
  QString baixar(Motor& motor) {
    int antes = 0;
    {
      std::lock_guard t(m_);
      antes = terminados_;
    }
    motor.iniciar_trabalho(pedido(motor));
    std::unique_lock t(m_);
    fim_.wait(t, [&] { return terminados_ > antes; });
    return ultimo_;
  }
  PedidoTrabalho pedido(const Motor& motor, Origem origem = Origem::botao) const {
    return {endereco, QStringLiteral("VOZ_DO_BRASIL"), motor.pasta_selecionada.ler(), origem};
  }

  QString endereco;

 private:
  std::mutex m_;
  std::condition_variable fim_;
  int terminados_ = 0;
  QString ultimo_;
};

}  // namespace teste
