// libFuzzer target: the saved folder's file (pasta_salva.h), as a person, another program or
// another system may have written it: any encoding, a byte-order mark or none, CR/LF, long lines.
//
// The input is the file's bytes. Read through the real file with the system's encoding, and
// without it under the code pages of Windows systems (and UTF-8), every reading is a folder with
// no white space at its ends; content that is UTF-8 (after an optional mark) reads as UTF-8
// whatever the system's encoding; and a folder read, once written, reads back the same.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] pasta_salva`, seeds in tests/fuzz/pasta_salva/.

#include "fuzz/apoio_fuzz.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/regras_nome.h"

#include <QStringDecoder>

#include <cstdint>
#include <vector>

namespace {

// The systems' encodings tried, where Qt knows them (Debian's Qt has ICU): Western, Central
// European, Cyrillic, Japanese and Simplified Chinese Windows, and UTF-8 (Linux).
const std::vector<const char*>& codificacoes() {
  static const std::vector<const char*> todas = [] {
    std::vector<const char*> conhecidas;
    for (const char* nome :
         {"UTF-8", "windows-1252", "windows-1250", "windows-1251", "Shift_JIS", "GBK"})
      if (QStringDecoder(nome).isValid()) conhecidas.push_back(nome);
    return conhecidas;
  }();
  return todas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const QByteArrayView bytes(dados, static_cast<qsizetype>(tamanho));

  // Through the file, with the system's encoding: written as read, it reads the same.
  const QString arquivo = regras::texto_de(fuzz::pasta() / "config_path.txt");
  fuzz::escrever(fuzz::pasta() / "config_path.txt",
                 std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  const QString carregada = pasta_salva::carregar(arquivo);
  EXIGIR(carregada == carregada.trimmed());
  EXIGIR(pasta_salva::gravar(arquivo, carregada));
  EXIGIR(pasta_salva::carregar(arquivo) == carregada);

  QByteArrayView sem_marca = bytes;
  if (sem_marca.startsWith(QByteArrayView("\xEF\xBB\xBF"))) sem_marca = sem_marca.sliced(3);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
  const QString como_utf8 = QString(utf8(sem_marca)).trimmed();
  const bool e_utf8 = !utf8.hasError();

  for (const char* sistema : codificacoes()) {
    const QString pasta = pasta_salva::decodificar(bytes, sistema);
    EXIGIR(pasta == pasta.trimmed());
    if (e_utf8) EXIGIR(pasta == como_utf8);
    const QString relida =
        pasta_salva::decodificar(pasta_salva::codificar(pasta, sistema), sistema);
    if (relida != pasta)
      std::fprintf(stderr, "%s: \"%s\" read back as \"%s\"\n", sistema,
                   pasta.toUtf8().toPercentEncoding(" :/\\").constData(),
                   relida.toUtf8().toPercentEncoding(" :/\\").constData());
    EXIGIR(relida == pasta);
  }
  // Any folder named by the input's bytes read as UTF-16 (a Windows name, lone surrogates
  // aside), written under each encoding, reads back as it was, but for white space at its ends.
  const QString nome = QString::fromUtf16(reinterpret_cast<const char16_t*>(dados),
                                          static_cast<qsizetype>(tamanho / 2));
  if (nome.isValidUtf16())
    for (const char* sistema : codificacoes())
      EXIGIR(pasta_salva::decodificar(pasta_salva::codificar(nome, sistema), sistema) ==
             nome.trimmed());
  return 0;
}
