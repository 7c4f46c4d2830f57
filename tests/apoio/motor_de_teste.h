#pragma once
// The engine without a window, for the engine's tests: a scratch working directory, a destination
// folder, a local server, the stand-in front end, and the engine pointed at all of them.

#include "apoio/ajuda_teste.h"
#include "apoio/ouvinte_falso.h"
#include "apoio/servidor_teste.h"
#include "retrieval/motor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace teste {

struct MotorDeTeste {
  explicit MotorDeTeste(std::shared_ptr<Certificado> cert = nullptr) : servidor(std::move(cert)) {
    endereco(servidor.origem() + "/pagina");
  }
  // Builds the engine with `cfg`, the destination folder already chosen. Its watchdog cycles
  // take the stand-in's values, as the window's do.
  void iniciar(const Configuracoes& cfg) {
    motor = std::make_unique<Motor>(cfg, tela, [this] { return tela.pedido(pasta()); });
    motor->pasta_selecionada.definir(destino.path());
    motor->ao_decidir_pulo([this] { decidindo(); });
  }
  void endereco(const std::string& e) {
    tela.alterar([&](auto& estado) { estado.endereco = QString::fromStdString(e); });
  }
  QString pasta() const { return motor->pasta_selecionada.ler(); }
  // What the download button does once it has a folder: one worker with the entries' values.
  void baixar() { motor->iniciar_trabalho(*tela.pedido(pasta(), Origem::botao)); }
  // One job on this thread, as a watchdog cycle runs it.
  void processar() {
    if (const auto pedido = tela.pedido(pasta())) motor->processar_ebc(*pedido);
  }
  QString arquivo() const { return destino.filePath("VOZ_DO_BRASIL.mp3"); }
  OuvinteFalso::Estado visto() const { return tela.estado(); }
  int pedidos(const std::string& alvo) const {
    int n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }

  // How many times a job has come to the skip rule.
  int decisoes() const {
    std::lock_guard trava(mutex_decisao_);
    return decisoes_;
  }
  // `f` runs once, the next time a job comes to the skip rule, before it looks: what another
  // copy of the program does while a job decides whether to skip.
  void ao_decidir(std::function<void()> f) {
    std::lock_guard trava(mutex_decisao_);
    ao_decidir_ = std::move(f);
  }

  PastaDeTrabalho trabalho;  // where the program keeps its small files
  QTemporaryDir destino;
  Servidor servidor;
  OuvinteFalso tela;

 private:
  void decidindo() {
    std::function<void()> f;
    {
      std::lock_guard trava(mutex_decisao_);
      ++decisoes_;
      f = std::exchange(ao_decidir_, {});
    }
    if (f) f();
  }
  mutable std::mutex mutex_decisao_;
  int decisoes_ = 0;
  std::function<void()> ao_decidir_;

 public:
  std::unique_ptr<Motor> motor;  // last: its threads are joined before the rest goes
};

}  // namespace teste
