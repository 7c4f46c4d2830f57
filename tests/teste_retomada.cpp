// Broken episode transfers go on from where they stopped: within a job, and in the next job
// after a failure, the window closing or a restart. Through the real job against a local server
// that serves ranges and validators; and the pure rules behind it.

#include "apoio/gzip.h"
#include "apoio/motor_de_teste.h"
#include "apoio/roteiro_arquivo.h"
#include "platform/plataforma.h"
#include "retrieval/parcial_episodio.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"
#include "retrieval/retomada.h"

#include <QRandomGenerator>
#include <QtTest>

#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string bytes_aleatorios(std::size_t n, quint32 semente) {
  std::string b(n, '\0');
  QRandomGenerator gerador(semente);
  for (std::size_t i = 0; i < n; i += 4) {
    const quint32 v = gerador.generate();
    std::memcpy(b.data() + i, &v, std::min<std::size_t>(4, n - i));
  }
  return b;
}


const std::string etag_v1 = "\"v1\"";
const std::string etag_v2 = "\"v2\"";
const std::string lm = "Fri, 18 Dec 2026 10:00:00 GMT";

// The episode's route and the engine pointed at it; the engine can be rebuilt over the same
// folder, as a restart of the program does.
// A base of its own, so that it outlives the server whose threads use it.
struct ComArquivo {
  explicit ComArquivo(ArquivoServido::Config c) : arquivo_servido(std::move(c)) {}
  ArquivoServido arquivo_servido;
};

struct Retomada : ComArquivo, MotorDeTeste {
  explicit Retomada(ArquivoServido::Config c, std::shared_ptr<Certificado> cert = nullptr)
      : ComArquivo(std::move(c)), MotorDeTeste(cert) {
    cfg = configuracoes_para(servidor, cert);
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", arquivo_servido.roteiro());
  }
  void baixar_e_esperar() {
    if (!motor) iniciar(cfg);
    esquecer_o_visto();
    baixar();
    QTRY_VERIFY_WITH_TIMEOUT(visto().terminados() > 0, espera_ms);
  }
  // A watchdog cycle's job, run on this thread.
  void rodar_ciclo() {
    esquecer_o_visto();
    processar();
  }
  // What the stand-in heard of earlier jobs, so that what it holds is the next job's alone.
  void esquecer_o_visto() {
    tela.alterar([](auto& e) {
      e.historico.clear();
      e.desfechos.clear();
      e.origens.clear();
      e.progressos.clear();
    });
  }
  // The requests for the episode, in order.
  std::vector<Requisicao> pedidos_episodio() const {
    std::vector<Requisicao> r;
    for (auto& p : servidor.requisicoes())
      if (p.alvo == "/voz.mp3") r.push_back(p);
    return r;
  }
  QStringList sobras() const {
    return QDir(destino.path()).entryList({"*.part", "*.desc"}, QDir::Files | QDir::Hidden);
  }
  fs::path parcial() const {
    const QStringList p = parciais(destino.path());
    return p.size() == 1 ? regras::caminho_de(destino.filePath(p.front())) : fs::path();
  }
  // The program closed (the window closing, or a job given up), then started again.
  void reiniciar() { motor.reset(); }

  Configuracoes cfg;
};

// A folder made two days old. std::filesystem sets no folder's time on Windows (libstdc++ opens
// it as a file, which Windows refuses for a folder), so there the system is asked directly.
bool envelhecer_pasta(const fs::path& pasta) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(pasta.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME agora;
  ::GetSystemTimeAsFileTime(&agora);
  ULARGE_INTEGER t;
  t.LowPart = agora.dwLowDateTime;
  t.HighPart = agora.dwHighDateTime;
  t.QuadPart -= 48ULL * 3600 * 10000000;  // in 100 ns
  const FILETIME velho{t.LowPart, t.HighPart};
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &velho) != 0;
  ::CloseHandle(h);
  return ok;
#else
  std::error_code erro;
  fs::last_write_time(pasta, fs::file_time_type::clock::now() - std::chrono::hours(48), erro);
  return !erro;
#endif
}

std::string faixa_de(const Requisicao& r) {
  const auto it = r.cabecalhos.find("range");
  return it == r.cabecalhos.end() ? std::string() : it->second;
}
std::string if_range_de(const Requisicao& r) {
  const auto it = r.cabecalhos.find("if-range");
  return it == r.cabecalhos.end() ? std::string() : it->second;
}

// How a job ended, as a case expects it: the one outcome it tells.
struct Esperado {
  enum class Tipo {
    salvo,   // the episode saved under its name
    falhou,  // the job failed, for `motivo`
    nenhum,  // the job was abandoned (the front end closing) and told nothing
  } tipo = Tipo::salvo;
  MotivoFalha motivo = MotivoFalha::outro;
};
Esperado salvo() { return {Esperado::Tipo::salvo}; }
Esperado falhou(MotivoFalha motivo) { return {Esperado::Tipo::falhou, motivo}; }
Esperado nenhum() { return {Esperado::Tipo::nenhum}; }

// What the stand-in heard since the job began (Retomada clears it at each start), against the
// outcome the case expects: exactly that one outcome, or none.
void conferir_desfecho(const OuvinteFalso::Estado& visto, const Esperado& esperado) {
  switch (esperado.tipo) {
    case Esperado::Tipo::salvo:
      QCOMPARE(visto.historico, QStringList{salvo_padrao});
      break;
    case Esperado::Tipo::falhou:
      QCOMPARE(visto.historico, QStringList{QStringLiteral("falhou ") + nome_motivo(esperado.motivo)});
      break;
    case Esperado::Tipo::nenhum:
      QCOMPARE(visto.historico, QStringList());
      break;
  }
}
// The helper's checks end the test at the first mismatch, as a check in the test itself does.
#define CONFERIR_DESFECHO(visto, esperado)  \
  do {                                      \
    conferir_desfecho(visto, esperado);     \
    if (QTest::currentTestFailed()) return; \
  } while (false)

// ----- one job's broken transfer -----

// An episode of 300 KiB whose answers end where `cortes` says (the i-th answer at the i-th
// offset) or every `corte_a_cada` bytes, the body cut short with a plain close.
ArquivoServido::Config quebrado(const QList<qulonglong>& cortes, qulonglong corte_a_cada) {
  ArquivoServido::Config c;
  c.corpo = bytes_aleatorios(300 * 1024, 3);
  c.etag = etag_v1;
  c.corte = ArquivoServido::Config::Corte::fechar;
  c.corte_a_cada = corte_a_cada;
  c.cortes.assign(cortes.begin(), cortes.end());
  return c;
}
// Four tries that bring nothing, one that brings bytes, then five that bring nothing.
QList<qulonglong> cortes_com_bytes_no_meio() {
  constexpr qulonglong k = 1024;
  return {10 * k, 10 * k, 10 * k, 10 * k, 10 * k, 20 * k, 20 * k, 20 * k, 20 * k, 20 * k, 20 * k};
}

// Where the first answer's body ends, in the file as it is sent.
enum class Onde { primeiro_byte, meio, ultimo_byte };
// The file changing on the server when the first answer is cut (its new ETag "v2").
enum class Troca { nenhuma, por_outro, por_um_do_mesmo_tamanho };
// What the second request asks for.
enum class Faixa {
  inteira,      // the whole: the try starts over
  do_corte,     // from where the first answer ended
  ate_o_corte,  // from somewhere after the start, at most where it ended: what a reset or a
                // stall lost on the way is asked for again
};
// The body bytes the server sent in all.
enum class Enviados {
  uma_vez,         // the file's size: not one byte twice
  corte_e_o_todo,  // the first answer's piece, then the whole file the server has at the end
  com_perda,       // the file and what the break lost, less than half a MiB
  qualquer,        // not told: how much of a refused answer the server got out is up to timing
};

struct NumaTarefa {
  // The file on the server, sent as ArquivoServido sends it.
  std::string etag = etag_v1;
  std::string last_modified{};
  std::string date{};
  bool gzip = false;         // gzip-encoded, its ranges counting encoded bytes
  bool sem_tamanho = false;  // no length declared, no ranges: the body ends with the connection
  bool aceita_faixas = true;
  bool ignora_if_range = false;
  int status_faixa = 0;
  std::int64_t desvio_inicio = 0;
  std::int64_t desvio_completo = 0;
  // The break.
  Onde onde = Onde::meio;
  ArquivoServido::Config::Corte corte = ArquivoServido::Config::Corte::fechar;
  bool tls = false;
  Troca troca = Troca::nenhuma;
  // What the job asks for after it, and what crosses the link.
  std::size_t pedidos = 2;
  Faixa faixa = Faixa::do_corte;
  std::string if_range = etag_v1;  // of the second request
  Enviados enviados = Enviados::uma_vez;
};

// ----- across jobs -----

// The episode of the cases across jobs.
constexpr std::uint64_t tamanho_entre_tarefas = 700 * 1024 + 5;

// What happens to the first job's partial before the next start.
enum class Mexida {
  nenhuma,
  cauda_danificada,         // its last ten bytes overwritten
  descricao_danificada,     // the description cut short
  descricao_de_outro_link,  // the description names yesterday's link
  descricao_menor_que_o_arquivo,
  travada_por_outra_copia,  // another copy of the program holds it
  inteira_sem_o_arquivo,    // a job killed after the last byte, before the move
};
// How the next job takes it up.
enum class Segunda {
  retoma,             // from 64 KiB before its end, which are compared with what is on disk
  recomeca,           // the whole, afresh
  retoma_e_recomeca,  // asks to go on, finds the overlap differs, starts over at once
};

// What crosses the link for a whole episode waiting beside its name.
enum class Cruzou {
  nada,       // no request at all
  a_cauda,    // the last 64 KiB, with If-Range, to see the server still has that file
  o_arquivo,  // the server's file, whole
};

// A text page an overloaded CDN or a captive portal sends, with the padding that disables
// MSIE's friendly pages.
std::string pagina_503() {
  std::string html =
      "<!DOCTYPE html>\n<html><head><title>503 Service Temporarily Unavailable"
      "</title></head><body><center><h1>503</h1></center>";
  while (html.size() < 9 * 1024) html += "<!-- a padding to disable MSIE's friendly pages -->\n";
  return html + "</body></html>\n";
}

}  // namespace

Q_DECLARE_METATYPE(Esperado)
Q_DECLARE_METATYPE(NumaTarefa)
Q_DECLARE_METATYPE(Mexida)
Q_DECLARE_METATYPE(Segunda)
Q_DECLARE_METATYPE(Cruzou)

class TesteRetomada : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  // ----- the pure rules -----

  void validador_data() {
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("esperado");  // "-" for none
    const QString l = QString::fromStdString(lm);
    QTest::newRow("etag forte") << "\"abc\"" << l << "" << "\"abc\"";
    QTest::newRow("etag fraco, sem data que sirva") << "W/\"abc\"" << "" << "" << "-";
    // With an entity tag at hand, a date may not go into If-Range, even a strong one.
    QTest::newRow("etag fraco com data forte") << "W/\"abc\"" << l << "Fri, 18 Dec 2026 11:00:00 GMT" << "-";
    QTest::newRow("data um segundo depois") << "" << l << "Fri, 18 Dec 2026 10:00:01 GMT" << l;
    QTest::newRow("data no mesmo segundo") << "" << l << l << "-";
    QTest::newRow("data antes") << "" << l << "Fri, 18 Dec 2026 09:59:59 GMT" << "-";
    QTest::newRow("sem Date") << "" << l << "" << "-";
    QTest::newRow("formato antigo rfc850") << "" << "Friday, 18-Dec-26 10:00:00 GMT"
                                           << "Fri, 18 Dec 2026 10:05:00 GMT"
                                           << "Friday, 18-Dec-26 10:00:00 GMT";
    QTest::newRow("Last-Modified ilegivel") << "" << "ontem" << "Fri, 18 Dec 2026 10:05:00 GMT" << "-";
    // A tag out of quotes would be taken for a date when the 206 comes, and every answer found of
    // another version; with it at hand, no date serves either.
    QTest::newRow("etag sem aspas")
        << "5f3a-1e00000" << l << "Fri, 18 Dec 2026 11:00:00 GMT" << "-";
    // A NUL would cut the If-Range line short where curl takes it: the value names nothing.
    QTest::newRow("etag com NUL") << QString::fromUtf8("\"v1\0x\"", 6) << "" << "" << "-";
    QTest::newRow("Last-Modified com NUL")
        << "" << QString::fromUtf8("Fri, 18 Dec 2026\0 10:00:00 GMT", 30)
        << "Fri, 18 Dec 2026 11:00:00 GMT" << "-";
    QTest::newRow("nada") << "" << "" << "" << "-";
  }
  void validador() {
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(QString, date);
    QFETCH(QString, esperado);
    const auto v = retomada::validador_forte(etag.toStdString(), last_modified.toStdString(),
                                             date.toStdString());
    QCOMPARE(v ? QString::fromStdString(*v) : QStringLiteral("-"), esperado);
  }

  void resposta_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("content_range");
    QTest::addColumn<bool>("codificado");
    QTest::addColumn<int>("decisao");
    using D = retomada::Decisao;
    // Asked: from byte 1000 of 5000.
    QTest::newRow("206 do resto") << 206 << "bytes 1000-4999/5000" << false << int(D::anexar);
    QTest::newRow("206 com espacos") << 206 << "  bytes 1000-4999/5000 " << false << int(D::anexar);
    QTest::newRow("200 inteiro") << 200 << "" << false << int(D::recomecar);
    QTest::newRow("416") << 416 << "bytes */5000" << false << int(D::recusada);
    QTest::newRow("206 de outro inicio") << 206 << "bytes 999-4999/5000" << false << int(D::recusada);
    QTest::newRow("206 de outro tamanho") << 206 << "bytes 1000-5000/5001" << false << int(D::recusada);
    QTest::newRow("206 que nao chega ao fim") << 206 << "bytes 1000-3999/5000" << false << int(D::recusada);
    QTest::newRow("206 de tamanho desconhecido") << 206 << "bytes 1000-4999/*" << false << int(D::recusada);
    QTest::newRow("206 sem Content-Range") << 206 << "" << false << int(D::recusada);
    QTest::newRow("206 de outra unidade") << 206 << "items 1000-4999/5000" << false << int(D::recusada);
    QTest::newRow("206 codificado") << 206 << "bytes 1000-4999/5000" << true << int(D::falhar);
    QTest::newRow("503") << 503 << "" << false << int(D::falhar);
    QTest::newRow("304") << 304 << "" << false << int(D::falhar);
  }
  void resposta() {
    QFETCH(int, status);
    QFETCH(QString, content_range);
    QFETCH(bool, codificado);
    QFETCH(int, decisao);
    QCOMPARE(int(retomada::decidir(status, content_range.toStdString(), codificado, 1000, 5000)),
             decisao);
  }

  void outra_versao_data() {
    QTest::addColumn<QString>("enviado");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<bool>("outra");
    const QString data = QStringLiteral("Fri, 18 Dec 2026 10:00:00 GMT");
    QTest::newRow("mesmo ETag") << "\"v1\"" << "\"v1\"" << data << false;
    QTest::newRow("outro ETag") << "\"v1\"" << "\"v2\"" << data << true;
    QTest::newRow("ETag fraco do mesmo") << "\"v1\"" << "W/\"v1\"" << QString() << true;
    QTest::newRow("sem ETag na resposta") << "\"v1\"" << QString() << QString() << false;
    QTest::newRow("mesma data") << data << QString() << data << false;
    QTest::newRow("outra data") << data << QString() << "Sat, 19 Dec 2026 10:00:00 GMT" << true;
    QTest::newRow("data, sem Last-Modified") << data << "\"v9\"" << QString() << false;
  }
  void outra_versao() {
    QFETCH(QString, enviado);
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(bool, outra);
    QCOMPARE(retomada::outra_versao(enviado.toStdString(), etag.toStdString(),
                                    last_modified.toStdString()),
             outra);
  }

  void content_range_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<qulonglong>("inicio");
    QTest::addColumn<qulonglong>("fim");
    QTest::addColumn<qulonglong>("completo");
    QTest::newRow("inteiro") << "bytes 0-9/10" << true << 0ull << 9ull << 10ull;
    QTest::newRow("ultimo byte") << "bytes 9-9/10" << true << 9ull << 9ull << 10ull;
    QTest::newRow("alem do fim") << "bytes 5-10/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("invertido") << "bytes 6-5/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("sinal") << "bytes -1-5/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("estouro") << "bytes 0-1/99999999999999999999999" << false << 0ull << 0ull << 0ull;
    QTest::newRow("sem barra") << "bytes 0-9" << false << 0ull << 0ull << 0ull;
  }
  void content_range() {
    QFETCH(QString, valor);
    QFETCH(bool, valido);
    const auto f = retomada::ler_content_range(valor.toStdString());
    QCOMPARE(f.has_value(), valido);
    if (!f) return;
    QFETCH(qulonglong, inicio);
    QFETCH(qulonglong, fim);
    QFETCH(qulonglong, completo);
    QCOMPARE(*f, (retomada::Faixa{inicio, fim, completo}));
  }

  void descricao() {
    const retomada::Descricao d{"https://x/voz.mp3", "\"v1\"", 12345};
    const auto texto = retomada::escrever_descricao(d);
    QVERIFY(texto);
    QCOMPARE(retomada::ler_descricao(*texto), std::optional(d));
    // Cut anywhere, or added to, it is no description.
    for (std::size_t n = 0; n < texto->size(); ++n)
      QVERIFY2(!retomada::ler_descricao(texto->substr(0, n)), qPrintable(QString::number(n)));
    QVERIFY(!retomada::ler_descricao(*texto + "x\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n0\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n12a\n"));
    // Only what escrever_descricao() writes: not a length spelt otherwise, nor a validator with a
    // control character (a NUL would cut the If-Range line short).
    QVERIFY(retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n12\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n0012\n"));
    const std::string com_nul("lirovadek-parcial 1\nhttps://x\n\"v\0\"\n12\n", 38);
    QVERIFY(!retomada::ler_descricao(com_nul));
    QVERIFY(!retomada::escrever_descricao({"https://x/voz.mp3", std::string("\"v\0\"", 4), 1}));
    QVERIFY(!retomada::escrever_descricao({"https://x/voz.mp3", "\"v\x01\"", 1}));
    QVERIFY(!retomada::escrever_descricao({"https://x/\nvoz.mp3", "\"v1\"", 1}));
    QVERIFY(!retomada::escrever_descricao({"https://x/voz.mp3", "", 1}));
    // A whole one, waiting for its name, also without a validator; any other fifth line is no
    // description.
    for (const retomada::Descricao& inteira :
         {retomada::Descricao{"https://x/voz.mp3", "", 777, true},
          retomada::Descricao{"https://x/voz.mp3", "\"v1\"", 777, true}}) {
      const auto escrita = retomada::escrever_descricao(inteira);
      QVERIFY(escrita);
      QCOMPARE(retomada::ler_descricao(*escrita), std::optional(inteira));
    }
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\n777\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\n777\ninteira\n"));

    using retomada::Destino;
    const retomada::Descricao inteira{"https://x/voz.mp3", "", 777, true};
    QCOMPARE(retomada::julgar_parcial(inteira, 777, inteira.link), Destino::retomar);
    QCOMPARE(retomada::julgar_parcial(inteira, 776, inteira.link), Destino::remover);  // not whole
    QCOMPARE(retomada::julgar_parcial(inteira, 777, "https://x/outro.mp3"), Destino::remover);
    QCOMPARE(retomada::julgar_parcial(d, 1, d.link), Destino::retomar);
    QCOMPARE(retomada::julgar_parcial(d, 12345, d.link), Destino::retomar);
    QCOMPARE(retomada::julgar_parcial(d, 12346, d.link), Destino::remover);
    QCOMPARE(retomada::julgar_parcial(d, 0, d.link), Destino::remover);
    QCOMPARE(retomada::julgar_parcial(d, 100, "https://x/outro.mp3"), Destino::remover);

    QCOMPARE(retomada::inicio_retomada(100), std::uint64_t(0));
    QCOMPARE(retomada::inicio_retomada(64 * 1024), std::uint64_t(0));
    QCOMPARE(retomada::inicio_retomada(64 * 1024 + 1), std::uint64_t(1));
  }

  // Folders named as what downloads leave (a description, its temporary file, a record's, a
  // lock, a partial, or the description of a partial that goes) are nobody's leftovers: the
  // clean-up leaves them.
  void pastas_com_nome_de_sobra() {
    QTemporaryDir dir;
    const auto em = [&](const char* nome) { return regras::caminho_de(dir.filePath(nome)); };
    const auto velho = fs::file_time_type::clock::now() - 48h;
    std::ofstream(em("VOZ.mp3.0badc0de.part"), std::ios::binary) << "metade";
    fs::last_write_time(em("VOZ.mp3.0badc0de.part"), velho);
    const char* pastas[] = {"VOZ.mp3.0badc0de.part.desc", "VOZ.mp3.00000001.part.desc",
                            "VOZ.mp3.00000002.part.desc.AbCdEf", "OUTRO.mp3.registro.AbCdEf",
                            "OUTRO.mp3.lock", "VOZ.mp3.00000003.part"};
    for (const char* pasta : pastas) {
      QVERIFY(fs::create_directory(em(pasta)));
      QVERIFY2(envelhecer_pasta(em(pasta)), pasta);
    }
    parcial_episodio::limpar_abandonados(em("VOZ.mp3"), "https://x/voz.mp3");
    QVERIFY(!fs::exists(em("VOZ.mp3.0badc0de.part")));  // the abandoned partial itself goes
    for (const char* pasta : pastas) QVERIFY2(fs::is_directory(em(pasta)), pasta);
  }

  // QSaveFile's temporary file of a description ends in six random letters, which may begin
  // with "desc": it is still a description's, and goes once its partial is gone.
  void temporaria_de_descricao_com_letras_desc() {
    QTemporaryDir dir;
    const auto em = [&](const char* nome) { return regras::caminho_de(dir.filePath(nome)); };
    for (const char* nome :
         {"VOZ.mp3.00000001.part.desc.descXy", "VOZ.mp3.00000001.part.desc.AbCdEf"})
      std::ofstream(em(nome), std::ios::binary) << "lirovadek-parcial 1\n";
    parcial_episodio::limpar_abandonados(em("VOZ.mp3"), "https://x/voz.mp3");
    QVERIFY(!fs::exists(em("VOZ.mp3.00000001.part.desc.descXy")));
    QVERIFY(!fs::exists(em("VOZ.mp3.00000001.part.desc.AbCdEf")));
  }

  // A description is read whole: one longer than the reader takes (64 KiB) is damaged, even
  // when what it takes would be one, and its partial is not resumed.
  void descricao_longa_demais() {
    QTemporaryDir dir;
    const fs::path episodio = regras::caminho_de(dir.filePath("VOZ.mp3"));
    const fs::path parcial = regras::caminho_de(dir.filePath("VOZ.mp3.0badc0de.part"));
    std::ofstream(parcial, std::ios::binary) << "metade";
    const std::size_t base = retomada::escrever_descricao({"https://x/", etag_v1, 100})->size();
    const std::string link = "https://x/" + std::string(64 * 1024 - base, 'a');
    const std::string texto = *retomada::escrever_descricao({link, etag_v1, 100});
    QCOMPARE(texto.size(), std::size_t(64 * 1024));
    for (const std::string fim : {"", "x\n"}) {
      std::ofstream(parcial_episodio::descricao_de(parcial), std::ios::binary) << texto << fim;
      const auto achado = parcial_episodio::procurar(episodio, link);
      QCOMPARE(achado.has_value(), fim.empty());
      if (achado) std::fclose(achado->arquivo);
      QVERIFY(fs::exists(parcial));
    }
  }

  void insistencia_data() {
    QTest::addColumn<QList<qulonglong>>("avancos");  // how far each broken try took the transfer
    QTest::addColumn<qulonglong>("restante");        // what was missing before each
    QTest::addColumn<QList<int>>("esperas");         // the wait after each, in seconds; -1: gives up
    using L = QList<qulonglong>;
    using E = QList<int>;
    constexpr qulonglong muito = 48ull << 20;
    QTest::newRow("nada, cinco vezes") << L{0, 0, 0, 0, 0} << muito << E{1, 2, 4, 8, -1};
    QTest::newRow("bytes a cada vez") << L{4096, 4096, 4096, 4096, 4096, 4096} << muito
                                      << E{1, 1, 1, 1, 1, 1};
    // A try that brought bytes starts the count again and the waits from their first step.
    QTest::newRow("bytes depois de nada") << L{0, 0, 0, 4096, 0, 0, 0, 0, 0} << muito
                                          << E{1, 2, 4, 1, 1, 2, 4, 8, -1};
    // Less than the least a connection: as good as nothing.
    QTest::newRow("poucos bytes por conexao") << L{100, 2047, 1, 100, 100} << muito
                                              << E{1, 2, 4, 8, -1};
    QTest::newRow("exatamente o minimo") << L{2048} << muito << E{1};
    // Less than the least, but all that was missing.
    QTest::newRow("o que restava") << L{0, 0, 500} << qulonglong(500) << E{1, 2, 1};
    QTest::newRow("tamanho desconhecido") << L{4096, 4096, 4096, 4096, 4096} << qulonglong(0)
                                          << E{1, 2, 4, 8, -1};
  }
  void insistencia() {
    QFETCH(QList<qulonglong>, avancos);
    QFETCH(qulonglong, restante);
    QFETCH(QList<int>, esperas);
    retomada::Insistencia insistencia(5, 1s, 2048);
    QList<int> vistas;
    for (const qulonglong a : avancos) {
      const auto espera = insistencia.depois_de_quebra(a, restante);
      vistas.push_back(espera ? int(std::chrono::duration_cast<std::chrono::seconds>(*espera).count()) : -1);
    }
    QCOMPARE(vistas, esperas);
  }

  // ----- within one job -----

  void numa_tarefa_data() {
    QTest::addColumn<NumaTarefa>("caso");
    QTest::addColumn<Esperado>("esperado");
    using C = ArquivoServido::Config::Corte;
    QTest::newRow("primeiro byte") << NumaTarefa{.onde = Onde::primeiro_byte} << salvo();
    QTest::newRow("meio") << NumaTarefa{} << salvo();
    QTest::newRow("ultimo byte") << NumaTarefa{.onde = Onde::ultimo_byte} << salvo();
    QTest::newRow("reset no meio") << NumaTarefa{.corte = C::resetar,
                                                 .faixa = Faixa::ate_o_corte,
                                                 .enviados = Enviados::com_perda}
                                   << salvo();
    QTest::newRow("parado no meio") << NumaTarefa{.corte = C::parar,
                                                  .faixa = Faixa::ate_o_corte,
                                                  .enviados = Enviados::com_perda}
                                    << salvo();
    QTest::newRow("tls resetado no meio") << NumaTarefa{.corte = C::resetar,
                                                        .tls = true,
                                                        .faixa = Faixa::ate_o_corte,
                                                        .enviados = Enviados::com_perda}
                                          << salvo();
    QTest::newRow("so Last-Modified forte") << NumaTarefa{.etag = "",
                                                          .last_modified = lm,
                                                          .date = "Fri, 18 Dec 2026 10:00:01 GMT",
                                                          .if_range = lm}
                                            << salvo();
    // The server answers the range with the whole file: it is taken from its start.
    QTest::newRow("ignora Range") << NumaTarefa{.aceita_faixas = false,
                                                .enviados = Enviados::corte_e_o_todo}
                                  << salvo();
    // The new file whole, never a mix.
    QTest::newRow("arquivo trocado")
        << NumaTarefa{.troca = Troca::por_outro, .enviados = Enviados::corte_e_o_todo} << salvo();
    // A cache that serves the range of the new file, of the same length, whatever If-Range says:
    // the 206 names another ETag, its bytes are refused, and the new file comes whole.
    QTest::newRow("arquivo trocado, If-Range ignorado")
        << NumaTarefa{.ignora_if_range = true,
                      .troca = Troca::por_um_do_mesmo_tamanho,
                      .pedidos = 3,
                      .enviados = Enviados::qualquer}
        << salvo();
    // The range refused: the partial is not trusted, and the job starts over at once.
    QTest::newRow("Content-Range com inicio errado")
        << NumaTarefa{.desvio_inicio = -1, .pedidos = 3, .enviados = Enviados::qualquer} << salvo();
    QTest::newRow("Content-Range com tamanho errado")
        << NumaTarefa{.desvio_completo = 1, .pedidos = 3, .enviados = Enviados::qualquer}
        << salvo();
    QTest::newRow("416") << NumaTarefa{.status_faixa = 416,
                                       .pedidos = 3,
                                       .enviados = Enviados::qualquer}
                         << salvo();
    // No validator that may go into If-Range: no resume, the try starts over.
    QTest::newRow("etag fraco") << NumaTarefa{.etag = "W/\"v1\"",
                                              .last_modified = lm,
                                              .date = "Fri, 18 Dec 2026 12:00:00 GMT",
                                              .faixa = Faixa::inteira,
                                              .if_range = "",
                                              .enviados = Enviados::corte_e_o_todo}
                                << salvo();
    QTest::newRow("Last-Modified no segundo do Date")
        << NumaTarefa{.etag = "",
                      .last_modified = lm,
                      .date = lm,
                      .faixa = Faixa::inteira,
                      .if_range = "",
                      .enviados = Enviados::corte_e_o_todo}
        << salvo();
    // No length declared: nothing to resume against, and a body cut short is not told from a
    // whole one; the rule of a body without length stays.
    QTest::newRow("sem tamanho") << NumaTarefa{.sem_tamanho = true,
                                               .pedidos = 1,
                                               .enviados = Enviados::qualquer}
                                 << salvo();
    // Ranges of an encoded body count encoded bytes: never resumed, even with a strong ETag.
    QTest::newRow("gzip") << NumaTarefa{.gzip = true,
                                        .faixa = Faixa::inteira,
                                        .if_range = "",
                                        .enviados = Enviados::corte_e_o_todo}
                          << salvo();
  }
  void numa_tarefa() {
    QFETCH(NumaTarefa, caso);
    QFETCH(Esperado, esperado);
    const std::string corpo = bytes_aleatorios(1024 * 1024 + 17, 7);
    ArquivoServido::Config c;
    c.corpo = caso.gzip ? gzip(corpo) : corpo;
    if (caso.gzip) c.content_encoding = "gzip";
    c.etag = caso.etag;
    c.last_modified = caso.last_modified;
    c.date = caso.date;
    c.aceita_faixas = caso.aceita_faixas;
    c.ignora_if_range = caso.ignora_if_range;
    c.status_faixa = caso.status_faixa;
    c.desvio_inicio = caso.desvio_inicio;
    c.desvio_completo = caso.desvio_completo;
    const std::uint64_t n = c.corpo.size();  // as sent
    const std::uint64_t corte = caso.onde == Onde::primeiro_byte ? 1
                                : caso.onde == Onde::ultimo_byte ? n - 1
                                                                 : n / 2;
    c.cortes = {corte};  // the body cut short (or reset, or stalled): exactly there
    c.corte = caso.corte;
    // The file the server has once the first answer is cut, decoded.
    const std::string no_fim = caso.troca == Troca::por_outro ? bytes_aleatorios(900 * 1024 + 3, 8)
                               : caso.troca == Troca::por_um_do_mesmo_tamanho
                                   ? bytes_aleatorios(corpo.size(), 9)
                                   : corpo;
    Retomada r(c, caso.tls ? gerar_certificado() : nullptr);
    // Only the client's idle time-out ends a stall; kept short here.
    if (caso.corte == ArquivoServido::Config::Corte::parar) r.cfg.tempo_episodio = 1s;
    if (caso.troca != Troca::nenhuma)
      r.arquivo_servido.ao_cortar([&](int) { r.arquivo_servido.trocar(no_fim, "\"v2\""); });
    if (caso.sem_tamanho)
      r.servidor.rota("/voz.mp3", responder(200, corpo, {{"ETag", etag_v1}}, true));
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), esperado);  // and no failure shown on the way
    const QByteArray final = ler(r.arquivo());
    QVERIFY2(final.toStdString() == no_fim, qPrintable(QString::number(final.size())));
    QVERIFY(r.sobras().isEmpty());
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), caso.pedidos);
    QCOMPARE(faixa_de(pedidos[0]), std::string());  // a first request asks for the whole
    // Never a range without If-Range.
    for (const auto& p : pedidos) QCOMPARE(faixa_de(p).empty(), if_range_de(p).empty());
    if (pedidos.size() >= 2) {
      const std::string faixa = faixa_de(pedidos[1]);
      switch (caso.faixa) {
        case Faixa::inteira:
          QCOMPARE(faixa, std::string());
          break;
        case Faixa::do_corte:
          QCOMPARE(faixa, "bytes=" + std::to_string(corte) + "-");
          break;
        case Faixa::ate_o_corte:
          QVERIFY(faixa.starts_with("bytes="));
          QVERIFY(std::stoull(faixa.substr(6)) <= corte);
          QVERIFY(std::stoull(faixa.substr(6)) > 0);
          break;
      }
      QCOMPARE(if_range_de(pedidos[1]), caso.if_range);
    }
    // A range refused starts the job over at once, from the start.
    for (std::size_t i = 2; i < pedidos.size(); ++i) QCOMPARE(faixa_de(pedidos[i]), std::string());

    const std::uint64_t enviados = r.arquivo_servido.enviados();
    const std::uint64_t servido_no_fim = caso.troca == Troca::nenhuma ? n : no_fim.size();
    switch (caso.enviados) {
      case Enviados::uma_vez:
        QCOMPARE(enviados, n);
        break;
      case Enviados::corte_e_o_todo:
        QCOMPARE(enviados, corte + servido_no_fim);
        break;
      case Enviados::com_perda:
        QVERIFY2(enviados <= n + 512 * 1024, qPrintable(QString::number(enviados)));
        break;
      case Enviados::qualquer:
        break;
    }
  }

  void link_que_cai_data() {
    QTest::addColumn<qulonglong>("tamanho");
    QTest::addColumn<qulonglong>("corte_a_cada");
    QTest::addColumn<bool>("reset");  // false: the body cut short with a plain close
    QTest::addColumn<Esperado>("esperado");
    constexpr qulonglong kib = 1024, mib = 1024 * 1024;
    QTest::newRow("a cada 4 KiB") << 256 * kib + 5 << 4 * kib << false << salvo();
    QTest::newRow("a cada 1 MiB") << 8 * mib + 3 << 1 * mib << true << salvo();
    QTest::newRow("12 MiB a cada 3 MiB") << 12 * mib << 3 * mib << true << salvo();
    QTest::newRow("48 MiB a cada 4 MiB") << 48 * mib << 4 * mib << true << salvo();
  }
  void link_que_cai() {
    // A station's bad link: the connection dropped every so many bytes, every try bringing them.
    // The episode arrives whole, in one press, with about its size sent in all.
    QFETCH(qulonglong, tamanho);
    QFETCH(qulonglong, corte_a_cada);
    QFETCH(bool, reset);
    QFETCH(Esperado, esperado);
    const std::string corpo = bytes_aleatorios(tamanho, 12);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte_a_cada = corte_a_cada;
    c.corte = reset ? ArquivoServido::Config::Corte::resetar : ArquivoServido::Config::Corte::fechar;
    // Long enough for a slow (sanitized) client to have read what was sent: the bytes a reset
    // throws away in flight are the link's loss, not the program's.
    c.antes_do_reset = 300ms;
    Retomada r(c);
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), esperado);
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QVERIFY(r.sobras().isEmpty());
    QCOMPARE(r.pedidos_episodio().size(), std::size_t((tamanho + corte_a_cada - 1) / corte_a_cada));
    const std::uint64_t enviados = r.arquivo_servido.enviados();
    QVERIFY2(enviados <= corpo.size() + corpo.size() / 20, qPrintable(QString::number(enviados)));
    // Progress went on from where it was: it never went back, and reached the whole.
    const QList<Progresso> vistos = r.visto().progressos;
    for (qsizetype i = 1; i < vistos.size(); ++i)
      QVERIFY(vistos[i].recebidos >= vistos[i - 1].recebidos);
    QCOMPARE(vistos.back().recebidos, std::uint64_t(corpo.size()));
    QCOMPARE(vistos.back().total, std::uint64_t(corpo.size()));
  }

  void desiste_so_quando_nada_vem_data() {
    QTest::addColumn<QList<qulonglong>>("cortes");  // where each answer ends
    QTest::addColumn<qulonglong>("corte_a_cada");
    QTest::addColumn<int>("pedidos");
    QTest::addColumn<qulonglong>("no_disco");  // the partial kept; 0: none
    QTest::addColumn<Esperado>("esperado");
    using L = QList<qulonglong>;
    constexpr qulonglong k = 1024;
    const Esperado caiu = falhou(MotivoFalha::transferencia);
    QTest::newRow("cinco sem nada") << L{10 * k, 10 * k, 10 * k, 10 * k, 10 * k, 10 * k}
                                    << qulonglong(0) << 6 << 10 * k << caiu;
    // Four that brought nothing, one that brought bytes, then five that brought nothing.
    QTest::newRow("bytes no meio")
        << cortes_com_bytes_no_meio() << qulonglong(0) << 11 << 20 * k << caiu;
    // A link that gets a few bytes through each connection gets nowhere: it still ends.
    QTest::newRow("poucos bytes por conexao") << L{} << qulonglong(512) << 5 << 5 * 512ull << caiu;
    QTest::newRow("nenhum byte nunca") << L{0, 0, 0, 0, 0} << qulonglong(0) << 5 << 0ull << caiu;
  }
  void desiste_so_quando_nada_vem() {
    // The job gives up only after five tries in a row that brought nothing: one failure shown,
    // and the partial with its description kept for the next job.
    QFETCH(QList<qulonglong>, cortes);
    QFETCH(qulonglong, corte_a_cada);
    QFETCH(int, pedidos);
    QFETCH(qulonglong, no_disco);
    QFETCH(Esperado, esperado);
    Retomada r(quebrado(cortes, corte_a_cada));
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), esperado);
    QCOMPARE(int(r.pedidos_episodio().size()), pedidos);
    const fs::path parcial = r.parcial();
    QCOMPARE(parcial.empty(), no_disco == 0);
    QVERIFY(!QFile::exists(r.arquivo()));
    if (no_disco > 0) {
      QCOMPARE(fs::file_size(parcial), std::uintmax_t(no_disco));
      QVERIFY(fs::exists(fs::path(parcial) += ".desc"));
    }
  }

  void esperas_entre_tentativas() {
    // The case "bytes no meio" above, with waits long enough to tell apart: 1, 1, 2, 4, 8 steps
    // after the first try and the four that brought nothing; back to 1 after the one that
    // brought bytes, then growing again. Seen as the server saw the requests come, the steps
    // compared with each other and far enough apart for a busy machine.
    Retomada r(quebrado(cortes_com_bytes_no_meio(), 0));
    r.cfg.espera_retomada = 100ms;
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), falhou(MotivoFalha::transferencia));
    const auto vistos = r.pedidos_episodio();
    QCOMPARE(vistos.size(), std::size_t(11));
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(20 * 1024));
    QVERIFY(fs::exists(fs::path(parcial) += ".desc"));
    QVERIFY(!QFile::exists(r.arquivo()));
    std::vector<double> g;
    for (std::size_t i = 1; i < vistos.size(); ++i)
      g.push_back(std::chrono::duration<double, std::milli>(vistos[i].quando - vistos[i - 1].quando).count());
    const QString esperas = [&] {
      QStringList t;
      for (double x : g) t << QString::number(x, 'f', 0);
      return t.join(' ');
    }();
    QVERIFY2(g[2] < g[3] && g[3] < g[4], qPrintable(esperas));
    QVERIFY2(g[5] * 2 < g[4], qPrintable(esperas));  // back at the first step
    QVERIFY2(g[7] < g[8] && g[8] < g[9], qPrintable(esperas));
    QVERIFY2(g[5] * 2 < g[9], qPrintable(esperas));
  }

  // ----- across jobs and restarts -----

  void entre_tarefas_data() {
    QTest::addColumn<qulonglong>("corte");  // where the first job's answers end
    QTest::addColumn<Esperado>("primeira");
    QTest::addColumn<Mexida>("mexida");
    QTest::addColumn<Segunda>("segunda");
    QTest::addColumn<bool>("parcial_fica");  // the leftover stays as it was, beside the new file
    QTest::addColumn<Esperado>("esperado");  // of the next start's job
    const qulonglong corte = 400 * 1024;
    const Esperado caiu = falhou(MotivoFalha::transferencia);
    QTest::newRow("reinicio") << corte << caiu << Mexida::nenhuma << Segunda::retoma << false
                              << salvo();
    QTest::newRow("falha e nova tarefa")
        << corte << caiu << Mexida::nenhuma << Segunda::retoma << false << salvo();
    QTest::newRow("cauda danificada") << corte << caiu << Mexida::cauda_danificada
                                      << Segunda::retoma_e_recomeca << false << salvo();
    // No usable description: the leftover rule of 6 hours decides, later.
    QTest::newRow("descricao danificada")
        << corte << caiu << Mexida::descricao_danificada << Segunda::recomeca << true << salvo();
    QTest::newRow("descricao de outro link") << corte << caiu << Mexida::descricao_de_outro_link
                                             << Segunda::recomeca << false << salvo();
    QTest::newRow("descricao menor que o arquivo")
        << corte << caiu << Mexida::descricao_menor_que_o_arquivo << Segunda::recomeca << false
        << salvo();
    QTest::newRow("travado por outra copia")
        << corte << caiu << Mexida::travada_por_outra_copia << Segunda::recomeca << true << salvo();
    // The first job gets the whole file and saves it; then the folder is made as a job killed
    // between its last byte and the move leaves it.
    QTest::newRow("completo mas nao renomeado")
        << qulonglong(tamanho_entre_tarefas) << salvo() << Mexida::inteira_sem_o_arquivo
        << Segunda::retoma << false << salvo();
  }
  void entre_tarefas() {
    QFETCH(qulonglong, corte);
    QFETCH(Esperado, primeira);
    QFETCH(Mexida, mexida);
    QFETCH(Segunda, segunda);
    QFETCH(bool, parcial_fica);
    QFETCH(Esperado, esperado);
    const std::string corpo = bytes_aleatorios(tamanho_entre_tarefas, 21);
    const std::uint64_t n = corpo.size();
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {corte, corte};  // the second answer brings nothing
    Retomada r(c);
    r.cfg.tentativas_episodio = 1;  // the first job gives up at the first try without bytes
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), primeira);
    r.reiniciar();
    if (mexida == Mexida::inteira_sem_o_arquivo) {
      QVERIFY(QFile::remove(r.arquivo()));
      QVERIFY(r.sobras().isEmpty());
      const fs::path p = regras::caminho_de(r.destino.filePath("VOZ_DO_BRASIL.mp3.0badc0de.part"));
      std::ofstream(p, std::ios::binary) << corpo;
      std::ofstream(fs::path(p) += ".desc", std::ios::binary)
          << *retomada::escrever_descricao({r.servidor.origem() + "/voz.mp3", etag_v1, n});
    }
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    const fs::path descricao = fs::path(parcial) += ".desc";
    QVERIFY(fs::exists(descricao));
    const std::uint64_t no_disco = fs::file_size(parcial);
    QCOMPARE(no_disco, std::uint64_t(corte));

    std::FILE* outra_copia = nullptr;
    const auto descrever = [&](const std::string& alvo, std::uint64_t tamanho) {
      std::ofstream(descricao, std::ios::binary | std::ios::trunc)
          << *retomada::escrever_descricao({r.servidor.origem() + alvo, etag_v1, tamanho});
    };
    switch (mexida) {
      case Mexida::nenhuma:
      case Mexida::inteira_sem_o_arquivo:
        break;
      case Mexida::cauda_danificada: {
        std::fstream f(parcial, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(no_disco - 10));
        f.write("0000000000", 10);
        break;
      }
      case Mexida::descricao_danificada:
        std::ofstream(descricao, std::ios::binary | std::ios::trunc) << "lirovadek-parcial 1\nhttp";
        break;
      case Mexida::descricao_de_outro_link:
        descrever("/ontem.mp3", n);
        break;
      case Mexida::descricao_menor_que_o_arquivo:
        descrever("/voz.mp3", no_disco - 1);
        break;
      case Mexida::travada_por_outra_copia:
        outra_copia = plataforma::abrir_para_continuar(parcial);
        QVERIFY(outra_copia && plataforma::travar(outra_copia));
        break;
    }
    const auto soltar = qScopeGuard([&] {
      if (outra_copia) std::fclose(outra_copia);
    });
    r.servidor.limpar_requisicoes();
    r.cfg.tentativas_episodio = 5;
    r.baixar_e_esperar();  // a new engine over the same folder: the next start

    CONFERIR_DESFECHO(r.visto(), esperado);
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    // The record of the saved episode is as after a fresh download.
    const fs::path final = regras::caminho_de(r.arquivo());
    const auto medido = registro_episodio::medir(final, r.servidor.origem() + "/voz.mp3");
    QVERIFY(medido && medido->tamanho == n);
    QCOMPARE(registro_episodio::ler(final, {}), std::vector{*medido});
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t(segunda == Segunda::retoma_e_recomeca ? 2 : 1));
    if (segunda == Segunda::recomeca) {
      QCOMPARE(faixa_de(pedidos[0]), std::string());
    } else {
      // An overlap of 64 KiB is asked for again and compared with what is on disk.
      QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(no_disco - 64 * 1024) + "-");
      QCOMPARE(if_range_de(pedidos[0]), etag_v1);
    }
    // The tail differs: the partial goes, and the job starts over at once.
    if (segunda == Segunda::retoma_e_recomeca) QCOMPARE(faixa_de(pedidos[1]), std::string());
    const QStringList sobras = r.sobras();
    if (parcial_fica) {
      QCOMPARE(sobras.size(), 2);  // untouched
      QCOMPARE(fs::file_size(parcial), std::uintmax_t(no_disco));
    } else {
      QVERIFY2(sobras.isEmpty(), qPrintable(sobras.join(' ')));
    }
    // What the server sent in all, both jobs together.
    const std::uint64_t enviados = r.arquivo_servido.enviados();
    if (segunda == Segunda::retoma)  // the first piece once, the overlap twice
      QCOMPARE(enviados, n + std::min<std::uint64_t>(no_disco, 64 * 1024));
    if (segunda == Segunda::recomeca)  // the first piece, then the whole file
      QCOMPARE(enviados, no_disco + n);
  }

  // A portal's page (a captive portal, a quota page) answering in the episode's place, 200 as if
  // whole, leaves the partial as it was: the next job, once the link is back, goes on with it.
  void pagina_no_lugar_do_episodio() {
    const std::string corpo = bytes_aleatorios(600 * 1024 + 3, 31);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {300 * 1024, 300 * 1024};
    Retomada r(c);
    r.cfg.tentativas_episodio = 1;  // gives up at the first try without bytes
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), falhou(MotivoFalha::transferencia));
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(300 * 1024));

    r.servidor.rota("/voz.mp3", responder(200, "<html><body>Sua franquia acabou</body></html>",
                                          {{"Content-Type", "text/html; charset=utf-8"}}));
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), falhou(MotivoFalha::pagina_de_texto));
    QCOMPARE(r.parcial(), parcial);
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(300 * 1024));
    QVERIFY(fs::exists(fs::path(parcial) += ".desc"));

    r.servidor.rota("/voz.mp3", r.arquivo_servido.roteiro());
    r.servidor.limpar_requisicoes();
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), salvo());
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QCOMPARE(faixa_de(r.pedidos_episodio().at(0)),
             "bytes=" + std::to_string(300 * 1024 - 64 * 1024) + "-");
  }

  void arquivo_trocado_num_link_que_cai() {
    // The file changes on the server after a try that got far; the link then drops every
    // 100 KiB. The new file comes whole from its start, and each try that brings 100 KiB of it
    // is progress, though none reaches where the old file's bytes had got.
    constexpr std::uint64_t k = 1024;
    const std::string corpo = bytes_aleatorios(1024 * k, 71);
    const std::string novo = bytes_aleatorios(1024 * k, 72);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {800 * k};
    for (std::uint64_t fim = 100 * k; fim < novo.size(); fim += 100 * k) c.cortes.push_back(fim);
    Retomada r(c);
    r.cfg.espera_retomada = 10ms;
    r.arquivo_servido.ao_cortar([&](int resposta) {
      if (resposta == 0) r.arquivo_servido.trocar(novo, "\"v2\"");
    });
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), salvo());
    QVERIFY(ler(r.arquivo()).toStdString() == novo);
    QVERIFY(r.sobras().isEmpty());
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), c.cortes.size() + 1);
    QCOMPARE(if_range_de(pedidos[1]), etag_v1);  // answered with the new file, whole
    QCOMPARE(faixa_de(pedidos[2]), "bytes=" + std::to_string(100 * k) + "-");
    QCOMPARE(if_range_de(pedidos[2]), std::string("\"v2\""));

    // Two servers behind one name, each with its own ETag, answering in turn: every try starts
    // over with the other's file. Its first start over counts from zero, the rest do not, and
    // the job still ends.
    ArquivoServido::Config alterna;
    alterna.corpo = corpo;
    alterna.etag = etag_v1;
    alterna.corte = ArquivoServido::Config::Corte::fechar;
    alterna.corte_a_cada = 100 * k;
    Retomada a(alterna);
    a.cfg.espera_retomada = 10ms;
    a.arquivo_servido.ao_cortar([&](int resposta) {
      if (resposta % 2 == 0) a.arquivo_servido.trocar(novo, "\"v2\"");
      else a.arquivo_servido.trocar(corpo, etag_v1);
    });
    a.baixar_e_esperar();
    CONFERIR_DESFECHO(a.visto(), falhou(MotivoFalha::transferencia));
    QCOMPARE(a.pedidos_episodio().size(), std::size_t(7));
  }

  void sobreposicao_num_link_que_cai() {
    // A partial from disk on a link that breaks every 4 KiB, inside the 64 KiB a resumed transfer
    // asks for again to compare: what was compared holds, and each next try asks only for what
    // is still unchecked, so the overlap is got past and the rest follows.
    const std::string corpo = bytes_aleatorios(200 * 1024 + 7, 41);
    const std::uint64_t n = corpo.size();
    constexpr std::uint64_t passo = 4 * 1024;
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.corte_a_cada = passo;
    Retomada r(c);
    const std::uint64_t no_disco = 150 * 1024;
    const fs::path p = regras::caminho_de(r.destino.filePath("VOZ_DO_BRASIL.mp3.0badc0de.part"));
    std::ofstream(p, std::ios::binary) << corpo.substr(0, no_disco);
    std::ofstream(fs::path(p) += ".desc", std::ios::binary)
        << *retomada::escrever_descricao({r.servidor.origem() + "/voz.mp3", etag_v1, n});
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), salvo());
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QVERIFY(r.sobras().isEmpty());
    const std::uint64_t inicio = no_disco - 64 * 1024;
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t((n - inicio + passo - 1) / passo));
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
      QCOMPARE(faixa_de(pedidos[i]), "bytes=" + std::to_string(inicio + i * passo) + "-");
      QCOMPARE(if_range_de(pedidos[i]), etag_v1);
    }
    QCOMPARE(r.arquivo_servido.enviados(), n - inicio);  // not one byte twice
  }

  void pagina_de_texto_como_episodio_data() {
    // What the episode's link answers with, 200 and labelled as `tipo`; empty: the file as
    // served, the partial on disk's page included.
    QTest::addColumn<QByteArray>("corpo");
    QTest::addColumn<QByteArray>("tipo");
    QTest::addColumn<bool>("parcial_no_disco");  // an earlier job's partial, its start a page
    QTest::addColumn<Esperado>("esperado");
    const Esperado recusada = falhou(MotivoFalha::pagina_de_texto);
    QTest::newRow("html 503 como audio/mpeg")
        << QByteArray::fromStdString(pagina_503()) << QByteArray("audio/mpeg") << false << recusada;
    QTest::newRow("json como octet-stream")
        << QByteArray("{\"error\": {\"code\": 503, \"message\": \"Service Unavailable\"}}")
        << QByteArray("application/octet-stream") << false << recusada;
    QTest::newRow("pagina no inicio da parcial do disco")
        << QByteArray() << QByteArray() << true << recusada;
    QTest::newRow("mp3 de verdade") << QByteArray::fromStdString("ID3\x04\x00\x00\x00\x00\x00\x00" +
                                                                 bytes_aleatorios(64 * 1024, 51))
                                    << QByteArray("audio/mpeg") << false << salvo();
  }
  void pagina_de_texto_como_episodio() {
    // An overloaded CDN or a captive portal answers the episode's link with 200, labelled as
    // audio, and a text page: never renamed over yesterday's episode, never reported as saved.
    QFETCH(QByteArray, corpo);
    QFETCH(QByteArray, tipo);
    QFETCH(bool, parcial_no_disco);
    QFETCH(Esperado, esperado);
    // A partial an earlier job left, whose start (on disk only) is a page.
    const std::string disco = pagina_503() + bytes_aleatorios(200 * 1024, 52);
    ArquivoServido::Config c;
    c.corpo = disco;
    c.etag = etag_v1;
    Retomada r(c);
    escrever(r.arquivo(), "o episodio de ontem");
    if (!corpo.isEmpty())
      r.servidor.rota("/voz.mp3",
                      responder(200, corpo.toStdString(), {{"Content-Type", tipo.toStdString()}}));
    const std::uint64_t no_disco = 150 * 1024;
    if (parcial_no_disco) {
      const fs::path p = regras::caminho_de(r.destino.filePath("VOZ_DO_BRASIL.mp3.0badc0de.part"));
      std::ofstream(p, std::ios::binary) << disco.substr(0, no_disco);
      std::ofstream(fs::path(p) += ".desc", std::ios::binary)
          << *retomada::escrever_descricao({r.servidor.origem() + "/voz.mp3", etag_v1, disco.size()});
    }
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), esperado);
    QVERIFY(r.sobras().isEmpty());  // the page's partial dropped
    if (esperado.tipo == Esperado::Tipo::salvo)
      QCOMPARE(ler(r.arquivo()), corpo);
    else
      QCOMPARE(ler(r.arquivo()), QByteArray("o episodio de ontem"));
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t(1));  // a failure like any other, not a break
    if (parcial_no_disco) {
      // Only the tail came over the network this time.
      QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(no_disco - 64 * 1024) + "-");
      QCOMPARE(r.arquivo_servido.enviados(), disco.size() - (no_disco - 64 * 1024));
    } else {
      QCOMPARE(faixa_de(pedidos[0]), std::string());
    }
  }

  void inteiro_a_espera_do_nome_data() {
    QTest::addColumn<bool>("com_validador");  // the description names the server's ETag
    QTest::addColumn<bool>("mudou");          // the server has another file under the link now
    QTest::addColumn<QString>("descrito");    // the link the description names
    QTest::addColumn<Cruzou>("cruzou");
    QTest::addColumn<Esperado>("esperado");
    QTest::newRow("sem validador") << false << false << "/voz.mp3" << Cruzou::nada << salvo();
    QTest::newRow("com validador, o mesmo arquivo")
        << true << false << "/voz.mp3" << Cruzou::a_cauda << salvo();
    QTest::newRow("com validador, o arquivo mudou")
        << true << true << "/voz.mp3" << Cruzou::o_arquivo << salvo();
    QTest::newRow("de outro link")
        << false << false << "/ontem.mp3" << Cruzou::o_arquivo << salvo();
  }
  void inteiro_a_espera_do_nome() {
    // What an earlier job left when the playout system held the old file: today's episode whole
    // beside its name, described as whole. The next job puts it in place without the episode
    // crossing the link again; only where the server named a validator is it asked, with
    // If-Range and for the last 64 KiB alone, whether it still has that file.
    QFETCH(bool, com_validador);
    QFETCH(bool, mudou);
    QFETCH(QString, descrito);
    QFETCH(Cruzou, cruzou);
    QFETCH(Esperado, esperado);
    const std::string corpo = bytes_aleatorios(300 * 1024, 71);
    ArquivoServido::Config c;
    c.corpo = mudou ? bytes_aleatorios(300 * 1024, 72) : corpo;
    c.etag = mudou ? etag_v2 : etag_v1;
    Retomada r(c);
    escrever(r.arquivo(), "o episodio de ontem");
    const fs::path p = regras::caminho_de(r.destino.filePath("VOZ_DO_BRASIL.mp3.0badc0de.part"));
    std::ofstream(p, std::ios::binary) << corpo;
    std::ofstream(fs::path(p) += ".desc", std::ios::binary) << *retomada::escrever_descricao(
        {r.servidor.origem() + descrito.toStdString(), com_validador ? etag_v1 : std::string(),
         corpo.size(), /*inteiro=*/true});
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), esperado);
    QVERIFY(r.sobras().isEmpty());
    // The server's file, whether it came over the link or was on disk already.
    QVERIFY(ler(r.arquivo()).toStdString() == c.corpo);
    const auto pedidos = r.pedidos_episodio();
    switch (cruzou) {
      case Cruzou::nada:
        QCOMPARE(pedidos.size(), std::size_t(0));
        break;
      case Cruzou::a_cauda:
        QCOMPARE(pedidos.size(), std::size_t(1));
        QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(corpo.size() - 64 * 1024) + "-");
        QCOMPARE(r.arquivo_servido.enviados(), std::uint64_t(64 * 1024));
        break;
      case Cruzou::o_arquivo:
        // Another file on the server, or another day's link: the new one comes whole.
        QCOMPARE(pedidos.size(), std::size_t(1));
        QCOMPARE(r.arquivo_servido.enviados(), std::uint64_t(c.corpo.size()));
        break;
    }
    // The record describes the file in place, and it alone.
    const auto registro = registro_episodio::ler(regras::caminho_de(r.arquivo()), {});
    QCOMPARE(registro.size(), std::size_t(1));
    QCOMPARE(registro.front(), *registro_episodio::medir(regras::caminho_de(r.arquivo()),
                                                         r.servidor.origem() + "/voz.mp3"));
  }

  void pagina_de_texto_longa_termina_no_inicio() {
    // A text page labelled as a long episode is refused on its first bytes: the rest of its
    // declared length is never waited for. The server sends one piece, then holds the connection
    // open without a byte more until the test ends, so only a check on the way ends the job.
    // Declared before the server, whose script reads them until it is gone.
    std::atomic<bool> solto{false};
    std::string inicio = "<!DOCTYPE html>\n<html><head><title>Erro</title></head><body>";
    inicio.resize(8 * 1024, ' ');
    ArquivoServido::Config c;
    c.corpo = "nao pedido";
    Retomada r(c);
    r.servidor.rota("/voz.mp3", [&](const Requisicao&, Canal& canal) {
      if (!canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nETag: " + etag_v1 +
                        "\r\nContent-Length: " + std::to_string(std::uint64_t{512} << 20) +
                        "\r\n\r\n") ||
          !canal.enviar(inicio))
        return;
      while (!solto && canal.pausar(10ms)) {
      }
    });
    const auto soltar = qScopeGuard([&] { solto = true; });
    escrever(r.arquivo(), "o episodio de ontem");
    r.baixar_e_esperar();

    CONFERIR_DESFECHO(r.visto(), falhou(MotivoFalha::pagina_de_texto));
    QCOMPARE(ler(r.arquivo()), QByteArray("o episodio de ontem"));
    QVERIFY2(r.sobras().isEmpty(), qPrintable(r.sobras().join(' ')));  // nothing of it kept
    QCOMPARE(r.pedidos_episodio().size(), std::size_t(1));
  }

  void ciclo_que_desiste_deixa_a_parcial() {
    // A watchdog cycle whose tries stop bringing bytes gives up and keeps the partial; the next
    // cycle goes on with it.
    const std::string corpo = bytes_aleatorios(400 * 1024 + 9, 61);
    constexpr std::uint64_t k = 1024;
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {100 * k, 100 * k, 100 * k, 100 * k, 100 * k, 100 * k};
    Retomada r(c);
    r.iniciar(r.cfg);
    r.motor->auto_mode = true;
    r.rodar_ciclo();
    CONFERIR_DESFECHO(r.visto(), falhou(MotivoFalha::transferencia));
    QCOMPARE(r.pedidos_episodio().size(), std::size_t(6));
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(100 * k));

    r.servidor.limpar_requisicoes();
    r.rodar_ciclo();  // the next cycle
    CONFERIR_DESFECHO(r.visto(), salvo());
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QVERIFY(r.sobras().isEmpty());
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t(1));
    QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(100 * k - 64 * k) + "-");
  }

  void janela_fecha_na_espera() {
    // The window closes while the job waits to try again: it ends at once, and the partial stays
    // for the next start, which finishes it.
    const std::string corpo = bytes_aleatorios(500 * 1024 + 1, 5);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {200 * 1024};
    Retomada r(c);
    r.cfg.espera_retomada = 24h;  // only the window closing can end this wait
    r.iniciar(r.cfg);
    r.baixar();
    // The first piece has arrived and the server has cut the body at 200 KiB.
    QTRY_VERIFY_WITH_TIMEOUT(
        r.arquivo_servido.enviados() == 200 * 1024 && !r.visto().progressos.isEmpty(), espera_ms);
    QTest::qWait(200);
    QCOMPARE(r.arquivo_servido.respostas(), 1);
    r.tela.fechar();
    r.reiniciar();  // returns once the job has ended
    CONFERIR_DESFECHO(r.visto(), nenhum());  // nothing shown by a closing window
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QVERIFY(fs::exists(fs::path(parcial) += ".desc"));
    const std::uint64_t no_disco = fs::file_size(parcial);
    QVERIFY(no_disco > 0 && no_disco <= 200 * 1024);

    r.tela.reabrir();  // the program started again, over the same folder
    r.cfg.espera_retomada = 10ms;
    r.servidor.limpar_requisicoes();
    r.baixar_e_esperar();
    CONFERIR_DESFECHO(r.visto(), salvo());
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t(1));
    QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(retomada::inicio_retomada(no_disco)) + "-");
    QVERIFY(r.sobras().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TesteRetomada)
#include "teste_retomada.moc"
