#pragma once
// Helpers for driving the real window in tests: a scratch working directory, the modal dialogs
// answered automatically, and settings that point the window at a local server.

#include "retrieval/configuracoes.h"
#include "apoio/servidor_teste.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace teste {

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

struct Aviso {
  QString titulo;
  QString texto;
};

// Answers the next modal message box by closing it, and records what it said. The result fills
// in once the box has been shown and closed.
inline std::shared_ptr<std::optional<Aviso>> fechar_proximo_aviso() {
  auto visto = std::make_shared<std::optional<Aviso>>();
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [visto, timer] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!caixa) return;
    *visto = Aviso{caixa->windowTitle(), caixa->text()};
    caixa->done(QMessageBox::Ok);
    timer->deleteLater();
  });
  timer->start();
  return visto;
}

// Answers the next folder chooser with `pasta`, or cancels it when `pasta` is empty.
inline void responder_proximo_seletor(const QString& pasta) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [pasta, timer] {
    auto* seletor = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!seletor) return;
    if (pasta.isEmpty()) {
      seletor->reject();
    } else {
      seletor->setDirectory(pasta);
      seletor->selectFile(pasta);
      QMetaObject::invokeMethod(seletor, "accept");  // protected in QFileDialog
    }
    timer->deleteLater();
  });
  timer->start();
}

// Settings for a window that talks only to `servidor` (and trusts its certificate, if any).
inline Configuracoes configuracoes_para(const Servidor& servidor,
                                        const std::shared_ptr<Certificado>& cert = nullptr) {
  using namespace std::chrono_literals;
  Configuracoes cfg;
  cfg.host_radio = QString::fromStdString(servidor.host());
  if (cert) cfg.arquivo_ca = QString::fromStdString(cert->arquivo_cert);
  cfg.tempo_pagina = 2s;
  cfg.tempo_episodio = 2s;
  cfg.intervalo_vigilante = 200ms;
  return cfg;
}

}  // namespace teste
