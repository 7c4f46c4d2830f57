#include "retrieval/pasta_salva.h"

#include "retrieval/arquivo_inteiro.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace pasta_salva {

namespace {

constexpr char marca_utf8[] = "\xEF\xBB\xBF";

}  // namespace

const char* codificacao_do_sistema() {
  return QStringConverter::nameForEncoding(QStringConverter::System);
}

QByteArray codificar(const QString& pasta, const char* codificacao_sistema) {
  // Written and read back as carregar() will read it: a character the system's encoding lacks
  // comes back as '?' or as a look-alike (Windows maps Ł to L), never as an error one can count
  // on; and bytes of the code page that happen to be valid UTF-8 ("Ã©" in Windows-1252), or to
  // begin as the mark does ("ï»¿"), would be read as UTF-8, another folder.
  QStringEncoder para_sistema(codificacao_sistema, QStringConverter::Flag::Stateless);
  if (para_sistema.isValid()) {
    const QByteArray bytes = para_sistema(pasta);
    if (!para_sistema.hasError() && decodificar(bytes, codificacao_sistema) == pasta.trimmed())
      return bytes;
  }
  return QByteArray(marca_utf8) + pasta.toUtf8();
}

QString decodificar(QByteArrayView conteudo, const char* codificacao_sistema) {
  QByteArrayView texto = conteudo;
  if (texto.startsWith(QByteArrayView(marca_utf8))) texto = texto.sliced(3);
  // Qt's decoders drop a mark at the start themselves: the one above is the file's, and a second
  // one would be a character of the folder's name.
  constexpr auto sem_estado =
      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
  QStringDecoder utf8(QStringConverter::Utf8, sem_estado);
  const QString como_utf8 = utf8(texto);
  if (!utf8.hasError()) return como_utf8.trimmed();
  QStringDecoder do_sistema(codificacao_sistema, sem_estado);
  if (!do_sistema.isValid()) return {};
  return QString(do_sistema(conteudo)).trimmed();
}

QString carregar(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray conteudo = f.readAll();
  // readAll() can return part of the file on an error, and a cut path could name another folder.
  if (f.error() != QFileDevice::NoError) return {};
  return decodificar(conteudo, codificacao_do_sistema());
}

bool gravar(const QString& arquivo, const QString& pasta) {
  return arquivo_inteiro::gravar(arquivo, codificar(pasta, codificacao_do_sistema()));
}

}  // namespace pasta_salva
