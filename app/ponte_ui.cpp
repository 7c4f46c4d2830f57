#include "app/ponte_ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

// Qt is not built with ThreadSanitizer, so it cannot see that posting an event and delivering it
// on the UI thread orders the two threads. Under it, the hand-off is declared by hand: whatever
// the worker wrote before posting is visible to the UI thread that takes the event.
#if defined(__SANITIZE_THREAD__)
#define LIROVADEK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LIROVADEK_TSAN 1
#endif
#endif
#ifdef LIROVADEK_TSAN
extern "C" void __tsan_acquire(void* endereco);
extern "C" void __tsan_release(void* endereco);
#endif

namespace {

void entregue_por(void* evento) {
#ifdef LIROVADEK_TSAN
  __tsan_release(evento);
#else
  (void)evento;
#endif
}

void recebido_de(void* evento) {
#ifdef LIROVADEK_TSAN
  __tsan_acquire(evento);
#else
  (void)evento;
#endif
}

// One call's state, shared by the worker and the posted event. The event may be delivered
// after the worker has given up waiting; it then finds `abandonada` set and does nothing, so
// it never touches the worker's (by then gone) stack.
struct Chamada {
  std::mutex mutex;
  std::condition_variable_any pronta;
  const std::function<void()>* funcao = nullptr;
  bool feita = false;
  bool abandonada = false;
};

const QEvent::Type tipo_chamada = static_cast<QEvent::Type>(QEvent::registerEventType());

class EventoChamada final : public QEvent {
 public:
  explicit EventoChamada(std::shared_ptr<Chamada> c) : QEvent(tipo_chamada), chamada(std::move(c)) {
    entregue_por(this);
  }
  // Also when Qt drops an event that was never delivered (its receiver went first).
  ~EventoChamada() override { recebido_de(this); }

  void executar() {
    std::lock_guard trava(chamada->mutex);
    if (chamada->abandonada) return;
    (*chamada->funcao)();
    chamada->feita = true;
    chamada->pronta.notify_all();
  }

  std::shared_ptr<Chamada> chamada;
};

}  // namespace

// Lives on the UI thread, a child of the context object: when that goes, so does this, and Qt
// drops the calls still queued for it.
class PonteUi::Receptor final : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* evento) override {
    recebido_de(evento);  // before the first look at it: the worker made it
    if (evento->type() != tipo_chamada) return QObject::event(evento);
    static_cast<EventoChamada*>(evento)->executar();
    return true;
  }
};

PonteUi::PonteUi(QObject* contexto, std::stop_token parar)
    : contexto_(contexto), receptor_(new Receptor(contexto)), parar_(std::move(parar)) {}

bool PonteUi::executar_bruto(const std::function<void()>& f) {
  if (parar_.stop_requested()) return false;
  QObject* contexto = contexto_.data();
  QObject* receptor = receptor_.data();
  if (!contexto || !receptor) return false;
  if (QThread::currentThread() == contexto->thread()) {
    f();
    return true;
  }

  auto chamada = std::make_shared<Chamada>();
  chamada->funcao = &f;
  QCoreApplication::postEvent(receptor, new EventoChamada(chamada));

  std::unique_lock trava(chamada->mutex);
  chamada->pronta.wait(trava, parar_, [&] { return chamada->feita; });
  if (chamada->feita) return true;
  chamada->abandonada = true;
  return false;
}
