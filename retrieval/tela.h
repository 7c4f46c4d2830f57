#pragma once
// What the fetch job and the watchdog need of the window: read the two entries and the download
// button's state, and show the outcome. The engine knows no widget; the window implements this.
//
// Every call is carried out on the window's own (UI) thread while the calling worker waits, so a
// read returns the widget's value at that moment and a change has been made when the call
// returns. A call that returns nothing (or false) was not carried out because the window is
// closing; the caller then gives up its job without touching anything else.

#include <QString>

#include <optional>

// The status line's colours, which also tell what kind of news it carries.
namespace cores_status {
inline constexpr char andamento[] = "#0369A1";  // a watchdog cycle has begun
inline constexpr char ok[] = "#15803D";         // the episode is saved
inline constexpr char erro[] = "#B91C1C";       // the job failed
}  // namespace cores_status

class Tela {
 public:
  virtual ~Tela() = default;

  // The page address and the file name, as typed, white space included.
  virtual std::optional<QString> ler_endereco() = 0;
  virtual std::optional<QString> ler_nome_arquivo() = 0;
  // Disabled means that a manually started job is under way.
  virtual std::optional<bool> botao_habilitado() = 0;

  // The status line: its text and its colour as "#RRGGBB".
  virtual bool mostrar_status(const QString& texto, const char* cor) = 0;
  // The progress bar, in thousandths of the whole (0 to 1000).
  virtual bool mostrar_progresso(int milesimos) = 0;
  // How many lengths the bar can draw besides empty (its width in device pixels), so that a
  // transfer reports only changes that show.
  virtual std::optional<int> passos_progresso() = 0;
  virtual bool habilitar_botao() = 0;
};
