// The ASCII text helpers: which bytes are white space at the edges, what case folding touches,
// and that neither follows the C locale (a Turkish one included).

#include "apoio/locale_turco.h"
#include "retrieval/texto_ascii.h"

#include <QtTest>

#include <cstdio>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

// Usable at compile time, where a rule's constant may need them.
static_assert(ascii::aparar(" \tx\r\n") == "x");
static_assert(ascii::iguais_sem_caixa("ETag", "etag") && !ascii::iguais_sem_caixa("[", "{"));
static_assert(ascii::termina_sem_caixa("voz.MP3", ".mp3"));

namespace {

// `s` readable in a failure message, every byte outside printable ASCII as \xNN.
std::string mostrar(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      r += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      r += hex;
    }
  }
  return r;
}

struct CasoAparar {
  std::string_view entrada, esperado;
};

constexpr CasoAparar casos_aparar[] = {
    {"\t\n\f\r x \r\f\n\t", "x"},
    {"  Content-Type: a  b \t", "Content-Type: a  b"},  // white space inside stays
    {" \t\r\n\f", ""},
    {"", ""},
    // Not white space here, whatever a locale or Unicode says of them.
    {"\vx\v", "\vx\v"},
    {"\0x\0"sv, "\0x\0"sv},
    {"\xA0x\xA0", "\xA0x\xA0"},                  // Latin-1's no-break space
    {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // the same in UTF-8
    {"\x85x\x85", "\x85x\x85"},                  // Latin-1's next line
    {"\xE3\x80\x80x", "\xE3\x80\x80x"},          // the ideographic space in UTF-8
    {" \xC2\xA0 ", "\xC2\xA0"},
};

struct CasoCaixa {
  std::string_view texto, outro;
  bool iguais, comeca, termina, contem;
};

constexpr CasoCaixa casos_caixa[] = {
    {"Content-Length", "content-length", true, true, true, true},
    // 'I', which a Turkish tolower() makes something else than 'i'.
    {"LAST-MODIFIED", "last-modified", true, true, true, true},
    {"IDENTITY", "identity", true, true, true, true},
    {"", "", true, true, true, true},
    // Bytes that differ only in the bit that separates 'A' from 'a', outside the letters.
    {"[", "{", false, false, false, false},
    {"@^", "`~", false, false, false, false},
    // Bytes of 0x80 and above are compared as they are: Latin-1 'É'/'é', UTF-8 'É'/'é', and
    // ISO-8859-9's dotless 'ı' (0xFD) and dotted 'İ' (0xDD), which a Turkish tolower() pairs
    // with 'I' and 'i'.
    {"\xC9", "\xE9", false, false, false, false},
    {"\xC3\x89", "\xC3\xA9", false, false, false, false},
    {"I", "\xFD", false, false, false, false},
    {"\xDD", "i", false, false, false, false},
    {"chunked", "CHUNKED", true, true, true, true},
    {"voz.MP3", ".mp3", false, false, true, true},
    {".MP3.wav", ".mp3", false, true, false, true},
    {"x.Mp3y", ".mp3", false, false, false, true},
    {"gzip, Chunked", "chunked", false, false, true, true},
    {"mp3", ".mp3", false, false, false, false},  // longer than the text
    {"abc", "", false, true, true, true},
};

struct CasoMinusculas {
  std::string_view entrada, esperado;
};

constexpr CasoMinusculas casos_minusculas[] = {
    {"HTTPS://A.BR/Voz_Do-Brasil.MP3", "https://a.br/voz_do-brasil.mp3"},
    {"@[\\]^_`{|}~", "@[\\]^_`{|}~"},
    {"\xC3\x81\xC3\x89\xC3\x8D", "\xC3\x81\xC3\x89\xC3\x8D"},  // "ÁÉÍ" in UTF-8, as it was
    {"\xC9TAG \xDD", "\xC9tag \xDD"},
    {"", ""},
};

// Every table, and every byte on its own. Fails the running test on the first difference.
void conferir_tudo() {
  for (const auto& c : casos_aparar) {
    QVERIFY2(ascii::aparar(c.entrada) == c.esperado, mostrar(c.entrada).c_str());
  }
  for (const auto& c : casos_caixa) {
    const std::string nome = mostrar(c.texto) + " / " + mostrar(c.outro);
    QVERIFY2(ascii::iguais_sem_caixa(c.texto, c.outro) == c.iguais, ("iguais: " + nome).c_str());
    QVERIFY2(ascii::iguais_sem_caixa(c.outro, c.texto) == c.iguais,
             ("iguais, trocados: " + nome).c_str());
    QVERIFY2(ascii::comeca_sem_caixa(c.texto, c.outro) == c.comeca, ("comeca: " + nome).c_str());
    QVERIFY2(ascii::termina_sem_caixa(c.texto, c.outro) == c.termina, ("termina: " + nome).c_str());
    QVERIFY2(ascii::contem_sem_caixa(c.texto, c.outro) == c.contem, ("contem: " + nome).c_str());
  }
  for (const auto& c : casos_minusculas) {
    QVERIFY2(ascii::minusculas(c.entrada) == c.esperado, mostrar(c.entrada).c_str());
  }
  // Exactly TAB, LF, FF, CR and SPACE are dropped at the edges; only 'A' to 'Z' change case.
  for (int i = 0; i < 256; ++i) {
    const char b = static_cast<char>(i);
    const bool espaco = i == '\t' || i == '\n' || i == '\f' || i == '\r' || i == ' ';
    const std::string cercado = std::string(1, b) + "x" + std::string(1, b);
    const std::string nome = mostrar(std::string_view(&b, 1));
    QVERIFY2(ascii::e_espaco(b) == espaco, nome.c_str());
    QVERIFY2(ascii::aparar(cercado) == (espaco ? "x"sv : std::string_view(cercado)), nome.c_str());
    const char menor = i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : b;
    QVERIFY2(ascii::minuscula(b) == menor, nome.c_str());
    QVERIFY2(ascii::iguais_sem_caixa(std::string_view(&b, 1), std::string_view(&menor, 1)),
             nome.c_str());
  }
}

}  // namespace

class TesteTextoAscii : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void tabelas() { conferir_tudo(); }

  // The same answers where <cctype> would give others.
  void sob_locale_turco_data() {
    QTest::addColumn<QByteArray>("locale");
    teste::linhas_de_locale_turco();
  }
  void sob_locale_turco() {
    QFETCH(QByteArray, locale);
    teste::LocaleTurco turco(locale.constData());
    if (const char* porque = turco.sem_efeito()) QSKIP(porque);
    conferir_tudo();
  }
};

QTEST_APPLESS_MAIN(TesteTextoAscii)
#include "teste_texto_ascii.moc"
