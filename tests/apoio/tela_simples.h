#pragma once
// The least window the engine can run against, safe from any thread: a fixed address and file
// name, a button that a press disables and the job enables, and the last status. For programs
// that drive the engine outside QtTest (a killed process, a benchmark).

#include "retrieval/motor.h"
#include "retrieval/tela.h"

#include <QString>

#include <condition_variable>
#include <mutex>

namespace teste {

class TelaSimples : public Tela {
 public:
  std::optional<QString> ler_endereco() override { return endereco; }
  std::optional<QString> ler_nome_arquivo() override { return QStringLiteral("VOZ_DO_BRASIL"); }
  std::optional<bool> botao_habilitado() override {
    std::lock_guard t(m_);
    return habilitado_;
  }
  bool mostrar_status(const QString& texto, const char*) override {
    std::lock_guard t(m_);
    status_ = texto;
    return true;
  }
  bool mostrar_progresso(int) override { return true; }
  std::optional<int> passos_progresso() override { return 440; }
  bool habilitar_botao() override {
    std::lock_guard t(m_);
    habilitado_ = true;
    fim_.notify_all();
    return true;
  }

  // A press of the button: disabled, one manual job; then the job's end and its status.
  void desabilitar() {
    std::lock_guard t(m_);
    habilitado_ = false;
  }
  QString esperar() {
    std::unique_lock t(m_);
    fim_.wait(t, [&] { return habilitado_; });
    return status_;
  }
  QString baixar(Motor& motor) {
    desabilitar();
    motor.iniciar_trabalho();
    return esperar();
  }

  QString endereco;

 private:
  std::mutex m_;
  std::condition_variable fim_;
  bool habilitado_ = true;
  QString status_;
};

}  // namespace teste
