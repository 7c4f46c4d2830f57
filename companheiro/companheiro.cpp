#include "companheiro/companheiro.h"

#include "platform/plataforma.h"
#include "retrieval/pasta_salva.h"

#include <QTime>

#include <cstring>
#include <system_error>

Companheiro::Companheiro(Configuracoes cfg, Saida saida)
    : saida_(std::move(saida)), motor_(std::move(cfg), *this, [this] { return preparar(); }) {
  // Every cycle is a watchdog cycle: the switch is on for the whole run.
  motor_.auto_mode = true;
}

Companheiro::~Companheiro() { encerrar(); }

void Companheiro::vigiar() { motor_.vigilante().ligar(); }

int Companheiro::uma_vez() {
  if (!preparar()) return 2;
  {
    std::lock_guard trava(mutex_);
    falhou_ = false;
  }
  motor_.vigilante().ciclo();
  std::lock_guard trava(mutex_);
  return falhou_ || motor_.parada().stop_requested() ? 1 : 0;
}

bool Companheiro::preparar() {
  const QString pasta = pasta_salva::carregar(motor_.configuracoes().arquivo_pasta);
  motor_.pasta_selecionada.definir(pasta);
  if (!pasta.isEmpty()) return true;
  mostrar(QStringLiteral("Selecione a pasta!"), true, false);
  return false;
}

void Companheiro::mostrar(const QString& texto, bool sem_pasta, bool falha) {
  std::lock_guard trava(mutex_);
  falhou_ = falhou_ || falha;
  saida_(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + texto, sem_pasta);
}

std::optional<QString> Companheiro::ler_endereco() {
  return motor_.configuracoes().endereco_pagina();
}

std::optional<QString> Companheiro::ler_nome_arquivo() {
  return motor_.configuracoes().nome_arquivo;
}

// No button: never a manual job under way.
std::optional<bool> Companheiro::botao_habilitado() { return true; }

bool Companheiro::mostrar_status(const QString& texto, const char* cor) {
  // Once stopping, as a closing window does: the job gives up without a word.
  if (motor_.parada().stop_requested()) return false;
  mostrar(texto, false, std::strcmp(cor, cores_status::erro) == 0);
  return true;
}

// Progress is not shown: a line per change would flood the journal. One step is the least
// the transfer can be told.
bool Companheiro::mostrar_progresso(int) { return true; }
std::optional<int> Companheiro::passos_progresso() { return 1; }
bool Companheiro::habilitar_botao() { return true; }

TravaPasta::TravaPasta(const std::filesystem::path& caminho) {
  // Opened if there, made if not. On Windows a file another copy has open cannot be opened
  // again at all (the platform's files share only reading), which says the same as a refused
  // lock.
  arquivo_ = plataforma::abrir_para_continuar(caminho);
  if (!arquivo_) arquivo_ = plataforma::abrir_para_escrita(caminho);
  if (!arquivo_) {
    std::error_code erro;
    ocupada_ = std::filesystem::exists(caminho, erro);
    return;
  }
  ocupada_ = !plataforma::travar(arquivo_);
}

TravaPasta::~TravaPasta() {
  if (arquivo_) std::fclose(arquivo_);
}
