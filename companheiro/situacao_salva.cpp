/*
 * Turns the watch's state into a short text of `chave=valor` lines and back. gravar() builds the
 * whole text in memory before handing it on to replace the file. ler() is strict and gives either
 * a complete state or nothing, so its caller never meets half-filled fields. Both use the same
 * header and the same table of outcome names, so what one writes the other recognises.
 */
#include "companheiro/situacao_salva.h"

#include "retrieval/arquivo_inteiro.h"

#include <QFile>
#include <QStringList>

#include <array>

namespace situacao_salva {

namespace {

constexpr char cabecalho[] = "lirovadek-vigilante-estado 1";

// An outcome missing from this table would make gravar() write no `desfecho` line, and ler()
// refuses a file without one.
constexpr std::array<std::pair<SituacaoSalva::Desfecho, const char*>, 6> nomes{{
    {SituacaoSalva::Desfecho::nenhum, "nenhum"},
    {SituacaoSalva::Desfecho::salvo, "salvo"},
    {SituacaoSalva::Desfecho::mantido, "mantido"},
    {SituacaoSalva::Desfecho::falhou, "falhou"},
    {SituacaoSalva::Desfecho::sem_link, "sem_link"},
    {SituacaoSalva::Desfecho::sem_pasta, "sem_pasta"},
}};

// An invalid time becomes an empty value, which data() turns back into an invalid time. Fractions
// of a second are lost.
QString segundos(const QDateTime& quando) {
  return quando.isValid() ? QString::number(quando.toSecsSinceEpoch()) : QString();
}

// Digits only, as written; empty is "none".
std::optional<QDateTime> data(const QString& texto) {
  if (texto.isEmpty()) return QDateTime();
  // Twelve digits fit a 64-bit number with room to spare, so toLongLong() below cannot overflow.
  if (texto.size() > 12) return std::nullopt;
  for (const QChar c : texto)
    if (c < u'0' || c > u'9') return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(texto.toLongLong());
}

std::optional<int> inteiro(const QString& texto, int maximo) {
  // Nine digits, at most 999999999, fit an int, so toInt() cannot overflow before the value is
  // held against `maximo`. Empty is refused here, unlike in data().
  if (texto.isEmpty() || texto.size() > 9) return std::nullopt;
  for (const QChar c : texto)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int valor = texto.toInt();
  if (valor > maximo) return std::nullopt;
  return valor;
}

}  // namespace

bool gravar(const QString& arquivo, const SituacaoSalva& s) {
  QString texto = QString::fromLatin1(cabecalho) + u'\n';
  texto += QStringLiteral("inicio_ciclo=") + segundos(s.inicio_ciclo) + u'\n';
  texto += QStringLiteral("fim_ciclo=") + segundos(s.fim_ciclo) + u'\n';
  for (const auto& [d, nome] : nomes)
    if (d == s.desfecho) texto += QStringLiteral("desfecho=") + QString::fromLatin1(nome) + u'\n';
  // The words are the companion's own, never a line break among them; any would end the value.
  QString motivo = s.motivo;
  // A break left in would put the rest of the words on a line of their own, and without a `=`
  // there ler() would refuse the whole file.
  motivo.replace(u'\n', u' ').replace(u'\r', u' ');
  texto += QStringLiteral("motivo=") + motivo + u'\n';
  texto += QStringLiteral("falhas_seguidas=") + QString::number(s.falhas_seguidas) + u'\n';
  texto += QStringLiteral("falhando=") + (s.falhando ? u'1' : u'0') + u'\n';
  texto += QStringLiteral("intervalo=") + QString::number(s.intervalo.count()) + u'\n';
  // The monitoring's check may be reading it: a refused replacement is tried again.
  return arquivo_inteiro::gravar(arquivo, texto.toUtf8(), 5);
}

std::optional<SituacaoSalva> ler(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.read(64 * 1024);
  // A file over 64 KiB is not at its end after this read and is refused; a last line without its
  // break counts as cut short.
  if (f.error() != QFileDevice::NoError || !f.atEnd() || !bytes.endsWith('\n')) return std::nullopt;
  const QStringList linhas = QString::fromUtf8(bytes).split(u'\n');
  if (linhas.isEmpty() || linhas.front() != QLatin1String(cabecalho)) return std::nullopt;
  SituacaoSalva s;
  QStringList vistas;
  // Starts after the header and stops before the empty piece that split() leaves behind the final
  // break.
  for (qsizetype i = 1; i + 1 < linhas.size(); ++i) {
    const QString& linha = linhas[i];
    const qsizetype igual = linha.indexOf(u'=');
    if (igual <= 0) return std::nullopt;
    // Cut at the first `=`, so `motivo=a=b` keeps `a=b` as its value.
    const QString chave = linha.left(igual), valor = linha.mid(igual + 1);
    if (vistas.contains(chave)) return std::nullopt;  // twice: not one of ours
    vistas << chave;
    if (chave == u"inicio_ciclo" || chave == u"fim_ciclo") {
      const auto d = data(valor);
      if (!d) return std::nullopt;
      (chave == u"inicio_ciclo" ? s.inicio_ciclo : s.fim_ciclo) = *d;
    } else if (chave == u"desfecho") {
      bool achado = false;
      for (const auto& [d, nome] : nomes)
        if (valor == QLatin1String(nome)) {
          s.desfecho = d;
          achado = true;
        }
      if (!achado) return std::nullopt;
    } else if (chave == u"motivo") {
      s.motivo = valor;
    } else if (chave == u"falhas_seguidas") {
      const auto n = inteiro(valor, 100000000);
      if (!n) return std::nullopt;
      s.falhas_seguidas = *n;
    } else if (chave == u"falhando") {
      if (valor != u"0" && valor != u"1") return std::nullopt;
      s.falhando = valor == u"1";
    } else if (chave == u"intervalo") {
      // Accepted from 1 to 86400 seconds; a file without this key keeps the default of 120.
      const auto n = inteiro(valor, 24 * 60 * 60);
      if (!n || *n < 1) return std::nullopt;
      s.intervalo = std::chrono::seconds(*n);
    }
  }
  // The ones every state has.
  for (const char* chave : {"inicio_ciclo", "fim_ciclo", "desfecho", "falhas_seguidas", "falhando"})
    if (!vistas.contains(QLatin1String(chave))) return std::nullopt;
  return s;
}

}  // namespace situacao_salva
