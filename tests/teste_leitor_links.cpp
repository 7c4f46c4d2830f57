// LeitorLinks: which <a href> of a page is taken (the HTML standard's tokenizer, cases of each
// kind of markup it treats apart), and that the answer does not depend on how the page is split
// into pieces nor on how it is encoded. tests/diferencial/diferencial.py compares the answer
// with html5lib's on generated pages.

#include "retrieval/leitor_links.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Every allocation of the test program is counted, so that a reading's peak of memory can be
// checked (memoria_limitada).
namespace {
std::atomic<std::size_t> bytes_vivos{0}, pico{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + sizeof(std::max_align_t));
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t agora = bytes_vivos += n;
  for (std::size_t antes = pico.load(); agora > antes && !pico.compare_exchange_weak(antes, agora);) {
  }
  return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* bloco = static_cast<char*>(p) - sizeof(std::max_align_t);
  bytes_vivos -= *reinterpret_cast<std::size_t*>(bloco);
  std::free(bloco);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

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
// expected answer. No expected href (null) means no link qualifies. `so_no_fim`: the answer
// comes only from terminar(), the encoding being undecided until then (a short page declaring
// none, with an href of non-ASCII bytes).
void conferir_leituras(const QByteArray& pagina, const QByteArray& charset, const QByteArray& esperado,
                       const QByteArray& oferecidos, bool so_no_fim = false) {
  for (Corte corte : {Corte::inteiro, Corte::byte_a_byte, Corte::aleatorio}) {
    const Leitura leitura = ler(texto(pagina), corte, texto(charset));
    const QByteArray nome = corte == Corte::inteiro ? "inteira" : corte == Corte::byte_a_byte ? "byte a byte" : "aleatória";
    QVERIFY2(leitura.href.has_value() == !esperado.isNull(), nome.constData());
    QVERIFY2(leitura.achou_ao_terminar == !esperado.isNull(), nome.constData());
    QVERIFY2(leitura.achou_ao_alimentar == (!esperado.isNull() && !so_no_fim), nome.constData());
    if (leitura.href) QCOMPARE(bytes(*leitura.href), esperado);
    if (!oferecidos.isNull()) QCOMPARE(bytes(leitura.oferecidos), oferecidos);
  }
}

}  // namespace

class TesteLeitorLinks : public QObject {
  Q_OBJECT

 private Q_SLOTS:

  void escolhe_o_link_data();
  void escolhe_o_link();
  void como_o_padrao_data();
  void como_o_padrao();
  void codificacao_data();
  void codificacao();
  void responde_ao_fechar_a_tag_data();
  void responde_ao_fechar_a_tag();
  void pagina_enorme_para_no_link();
  void espera_a_previa_do_meta();
  void href_longo_demais_nao_conta();
  void memoria_limitada();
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
      << QByteArray("<meta charset=utf-8><a href=a.html>a</a><a HrEf='/com espaço.mp3'>b</a>")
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
  // "<a href=x" after a quoted value is one more attribute ("<a", then a second href, dropped);
  // "</ " opens a bogus comment, which the '>' of the next tag ends.
  QTest::newRow("marcação malformada")
      << QByteArray("<div><p>1 < 2 << 3 <b><i>sem fechar</b></table><td><a href=\"a.html\"<a href=x>"
                    "texto</i> </ <a href=\"u.mp3\" ><a href=\"v.mp3\">ok")
      << QByteArray("v.mp3") << QByteArray("[a.html][v.mp3]");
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

void TesteLeitorLinks::como_o_padrao_data() {
  // What the HTML standard's tokenizer (with the state switches of tree construction) makes of
  // each kind of markup; "charset" is the response header's label.
  QTest::addColumn<QByteArray>("pagina");
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QByteArray>("esperado");

  const QByteArray sem;
  auto caso = [](const char* nome, const QByteArray& pagina, const QByteArray& charset, const QByteArray& esperado) {
    QTest::newRow(nome) << pagina << charset << esperado;
  };
  const QByteArray ok("ok.mp3");

  // Comments and other markup declarations.
  caso("comentário vazio <!-->", "<!--><a href=a.mp3>", sem, "a.mp3");
  caso("comentário vazio <!--->", "<!---><a href=b.mp3>", sem, "b.mp3");
  caso("comentário fechado por --!>", "<!--x--!><a href=ok.mp3>", sem, ok);
  caso("comentário dentro de comentário", "<!-- <!-- <a href=no.mp3> --><a href=ok.mp3>", sem, ok);
  caso("DOCTYPE termina no primeiro '>', mesmo entre aspas", "<!DOCTYPE x \"<a href=no.mp3>\"><a href=ok.mp3>", sem, ok);
  caso("doctype em minúsculas", "<!doctype html><a href=ok.mp3>", sem, ok);
  caso("comentário falso <!...>", "<!x <a href=no.mp3><a href=ok.mp3>", sem, ok);
  caso("comentário falso <?...>", "<?php <a href=no.mp3> ?><a href=ok.mp3>", sem, ok);
  caso("CDATA fora de SVG/MathML é comentário falso", "<![CDATA[<a href=no.mp3>]]><a href=ok.mp3>", sem, ok);
  caso("</> é ignorado", "</><a href=ok.mp3>", sem, ok);
  caso("</ abre comentário falso", "</ <a href=no.mp3><a href=ok.mp3>", sem, ok);

  // Tags and attributes.
  caso("aspas no nome da tag anterior", "<p\"><a href=\"/x.mp3\">", sem, "/x.mp3");
  caso("<a<a não é um a", "<a<a href=no.mp3><a href=ok.mp3>", sem, ok);
  caso("NUL no nome da tag", QByteArray("<a\0 href=no.mp3><a href=ok.mp3>", 31), sem, ok);
  caso("form feed e / entre atributos", "<a\fid=\"1\"/href=ok.mp3>", sem, ok);
  caso("/ num valor sem aspas é do valor", "<a id=1/href=no.mp3><a href=ok.mp3>", sem, ok);
  caso("aspas no valor sem aspas", "<a title=a\"b href=ok.mp3>", sem, ok);
  caso("href repetido depois de outro que qualifica", "<a href=\"x.html\" href=\"b.mp3\"><a href=ok.mp3>", sem, ok);
  caso("fim de linha CR e CRLF no valor", "<a\rhref=\"/a\r\nb\rc.mp3\">", sem, "/a\nb\nc.mp3");
  caso("depois de </body></html>", "<body></body></html><a href=ok.mp3>", sem, ok);
  caso("noscript é marcação (scripts desligados)", "<noscript><a href=ok.mp3></noscript>", sem, ok);

  // Character references in attribute values.
  caso("referência do HTML5", "<a href=\"/x&period;mp3\">", sem, "/x.mp3");
  caso("&AMP; e &notin;", "<a href=\"/a.mp3?a&AMP;b&notin;\">", sem, "/a.mp3?a&b\xE2\x88\x89");
  caso("sem ';' no fim do valor", "<a href=\"/a.mp3?a=1&not\">", sem, "/a.mp3?a=1\xC2\xAC");
  caso("sem ';' antes de letra ou '=' fica como está", "<a href=\"/a.mp3?x=1&notit=2&lt=3\">", sem,
       "/a.mp3?x=1&notit=2&lt=3");
  caso("sem ';' antes de outro caractere", "<a href=\"/a.mp3?&copy-&lt/\">", sem, "/a.mp3?\xC2\xA9-</");
  caso("nome desconhecido", "<a href=\"/a.mp3?&bogus;&\">", sem, "/a.mp3?&bogus;&");
  caso("numéricas: 0, C1 como windows-1252, substitutos, fora do Unicode, sem ';'",
       "<a href=\"/a&#0;&#128;&#x9F;&#xD800;&#1114112;&#x41&#;&#x;.mp3\">", sem,
       "/a\xEF\xBF\xBD\xE2\x82\xAC\xC5\xB8\xEF\xBF\xBD\xEF\xBF\xBD" "A&#;&#x;.mp3");
  caso("NUL no valor vira U+FFFD", QByteArray("<a href=\"/a\0.mp3\">", 19), sem, "/a\xEF\xBF\xBD.mp3");

  // Text the markup does not reach.
  caso("title (RCDATA)", "<title><a href=no.mp3></title><a href=ok.mp3>", sem, ok);
  caso("textarea (RCDATA), fim com atributo", "<textarea><a href=no.mp3></textarea x='>'><a href=ok.mp3>", sem, ok);
  caso("fim de RCDATA parecido não fecha", "<title></titlex><a href=no.mp3></title><a href=ok.mp3>", sem, ok);
  caso("style (RAWTEXT)", "<style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);
  caso("xmp (RAWTEXT)", "<xmp><a href=no.mp3></xmp><a href=ok.mp3>", sem, ok);
  caso("iframe (RAWTEXT)", "<iframe><a href=no.mp3></iframe><a href=ok.mp3>", sem, ok);
  caso("noembed (RAWTEXT)", "<noembed><a href=no.mp3></noembed><a href=ok.mp3>", sem, ok);
  caso("noframes (RAWTEXT)", "<noframes><a href=no.mp3></noframes><a href=ok.mp3>", sem, ok);
  caso("script", "<script>x='<a href=no.mp3>'</SCRIPT ><a href=ok.mp3>", sem, ok);
  caso("script com <!-- e <script> dentro (escapado duplo)",
       "<script><!--<script>x</script><a href=no.mp3></script><a href=ok.mp3>", sem, ok);
  caso("script escapado fechado por -->", "<script><!--<a href=no.mp3>--><a href=no2.mp3></script><a href=ok.mp3>", sem,
       ok);
  caso("plaintext: o resto é texto", "<plaintext><a href=no.mp3></plaintext>", sem, QByteArray());

  // Foreign content.
  caso("a dentro de svg conta", "<svg><a href=ok.mp3>", sem, ok);
  caso("svg style não é texto", "<svg><style><a href=ok.mp3></style></svg>", sem, ok);
  caso("svg script não é texto", "<svg><script><a href=ok.mp3></script>", sem, ok);
  caso("math style não é texto", "<math><style><a href=ok.mp3></style>", sem, ok);
  caso("CDATA em svg", "<svg><![CDATA[<a href=no.mp3>]]><a href=ok.mp3>", sem, ok);
  caso("foreignObject lê HTML", "<svg><foreignObject><style><a href=no.mp3></style></foreignObject></svg><a href=ok.mp3>",
       sem, ok);
  caso("mi lê HTML", "<math><mi><style><a href=no.mp3></style></mi></math><a href=ok.mp3>", sem, ok);
  caso("annotation-xml com encoding HTML lê HTML",
       "<math><annotation-xml encoding=\"TEXT/html\"><style><a href=no.mp3></style></annotation-xml></math>"
       "<a href=ok.mp3>", sem, ok);
  caso("annotation-xml sem encoding não", "<math><annotation-xml><style><a href=ok.mp3></style>", sem, ok);
  caso("svg fecha no </svg>", "<svg><g></svg><style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);
  caso("<svg/> não abre", "<svg/><style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);
  caso("<p> sai do svg", "<svg><p><style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);
  caso("<font color> sai do svg, <font> não", "<svg><font><style><a href=ok.mp3></style>", sem, ok);
  caso("<font color> sai do svg", "<svg><font color=red><style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);
  // The standard's rule for an end tag "p" or "br" in foreign content (pop to HTML content);
  // html5lib predates it and stays in the <svg>, so the generated pages have no such end tag.
  caso("</p> sai do svg", "<svg></p><style><a href=no.mp3></style><a href=ok.mp3>", sem, ok);

  // Encodings.
  caso("byte inválido antes do meta", "\xFF<meta charset=\"iso-8859-1\"><a href=\"/\xE9.mp3\">", sem, "/\xC3\xA9.mp3");
  caso("us-ascii é windows-1252", "<a href=\"/\x80\x81.mp3\">", "us-ascii", "/\xE2\x82\xAC\xC2\x81.mp3");
  caso("iso-8859-1 é windows-1252", "<a href=\"/\x93.mp3\">", "iso-8859-1", "/\xE2\x80\x9C.mp3");
  caso("iso-8859-15", "<a href=\"/\xA4.mp3\">", "ISO-8859-15", "/\xE2\x82\xAC.mp3");
  caso("iso-8859-2 pelo meta", "<meta charset=latin2><a href=\"/\xE8.mp3\">", sem, "/\xC4\x8D.mp3");
  caso("utf-16 no meta vale utf-8", "<meta charset=\"utf-16\"><a href=\"/\xC3\xA9.mp3\">", sem, "/\xC3\xA9.mp3");
  caso("utf-16le do cabeçalho, sem BOM", QByteArray("<\0a\0 \0h\0r\0e\0f\0=\0\xE9\0.\0m\0p\0\x33\0>\0", 28), "utf-16le",
       "\xC3\xA9.mp3");
  caso("UTF-16BE com BOM, substituto sozinho", QByteArray("\xFE\xFF\0<\0a\0 \0h\0r\0e\0f\0=\xD8\0\0.\0m\0p\0\x33\0>", 30),
       sem, "\xEF\xBF\xBD.mp3");
  caso("rótulo com espaços em volta", "<a href=\"/\xE9.mp3\">", " Latin1 ", "/\xC3\xA9.mp3");
  caso("meta com content e http-equiv",
       "<meta content=\"text/html; charset=latin1\" http-equiv=Content-Type><a href=\"/\xE9.mp3\">", sem,
       "/\xC3\xA9.mp3");
  caso("content sem http-equiv não vale", "<meta content=\"text/html; charset=latin1\"><a href=\"/\xE9.mp3\">", sem,
       "/\xEF\xBF\xBD.mp3");
  caso("meta dentro de comentário não vale", "<!-- <meta charset=latin1> --><a href=\"/\xE9.mp3\">", sem,
       "/\xEF\xBF\xBD.mp3");
  caso("rótulo desconhecido no meta: o seguinte vale",
       "<meta charset=x-nada><meta charset=latin1><a href=\"/\xE9.mp3\">", sem, "/\xC3\xA9.mp3");
  // The prescan takes "/" after "<meta" as it takes a space; html5lib does not (the generated
  // pages have no such <meta>).
  caso("<meta/charset>", "<meta/charset=\"iso-8859-1\"><a href=\"/\xE9.mp3\">", sem, "/\xC3\xA9.mp3");
  caso("meta depois dos primeiros 1024 bytes não vale",
       QByteArray(1100, ' ') + "<meta charset=latin1><a href=\"/\xE9.mp3\">", sem, "/\xEF\xBF\xBD.mp3");
}

void TesteLeitorLinks::como_o_padrao() {
  QFETCH(QByteArray, pagina);
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, esperado);
  for (Corte corte : {Corte::inteiro, Corte::byte_a_byte, Corte::aleatorio}) {
    const Leitura leitura = ler(texto(pagina), corte, texto(charset));
    QCOMPARE(leitura.href.has_value(), !esperado.isNull());
    if (leitura.href) QCOMPARE(bytes(*leitura.href), esperado);
  }
}

void TesteLeitorLinks::codificacao_data() {
  QTest::addColumn<QByteArray>("pagina");
  QTest::addColumn<QByteArray>("charset");  // from the response header
  QTest::addColumn<QByteArray>("esperado");
  QTest::addColumn<bool>("so_no_fim");

  const QByteArray cafe_utf8("/m\xC3\xBAsica/caf\xC3\xA9.mp3");
  QTest::newRow("latin-1, meta charset")
      << QByteArray("<html><head><meta charset=\"ISO-8859-1\"><title>Caf\xE9</title></head>"
                    "<body><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray() << cafe_utf8 << false;
  QTest::newRow("latin-1, meta http-equiv")
      << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                    "</head><body><script>var s = \"\xE7\";</script><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray() << cafe_utf8 << false;
  QTest::newRow("latin-1, charset do cabeçalho")
      << QByteArray("<html><body><p>Programa\xE7\xE3o</p><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray("ISO-8859-1") << cafe_utf8 << false;
  QTest::newRow("o cabeçalho vence o meta")
      << QByteArray("<meta charset=\"utf-8\"><a href=\"/m\xFAsica/caf\xE9.mp3\">") << QByteArray("latin1") << cafe_utf8 << false;
  QTest::newRow("charset desconhecido: vale o meta")
      << QByteArray("<meta charset=\"iso-8859-1\"><a href=\"/m\xFAsica/caf\xE9.mp3\">")
      << QByteArray("x-desconhecido") << cafe_utf8 << false;
  QTest::newRow("windows-1252 com byte indefinido")
      << QByteArray("<p>\x81 \x93\x94</p><a href=\"/m\xFAsica/caf\xE9.mp3\">") << QByteArray("windows-1252") << cafe_utf8 << false;
  // Without a declaration the <meta> prescan could still find one in the first 1024 bytes: the
  // href's bytes are decoded once the page has ended.
  QTest::newRow("UTF-8 sem declaração")
      << QByteArray("<p>Programa\xC3\xA7\xC3\xA3o \xE2\x82\xAC</p><script>s=\"\xC3\xA7\"</script>"
                    "<a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">")
      << QByteArray() << cafe_utf8 << true;
  QTest::newRow("UTF-8 do cabeçalho, byte inválido vira U+FFFD")
      << QByteArray("<p>\xE9</p><a href=\"/m\xC3\xBAsica/caf\xC3\xA9-\xE9.mp3\">") << QByteArray("utf-8")
      << QByteArray("/m\xC3\xBAsica/caf\xC3\xA9-\xEF\xBF\xBD.mp3") << false;
  QTest::newRow("BOM UTF-8 vence o meta")
      << QByteArray("\xEF\xBB\xBF<meta charset=\"iso-8859-1\"><a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">")
      << QByteArray() << cafe_utf8 << false;
  QTest::newRow("UTF-16LE com BOM")
      << utf16le_com_bom(QString::fromUtf8("<p>a\xC3\xA7\xC3\xA3o</p><a href=\"/m\xC3\xBAsica/caf\xC3\xA9.mp3\">"))
      << QByteArray() << cafe_utf8 << false;
}

void TesteLeitorLinks::codificacao() {
  QFETCH(QByteArray, pagina);
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, esperado);
  QFETCH(bool, so_no_fim);
  conferir_leituras(pagina, charset, esperado, QByteArray(), so_no_fim);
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
      << QByteArray("<a href=\"/edi\xC3\xA7\xC3\xA3o.mp3\">") << QByteArray("utf-8") << QByteArray("/edi\xC3\xA7\xC3\xA3o.mp3");
  QTest::newRow("ASCII sem declaração: decidido no '>'")
      << QByteArray("<p>caf\xC3\xA9</p><a href=\"/ep&eacute;.mp3\">") << QByteArray() << QByteArray("/ep\xC3\xA9.mp3");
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

void TesteLeitorLinks::espera_a_previa_do_meta() {
  // An href of non-ASCII bytes in a page that declares no encoding: the <meta> prescan (first
  // 1024 bytes) may still find one, so the href waits, and so does any link after it; the
  // answer comes with the 1024th byte, even though the page goes on.
  const std::string antes = "<a href=\"/caf\xC3\xA9.html\"><a href=\"/ep.mp3\">";
  for (const std::string& resto : {std::string(1024, ' '), std::string(1024, ' ') + "<a href=x.mp3>"}) {
    LeitorLinks leitor(contem_mp3);
    QVERIFY(!leitor.alimentar(antes));
    QVERIFY(!leitor.alimentar(resto.substr(0, 1024 - antes.size() - 1)));
    QVERIFY(leitor.alimentar(resto.substr(1024 - antes.size() - 1)));
    QCOMPARE(*leitor.href(), std::string("/ep.mp3"));
  }
  {
    // A <meta> within the first 1024 bytes, after the link, decides how the link reads.
    LeitorLinks leitor(contem_mp3);
    QVERIFY(!leitor.alimentar("<a href=\"/caf\xE9.mp3\"><p>"));
    QVERIFY(leitor.alimentar("<meta charset=iso-8859-1>"));
    QCOMPARE(*leitor.href(), std::string("/caf\xC3\xA9.mp3"));
  }
}

void TesteLeitorLinks::href_longo_demais_nao_conta() {
  // Past 64 KiB an href cannot be an episode's address: it is skipped, and so cannot make the
  // reader keep an endless value.
  const std::string longo = "<a href=\"/" + std::string(70 * 1024, 'x') + ".mp3\">";
  for (Corte corte : {Corte::inteiro, Corte::aleatorio}) {
    const Leitura leitura = ler(longo + "<a href=\"/ok.mp3\">", corte);
    QVERIFY(leitura.href);
    QCOMPARE(*leitura.href, std::string("/ok.mp3"));
    QCOMPARE(leitura.oferecidos, std::string("[/ok.mp3]"));
  }
  // Just under the cap it still counts.
  const std::string justo = "/" + std::string(64 * 1024 - 8, 'x') + ".mp3";
  QCOMPARE(*ler("<a href=\"" + justo + "\">", Corte::inteiro).href, justo);
}

void TesteLeitorLinks::memoria_limitada() {
  // 100 MB of text, of markup, of one endless tag, of one endless href: the reader's memory stays
  // within a few MiB, whatever it is fed (counted by this program's operator new). The sanitizer
  // builds feed 16 MB, eight times the limit, so a reader that kept what it is fed still fails
  // there, without taking minutes on a small machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::size_t total = 16u << 20;
#else
  constexpr std::size_t total = 100u << 20;
#endif
  const std::string texto_simples(64 * 1024, 'x');
  std::string marcacao;
  while (marcacao.size() < 64 * 1024) marcacao += "<p class=\"c\"><svg><g><a href=\"/x.html\">t</a><!-- c -->";
  std::string atributos;
  while (atributos.size() < 64 * 1024) atributos += " data-x=\"1\" y='2' z=3";
  const std::string valor(64 * 1024, 'v');
  struct Caso {
    const char* nome;
    std::string inicio;
    const std::string& bloco;
  };
  const Caso casos[] = {{"texto", "<p>", texto_simples},
                        {"marcação", "", marcacao},
                        {"uma tag sem fim", "<a", atributos},
                        {"um href sem fim", "<a href=\"", valor},
                        {"um comentário sem fim", "<!--", texto_simples},
                        {"texto sem declaração de codificação", "<a href=\"/\xE9.html\">", texto_simples}};
  for (const Caso& caso : casos) {
    LeitorLinks leitor(contem_mp3);
    const std::size_t base = bytes_vivos.load();
    pico = base;
    QVERIFY(!leitor.alimentar(caso.inicio));
    for (std::size_t lidos = 0; lidos < total; lidos += caso.bloco.size()) QVERIFY(!leitor.alimentar(caso.bloco));
    const std::size_t usado = pico.load() - base;
    QVERIFY2(usado < (2u << 20), (QByteArray(caso.nome) + ": " + QByteArray::number(qulonglong(usado))).constData());
  }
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
