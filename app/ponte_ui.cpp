#include "app/ponte_ui.h"

#include <QMetaObject>
#include <QThread>

namespace {

// One call's state, shared by the worker and the posted function. The posted function may run
// after the worker has given up waiting; it then finds `abandonada` set and does nothing, so
// it never touches the worker's (by then gone) stack.
struct Chamada {
  std::mutex mutex;
  std::condition_variable_any pronta;
  const std::function<void()>* funcao = nullptr;
  bool feita = false;
  bool abandonada = false;
};

}  // namespace

PonteUi::PonteUi(QObject* contexto, std::stop_token parar)
    : contexto_(contexto), parar_(std::move(parar)) {}

bool PonteUi::executar_bruto(const std::function<void()>& f) {
  if (parar_.stop_requested()) return false;
  QObject* contexto = contexto_.data();
  if (!contexto) return false;
  if (QThread::currentThread() == contexto->thread()) {
    f();
    return true;
  }

  auto chamada = std::make_shared<Chamada>();
  chamada->funcao = &f;
  // Queued to the context object: if it is destroyed first, Qt drops the call.
  QMetaObject::invokeMethod(
      contexto,
      [chamada] {
        std::lock_guard trava(chamada->mutex);
        if (chamada->abandonada) return;
        (*chamada->funcao)();
        chamada->feita = true;
        chamada->pronta.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock trava(chamada->mutex);
  chamada->pronta.wait(trava, parar_, [&] { return chamada->feita; });
  if (chamada->feita) return true;
  chamada->abandonada = true;
  return false;
}
