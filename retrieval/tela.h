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

// Why a job ended without the episode, in the few kinds an operator can act on. The window
// shows only its status line; a front end that keeps a history writes the reason beside it.
enum class MotivoFalha {
  pagina_inacessivel,  // the download page could not be read (no connection, TLS, time-out)
  relogio_atrasado,    // a site's certificate is not valid yet: this computer's clock is behind
  // A site's certificate has expired, or this computer's clock is ahead.
  certificado_expirado,
  status_de_erro,      // the page or the episode answered with an error status
  sem_link,            // the page offers no MP3 link (no failure on the status line)
  pagina_de_texto,     // a text page (HTML, XML, JSON) came in the episode's place
  transferencia,       // the episode's transfer broke and its tries brought nothing more
  arquivo_em_uso,      // another program holds the old file, so the new one cannot take its name
  disco_cheio,         // the disk is full
  pasta,               // the folder cannot be written (missing, read-only, no access)
  outro,
};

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

  // The reason of the job's coming failure status (or of its end without a link), told on the
  // worker's own thread just before it, never carried to the UI thread. The window ignores it.
  virtual void explicar(MotivoFalha) {}
  // A watchdog cycle's job has ended, whatever its outcome (one that ends well may show nothing:
  // the episode in place, left alone). Told on the watchdog's thread. The window ignores it.
  virtual void fim_do_ciclo() {}
};
