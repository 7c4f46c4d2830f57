#pragma once
// When an episode's transfer can go on from where it stopped, free of any network or file: how
// long it keeps trying, which
// validator names the episode's bytes strongly enough to splice onto them, how a Content-Range
// reads, what an answer to a ranged request means, and the small description kept beside a
// partial file so that a later job can resume it.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace retomada {

// An HTTP-date in any of its three forms, as seconds since the epoch; nothing when it does not
// read as one.
std::optional<std::time_t> data_http(std::string_view texto);

// How much of what is on disk a resumed transfer asks for again, to compare: a tail lost or
// garbled by a crash is noticed before anything is appended to it.
constexpr std::uint64_t sobreposicao = 64 * 1024;

// The validator to send in If-Range, from the first answer's ETag, Last-Modified and Date (each
// as sent, empty when absent). An ETag not marked weak ("W/") is used as it is, if it is one: in
// double quotes, without a control character (else no validator serves). A date serves only
// when there is no ETag at all and the answer's Date is at least one second after Last-Modified:
// a file modified within the second it was served may have changed again within that second.
// Nothing when neither serves; such an answer is never resumed.
std::optional<std::string> validador_forte(std::string_view etag, std::string_view last_modified,
                                           std::string_view date);

// "bytes first-last/complete" (RFC 9110 §14.4). Nothing for anything else: another unit, an
// unknown complete length ("*"), a range that is empty or reaches past the end.
struct Faixa {
  std::uint64_t inicio = 0;
  std::uint64_t fim = 0;  // last byte, included
  std::uint64_t completo = 0;
  bool operator==(const Faixa&) const = default;
};
std::optional<Faixa> ler_content_range(std::string_view valor);

// What to do with the answer to a request for the bytes from `inicio` on of a body of `completo`
// bytes, sent with If-Range.
enum class Decisao {
  anexar,     // 206 for exactly the rest of the same body: append it
  recomecar,  // 200: the whole body again (it changed, or the server ignores ranges)
  recusada,   // 416, or a 206 for another range or another length: the stored bytes are suspect
  falhar,     // anything else (an error, an encoded body): this try failed, nothing learnt
};
Decisao decidir(long status, std::string_view content_range, bool codificado,
                std::uint64_t inicio, std::uint64_t completo);

// A 206 that names a validator other than the one its If-Range sent (`enviado`: an entity tag, or
// a date) is of another file: a server or cache that honoured the range but not the condition.
// An answer that names none is taken at its word.
bool outra_versao(std::string_view enviado, std::string_view etag, std::string_view last_modified);

// "Range: bytes=N-" for the bytes from `inicio` on, and the If-Range that goes with it.
std::string cabecalho_range(std::uint64_t inicio);
std::string cabecalho_if_range(std::string_view validador);

// What is kept beside a partial file: the link it is of, the validator of the answer it holds and
// the body's complete length. The bytes it holds are the file's own size. `inteiro` marks a
// partial that holds the whole episode, checked, and only waits for its final name (another
// program held the old file open): `completo` is then its size on disk, and its validator may
// be empty, since nothing more is asked of the server for it.
struct Descricao {
  std::string link;
  std::string validador;
  std::uint64_t completo = 0;
  bool inteiro = false;
  bool operator==(const Descricao&) const = default;
};
// Nothing when a field cannot be written on its line (a line break; in the validator any control
// character, which no validator holds), the length is 0, or a partial still to be resumed has no
// validator.
std::optional<std::string> escrever_descricao(const Descricao& d);
// Nothing for anything that is not exactly what escrever_descricao() writes.
std::optional<Descricao> ler_descricao(std::string_view texto);

// A described partial of `tamanho` bytes found on disk by a job about to download `link`.
enum class Destino {
  retomar,  // the same link, and no more bytes than the body has (a whole one: exactly its bytes)
  remover,  // another link's, empty, or longer than its body: of no use to anyone
};
Destino julgar_parcial(const Descricao& d, std::uint64_t tamanho, std::string_view link);

// How long a transfer keeps trying after its tries break. A try that took it further is no
// failure: it starts the count again, and the wait before the next try goes back to its first
// step. "Further" means at least `minimo` bytes the transfer had not had before (compared with
// what was on disk, or newly written), or all that was still missing when fewer remained: a
// link that drops every few KiB still gets the episode, one that brings less than `minimo` a
// connection counts as bringing nothing. The transfer gives up after `tentativas` tries in a row
// that brought nothing, the waits before them doubling from `primeira_espera`. Since every try
// that counts as progress takes a declared length closer to its end, the transfer always ends.
class Insistencia {
 public:
  Insistencia(int tentativas, std::chrono::milliseconds primeira_espera, std::uint64_t minimo);

  // A try broke after moving the transfer on by `avanco` bytes, `restante` being still missing
  // when it began (0 when the length is unknown: then nothing counts as progress). The wait
  // before the next try, or nothing when the transfer gives up.
  std::optional<std::chrono::milliseconds> depois_de_quebra(std::uint64_t avanco,
                                                            std::uint64_t restante);

  // Whether a try that moved the transfer on by `avanco` of `restante` bytes brought something.
  static bool trouxe_bytes(std::uint64_t avanco, std::uint64_t restante, std::uint64_t minimo);

 private:
  int tentativas_;
  std::chrono::milliseconds primeira_espera_;
  std::uint64_t minimo_;
  int sem_nada_ = 0;  // tries in a row that brought nothing
};

// Where a resumed transfer of a partial of `no_disco` bytes asks to start: `sobreposicao` bytes
// before its end, or at 0 when it holds less.
std::uint64_t inicio_retomada(std::uint64_t no_disco);

}  // namespace retomada
