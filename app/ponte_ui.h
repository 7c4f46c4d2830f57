#pragma once
// Runs a piece of code on the UI thread on behalf of a worker thread, and waits for it.
//
// Widgets belong to the UI thread, so a worker reads an entry or sets the status line through
// here. The wait ends early when the stop token fires (the window is closing): the worker then
// gets nothing back and must give up its job. That is what keeps shutdown free of deadlock: the
// UI thread may be waiting for the worker to end while the worker waits for the UI thread.

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>

class PonteUi {
 public:
  PonteUi(QObject* contexto, std::stop_token parar);

  // Runs `f` on the UI thread and returns its result, or nothing when the program is closing
  // (in which case `f` has not run and never will).
  template <class F>
  auto executar(F&& f) -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>,
                                                           bool, std::invoke_result_t<F>>> {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
      if (!executar_bruto([&] { f(); })) return std::nullopt;
      return true;
    } else {
      std::optional<R> resultado;
      if (!executar_bruto([&] { resultado.emplace(f()); })) return std::nullopt;
      return resultado;
    }
  }

 private:
  bool executar_bruto(const std::function<void()>& f);

  class Receptor;
  QPointer<QObject> contexto_;
  QPointer<QObject> receptor_;
  std::stop_token parar_;
};
