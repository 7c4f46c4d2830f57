// "VIGILANTE 24H" against a local server, with the interval shortened: the first cycle at once,
// a present file left alone at the cost of the page only, a missing one fetched, one loop only.

#include "apoio/ajuda_janela.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"
#include "retrieval/regras_episodio.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const QByteArray presente = "EPISODIO JA NA PASTA";
const std::string episodio = "EPISODIO NOVO DO DIA";

struct Vigia {
  explicit Vigia(std::chrono::milliseconds intervalo = 200ms, bool com_pasta = true) {
    if (com_pasta) escrever(trabalho.caminho("config_path.txt"), destino.path().toLocal8Bit());
    Configuracoes cfg = configuracoes_para(servidor);
    cfg.intervalo_vigilante = intervalo;
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", responder(200, episodio));
    janela = std::make_unique<LirovaDekEBC>(cfg);
    janela->entry_url->setText(QString::fromStdString(servidor.origem()) + "/pagina");
    janela->show();
  }
  QString arquivo() const { return destino.filePath("VOZ_DO_BRASIL.mp3"); }
  int pedidos(const std::string& alvo) const {
    int n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }
  void alternar() { QTest::mouseClick(janela->switch_auto, Qt::LeftButton); }

  PastaDeTrabalho trabalho;
  QTemporaryDir destino;
  Servidor servidor;
  std::unique_ptr<LirovaDekEBC> janela;
};

}  // namespace

class TesteVigilante : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void arquivo_presente_so_a_pagina() {
    Vigia v;
    escrever(v.arquivo(), presente);
    const QTime antes = QTime::currentTime();
    v.alternar();
    QVERIFY(v.janela->auto_mode);
    // The first cycle starts at once, with the time of its start.
    QTRY_VERIFY(v.pedidos("/pagina") >= 1);
    QTRY_VERIFY(v.pedidos("/pagina") >= 3);
    const QTime depois = QTime::currentTime();
    const QString texto = v.janela->status_label->text();
    QVERIFY2(texto == regras::texto_atualizado(antes) || texto == regras::texto_atualizado(depois),
             qPrintable(texto));
    QCOMPARE(v.janela->status_label->palette().color(QPalette::WindowText), QColor("#0369A1"));
    QCOMPARE(v.pedidos("/voz.mp3"), 0);
    QCOMPARE(ler(v.arquivo()), presente);
    QCOMPARE(v.janela->progress_bar->value(), 0);
    QVERIFY(v.janela->btn_baixar->isEnabled());
  }

  void arquivo_ausente_baixa() {
    Vigia v;
    v.alternar();
    QTRY_COMPARE(ler(v.arquivo()), QByteArray::fromStdString(episodio));
    // Later cycles find it there and leave it.
    const int paginas = v.pedidos("/pagina");
    QTRY_VERIFY(v.pedidos("/pagina") >= paginas + 2);
    QCOMPARE(v.pedidos("/voz.mp3"), 1);
  }

  void desligar_durante_o_sono() {
    // An interval far beyond the test's own time limit: only a wake-up can end this sleep.
    Vigia v(1h);
    escrever(v.arquivo(), presente);
    v.alternar();
    QTRY_COMPARE(v.pedidos("/pagina"), 1);
    QTRY_VERIFY(v.janela->btn_baixar->isEnabled());
    const QString texto = v.janela->status_label->text();
    v.alternar();
    QVERIFY(!v.janela->auto_mode);
    // The sleeping loop wakes and ends, without another cycle.
    QTRY_VERIFY(!v.janela->vigilante_em_execucao());
    QTest::qWait(300);
    QCOMPARE(v.pedidos("/pagina"), 1);
    QCOMPARE(v.janela->status_label->text(), texto);

    // Switching on again starts a fresh loop whose first cycle runs at once.
    v.alternar();
    QTRY_COMPARE(v.pedidos("/pagina"), 2);
  }

  void sem_pasta_avisa_e_desliga() {
    Vigia v(200ms, /*com_pasta=*/false);
    auto aviso = fechar_proximo_aviso();
    v.alternar();
    QTRY_VERIFY(aviso->has_value());
    QCOMPARE((*aviso)->titulo, QStringLiteral("Aviso"));
    QCOMPARE((*aviso)->texto, QStringLiteral("Selecione a pasta!"));
    QVERIFY(!v.janela->switch_auto->isChecked());
    QVERIFY(!v.janela->auto_mode);
    QVERIFY(!v.janela->vigilante_em_execucao());
    QCOMPARE(v.janela->status_label->text(), QStringLiteral("Status: Pronto"));
    QTest::qWait(300);
    QCOMPARE(v.servidor.requisicoes().size(), std::size_t(0));
  }

  void ligar_duas_vezes_um_laco() {
    Vigia v(1h);
    escrever(v.arquivo(), presente);
    std::atomic<int> simultaneos{0}, maximo{0};
    v.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
      const int agora = ++simultaneos;
      int m = maximo;
      while (agora > m && !maximo.compare_exchange_weak(m, agora)) {}
      canal.pausar(400ms);
      canal.enviar("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<a href='" + v.servidor.origem() +
                   "/voz.mp3'>x</a>");
      --simultaneos;
    });
    v.alternar();
    QTRY_COMPARE(v.pedidos("/pagina"), 1);
    v.alternar();
    v.alternar();
    QVERIFY(v.janela->auto_mode);
    // The running loop takes the new start as its own: one more cycle right after the current
    // job, never a second loop beside it.
    QTRY_COMPARE(v.pedidos("/pagina"), 2);
    QTRY_VERIFY(simultaneos == 0);
    QTest::qWait(300);
    QCOMPARE(v.pedidos("/pagina"), 2);
    QCOMPARE(maximo.load(), 1);
    v.janela.reset();  // closing during an hour's sleep; also before the counters go
  }

  void ciclo_espera_o_manual_e_pula() {
    Vigia v(60s);
    std::atomic<bool> liberar{false};
    v.servidor.rota("/voz.mp3", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(episodio.size()) +
                   "\r\nConnection: close\r\n\r\n" + episodio.substr(0, 5));
      while (!liberar && canal.pausar(20ms)) {}
      canal.enviar(episodio.substr(5));
    });
    v.janela->btn_baixar->click();
    QTRY_COMPARE(v.pedidos("/voz.mp3"), 1);
    // The manual run is mid-transfer; the watchdog's first cycle reads the page, waits for it,
    // then finds the file there and the button enabled again, and skips.
    v.alternar();
    QTRY_COMPARE(v.pedidos("/pagina"), 2);
    liberar = true;
    QTRY_COMPARE(ler(v.arquivo()), QByteArray::fromStdString(episodio));
    QTRY_VERIFY(v.janela->btn_baixar->isEnabled());
    QTest::qWait(300);
    QCOMPARE(v.pedidos("/voz.mp3"), 1);
    v.janela.reset();
  }
};

QTEST_MAIN(TesteVigilante)
#include "teste_vigilante.moc"
