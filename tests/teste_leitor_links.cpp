// LeitorLinks: which <a href> of a page is taken, and that the answer does not depend on how the
// page is split into pieces nor on how it is encoded.

#include "retrieval/leitor_links.h"

#include <QtTest>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

bool contem_mp3(std::string_view href) {
  std::string minusculo(href);
  std::transform(minusculo.begin(), minusculo.end(), minusculo.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return minusculo.find(".mp3") != std::string::npos;
}

enum class Corte { inteiro, byte_a_byte, aleatorio };

struct Leitura {
  bool achou_ao_alimentar = false;
  bool achou_ao_terminar = false;
  std::optional<std::string> href;
  std::string oferecidos;  // every href handed to aceita, each between []
};

// Reads the whole page, cut as asked; random cuts come from a fixed seed.
Leitura ler(std::string_view pagina, Corte corte, const std::string& charset = {}) {
  Leitura leitura;
  LeitorLinks leitor(
      [&](std::string_view href) {
        leitura.oferecidos.append("[").append(href).append("]");
        return contem_mp3(href);
      },
      charset);
  std::mt19937 sorteio(20240611);
  std::size_t i = 0;
  while (i < pagina.size()) {
    std::size_t n = pagina.size();
    if (corte == Corte::byte_a_byte) n = 1;
    if (corte == Corte::aleatorio) n = 1 + sorteio() % 23;
    n = std::min(n, pagina.size() - i);
    leitura.achou_ao_alimentar = leitor.alimentar(pagina.substr(i, n));
    i += n;
  }
  leitura.achou_ao_terminar = leitor.terminar();
  leitura.href = leitor.href();
  return leitura;
}

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string texto(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

// The same page in UTF-16LE, byte order mark first (the text given in UTF-8).
QByteArray utf16le_com_bom(const QString& pagina) {
  QByteArray saida("\xFF\xFE", 2);
  for (QChar c : pagina) {
    saida.append(static_cast<char>(c.unicode() & 0xFF));
    saida.append(static_cast<char>(c.unicode() >> 8));
  }
  return saida;
}

// Each case is read whole, byte by byte and in random pieces; all three must agree with the
// expected answer. No expected href (null) means no link qualifies.
void conferir_leituras(const QByteArray& pagina, const QByteArray& charset, const QByteArray& esperado,
                       const QByteArray& oferecidos) {
  for (Corte corte : {Corte::inteiro, Corte::byte_a_byte, Corte::aleatorio}) {
    const Leitura leitura = ler(texto(pagina), corte, texto(charset));
    const QByteArray nome = corte == Corte::inteiro ? "inteira" : corte == Corte::byte_a_byte ? "byte a byte" : "aleatória";
    QVERIFY2(leitura.href.has_value() == !esperado.isNull(), nome.constData());
    QVERIFY2(leitura.achou_ao_terminar == !esperado.isNull(), nome.constData());
    QVERIFY2(leitura.achou_ao_alimentar == !esperado.isNull(), nome.constData());
    if (leitura.href) QCOMPARE(bytes(*leitura.href), esperado);
    if (!oferecidos.isNull()) QCOMPARE(bytes(leitura.oferecidos), oferecidos);
  }
}

}  // namespace

class TesteLeitorLinks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { xmlInitParser(); }

  void escolhe_o_link_data();
  void escolhe_o_link();
  void codificacao_data();
  void codificacao();
  void responde_ao_fechar_a_tag_data();
  void responde_ao_fechar_a_tag();
  void pagina_enorme_para_no_link();
  void terminar_e_alimentar_depois();
  void excecao_de_aceita_chega_ao_chamador();
  void leitores_em_threads();
  void extrai_charset_data();
  void extrai_charset();
};

void TesteLeitorLinks::escolhe_o_link_data() {
  QTest::addColumn<QByteArray>("pagina");
  QTest::addColumn<QByteArray>("esperado");
  QTest::addColumn<QByteArray>("oferecidos");  // null: not checked

  QTest::newRow("o primeiro que qualifica, depois de uma página HTML")
      << QByteArray("<html><body><a href=\"/programa.html\">P</a><p><a href=\"/audio/ep1.MP3\">1</a>"
                    "<a href=\"/audio/ep2.mp3\">2</a></body></html>")
      << QByteArray("/audio/ep1.MP3") << QByteArray("[/programa.html][/audio/ep1.MP3]");
  QTest::newRow("a sem href fica de fora; href sem valor é vazio")
      << QByteArray("<a name=\"topo\" title=\"t.mp3\">x</a><a href>y</a><a href=\"\">z</a><a href=\"b.mp3\">")
      << QByteArray("b.mp3") << QByteArray("[][][b.mp3]");
  QTest::newRow("tags e atributos em maiúsculas")
      << QByteArray("<HTML><BODY><A HREF=\"/X.MP3\">x</A>") << QByteArray("/X.MP3") << QByteArray("[/X.MP3]");
  QTest::newRow("valores sem aspas e com aspas simples")
      << QByteArray("<a href=a.html>a</a><a HrEf='/com espaço.mp3'>b</a>")
      << QByteArray("/com espa\xC3\xA7o.mp3") << QByteArray("[a.html][/com espa\xC3\xA7o.mp3]");
  QTest::newRow("sem aspas, o valor vai até o espaço ou o '>'")
      << QByteArray("<a href=/ep.mp3 class=x>a</a>") << QByteArray("/ep.mp3") << QByteArray();
  QTest::newRow("entidades no href")
      << QByteArray("<a href=\"/ouvir?f=ep.mp3&amp;id=7&#38;n=&#x31;&#233;&eacute;\">")
      << QByteArray("/ouvir?f=ep.mp3&id=7&n=1\xC3\xA9\xC3\xA9") << QByteArray();
  QTest::newRow("link em comentário não conta")
      << QByteArray("<body><!-- <a href=\"velho.mp3\"> --><!----><!-- -- \" --><a href=\"novo.mp3\">")
      << QByteArray("novo.mp3") << QByteArray("[novo.mp3]");
  QTest::newRow("link em string de script ou style não conta")
      << QByteArray("<script>document.write('<a href=\"s.mp3\">x</a></div>');</script>"
                    "<style>p::after{content:\"<a href='e.mp3'>\"}</style><a href=\"t.mp3\">")
      << QByteArray("t.mp3") << QByteArray("[t.mp3]");
  QTest::newRow("link, area e base com .mp3 não contam")
      << QByteArray("<head><link rel=\"preload\" href=\"l.mp3\"><base href=\"b.mp3\"></head><body>"
                    "<map><area href=\"m.mp3\"></map><a href=\"o.mp3\">")
      << QByteArray("o.mp3") << QByteArray("[o.mp3]");
  QTest::newRow("href repetido: vale o primeiro")
      << QByteArray("<a href=\"p.html\" href=\"q.mp3\">x</a><a href=\"r.mp3\" href=\"s.html\">")
      << QByteArray("r.mp3") << QByteArray("[p.html][r.mp3]");
  QTest::newRow("'>' e aspas dentro de atributos")
      << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
                    "<a title=\"1 > 0\" data-x='diz \"oi\"' href=\"v.mp3\">")
      << QByteArray("v.mp3") << QByteArray("[v.mp3]");
  QTest::newRow("marcação malformada")
      << QByteArray("<div><p>1 < 2 << 3 <b><i>sem fechar</b></table><td><a href=\"a.html\"<a href=x>"
                    "texto</i> </ <a href=\"u.mp3\" >ok")
      << QByteArray("u.mp3") << QByteArray("[a.html][u.mp3]");
  QTest::newRow("nenhum link qualifica")
      << QByteArray("<html><body><a href=\"a.html\">a</a><a>b</a><img src=\"c.mp3\"></body></html>")
      << QByteArray() << QByteArray("[a.html]");
  QTest::newRow("página cortada dentro da tag")
      << QByteArray("<p>texto</p><a href=\"/ep.mp3") << QByteArray() << QByteArray("");
  QTest::newRow("página cortada dentro da tag, valor sem aspas")
      << QByteArray("<p>texto</p><a href=/ep.mp3") << QByteArray() << QByteArray("");
  QTest::newRow("página vazia") << QByteArray("") << QByteArray() << QByteArray("");
}

void TesteLeitorLinks::escolhe_o_link() {
  QFETCH(QByteArray, pagina);
  QFETCH(QByteArray, esperado);
  QFETCH(QByteArray, oferecidos);
  conferir_leituras(pagina, QByteArray(), esperado, oferecidos);
}

void TesteLeitorLinks::codificacao_data() {
  QTest::addColumn<QByteArray>("pagina");
  QTest::addColumn<QByteArray>("charset");  // from the response header
  QTest::addColumn<QByteArray>("esperado");

  const QByteArray cafe_utf8("/m\xC3\xBAsica/caf\xC3\xA9.mp3");
  QTest::newRow("latin-1, meta charset")
      << QByteArray("<html><head><meta charset=\"ISO-8859-1\"><title>Caf\xE9</title></head>"
                    "<body><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray() << cafe_utf8;
  QTest::newRow("latin-1, meta http-equiv")
      << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                    "</head><body><script>var s = \"\xE7\";</script><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray() << cafe_utf8;
  QTest::newRow("latin-1, charset do cabeçalho")
      << QByteArray("<html><body><p>Programa\xE7\xE3o</p><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray("ISO-8859-1") << cafe_utf8;
  QTest::newRow("o cabeçalho vence o meta")
      << QByteArray("<meta charset=\"utf-8\"><a href=\"/m\xFAsica/caf\xE9.mp3\">") << QByteArray("latin1") << cafe_utf8;
  QTest::newRow("charset desconhecido: vale o meta")
      << QByteArray("<meta charset=\"iso-8859-1\"><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray("x-desconhecido") << cafe_utf8;
  QTest::newRow("windows-1252 com byte indefinido")
      << QByteArray("<p>\x81 \x93\x94</p><a href=\"/m\xFAsica/caf\xE9.mp3\">") << QByteArray("windows-1252") << cafe_utf8;
  QTest::newRow("UTF-8 sem declaração")
      << QByteArray("<p>Programa\xC3\xA7\xC3\xA3o \xE2\x82\xAC</p><script>s=\"\xC3\xA7\"</script>"
                    "<a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">")
      << QByteArray() << cafe_utf8;
  QTest::newRow("UTF-8 do cabeçalho, byte inválido vira U+FFFD")
      << QByteArray("<p>\xE9</p><a href=\"/m\xC3\xBAsica/caf\xC3\xA9-\xE9.mp3\">") << QByteArray("utf-8")
      << QByteArray("/m\xC3\xBAsica/caf\xC3\xA9-\xEF\xBF\xBD.mp3");
  QTest::newRow("BOM UTF-8 vence o meta")
      << QByteArray("\xEF\xBB\xBF<meta charset=\"iso-8859-1\"><a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">")
      << QByteArray() << cafe_utf8;
  QTest::newRow("UTF-16LE com BOM")
      << utf16le_com_bom(QString::fromUtf8("<p>a\xC3\xA7\xC3\xA3o</p><a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">"))
      << QByteArray() << cafe_utf8;
}

void TesteLeitorLinks::codificacao() {
  QFETCH(QByteArray, pagina);
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, esperado);
  conferir_leituras(pagina, charset, esperado, QByteArray());
}

void TesteLeitorLinks::responde_ao_fechar_a_tag_data() {
  // `pagina` ends with the '>' of the qualifying tag; `resto` would follow it.
  QTest::addColumn<QByteArray>("pagina");
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QByteArray>("esperado");

  QTest::newRow("simples") << QByteArray("<html><body><p>oi</p><a href=\"/ep.mp3\">") << QByteArray()
                           << QByteArray("/ep.mp3");
  QTest::newRow("sem aspas") << QByteArray("<a href=/ep.mp3>") << QByteArray() << QByteArray("/ep.mp3");
  QTest::newRow("autofechada") << QByteArray("<p><a href='/ep.mp3'/>") << QByteArray() << QByteArray("/ep.mp3");
  QTest::newRow("entidade no fim do valor")
      << QByteArray("<a href=\"/ep.mp3?a&amp;\">") << QByteArray() << QByteArray("/ep.mp3?a&");
  QTest::newRow("depois de doctype, comentário e script")
      << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD\" \"x.dtd\"><!-- c --><script>a=\"</p>\"</script>"
                    "<a title=\"x > y\" href=\"/ep.mp3\">")
      << QByteArray() << QByteArray("/ep.mp3");
  QTest::newRow("caracteres multibyte no valor")
      << QByteArray("<a href=\"/edi\xC3\xA7\xC3\xA3o.mp3\">") << QByteArray() << QByteArray("/edi\xC3\xA7\xC3\xA3o.mp3");
  QTest::newRow("latin-1 pelo meta")
      << QByteArray("<meta charset=\"iso-8859-1\"><a href=\"/edi\xE7\xE3o.mp3\">") << QByteArray()
      << QByteArray("/edi\xC3\xA7\xC3\xA3o.mp3");
  QTest::newRow("latin-1 pelo cabeçalho")
      << QByteArray("<a href=\"/edi\xE7\xE3o.mp3\">") << QByteArray("iso-8859-1") << QByteArray("/edi\xC3\xA7\xC3\xA3o.mp3");
}

void TesteLeitorLinks::responde_ao_fechar_a_tag() {
  QFETCH(QByteArray, pagina);
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, esperado);

  {
    // Byte by byte: nothing before the '>' (the href could still grow), the link on the '>'.
    LeitorLinks leitor(contem_mp3, texto(charset));
    for (qsizetype i = 0; i + 1 < pagina.size(); ++i)
      QVERIFY2(!leitor.alimentar(std::string_view(pagina.constData() + i, 1)), QByteArray::number(i).constData());
    QVERIFY(leitor.alimentar(std::string_view(pagina.constData() + pagina.size() - 1, 1)));
    QVERIFY(leitor.href());
    QCOMPARE(bytes(*leitor.href()), esperado);
  }
  {
    LeitorLinks leitor(contem_mp3, texto(charset));
    QVERIFY(leitor.alimentar(texto(pagina)));
    QCOMPARE(bytes(*leitor.href()), esperado);
  }
}

void TesteLeitorLinks::pagina_enorme_para_no_link() {
  // Several MB of links after the qualifying one, among them another qualifying one: once the
  // link is found nothing more is parsed, so aceita is never called again.
  int chamadas = 0;
  LeitorLinks leitor([&](std::string_view href) {
    ++chamadas;
    return contem_mp3(href);
  });
  std::string bloco;
  while (bloco.size() < 64 * 1024) bloco += "<p>enchimento <a href=\"/outra.html\">x</a> <a href=\"/tarde.mp3\"></p>\n";

  QVERIFY(!leitor.alimentar("<html><body><a href=\"/inicio.html\">i</a>"));
  QVERIFY(leitor.alimentar("<a href=\"/cedo.mp3\">c</a>" + bloco));
  QCOMPARE(chamadas, 2);
  for (int i = 0; i < 100; ++i) QVERIFY(leitor.alimentar(bloco));
  QVERIFY(leitor.terminar());
  QCOMPARE(chamadas, 2);
  QCOMPARE(*leitor.href(), std::string("/cedo.mp3"));

  // The other way round: the link after MB of pages fed in pieces is still found.
  LeitorLinks depois(contem_mp3);
  std::string sem_mp3;
  while (sem_mp3.size() < 64 * 1024) sem_mp3 += "<p>enchimento <a href=\"/outra.html\">x</a> <!-- c --></p>\n";
  for (int i = 0; i < 100; ++i) QVERIFY(!depois.alimentar(sem_mp3));
  QVERIFY(depois.alimentar("<a href=\"/fim.mp3\">"));
  QCOMPARE(*depois.href(), std::string("/fim.mp3"));
}

void TesteLeitorLinks::terminar_e_alimentar_depois() {
  {
    LeitorLinks leitor(contem_mp3);
    QVERIFY(leitor.alimentar("<a href=\"a.mp3\">"));
    QVERIFY(leitor.terminar());
    QVERIFY(leitor.terminar());
    QVERIFY(leitor.alimentar("<a href=\"b.mp3\">"));
    QCOMPARE(*leitor.href(), std::string("a.mp3"));
  }
  {
    // A tag split across pieces counts once its '>' arrives.
    LeitorLinks leitor(contem_mp3);
    QVERIFY(!leitor.alimentar("<p>x</p><a href=\"a.mp3\""));
    QVERIFY(!leitor.alimentar(" "));
    QVERIFY(leitor.alimentar(">"));
  }
  {
    LeitorLinks leitor(contem_mp3);
    QVERIFY(!leitor.alimentar("<a href=\"a.html\">"));
    QVERIFY(!leitor.terminar());
    QVERIFY(!leitor.terminar());
    QVERIFY(!leitor.alimentar("<a href=\"b.mp3\">"));  // after the end nothing counts
    QVERIFY(!leitor.href());
  }
  {
    LeitorLinks leitor(contem_mp3);
    QVERIFY(!leitor.terminar());  // nothing was fed
  }
}

void TesteLeitorLinks::excecao_de_aceita_chega_ao_chamador() {
  LeitorLinks leitor([](std::string_view href) -> bool {
    if (href == "ruim") throw std::runtime_error("aceita falhou");
    return false;
  });
  QVERIFY(!leitor.alimentar("<a href=\"bom\">"));
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, leitor.alimentar("<a href=\"ruim\"><a href=\"x.mp3\">"));
  QVERIFY(!leitor.href());
  QVERIFY(!leitor.terminar());
}

void TesteLeitorLinks::leitores_em_threads() {
  // Several readers at once, each on its own thread (meaningful above all under ThreadSanitizer).
  const std::string latin1 = "<meta charset=\"iso-8859-1\"><!-- x --><a href=\"a.html\"><a href=\"/caf\xE9.mp3\">";
  const std::string utf8 = "<script>s=\"\xC3\xA7</p>\"</script><a title='>' href=\"/caf\xC3\xA9.mp3\">";
  std::vector<Leitura> leituras(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < leituras.size(); ++i) {
    threads.emplace_back([&, i] {
      const Corte corte = i % 2 ? Corte::byte_a_byte : Corte::aleatorio;
      for (int vez = 0; vez < 20; ++vez)
        leituras[i] = i % 3 ? ler(i % 4 ? latin1 : utf8, corte) : ler("<a href=\"/caf\xE9.mp3\">", corte, "windows-1252");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Leitura& leitura : leituras) {
    QVERIFY(leitura.href);
    QCOMPARE(*leitura.href, std::string("/caf\xC3\xA9.mp3"));
  }
}

void TesteLeitorLinks::extrai_charset_data() {
  QTest::addColumn<QByteArray>("valor");
  QTest::addColumn<QByteArray>("esperado");
  QTest::newRow("comum") << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("ISO-8859-1");
  QTest::newRow("entre aspas, sem espaço") << QByteArray("text/html;charset=\"utf-8\"") << QByteArray("utf-8");
  QTest::newRow("sem charset") << QByteArray("text/html") << QByteArray("");
  QTest::newRow("vazio") << QByteArray("") << QByteArray("");
  QTest::newRow("nome em maiúsculas, espaços em volta")
      << QByteArray("text/html ;  CharSet = windows-1252  ") << QByteArray("windows-1252");
  QTest::newRow("depois de outro parâmetro")
      << QByteArray("text/html; q=\"a;charset=x\"; charset=utf-8") << QByteArray("utf-8");
  QTest::newRow("aspas simples, outro parâmetro depois") << QByteArray("text/html; charset='x'; q=1") << QByteArray("x");
  QTest::newRow("charset vazio") << QByteArray("text/html; charset=") << QByteArray("");
  QTest::newRow("parecido não é charset") << QByteArray("text/html; xcharset=utf-8") << QByteArray("");
}

void TesteLeitorLinks::extrai_charset() {
  QFETCH(QByteArray, valor);
  QFETCH(QByteArray, esperado);
  QCOMPARE(bytes(charset_do_content_type(texto(valor))), esperado);
}

QTEST_GUILESS_MAIN(TesteLeitorLinks)
#include "teste_leitor_links.moc"
