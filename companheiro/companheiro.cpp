#include "companheiro/companheiro.h"

#include "platform/plataforma.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString travessao = QStringLiteral(" — ");
const QString sem_link = QStringLiteral("a página não tem link de MP3");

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

std::optional<QString> Companheiro::frase(const Desfecho& desfecho, const QDate& hoje) {
  if (const auto* salvo = std::get_if<desfecho::Salvo>(&desfecho))
    return QStringLiteral("Status: ") + salvo->nome + QStringLiteral(" OK!");
  if (const auto* falhou = std::get_if<desfecho::Falhou>(&desfecho))
    return QStringLiteral("Status: Erro de Conexão") + travessao + em_palavras(falhou->motivo, hoje);
  // The window passes over a page without a link in silence; here it has a line of its own.
  if (std::holds_alternative<desfecho::SemLink>(desfecho))
    return QStringLiteral("Status: Nada baixado") + travessao + sem_link;
  return std::nullopt;
}

// Minutes are enough there, and the tooltip has room for little more than its two lines.
QString Companheiro::hora_da_dica(const QDateTime& quando) {
  return quando.toString(QStringLiteral("HH:mm"));
}

QString Companheiro::hora(const QDateTime& quando) {
  return quando.toString(QStringLiteral("HH:mm:ss"));
}

Companheiro::Companheiro(Configuracoes cfg, Saida saida, Relogio relogio, QString arquivo_estado)
    : saida_(std::move(saida)),
      relogio_(std::move(relogio)),
      arquivo_estado_(std::move(arquivo_estado)),
      motor_(std::move(cfg), *this, [this] { return preparar(); }) {
  // Every cycle is a watchdog cycle: the switch is on for the whole run.
  motor_.auto_mode = true;
  situacao_salva_.intervalo =
      std::chrono::duration_cast<std::chrono::seconds>(motor_.configuracoes().intervalo_vigilante);
}

Companheiro::~Companheiro() { encerrar(); }

void Companheiro::vigiar() {
  {
    std::lock_guard trava(mutex_);
    vigiando_ = true;
    emitir(QStringLiteral("Vigilante iniciado (LirovaDek Sync " LIROVADEK_VERSAO ")"),
           Prioridade::nota, false, false);
  }
  motor_.vigilante().ligar();
}

void Companheiro::encerrar() {
  motor_.encerrar();
  std::lock_guard trava(mutex_);
  // A cycle that the stop cut short ends here for the monitoring too: left as under way, the
  // check would take the watch for running for hours.
  if (situacao_salva_.inicio_ciclo.isValid() && !situacao_salva_.fim_ciclo.isValid()) {
    situacao_salva_.fim_ciclo = relogio_();
    guardar_situacao();
  }
  if (std::exchange(vigiando_, false))
    emitir(QStringLiteral("Vigilante encerrado"), Prioridade::nota, false, false);
}

int Companheiro::uma_vez() {
  {
    std::lock_guard trava(mutex_);
    ultimo_.reset();
  }
  motor_.vigilante().ciclo();
  std::lock_guard trava(mutex_);
  if (motor_.parada().stop_requested() || !ultimo_) return 1;
  if (std::holds_alternative<desfecho::SemPasta>(*ultimo_)) return 2;
  // For a scheduler a page without a link is no success: the episode is missing all the same.
  return std::holds_alternative<desfecho::Falhou>(*ultimo_) ||
                 std::holds_alternative<desfecho::SemLink>(*ultimo_)
             ? 1
             : 0;
}

std::optional<PedidoTrabalho> Companheiro::preparar() {
  if (motor_.parada().stop_requested()) return std::nullopt;
  const Configuracoes& cfg = motor_.configuracoes();
  const QString pasta = pasta_salva::carregar(cfg.arquivo_pasta);
  motor_.pasta_selecionada.definir(pasta);
  std::lock_guard trava(mutex_);
  const bool falta_agora = estado_.pasta(!pasta.isEmpty());
  // Asked for each cycle; said louder only when it has just gone missing.
  if (pasta.isEmpty())
    emitir(QStringLiteral("Selecione a pasta!"),
           falta_agora ? Prioridade::aviso : Prioridade::depuracao, falta_agora);
  return PedidoTrabalho{cfg.endereco_pagina(), cfg.nome_arquivo, pasta, Origem::companheiro};
}

void Companheiro::emitir(const QString& texto, Prioridade prioridade, bool notificar,
                         bool na_dica) {
  const QDateTime agora = relogio_();
  if (na_dica) estado_.linha(hora_da_dica(agora) + u' ' + texto);
  saida_(Linha{agora, texto, prioridade, notificar}, situacao());
}

Companheiro::Situacao Companheiro::situacao() const { return {estado_.marca(), estado_.dica()}; }

std::optional<EstadoVigia::Episodio> Companheiro::episodio_na_pasta() const {
  const auto caminho = regras::juntar_caminho(motor_.pasta_selecionada.ler(),
                                              regras::nome_final(motor_.configuracoes().nome_arquivo));
  if (const auto quando =
          registro_episodio::publicado(caminho, motor_.configuracoes().arquivo_registro))
    return EstadoVigia::Episodio{QDateTime::fromSecsSinceEpoch(*quando), true};
  std::error_code erro;
  const auto quando = std::filesystem::last_write_time(caminho, erro);
  if (erro) return std::nullopt;
  const auto sistema = std::chrono::file_clock::to_sys(quando);
  return EstadoVigia::Episodio{
      QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(sistema.time_since_epoch())
              .count()),
      false};
}

bool Companheiro::ciclo_iniciado(const QDateTime& quando) {
  // Once stopping, as a closing window does: the job gives up without a word.
  if (motor_.parada().stop_requested()) return false;
  std::lock_guard trava(mutex_);
  emitir(QStringLiteral("Status: Atualizado em ") + quando.toString(QStringLiteral("HH:mm")) +
             QStringLiteral("..."),
         Prioridade::depuracao);
  situacao_salva_.inicio_ciclo = relogio_();
  situacao_salva_.fim_ciclo = QDateTime();
  guardar_situacao();
  return true;
}

void Companheiro::guardar_situacao() {
  // A state that cannot be written leaves the monitoring with the last one, which ages: its
  // check then tells that no cycle ran lately. The watch itself goes on.
  situacao_salva::gravar(arquivo_estado_, situacao_salva_);
}

// Progress is not shown: a line per piece would flood the journal.
bool Companheiro::progresso(const Progresso&) { return true; }

void Companheiro::terminou(Origem, const Desfecho& desfecho) {
  // A job that a stop ended is no outcome.
  if (motor_.parada().stop_requested()) return;
  std::lock_guard trava(mutex_);
  ultimo_ = desfecho;
  const QDateTime agora = relogio_();
  // Without a folder the cycle was passed over: its line came before it.
  if (std::holds_alternative<desfecho::SemPasta>(desfecho)) {
    situacao_salva_.inicio_ciclo = situacao_salva_.fim_ciclo = agora;
    situacao_salva_.desfecho = SituacaoSalva::Desfecho::sem_pasta;
    return guardar_situacao();
  }
  const std::optional<QString> falha = dizer_falha(desfecho, agora);
  const auto episodio = episodio_na_pasta();
  estado_.episodio(episodio);
  if (const auto* salvo = std::get_if<desfecho::Salvo>(&desfecho)) dizer_salvo(*salvo, agora);
  const auto aviso = estado_.fim_do_ciclo(falha, episodio.has_value(), agora);
  guardar_fim_do_ciclo(desfecho, agora);
  if (aviso == EstadoVigia::Aviso::nenhum) return saida_(std::nullopt, situacao());
  // The tooltip keeps the last status: a change of state has its notification.
  emitir(estado_.texto(aviso),
         aviso == EstadoVigia::Aviso::falhando ? Prioridade::aviso : Prioridade::nota, true,
         false);
}

std::optional<QString> Companheiro::dizer_falha(const Desfecho& desfecho, const QDateTime& agora) {
  std::optional<QString> falha;
  const auto* falhou = std::get_if<desfecho::Falhou>(&desfecho);
  if (falhou) falha = em_palavras(falhou->motivo, agora.date());
  if (std::holds_alternative<desfecho::SemLink>(desfecho)) falha = sem_link;
  // A run of the same failure ends here, or gives way to another.
  if (!falha || *falha != resumo_.palavras()) {
    if (const auto fim = resumo_.encerrar(agora)) emitir(*fim, Prioridade::nota);
  }
  if (!falha) return falha;
  const QString linha = *frase(desfecho, agora.date());
  const auto vez = resumo_.falhou(*falha, agora);
  emitir(vez.contagem ? linha + QStringLiteral(" (") + *vez.contagem + u')' : linha,
         vez.rotina ? Prioridade::depuracao : Prioridade::erro);
  // The clock behind is told once a run, with what to do: the network is not to blame.
  if (falhou && falhou->motivo == MotivoFalha::relogio_atrasado &&
      estado_.relogio_atrasado(agora.date()))
    emitir(estado_.texto(EstadoVigia::Aviso::relogio), Prioridade::aviso, true, false);
  return falha;
}

void Companheiro::dizer_salvo(const desfecho::Salvo& salvo, const QDateTime& agora) {
  // The history's line says which episode came and from when; the tooltip keeps it short.
  const QString frase_salvo = *frase(salvo, agora.date());
  estado_.linha(hora_da_dica(agora) + u' ' + frase_salvo);
  QString linha = frase_salvo + travessao;
  if (salvo.publicado.isValid())
    linha += EstadoVigia::data({salvo.publicado, true}) + QStringLiteral(", ");
  emitir(linha + QString::fromStdString(salvo.link), Prioridade::info, false, false);
}

void Companheiro::guardar_fim_do_ciclo(const Desfecho& desfecho, const QDateTime& agora) {
  using D = SituacaoSalva::Desfecho;
  situacao_salva_.fim_ciclo = agora;
  situacao_salva_.desfecho = std::holds_alternative<desfecho::Salvo>(desfecho)     ? D::salvo
                             : std::holds_alternative<desfecho::Mantido>(desfecho) ? D::mantido
                             : std::holds_alternative<desfecho::SemLink>(desfecho) ? D::sem_link
                                                                                   : D::falhou;
  situacao_salva_.falhas_seguidas = estado_.falhas_seguidas();
  situacao_salva_.falhando = estado_.falhando();
  situacao_salva_.motivo = estado_.falhas_seguidas() > 0 ? estado_.motivo() : QString();
  guardar_situacao();
}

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
