#pragma once
// Helpers for tests of the engine and of the window: a scratch working directory, small file
// helpers, and settings that point the program at a local server.

#include "apoio/servidor_teste.h"
#include "retrieval/configuracoes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace teste {

// How long a test waits for something the program does in the background (a job, a cycle)
// before it calls it a failure. Far more than any of it takes on an idle machine, so a loaded
// 2-core machine running the sanitizer builds passes as surely; a passing test never waits it out.
constexpr int espera_ms = 60000;

// A fresh temporary folder made the working directory for the lifetime of the object, so each
// test has its own "config_path.txt".
class PastaDeTrabalho {
 public:
  PastaDeTrabalho() : anterior_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~PastaDeTrabalho() { QDir::setCurrent(anterior_); }
  QString caminho(const QString& nome = {}) const { return nome.isEmpty() ? dir_.path() : dir_.filePath(nome); }

 private:
  QTemporaryDir dir_;
  QString anterior_;
};

inline void escrever(const QString& arquivo, const QByteArray& conteudo) {
  QFile f(arquivo);
  if (f.open(QIODevice::WriteOnly)) f.write(conteudo);
}

inline QByteArray ler(const QString& arquivo) {
  QFile f(arquivo);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary files of unfinished downloads left in `pasta`.
inline QStringList parciais(const QString& pasta) {
  return QDir(pasta).entryList({"*.part"}, QDir::Files | QDir::Hidden);
}

// Settings for a program that talks only to `servidor` (and trusts its certificate, if any).
inline Configuracoes configuracoes_para(const Servidor& servidor,
                                        const std::shared_ptr<Certificado>& cert = nullptr) {
  using namespace std::chrono_literals;
  Configuracoes cfg;
  cfg.host_radio = QString::fromStdString(servidor.host());
  if (cert) cfg.arquivo_ca = QString::fromStdString(cert->arquivo_cert);
  // Only a test about a stalled server should ever see these run out.
  cfg.tempo_pagina = 10s;
  cfg.tempo_episodio = 10s;
  cfg.intervalo_vigilante = 200ms;
  cfg.espera_retomada = 10ms;
  return cfg;
}

}  // namespace teste
