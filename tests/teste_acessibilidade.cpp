// What a screen reader gets from the window: a role and a name for every control, the states and
// values, and the events that announce changes.
//
// Qt passes accessibility events on only while a platform bridge is active (AT-SPI with a screen
// reader running, UI Automation); the offscreen platform has none, and neither
// QAccessible::setActive(true) nor an update handler changes that. So this program takes the
// bridge's place: it defines QAccessible::updateAccessibility, which the widgets (in the Qt
// libraries and in the program) call for every change, and records what they report.

#include "apoio/ajuda_janela.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <curl/curl.h>

#include <mutex>
#include <vector>

using namespace teste;

namespace {

struct Evento {
  QAccessible::Event tipo;
  QObject* objeto;
  QString nome;                  // the object's accessible name when the event was sent
  QAccessible::State mudancas;   // for StateChanged
};

std::mutex eventos_mutex;
std::vector<Evento> eventos;

std::vector<Evento> eventos_de(QObject* objeto, QAccessible::Event tipo) {
  std::lock_guard trava(eventos_mutex);
  std::vector<Evento> achados;
  for (const Evento& e : eventos)
    if (e.objeto == objeto && e.tipo == tipo) achados.push_back(e);
  return achados;
}

void limpar_eventos() {
  std::lock_guard trava(eventos_mutex);
  eventos.clear();
}

QAccessibleInterface* acessivel(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

}  // namespace

void QAccessible::updateAccessibility(QAccessibleEvent* evento) {
  Evento visto{evento->type(), evento->object(), {}, {}};
  if (QAccessibleInterface* iface = evento->accessibleInterface())
    visto.nome = iface->text(QAccessible::Name);
  if (evento->type() == QAccessible::StateChanged)
    visto.mudancas = static_cast<QAccessibleStateChangeEvent*>(evento)->changedStates();
  std::lock_guard trava(eventos_mutex);
  eventos.push_back(visto);
}

class TesteAcessibilidade : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void papel_e_nome_data() {
    QTest::addColumn<QString>("controle");
    QTest::addColumn<int>("papel");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("focavel");
    QTest::newRow("link do site") << "link_site" << int(QAccessible::Link) << "lirovadek.com.br" << true;
    // A checkable button: screen readers say "caixa de seleção, marcada / não marcada".
    QTest::newRow("interruptor") << "switch_auto" << int(QAccessible::CheckBox) << "VIGILANTE 24H" << true;
    QTest::newRow("endereco") << "entry_url" << int(QAccessible::EditableText) << "Local do download" << true;
    QTest::newRow("nome do arquivo") << "entry_nome_arquivo" << int(QAccessible::EditableText)
                                     << "Nome do arquivo" << true;
    QTest::newRow("pasta") << "btn_path" << int(QAccessible::Button)
                           << "Selecionar pasta de destino" << true;
    QTest::newRow("baixar") << "btn_baixar" << int(QAccessible::Button) << "Baixar agora" << true;
    QTest::newRow("progresso") << "progress_bar" << int(QAccessible::ProgressBar)
                               << "Progresso do download" << false;
    QTest::newRow("status") << "status_label" << int(QAccessible::StatusBar) << "Status: Pronto" << false;
  }
  void papel_e_nome() {
    QFETCH(QString, controle);
    QFETCH(int, papel);
    QFETCH(QString, nome);
    QFETCH(bool, focavel);
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    const QHash<QString, QWidget*> controles = {
        {"link_site", janela.link_site},       {"switch_auto", janela.switch_auto},
        {"entry_url", janela.entry_url},       {"entry_nome_arquivo", janela.entry_nome_arquivo},
        {"btn_path", janela.btn_path},         {"btn_baixar", janela.btn_baixar},
        {"progress_bar", janela.progress_bar}, {"status_label", janela.status_label}};
    QAccessibleInterface* iface = acessivel(controles.value(controle));
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), papel);
    QCOMPARE(iface->text(QAccessible::Name), nome);
    QCOMPARE(bool(iface->state().focusable), focavel);
    QVERIFY(!iface->state().invisible);
  }

  void interruptor_diz_o_estado() {
    Interruptor w(QStringLiteral("VIGILANTE 24H"));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.setFocus();
    QAccessibleInterface* iface = acessivel(&w);
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);

    limpar_eventos();
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(iface->state().checked);
    auto mudancas = eventos_de(&w, QAccessible::StateChanged);
    QCOMPARE(mudancas.size(), size_t(1));
    QVERIFY(mudancas[0].mudancas.checked);

    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(!iface->state().checked);
    QCOMPARE(eventos_de(&w, QAccessible::StateChanged).size(), size_t(2));
  }

  void progresso_tem_valor() {
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    janela.show();  // a hidden bar announces nothing
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    QAccessibleValueInterface* valor = acessivel(janela.progress_bar)->valueInterface();
    QVERIFY(valor);
    QCOMPARE(valor->currentValue().toInt(), 0);
    QCOMPARE(valor->minimumValue().toInt(), janela.progress_bar->minimum());
    QCOMPARE(valor->maximumValue().toInt(), janela.progress_bar->maximum());
    limpar_eventos();
    janela.progress_bar->setValue(250);
    QCOMPARE(valor->currentValue().toInt(), 250);
    QCOMPARE(eventos_de(janela.progress_bar, QAccessible::ValueChanged).size(), size_t(1));
  }

  // Each outcome is announced, the same text again included: a second failure in a row must be
  // heard as well.
  void status_anunciado() {
    Servidor servidor;
    servidor.rota("/pagina", responder(503, "<html>Em manutencao</html>"));
    PastaDeTrabalho trabalho;
    QTemporaryDir destino;
    escrever(trabalho.caminho("config_path.txt"), destino.path().toLocal8Bit());
    LirovaDekEBC janela(configuracoes_para(servidor));
    janela.entry_url->setText(QString::fromStdString(servidor.origem()) + "/pagina");
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));

    const QString falha = QStringLiteral("Status: Erro de Conexão");
    limpar_eventos();
    for (size_t vez = 1; vez <= 2; ++vez) {
      janela.btn_baixar->click();
      QVERIFY(!janela.btn_baixar->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(janela.btn_baixar->isEnabled(), espera_ms);
      QCOMPARE(janela.status_label->text(), falha);
      const auto anuncios = eventos_de(janela.status_label, QAccessible::NameChanged);
      QCOMPARE(anuncios.size(), vez);
      QCOMPARE(anuncios.back().nome, falha);
    }
  }
};

QTEST_MAIN(TesteAcessibilidade)
#include "teste_acessibilidade.moc"
