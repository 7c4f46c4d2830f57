#include "companheiro/companheiro.h"

#include "platform/plataforma.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/regras_episodio.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString travessao = QStringLiteral(" — ");

}  // namespace

QString Companheiro::em_palavras(MotivoFalha motivo, const QDate& hoje) {
  // The date this computer's clock shows, which is what tells the operator that it is wrong.
  const QString data = hoje.toString(QStringLiteral("dd/MM/yyyy"));
  switch (motivo) {
    case MotivoFalha::pagina_inacessivel: return QStringLiteral("página inacessível");
    case MotivoFalha::relogio_atrasado:
      return QStringLiteral("o relógio do computador está atrasado: ") + data;
    case MotivoFalha::certificado_expirado:
      return QStringLiteral("certificado expirado ou relógio adiantado: ") + data;
    case MotivoFalha::status_de_erro: return QStringLiteral("o site respondeu com erro");
    case MotivoFalha::sem_link: return QStringLiteral("a página não tem link de MP3");
    case MotivoFalha::pagina_de_texto:
      return QStringLiteral("uma página de texto veio no lugar do episódio");
    case MotivoFalha::transferencia: return QStringLiteral("a transferência do episódio caiu");
    case MotivoFalha::arquivo_em_uso:
      return QStringLiteral("o arquivo antigo está aberto em outro programa");
    case MotivoFalha::disco_cheio: return QStringLiteral("disco cheio");
    case MotivoFalha::pasta: return QStringLiteral("a pasta não pode ser gravada");
    case MotivoFalha::outro: break;
  }
  return QStringLiteral("falha inesperada");
}

QString Companheiro::hora(const QDateTime& quando) {
  return quando.toString(QStringLiteral("HH:mm:ss"));
}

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
  std::lock_guard trava(mutex_);
  const bool falta_agora = estado_.pasta(!pasta.isEmpty());
  if (!pasta.isEmpty()) return true;
  emitir(QStringLiteral("Selecione a pasta!"), Prioridade::aviso, falta_agora);
  return false;
}

void Companheiro::emitir(const QString& texto, Prioridade prioridade, bool notificar,
                         bool na_dica) {
  const QDateTime agora = QDateTime::currentDateTime();
  if (na_dica) estado_.linha(hora(agora) + u' ' + texto);
  saida_(Linha{agora, texto, prioridade, notificar}, situacao());
}

Companheiro::Situacao Companheiro::situacao() const { return {estado_.marca(), estado_.dica()}; }

bool Companheiro::episodio_na_pasta(QDateTime& salvo_em) const {
  const auto caminho = regras::juntar_caminho(motor_.pasta_selecionada.ler(),
                                              regras::nome_final(motor_.configuracoes().nome_arquivo));
  std::error_code erro;
  const auto quando = std::filesystem::last_write_time(caminho, erro);
  if (erro) return false;
  const auto sistema = std::chrono::file_clock::to_sys(quando);
  salvo_em = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(sistema.time_since_epoch()).count());
  return true;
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
  std::lock_guard trava(mutex_);
  const auto motivo = std::exchange(motivo_, std::nullopt);
  if (std::strcmp(cor, cores_status::erro) == 0) {
    falhou_ = true;
    falha_do_ciclo_ = motivo ? em_palavras(*motivo) : QString();
    emitir(motivo ? texto + travessao + *falha_do_ciclo_ : texto, Prioridade::erro);
    if (motivo == MotivoFalha::relogio_atrasado && estado_.relogio_atrasado(QDate::currentDate()))
      emitir(estado_.texto(EstadoVigia::Aviso::relogio), Prioridade::aviso, true, false);
    return true;
  }
  if (std::strcmp(cor, cores_status::ok) == 0) estado_.salvo(QDateTime::currentDateTime());
  emitir(texto, Prioridade::info);
  return true;
}

void Companheiro::explicar(MotivoFalha motivo) {
  std::lock_guard trava(mutex_);
  if (motivo != MotivoFalha::sem_link) {
    motivo_ = motivo;  // for the failure's line, which comes next
    return;
  }
  // The job ends without a status: the line is the companion's own. For a scheduler it is no
  // success, and the episode is missing all the same.
  falhou_ = true;
  falha_do_ciclo_ = em_palavras(motivo);
  emitir(QStringLiteral("Status: Nada baixado") + travessao + *falha_do_ciclo_, Prioridade::erro);
}

void Companheiro::fim_do_ciclo() {
  // A cycle that a stop ended is no outcome.
  if (motor_.parada().stop_requested()) return;
  std::lock_guard trava(mutex_);
  QDateTime salvo_em;
  const bool na_pasta = episodio_na_pasta(salvo_em);
  // An episode that was there before the first save of this run: its file tells when it came.
  if (na_pasta && !estado_.ultimo_salvo()) estado_.salvo(salvo_em);
  const auto aviso =
      estado_.fim_do_ciclo(std::exchange(falha_do_ciclo_, std::nullopt), na_pasta,
                           QDateTime::currentDateTime());
  if (aviso == EstadoVigia::Aviso::nenhum) return saida_(std::nullopt, situacao());
  // The tooltip keeps the last status: a change of state has its notification.
  emitir(estado_.texto(aviso),
         aviso == EstadoVigia::Aviso::falhando ? Prioridade::aviso : Prioridade::nota, true,
         false);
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
