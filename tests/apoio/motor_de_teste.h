#pragma once
// The engine without a window, for the engine's tests: a scratch working directory, a destination
// folder, a local server, the stand-in for the window, and the engine pointed at all of them.

#include "apoio/ajuda_teste.h"
#include "apoio/servidor_teste.h"
#include "apoio/tela_falsa.h"
#include "retrieval/motor.h"

#include <memory>
#include <string>

namespace teste {

struct MotorDeTeste {
  explicit MotorDeTeste(std::shared_ptr<Certificado> cert = nullptr) : servidor(std::move(cert)) {
    endereco(servidor.origem() + "/pagina");
  }
  // Builds the engine with `cfg`, the destination folder already chosen.
  void iniciar(const Configuracoes& cfg, Vigilante::Preparo preparo = {}) {
    motor = std::make_unique<Motor>(cfg, tela, std::move(preparo));
    motor->pasta_selecionada.definir(destino.path());
  }
  void endereco(const std::string& e) {
    tela.alterar([&](auto& estado) { estado.endereco = QString::fromStdString(e); });
  }
  // What the download button does once it has a folder: disable itself, start a worker.
  void baixar() {
    tela.alterar([](auto& estado) { estado.habilitado = false; });
    motor->iniciar_trabalho();
  }
  QString arquivo() const { return destino.filePath("VOZ_DO_BRASIL.mp3"); }
  TelaFalsa::Estado visto() const { return tela.estado(); }
  int pedidos(const std::string& alvo) const {
    int n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }

  PastaDeTrabalho trabalho;  // where the program keeps its small files
  QTemporaryDir destino;
  Servidor servidor;
  TelaFalsa tela;
  std::unique_ptr<Motor> motor;  // last: its threads are joined before the rest goes
};

}  // namespace teste
