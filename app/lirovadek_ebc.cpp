#include "app/lirovadek_ebc.h"

#include "app/acessivel.h"
#include "app/dialogos.h"
#include "app/interruptor.h"
#include "app/recursos.h"
#include "app/status_janela.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QFont fonte_inter(int pontos, bool negrito = true) {
  QFont fonte(QStringLiteral("Inter"));
  fonte.setPointSize(pontos);
  fonte.setBold(negrito);
  return fonte;
}

void pintar_texto(QWidget* w, const QColor& cor) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, cor);
  w->setPalette(p);
}

QLabel* rotulo(const QString& texto, const QFont& fonte, const QColor& cor, QWidget* pai) {
  auto* label = new QLabel(texto, pai);
  label->setFont(fonte);
  pintar_texto(label, cor);
  return label;
}

// The text typed into the entries and the folder button's caption: regular weight, the size of
// the captions above them. Set on each widget, never left to the application's font, which is
// the system's (Segoe UI or Tahoma on Windows, the desktop's sans elsewhere).
QFont fonte_controle() { return fonte_inter(10, false); }

QFrame* quadro_transparente(QWidget* pai) {
  auto* quadro = new QFrame(pai);
  quadro->setFrameShape(QFrame::NoFrame);
  return quadro;
}

// The light look of the two entries; text and borders follow Fusion's light palette.
const QString estilo_entrada = QStringLiteral(
    "QLineEdit { background: #FFFFFF; color: #0F172A; border: 1px solid #CBD5E1;"
    " border-radius: 6px; padding: 0 8px; }"
    "QLineEdit:focus { border: 2px solid #4285F4; padding: 0 7px; }");

const QString estilo_botao_pasta = QStringLiteral(
    "QPushButton { background: #1E293B; color: #FFFFFF; border: none; border-radius: 6px;"
    " padding: 0 10px; }"
    "QPushButton:hover { background: #334155; }"
    "QPushButton:pressed { background: #0F172A; }"
    "QPushButton:focus { border: 2px solid #93C5FD; padding: 0 8px; }");

const QString estilo_botao_baixar = QStringLiteral(
    "QPushButton { background: #EA4335; color: #FFFFFF; border: none; border-radius: 12px; }"
    "QPushButton:hover { background: #D93025; }"
    "QPushButton:pressed { background: #B3261E; }"
    "QPushButton:disabled { background: #F3A29A; color: #FDE7E5; }");

// The download button, red to its edge whatever the style. Its focus is a white ring drawn
// inside the fill, in the colour of its caption: a border, or the style's own focus frame
// (dotted and inset under the Windows styles), would eat into the red. Enter presses it, as it
// presses a focused button in Windows (a plain QPushButton outside a dialog ignores Enter).
class BotaoBaixar : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* evento) override {
    if (evento->key() != Qt::Key_Return && evento->key() != Qt::Key_Enter) {
      QPushButton::keyPressEvent(evento);
      return;
    }
    if (!evento->isAutoRepeat()) click();
    evento->accept();
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    const bool foco = opcao.state & QStyle::State_HasFocus;
    opcao.state &= ~QStyle::State_HasFocus;
    p.drawControl(QStyle::CE_PushButton, opcao);
    if (!foco) return;
    p.setRenderHint(QPainter::Antialiasing);
    // 2 px covering whole pixels, 4 px in from the edge; its corners follow the fill's.
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 7, 7);
  }
};

const QString estilo_progresso = QStringLiteral(
    "QProgressBar { background: #E2E8F0; border: none; border-radius: 4px; }"
    "QProgressBar::chunk { background: #EA4335; border-radius: 4px; }");

}  // namespace

LirovaDekEBC::LirovaDekEBC(Configuracoes configuracoes)
    : QMainWindow(nullptr),
      motor(std::move(configuracoes), *this,
            [this] { return pedido(Origem::vigilante_janela); }),
      auto_mode(motor.auto_mode),
      seletor_pasta(dialogos::escolher_pasta),
      cfg(motor.configuracoes()),
      ponte(this, motor.parada()) {
  setWindowTitle(QStringLiteral("LirovaDek Sync"));
  resize(820, 220);
  setFixedSize(820, 220);

  // Fusion with its own standard palette is light whatever the desktop's theme.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(QApplication::style()->standardPalette());
  QPalette fundo = palette();
  fundo.setColor(QPalette::Window, QColor(0xF1, 0xF5, 0xF9));
  setPalette(fundo);
  setAutoFillBackground(true);

  // Found from where the program lies, never from the working directory. A missing or
  // unreadable icon leaves the default one. A bundled Inter (the Windows package) is registered
  // before any widget asks for the family; without one the system's copy serves.
  const QString recursos =
      cfg.pasta_recursos.isEmpty() ? recursos::pasta_recursos() : cfg.pasta_recursos;
  recursos::carregar_fontes(recursos);
  if (!recursos.isEmpty()) {
    const QIcon icone = recursos::icone(QDir(recursos).filePath(QStringLiteral("favicon.ico")));
    if (!icone.availableSizes().isEmpty()) setWindowIcon(icone);
  }

  config_file = cfg.arquivo_pasta;
  motor.pasta_selecionada.definir(pasta_salva::carregar(config_file));
  auto_mode = false;

  setup_ui();
  // The main action holds the focus at start: Space there downloads at once.
  btn_baixar->setFocus();
}

LirovaDekEBC::~LirovaDekEBC() {
  // Every worker waits on the engine's stop; they all give up at once, and none of them touches
  // a widget again. They are joined here, before the widgets go.
  motor.encerrar();
}

void LirovaDekEBC::closeEvent(QCloseEvent* evento) {
  motor.parar();
  QMainWindow::closeEvent(evento);
}

void LirovaDekEBC::setup_ui() {
  auto* central = new QWidget(this);
  auto* externo = new QVBoxLayout(central);
  externo->setContentsMargins(15, 10, 15, 10);
  setCentralWidget(central);

  main_container = quadro_transparente(central);
  externo->addWidget(main_container);
  auto* colunas = new QHBoxLayout(main_container);
  colunas->setContentsMargins(0, 0, 0, 0);
  colunas->setSpacing(0);

  montar_coluna_esquerda();
  colunas->addWidget(col_left);
  colunas->addSpacing(15);
  montar_coluna_meio();
  colunas->addWidget(col_mid, 1);
  colunas->addSpacing(15);
  montar_coluna_direita();
  colunas->addWidget(col_right);

  // Column by column, top to bottom. The logo is no stop of its own: it opens the same site as
  // the link under it.
  const QList<QWidget*> ordem = {link_site, switch_auto, entry_url, entry_nome_arquivo, btn_path,
                                 btn_baixar};
  for (qsizetype i = 1; i < ordem.size(); ++i) setTabOrder(ordem[i - 1], ordem[i]);
}

void LirovaDekEBC::montar_coluna_esquerda() {
  col_left = quadro_transparente(main_container);
  col_left->setMinimumWidth(220);
  col_left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* pilha = new QVBoxLayout(col_left);
  pilha->setContentsMargins(0, 0, 0, 0);
  pilha->setSpacing(0);

  // Logo: the six coloured letters, then the red "DEK" tag.
  logo_area = quadro_transparente(col_left);
  logo_area->setCursor(Qt::PointingHandCursor);
  auto* logo = new QHBoxLayout(logo_area);
  logo->setContentsMargins(0, 0, 0, 0);
  logo->setSpacing(0);

  letras_f = quadro_transparente(logo_area);
  auto* grade = new QGridLayout(letras_f);
  grade->setContentsMargins(0, 0, 0, 0);
  grade->setSpacing(0);
  const struct {
    const char* letra;
    QColor cor;
  } letras[] = {{"L", QColor(0x42, 0x85, 0xF4)}, {"i", QColor(0xEA, 0x43, 0x35)},
                {"r", QColor(0xFB, 0xBC, 0x05)}, {"o", QColor(0x42, 0x85, 0xF4)},
                {"v", QColor(0x34, 0xA8, 0x53)}, {"a", QColor(0xFB, 0xBC, 0x05)}};
  int coluna = 0;
  for (const auto& [letra, cor] : letras) {
    QLabel* label = rotulo(QString::fromLatin1(letra), fonte_inter(32), cor, letras_f);
    label->installEventFilter(this);
    grade->addWidget(label, 0, coluna++);
  }
  logo->addWidget(letras_f);
  logo->addSpacing(5);

  dek_tag = new QFrame(logo_area);
  dek_tag->setObjectName(QStringLiteral("dek_tag"));
  dek_tag->setStyleSheet(
      QStringLiteral("QFrame#dek_tag { background: #EA4335; border-radius: 6px; }"));
  auto* tag = new QHBoxLayout(dek_tag);
  tag->setContentsMargins(8, 2, 8, 2);
  QLabel* dek = rotulo(QStringLiteral("DEK"), fonte_inter(18), Qt::white, dek_tag);
  dek->installEventFilter(this);
  tag->addWidget(dek);
  logo->addWidget(dek_tag, 0, Qt::AlignVCenter);

  logo_area->installEventFilter(this);
  letras_f->installEventFilter(this);
  dek_tag->installEventFilter(this);

  pilha->addSpacing(10);
  pilha->addWidget(logo_area, 0, Qt::AlignHCenter);
  pilha->addWidget(rotulo(QStringLiteral("Vinhetas cantadas"), fonte_inter(12),
                          QColor(0x64, 0x74, 0x8B), col_left),
                   0, Qt::AlignHCenter);

  QFont sublinhada = fonte_inter(10, false);
  sublinhada.setUnderline(true);
  auto* link = new RotuloLink(cfg.host_site, col_left);
  link->setFont(sublinhada);
  pintar_texto(link, QColor(0x42, 0x85, 0xF4));
  link->setCursor(Qt::PointingHandCursor);
  link->setAccessibleDescription(QStringLiteral("Abre o site da LirovaDek no navegador"));
  link->installEventFilter(this);
  connect(link, &RotuloLink::ativado, this, [this] { abrir_site(); });
  link_site = link;
  pilha->addWidget(link_site, 0, Qt::AlignHCenter);

  switch_auto = new Interruptor(QStringLiteral("VIGILANTE 24H"), col_left);
  switch_auto->setFont(fonte_inter(11));
  switch_auto->definir_cor_ligado(QColor(0x22, 0xC5, 0x5E));
  switch_auto->setAccessibleDescription(
      QStringLiteral("Baixa o episódio de novo sempre que ele faltar na pasta"));
  connect(switch_auto, &QAbstractButton::clicked, this, [this] { toggle_auto(); });
  pilha->addSpacing(15);
  pilha->addWidget(switch_auto, 0, Qt::AlignHCenter);
  pilha->addStretch(1);
}

void LirovaDekEBC::montar_coluna_meio() {
  const QColor cinza(0x64, 0x74, 0x8B);
  col_mid = quadro_transparente(main_container);
  auto* pilha = new QVBoxLayout(col_mid);
  pilha->setContentsMargins(0, 0, 0, 0);
  pilha->setSpacing(0);

  pilha->addWidget(rotulo(QStringLiteral("LOCAL DO DOWNLOAD:"), fonte_inter(10), cinza, col_mid),
                   0, Qt::AlignLeft);
  entry_url = new QLineEdit(cfg.endereco_pagina(), col_mid);
  entry_url->setFixedHeight(28);
  entry_url->setFont(fonte_controle());
  entry_url->setStyleSheet(estilo_entrada);
  entry_url->setAccessibleName(QStringLiteral("Local do download"));
  pilha->addWidget(entry_url);
  pilha->addSpacing(8);

  row_c = quadro_transparente(col_mid);
  auto* linha = new QHBoxLayout(row_c);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);

  f_nome = quadro_transparente(row_c);
  auto* nome = new QVBoxLayout(f_nome);
  nome->setContentsMargins(0, 0, 0, 0);
  nome->setSpacing(0);
  nome->addWidget(rotulo(QStringLiteral("NOME DO ARQUIVO / OU RENOMEIE:"), fonte_inter(10), cinza,
                         f_nome),
                  0, Qt::AlignLeft);
  entry_nome_arquivo = new QLineEdit(cfg.nome_arquivo, f_nome);
  entry_nome_arquivo->setFixedHeight(28);
  entry_nome_arquivo->setFont(fonte_controle());
  entry_nome_arquivo->setStyleSheet(estilo_entrada);
  entry_nome_arquivo->setAccessibleName(QStringLiteral("Nome do arquivo"));
  nome->addWidget(entry_nome_arquivo);

  f_pasta = quadro_transparente(row_c);
  auto* pasta = new QVBoxLayout(f_pasta);
  pasta->setContentsMargins(0, 0, 0, 0);
  pasta->setSpacing(0);
  pasta->addWidget(rotulo(QStringLiteral("DESTINO:"), fonte_inter(10), cinza, f_pasta), 0,
                   Qt::AlignLeft);
  btn_path = new QPushButton(QStringLiteral("Selecionar Pasta"), f_pasta);
  btn_path->setFixedHeight(28);
  btn_path->setFont(fonte_controle());
  btn_path->setCursor(Qt::PointingHandCursor);
  btn_path->setStyleSheet(estilo_botao_pasta);
  btn_path->setAccessibleName(QStringLiteral("Selecionar pasta de destino"));
  connect(btn_path, &QPushButton::clicked, this, [this] { escolher_pasta(); });
  pasta->addWidget(btn_path);

  linha->addWidget(f_nome, 1);
  linha->addSpacing(10);
  linha->addWidget(f_pasta, 1);
  pilha->addWidget(row_c);

  pilha->addSpacing(10);
  status_label = new LinhaStatus(status_janela::pronto().texto, col_mid);
  status_label->setFont(fonte_inter(11));
  pintar_texto(status_label, cinza);
  pilha->addWidget(status_label, 0, Qt::AlignLeft);
  pilha->addSpacing(2);
  progress_bar = new QProgressBar(col_mid);
  progress_bar->setRange(0, 1000);
  progress_bar->setValue(0);
  progress_bar->setTextVisible(false);
  progress_bar->setFixedHeight(8);
  progress_bar->setStyleSheet(estilo_progresso);
  progress_bar->setAccessibleName(QStringLiteral("Progresso do download"));
  pilha->addWidget(progress_bar);
  pilha->addStretch(1);
}

void LirovaDekEBC::montar_coluna_direita() {
  col_right = quadro_transparente(main_container);
  auto* pilha = new QVBoxLayout(col_right);
  pilha->setContentsMargins(0, 18, 0, 0);
  btn_baixar = new BotaoBaixar(QStringLiteral("BAIXAR\nAGORA"), col_right);
  btn_baixar->setFixedSize(100, 100);
  btn_baixar->setFont(fonte_inter(14));
  btn_baixar->setCursor(Qt::PointingHandCursor);
  btn_baixar->setStyleSheet(estilo_botao_baixar);
  btn_baixar->setAccessibleName(QStringLiteral("Baixar agora"));
  connect(btn_baixar, &QPushButton::clicked, this, [this] { iniciar_download(); });
  pilha->addWidget(btn_baixar);
  pilha->addStretch(1);
}

void LirovaDekEBC::definir_status(const QString& texto, const char* cor) {
  if (status_label->text() == texto) anunciar_nome(status_label);  // setText skips a repeat
  status_label->setText(texto);
  pintar_texto(status_label, QColor(QString::fromLatin1(cor)));
}

void LirovaDekEBC::escolher_pasta() {
  const QString escolhida = seletor_pasta(this);
  if (escolhida.isEmpty()) return;
  motor.pasta_selecionada.definir(escolhida);
  // A failed write is not reported: the folder still holds for this run.
  pasta_salva::gravar(config_file, escolhida);
}

bool LirovaDekEBC::eventFilter(QObject* alvo, QEvent* evento) {
  // Only the brand panel's widgets are filtered: a left press on any of them opens the site,
  // once; the event stops here so the enclosing frame does not open it a second time.
  if (evento->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) {
    abrir_site();
    return true;
  }
  return QMainWindow::eventFilter(alvo, evento);
}

void LirovaDekEBC::abrir_site() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + cfg.host_site));
}
