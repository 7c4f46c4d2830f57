/*
 * Turns the start and expire dates in curl's certificate lines into times and judges them against
 * a clock reading. julgar_datas walks each certificate's lines, has ler_data parse the values, and
 * passes over a line that does not parse. schannel_fora_da_validade works on its own, searching an
 * error text for known marks, and so cannot tell which way the dates are wrong.
 */
#include "retrieval/datas_certificado.h"

#include "retrieval/texto_ascii.h"

#include <charconv>

namespace http::certificado {

std::optional<std::chrono::sys_seconds> ler_data(std::string_view texto) {
  int numeros[6] = {};
  // Entry i is what must follow number i: "2027-01-02 18:56:47" gives 2027, 1, 2, 18, 56, 47.
  const char separadores[] = "-- ::";
  for (int i = 0; i < 6; ++i) {
    const std::size_t largura = i == 0 ? 4 : 2;
    if (texto.size() < largura) return std::nullopt;
    // Digits only: from_chars also takes a sign.
    for (std::size_t d = 0; d < largura; ++d)
      if (texto[d] < '0' || texto[d] > '9') return std::nullopt;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + largura, numeros[i]);
    if (erro != std::errc{} || fim != texto.data() + largura) return std::nullopt;
    texto.remove_prefix(largura);
    if (i < 5) {
      if (texto.empty() || texto.front() != separadores[i]) return std::nullopt;
      texto.remove_prefix(1);
    }
  }
  // A fraction is dropped, not rounded: "47.9 GMT" still counts as 47 seconds.
  if (!texto.empty() && texto.front() == '.') {
    texto.remove_prefix(1);
    while (!texto.empty() && (texto.front() >= '0' && texto.front() <= '9'))
      texto.remove_prefix(1);
  }
  if (texto != " GMT") return std::nullopt;
  using namespace std::chrono;
  const year_month_day dia{year(numeros[0]), month(static_cast<unsigned>(numeros[1])),
                           day(static_cast<unsigned>(numeros[2]))};
  // ok() refuses days such as 30 February. Second 60 passes, for a leap second, and the sum below
  // carries it into the next minute.
  if (!dia.ok() || numeros[3] > 23 || numeros[4] > 59 || numeros[5] > 60) return std::nullopt;
  return sys_days(dia) + hours(numeros[3]) + minutes(numeros[4]) + seconds(numeros[5]);
}

// The dates of the certificates a server sends, against this computer's clock: one whose
// validity has not begun outweighs one that has ended (a clock behind makes the newest
// certificate of a chain the first to fail).
DatasCertificado julgar_datas(const curl_certinfo& info) {
  return julgar_datas(info, std::chrono::system_clock::now());
}

DatasCertificado julgar_datas(const curl_certinfo& info,
                              std::chrono::system_clock::time_point agora) {
  bool expirado = false;
  for (int i = 0; i < info.num_of_certs; ++i) {
    for (const curl_slist* l = info.certinfo[i]; l; l = l->next) {
      const std::string_view linha(l->data);
      // Splits at the first colon, so those inside the time stay in the value.
      const std::size_t dois_pontos = linha.find(':');
      if (dois_pontos == std::string_view::npos) continue;
      const std::string_view nome = linha.substr(0, dois_pontos);
      const bool inicio = ascii::iguais_sem_caixa(nome, "start date");
      if (!inicio && !ascii::iguais_sem_caixa(nome, "expire date")) continue;
      const auto quando = ler_data(linha.substr(dois_pontos + 1));
      if (!quando) continue;
      // Returns at once, whereas an expired date is only remembered, since a later certificate may
      // still prove not yet valid.
      if (inicio && *quando > agora) return DatasCertificado::ainda_nao_valido;
      if (!inicio && *quando < agora) expirado = true;
    }
  }
  return expirado ? DatasCertificado::expirado : DatasCertificado::em_ordem;
}

bool schannel_fora_da_validade(std::string_view erro) {
  for (std::string_view sinal : {"CERT_TRUST_IS_NOT_TIME_VALID", "SEC_E_CERT_EXPIRED", "0x80090328",
                                 "0x800B0101" /* CERT_E_EXPIRED */})
    if (erro.find(sinal) != std::string_view::npos) return true;
  return false;
}

}  // namespace http::certificado
