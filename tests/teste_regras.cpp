// The fetch job's pure decisions: which href qualifies and what it becomes, the file's name and
// path, a text page in the episode's place, the declared length, the bar's fraction and the watchdog's time text.

#include "retrieval/regras_corpo.h"
#include "retrieval/regras_link.h"
#include "retrieval/regras_nome.h"
#include "retrieval/regras_pulo.h"

#include <QtTest>

#include <filesystem>

// Feeds fixed inputs to the functions of the regras namespace and compares what comes back; no
// case opens a window, a connection or a file. Qt Test pairs a slot with the one of the same name
// plus _data, which fills the table, and then calls the slot once per row. A column's name and
// type must therefore agree between addColumn, the values streamed into newRow and QFETCH. Slots
// without such a partner hold their cases in their own bodies. Rows share no state, so they can be
// added, reordered or run alone.
class TesteRegras : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void link_data();
  void link();
  void codificacao_data();
  void codificacao();
  void nome_data();
  void nome();
  void caminho();
  void pagina_ou_episodio_data();
  void pagina_ou_episodio();
  void documento_de_texto_data();
  void documento_de_texto();
  void parcial();
  void tamanho_data();
  void tamanho();
  void fracao();
};

// Ends without a slash, and the expected links below depend on it: the origin and the href are
// joined exactly as they stand, so "/audio/x.mp3" gives a well-formed address and "audio/x.mp3"
// does not.
static const std::string origem = "https://radiogov.ebc.com.br";

// A row that does not qualify leaves its link column empty, and link() never reads it.
void TesteRegras::link_data() {
  QTest::addColumn<QByteArray>("href");
  QTest::addColumn<bool>("qualifica");
  QTest::addColumn<QByteArray>("link");

  QTest::newRow("absoluto") << QByteArray("https://cdn.ebc.com.br/a/voz.mp3") << true
                            << QByteArray("https://cdn.ebc.com.br/a/voz.mp3");
  // The ".mp3" marker is matched without regard to case, but the href keeps its own spelling in
  // the result, since a server may tell the two apart.
  QTest::newRow("marcador em maiusculas")
      << QByteArray("/audio/Programa.MP3") << true
      << QByteArray("https://radiogov.ebc.com.br/audio/Programa.MP3");
  // The marker counts wherever it stands in the href, not just at the end, so a download address
  // with the file name in its query still qualifies.
  QTest::newRow("marcador no meio")
      << QByteArray("/baixar?arquivo=voz.mp3&x=1") << true
      << QByteArray("https://radiogov.ebc.com.br/baixar?arquivo=voz.mp3&x=1");
  QTest::newRow("HTTPS em maiusculas nao e absoluto")
      << QByteArray("HTTPS://cdn.ebc.com.br/voz.mp3") << true
      << QByteArray("https://radiogov.ebc.com.brHTTPS://cdn.ebc.com.br/voz.mp3");
  QTest::newRow("relativo sem barra, sem separador")
      << QByteArray("audio/x.mp3") << true << QByteArray("https://radiogov.ebc.com.braudio/x.mp3");
  // Trimming has to come before the test for an absolute address; with the leading spaces still
  // there, the href would be taken as relative and get the origin in front.
  QTest::newRow("espacos em volta")
      << QByteArray("  \n https://x.br/voz.mp3\t ") << true << QByteArray("https://x.br/voz.mp3");
  // Encoding works on UTF-8 bytes, not characters: "á" is the two bytes C3 A1 and becomes %C3%A1,
  // so this source must stay saved as UTF-8.
  QTest::newRow("espaco e acento codificados")
      << QByteArray("/audio/Programa de Sábado.mp3") << true
      << QByteArray("https://radiogov.ebc.com.br/audio/Programa%20de%20S%C3%A1bado.mp3");
  // '%' passes through untouched. Encoding it again would turn %20 into %2520 and ask the server
  // for another file.
  QTest::newRow("escape existente mantido")
      << QByteArray("https://x.br/a%20b.mp3") << true << QByteArray("https://x.br/a%20b.mp3");
  QTest::newRow("pagina html") << QByteArray("/programas/voz.html") << false << QByteArray();
  QTest::newRow("vazio") << QByteArray("") << false << QByteArray();
  // The dot is part of the marker, so a folder called mp3 does not qualify.
  QTest::newRow("mp3 sem ponto") << QByteArray("/audio/mp3/lista") << false << QByteArray();
}

void TesteRegras::link() {
  QFETCH(QByteArray, href);
  QFETCH(bool, qualifica);
  QFETCH(QByteArray, link);
  QCOMPARE(regras::href_qualifica(href.toStdString()), qualifica);
  if (qualifica)
    QCOMPARE(QByteArray::fromStdString(regras::resolver_link(href.toStdString(), origem)), link);
}

// These rows reach codificar_url directly, without the origin or the qualifying test that link()
// goes through.
void TesteRegras::codificacao_data() {
  QTest::addColumn<QByteArray>("entrada");
  QTest::addColumn<QByteArray>("saida");
  // The characters that give a URL its structure (: / ? = & #) must come out as they went in, or
  // the query and fragment would become part of the path.
  QTest::newRow("nada a fazer") << QByteArray("https://a.br/x.mp3?a=1&b=2#c")
                                << QByteArray("https://a.br/x.mp3?a=1&b=2#c");
  QTest::newRow("aspas e sinais") << QByteArray("https://a.br/\"<x>\".mp3")
                                  << QByteArray("https://a.br/%22%3Cx%3E%22.mp3");
  // Line breaks and tabs inside the address are dropped, not written as %0A and %09; the next row
  // shows that another control byte is escaped instead.
  QTest::newRow("quebras dentro somem") << QByteArray("https://a.br/x\n\t.mp3")
                                        << QByteArray("https://a.br/x.mp3");
  QTest::newRow("controle") << QByteArray("https://a.br/\x01.mp3")
                            << QByteArray("https://a.br/%01.mp3");
}

void TesteRegras::codificacao() {
  QFETCH(QByteArray, entrada);
  QFETCH(QByteArray, saida);
  QCOMPARE(QByteArray::fromStdString(regras::codificar_url(entrada.toStdString())), saida);
}

void TesteRegras::nome_data() {
  QTest::addColumn<QString>("digitado");
  QTest::addColumn<QString>("nome");
  QTest::newRow("sem extensao") << "VOZ_DO_BRASIL" << "VOZ_DO_BRASIL.mp3";
  // The check for an existing extension ignores case, so no second ".mp3" is added and the typed
  // capitals stay.
  QTest::newRow("extensao em maiusculas fica") << "Programa.MP3" << "Programa.MP3";
  // An empty entry is not refused here: the result is the bare extension.
  QTest::newRow("vazio") << "" << ".mp3";
  QTest::newRow("espacos em volta") << "  voz \t" << "voz.mp3";
  QTest::newRow("acentos") << "Notícia da Manhã" << "Notícia da Manhã.mp3";
  // Another extension is kept and ".mp3" goes after it; nothing is replaced.
  QTest::newRow("outra extensao") << "voz.wav" << "voz.wav.mp3";
}

void TesteRegras::nome() {
  QFETCH(QString, digitado);
  QFETCH(QString, nome);
  QCOMPARE(regras::nome_final(digitado), nome);
}

void TesteRegras::caminho() {
  const QString nome = QStringLiteral("VOZ_DO_BRASIL.mp3");
  // A separator (the system's own: \\ on Windows) is put in only when the folder does not
  // already end with one; "/" is one on both systems.
  const QString separador(QChar(static_cast<char16_t>(std::filesystem::path::preferred_separator)));
  QCOMPARE(regras::texto_de(regras::juntar_caminho(QStringLiteral("/radio/Música"), nome)),
           QStringLiteral("/radio/Música") + separador + nome);
  QCOMPARE(regras::texto_de(regras::juntar_caminho(QStringLiteral("/radio/Música/"), nome)),
           QStringLiteral("/radio/Música/VOZ_DO_BRASIL.mp3"));
  // The accented name survives the trip to the file system's own spelling and back.
  const auto caminho = regras::juntar_caminho(QStringLiteral("/tmp/Programação Diária"), nome);
  // This name is plain ASCII, so string() gives the same bytes whatever narrow encoding the system
  // uses; the accented folder is compared through texto_de instead.
  QCOMPARE(caminho.filename().string(), std::string("VOZ_DO_BRASIL.mp3"));
  QCOMPARE(regras::texto_de(caminho.parent_path()), QStringLiteral("/tmp/Programação Diária"));
}

void TesteRegras::pagina_ou_episodio_data() {
  QTest::addColumn<QByteArray>("content_type");
  QTest::addColumn<bool>("pagina");
  QTest::newRow("html") << QByteArray("text/html") << true;
  // Surrounding space, case and anything after the ';' must not matter: " Text/HTML;
  // charset=UTF-8" counts as text/html.
  QTest::newRow("html com charset e caixa") << QByteArray(" Text/HTML; charset=UTF-8") << true;
  QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << true;
  QTest::newRow("mp3") << QByteArray("audio/mpeg") << false;
  QTest::newRow("binario") << QByteArray("application/octet-stream") << false;
  // A missing type is no proof of a page, so it is let through, as the generic binary type is.
  QTest::newRow("sem tipo") << QByteArray("") << false;
}

void TesteRegras::pagina_ou_episodio() {
  QFETCH(QByteArray, content_type);
  QFETCH(bool, pagina);
  QCOMPARE(regras::e_pagina(content_type.toStdString()), pagina);
}

void TesteRegras::documento_de_texto_data() {
  QTest::addColumn<QByteArray>("inicio");
  QTest::addColumn<bool>("texto");
  // Writes each UTF-16 unit as two bytes in the chosen order: '<' (U+003C) becomes 3C 00 when le
  // is true and 00 3C when it is not. The mark arrives as a C string, which works because neither
  // of its bytes is zero; the zero bytes of the text are appended one at a time and so are kept.
  const auto utf16 = [](const char* bom, const QString& t, bool le) {
    QByteArray b(bom);
    for (const QChar c : t) {
      const char baixo = static_cast<char>(c.unicode() & 0xFF), alto = static_cast<char>(c.unicode() >> 8);
      b += le ? baixo : alto;
      b += le ? alto : baixo;
    }
    return b;
  };
  QTest::newRow("doctype") << QByteArray("<!DOCTYPE html><html><body>503</body></html>") << true;
  QTest::newRow("doctype minusculo") << QByteArray("<!doctype html>") << true;
  QTest::newRow("html com atributos") << QByteArray("<HTML lang=\"pt-BR\">") << true;
  QTest::newRow("head") << QByteArray("<head><title>x</title>") << true;
  QTest::newRow("body") << QByteArray("<Body>") << true;
  QTest::newRow("comentario") << QByteArray("<!-- cache -->\n<html>") << true;
  QTest::newRow("xml") << QByteArray("<?xml version=\"1.0\"?><Error><Code>503</Code></Error>") << true;
  QTest::newRow("erro xml sem declaracao") << QByteArray("<Error><Code>AccessDenied</Code>") << true;
  QTest::newRow("json objeto") << QByteArray("{\"erro\": \"indisponivel\"}") << true;
  QTest::newRow("json vazio") << QByteArray("{}") << true;
  QTest::newRow("json lista") << QByteArray("[ {\"a\": 1} ]") << true;
  QTest::newRow("json lista de numeros") << QByteArray("[503]") << true;
  QTest::newRow("espaco e quebras antes") << QByteArray(" \r\n\t\n<html>") << true;
  QTest::newRow("bom utf-8") << QByteArray("\xEF\xBB\xBF\n{\"erro\":1}") << true;
  QTest::newRow("bom utf-16le") << utf16("\xFF\xFE", QStringLiteral(" <html>"), true) << true;
  QTest::newRow("bom utf-16be") << utf16("\xFE\xFF", QStringLiteral("\n{\"e\":1}"), false) << true;
  // A lone brace with nothing after it counts as text, while the same brace followed by binary
  // bytes, further down, does not.
  QTest::newRow("so a abertura") << QByteArray("{") << true;
  // What an episode begins with, or could: never refused.
  QTest::newRow("id3") << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x21") << false;
  QTest::newRow("quadro mpeg") << QByteArray("\xFF\xFB\x90\x64\x00\x00") << false;
  QTest::newRow("vazio") << QByteArray() << false;
  QTest::newRow("so espaco") << QByteArray(" \n\t ") << false;
  QTest::newRow("chave seguida de binario") << QByteArray("{\x01\xFF\x93") << false;
  QTest::newRow("colchete seguido de binario") << QByteArray("[\x01\x10ID3") << false;
  // The tag's name must end where "html" ends; a longer name that merely starts with it is not a
  // match.
  QTest::newRow("outra marca") << QByteArray("<htmlx>") << false;
  QTest::newRow("menor que e bytes") << QByteArray("<\x93\x11") << false;
  QTest::newRow("texto comum") << QByteArray("Servico indisponivel") << false;
  // Read as little-endian UTF-16, the first unit after the mark is 0x933C, not '<', although its
  // low byte alone is 3C.
  QTest::newRow("utf-16 de binario") << QByteArray("\xFF\xFE\x3C\x93html") << false;
  // The mark is looked for where it starts, not anywhere.
  QTest::newRow("html mais adiante") << QByteArray("ID3\x04<html>") << false;
}

void TesteRegras::documento_de_texto() {
  QFETCH(QByteArray, inicio);
  QFETCH(bool, texto);
  // toStdString copies by length, so the zero bytes of the UTF-16 rows reach the function instead
  // of cutting the text short.
  QCOMPARE(regras::e_documento_de_texto(inicio.toStdString()), texto);
}

void TesteRegras::parcial() {
  // The number is written as exactly eight lowercase hex digits, padded with zeros: 0x1a2b gives
  // 00001a2b. The largest 32-bit value, next, fills all eight.
  QCOMPARE(QByteArray::fromStdString(regras::sufixo_parcial(0x1a2b)), QByteArray(".00001a2b.part"));
  QCOMPARE(QByteArray::fromStdString(regras::sufixo_parcial(0xffffffffu)), QByteArray(".ffffffff.part"));
  // What is recognised as a leftover of a download of that name, and what is not.
  const std::string nome = "VOZ_DO_BRASIL.mp3";
  QVERIFY(regras::e_parcial_de(nome + regras::sufixo_parcial(0x1a2b), nome));
  QVERIFY(regras::e_parcial_de(nome + regras::sufixo_parcial(0xffffffffu), nome));
  // Each near miss breaks one part of the pattern: no suffix, no digits, four digits, a capital
  // digit, a letter outside hex, text after ".part", another name, and a name with something
  // before it. A looser match would claim files that are not this download's leftovers.
  for (const std::string& outro : {nome, nome + ".part", nome + ".1a2b.part", nome + ".0000001A.part",
                                  nome + ".0000001g.part", nome + ".00001a2b.partx",
                                  "OUTRO.mp3" + regras::sufixo_parcial(1), "X" + nome + regras::sufixo_parcial(1)})
    QVERIFY2(!regras::e_parcial_de(outro, nome), outro.c_str());
}

void TesteRegras::tamanho_data() {
  QTest::addColumn<bool>("presente");
  QTest::addColumn<QByteArray>("valor");
  QTest::addColumn<bool>("valido");
  QTest::addColumn<qulonglong>("esperado");
  // An absent header is valid and reads as 0, the same result as a declared zero; a header that is
  // present but empty, further down, is invalid.
  QTest::newRow("ausente") << false << QByteArray() << true << 0ull;
  QTest::newRow("simples") << true << QByteArray("12345") << true << 12345ull;
  QTest::newRow("zero") << true << QByteArray("0") << true << 0ull;
  QTest::newRow("espacos") << true << QByteArray(" 42\t") << true << 42ull;
  // The largest 64-bit value, 2^64 - 1, is still read. One more, in the next row, must be rejected
  // and not wrap round to 0.
  QTest::newRow("grande") << true << QByteArray("18446744073709551615") << true
                          << 18446744073709551615ull;
  QTest::newRow("estouro") << true << QByteArray("18446744073709551616") << false << 0ull;
  QTest::newRow("texto") << true << QByteArray("abc") << false << 0ull;
  QTest::newRow("negativo") << true << QByteArray("-5") << false << 0ull;
  QTest::newRow("sinal") << true << QByteArray("+5") << false << 0ull;
  QTest::newRow("decimal") << true << QByteArray("1.5") << false << 0ull;
  QTest::newRow("lixo depois") << true << QByteArray("12abc") << false << 0ull;
  QTest::newRow("vazio") << true << QByteArray("") << false << 0ull;
  QTest::newRow("dois valores") << true << QByteArray("10, 10") << false << 0ull;
}

void TesteRegras::tamanho() {
  QFETCH(bool, presente);
  QFETCH(QByteArray, valor);
  QFETCH(bool, valido);
  QFETCH(qulonglong, esperado);
  const auto lido =
      regras::ler_tamanho(presente ? std::optional<std::string>(valor.toStdString()) : std::nullopt);
  QCOMPARE(lido.has_value(), valido);
  // The value is read only for valid rows. QCOMPARE leaves the function when it fails, so on
  // reaching this line with valido true the optional is known to hold a value.
  if (valido) QCOMPARE(static_cast<qulonglong>(*lido), esperado);
}

void TesteRegras::fracao() {
  // QCOMPARE allows doubles a tiny relative difference, which shrinks to nothing at zero: this
  // result must be exactly 0.
  QCOMPARE(regras::fracao(0, 100), 0.0);
  QCOMPARE(regras::fracao(50, 200), 0.25);
  QCOMPARE(regras::fracao(200, 200), 1.0);
  // A compressed body may bring more bytes than it declared: the bar stops at full.
  QCOMPARE(regras::fracao(300, 200), 1.0);
}

// Runs the slots without creating an application object, so nothing tested here may need an event
// loop, fonts or widgets.
QTEST_APPLESS_MAIN(TesteRegras)
#include "teste_regras.moc"
