#include "companheiro/historico.h"

#include "platform/plataforma.h"
#include "retrieval/regras_nome.h"

#include <QDir>
#include <QFile>

#include <stop_token>

namespace {

constexpr char bom[] = "\xEF\xBB\xBF";

// What the new line needs before it: the byte-order mark of a file that is missing or empty, or
// the end of a line that a crash cut short.
QByteArray antes_da_linha(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return QByteArray(bom);
  if (!f.seek(f.size() - 1)) return {};
  const QByteArray ultimo = f.read(1);
  if (ultimo == "\n") return {};
  return ultimo == "\r" ? QByteArray("\n") : QByteArray("\r\n");
}

}  // namespace

Historico::Historico(const QString& pasta, std::uint64_t limite)
    : caminho_(QDir(pasta).filePath(QString::fromLatin1(arquivo))),
      caminho_anterior_(QDir(pasta).filePath(QString::fromLatin1(anterior))),
      limite_(limite) {}

QString Historico::formatar(const QDateTime& quando, const QString& texto) {
  return quando.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + texto;
}

bool Historico::escrever(const QDateTime& quando, const QString& texto) {
  // Windows' editors show a lone "\n" as a line break since Windows 10 only; "\r\n" reads
  // everywhere, and is what a text file there ends its lines with.
  const QByteArray linha = antes_da_linha(caminho_) + formatar(quando, texto).toUtf8() + "\r\n";
  const auto tamanho = plataforma::acrescentar(regras::caminho_de(caminho_),
                                               std::string_view(linha.constData(), linha.size()));
  if (!tamanho) return false;
  // Past the bound: this file becomes the older one. One that another program holds so that it
  // cannot be renamed (Windows) stays as it is and grows until the next line finds it free.
  if (*tamanho >= limite_)
    plataforma::substituir(regras::caminho_de(caminho_), regras::caminho_de(caminho_anterior_),
                           std::stop_token{});
  return true;
}
