// The companion's history file (companheiro/historico.h): dated lines in order, a line cut short
// by a crash left on its own, the bound kept across rotation, and, with the writer killed while
// it writes line after line, nothing in the files but whole lines. Qt Core only, so it also runs
// cross-built under Wine, over the Windows side of the platform seam.

#include "companheiro/historico.h"

#include "apoio/ajuda_teste.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

using namespace teste;

namespace {

const QByteArray bom("\xEF\xBB\xBF");

// A file's lines, after its byte-order mark (which it must open with); "\r\n" ends each.
// `inteiras` is false when anything follows the last line's end.
QStringList linhas_de(const QString& arquivo, bool* inteiras = nullptr) {
  QByteArray bytes = ler(arquivo);
  if (!bytes.startsWith(bom)) return {QStringLiteral("(no byte-order mark)")};
  bytes.remove(0, bom.size());
  QStringList linhas = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
  if (inteiras) *inteiras = linhas.last().isEmpty();
  if (linhas.last().isEmpty()) linhas.removeLast();
  return linhas;
}

// A line of the killed writer's, by number: its length varies with the number, so a line cut
// anywhere fails its pattern.
QString linha_numerada(int n) {
  return QStringLiteral("linha %1 ").arg(n) + QString(n % 97, u'é') + u'.';
}

const QDateTime meia_noite(QDate(2026, 12, 1), QTime(23, 59, 58));

// The other process: writes numbered lines into `pasta` until it is killed.
int escrever_sem_fim(const QString& pasta, std::uint64_t limite) {
  Historico h(pasta, limite);
  for (int n = 0;; ++n)
    if (!h.escrever(meia_noite, linha_numerada(n))) return 1;
}

constexpr std::uint64_t limite_pequeno = 16 * 1024;

}  // namespace

class TesteHistorico : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each line with its date and time, in the order written, accents kept; a second writer (the
  // next start) goes on in the same file, without a second mark.
  void linhas_com_data_e_hora_em_ordem() {
    QTemporaryDir pasta;
    {
      Historico h(pasta.path());
      QVERIFY(h.escrever(meia_noite, QStringLiteral("Status: Atualizado em 23:59...")));
      QVERIFY(h.escrever(meia_noite.addSecs(3),
                         QStringLiteral("Status: Erro de Conexão — página inacessível")));
    }
    Historico h(pasta.path());
    QVERIFY(h.escrever(meia_noite.addSecs(125), QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!")));
    QCOMPARE(h.caminho(), QDir(pasta.path()).filePath(QStringLiteral("lirovadek-vigilante-historico.txt")));
    QCOMPARE(ler(h.caminho()),
             bom + QStringLiteral("2026-12-01 23:59:58 Status: Atualizado em 23:59...\r\n"
                                  "2026-12-02 00:00:01 Status: Erro de Conexão — página inacessível\r\n"
                                  "2026-12-02 00:02:03 Status: VOZ_DO_BRASIL.mp3 OK!\r\n")
                       .toUtf8());
  }

  // A line that a crash or a power cut left without its end stays on a line of its own: the next
  // line begins a new one, also after a cut between the two bytes of an end. A file emptied
  // meanwhile gets its mark again.
  void linha_cortada_fica_sozinha() {
    QTemporaryDir pasta;
    Historico h(pasta.path());
    escrever(h.caminho(), bom + "2026-12-01 20:45:00 Status: Atualizado em 20:45...\r\n2026-12-01 20:4");
    QVERIFY(h.escrever(meia_noite, QStringLiteral("Status: Atualizado em 23:59...")));
    QCOMPARE(linhas_de(h.caminho()),
             (QStringList{"2026-12-01 20:45:00 Status: Atualizado em 20:45...", "2026-12-01 20:4",
                          "2026-12-01 23:59:58 Status: Atualizado em 23:59..."}));
    escrever(h.caminho(), ler(h.caminho()) + "2026-12-01 23:59:59 Sta\r");
    QVERIFY(h.escrever(meia_noite, QStringLiteral("Selecione a pasta!")));
    QCOMPARE(linhas_de(h.caminho()).mid(3),
             (QStringList{"2026-12-01 23:59:59 Sta", "2026-12-01 23:59:58 Selecione a pasta!"}));
    escrever(h.caminho(), {});
    QVERIFY(h.escrever(meia_noite, QStringLiteral("Selecione a pasta!")));
    QCOMPARE(ler(h.caminho()), bom + "2026-12-01 23:59:58 Selecione a pasta!\r\n");
  }

  // Past its bound the file becomes the older one, replacing the one before; the two hold the
  // newest lines, one after the other with none lost between them, each under the bound and a line.
  void limitado_ao_girar() {
    QTemporaryDir pasta;
    Historico h(pasta.path(), limite_pequeno);
    constexpr int total = 1500;  // some 10 times the bound
    for (int n = 0; n < total; ++n) QVERIFY(h.escrever(meia_noite, linha_numerada(n)));
    QCOMPARE(QDir(pasta.path()).entryList(QDir::Files),
             (QStringList{"lirovadek-vigilante-historico-anterior.txt",
                          "lirovadek-vigilante-historico.txt"}));
    const qint64 linha_maior = (Historico::formatar(meia_noite, linha_numerada(96)) + "\r\n").toUtf8().size();
    for (const QString& arquivo : {h.caminho(), h.caminho_anterior()})
      QVERIFY2(QFileInfo(arquivo).size() < qint64(limite_pequeno) + linha_maior,
               qPrintable(QString::number(QFileInfo(arquivo).size())));
    const QStringList linhas = linhas_de(h.caminho_anterior()) + linhas_de(h.caminho());
    QVERIFY(linhas.size() > 50);
    const int primeira = total - int(linhas.size());
    for (qsizetype i = 0; i < linhas.size(); ++i)
      QCOMPARE(linhas[i], Historico::formatar(meia_noite, linha_numerada(primeira + int(i))));
  }

  // The writer killed (SIGKILL; TerminateProcess on Windows) while it writes as fast as it can,
  // rotating every few hundred lines: the files hold whole lines only, numbered without a gap.
  void morto_no_meio_da_escrita() {
    QTemporaryDir pasta;
    const QString atual = QDir(pasta.path()).filePath(QString::fromLatin1(Historico::arquivo));
    const QString anterior = QDir(pasta.path()).filePath(QString::fromLatin1(Historico::anterior));
    QProcess escritor;
    escritor.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--escrever"), pasta.path(), QString::number(limite_pequeno)});
    QVERIFY(escritor.waitForStarted(espera_ms));
    // Until it has rotated a few times.
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList l = linhas_de(anterior);
          return !l.isEmpty() && l.front().contains(QStringLiteral(" linha ")) &&
                 l.front().section(u' ', 3, 3).toInt() > 1000;
        },
        espera_ms));
    escritor.kill();
    QVERIFY(escritor.waitForFinished(espera_ms));
    QCOMPARE(escritor.exitStatus(), QProcess::CrashExit);

    bool inteiras_atual = false, inteiras_anterior = false;
    QStringList linhas =
        linhas_de(anterior, &inteiras_anterior) + linhas_de(atual, &inteiras_atual);
    QVERIFY(inteiras_anterior);
    // The kill may cut the one write under way where it crosses a page of the file's cache: that
    // line alone may be torn, and only as the start of the line that was being written (the
    // history's next line starts on a line of its own).
    QByteArray cortada;
    if (!inteiras_atual) {
      const QByteArray bytes = ler(atual);
      const qsizetype fim = bytes.lastIndexOf("\r\n");
      cortada = bytes.mid(fim < 0 ? bom.size() : fim + 2);
      linhas.removeLast();
    }
    const QRegularExpression forma(QStringLiteral("^2026-12-01 23:59:58 linha (\\d+) é*\\.$"));
    const int primeira = forma.match(linhas.front()).captured(1).toInt();
    for (qsizetype i = 0; i < linhas.size(); ++i)
      QCOMPARE(linhas[i], Historico::formatar(meia_noite, linha_numerada(primeira + int(i))));
    if (!cortada.isEmpty()) {
      const QByteArray seguinte =
          Historico::formatar(meia_noite, linha_numerada(primeira + int(linhas.size()))).toUtf8();
      QVERIFY2(seguinte.startsWith(cortada) && cortada.size() < seguinte.size() + 2,
               cortada.constData());
    }
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--escrever")
    return escrever_sem_fim(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong());
  TesteHistorico teste;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&teste, argc, argv);
}

#include "teste_historico.moc"
