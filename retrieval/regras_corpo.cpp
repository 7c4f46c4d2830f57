/*
 * Judges a response by its Content-Type, its declared length and the first bytes of its body. For
 * the body, texto_inicial() first brings the bytes to a form that compares as ASCII, then
 * e_documento_de_texto() looks at the first character past white space and at what follows it. The
 * functions keep no state and can be called in any order.
 */
#include "retrieval/regras_corpo.h"

#include "retrieval/texto_ascii.h"

#include <algorithm>
#include <charconv>

namespace regras {

bool e_pagina(std::string_view content_type) {
  // Parameters are cut off, so "text/html; charset=utf-8" compares as "text/html"; without a ';'
  // find() gives npos and the whole value stays.
  const std::string_view tipo = ascii::aparar(content_type.substr(0, content_type.find(';')));
  return ascii::iguais_sem_caixa(tipo, "text/html") ||
         ascii::iguais_sem_caixa(tipo, "application/xhtml+xml");
}

namespace {

// The first characters of `b` as ASCII, a byte-order mark decoded and dropped; a character past
// ASCII ends it, as '\x80'.
std::string texto_inicial(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  const bool le = b.starts_with("\xFF\xFE"), be = b.starts_with("\xFE\xFF");
  if (!le && !be) return std::string(b);
  std::string texto;
  for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
    const unsigned char baixo = b[le ? i : i + 1], alto = b[le ? i + 1 : i];
    if (alto != 0 || baixo >= 0x80) {
      // The marker keeps "{" followed by a non-ASCII character from looking like a lone "{", which
      // would count as a document cut short.
      texto += '\x80';
      break;
    }
    texto += static_cast<char>(baixo);
  }
  return texto;
}

bool letra_ou_digito(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool e_documento_de_texto(std::string_view inicio) {
  const std::string texto = texto_inicial(inicio.substr(0, inicio_examinado));
  std::string_view t = texto;
  const auto pular_espaco = [&t] {
    while (!t.empty() && ascii::e_espaco(t.front())) t.remove_prefix(1);
  };
  pular_espaco();
  if (t.empty()) return false;
  const char abre = t.front();
  if (abre == '{' || abre == '[') {
    t.remove_prefix(1);
    pular_espaco();
    if (t.empty()) return true;  // a document cut short
    const std::string_view segue = abre == '{' ? "\"}" : "{[]\"-0123456789tfn";
    return segue.find(t.front()) != std::string_view::npos;
  }
  if (abre != '<') return false;
  // Sixteen characters hold the longest name, nine long, and the character after it.
  const std::string_view marca = t.substr(0, 16);
  if (marca.starts_with("<!--")) return true;
  for (const std::string_view nome : {"<!doctype", "<?xml", "<html", "<head", "<body", "<title",
                                      "<meta", "<script", "<style", "<error"}) {
    // The name whole: "<html>" or "<html lang=...>", not "<htmlx".
    if (ascii::comeca_sem_caixa(marca, nome) &&
        (marca.size() == nome.size() || !letra_ou_digito(marca[nome.size()])))
      return true;
  }
  return false;
}

std::optional<std::uint64_t> ler_tamanho(const std::optional<std::string>& valor) {
  if (!valor) return 0;
  const std::string_view texto = ascii::aparar(*valor);
  if (texto.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return n;
}

double fracao(std::uint64_t recebidos, std::uint64_t total) {
  // An unknown length gives an empty bar and avoids dividing by zero.
  if (total == 0) return 0.0;
  return std::min(1.0, static_cast<double>(recebidos) / static_cast<double>(total));
}

}  // namespace regras
