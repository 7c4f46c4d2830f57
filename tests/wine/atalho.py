#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts: its working folder (the default), its target
(`alvo`) or its arguments (`argumentos`), empty when it names none. Reads the shell link
format's link info and string sections: only what the tests need.

    atalho.py FILE [pasta|alvo|argumentos]
"""
import struct
import sys

TEM_IDLIST, TEM_LINKINFO, TEM_NOME, TEM_RELATIVO, TEM_PASTA, TEM_ARGUMENTOS, UNICODE = (
    1, 2, 4, 8, 0x10, 0x20, 0x80)
VOLUME_E_CAMINHO_LOCAL = 1


def _texto_c(dados: bytes, pos: int, largura: int) -> str:
    """A NUL-ended string at pos: ANSI (the system's code page, here Windows-1252) or UTF-16."""
    fim = pos
    while dados[fim:fim + largura] != b"\0" * largura:
        fim += largura
    return dados[pos:fim].decode("utf-16-le" if largura == 2 else "cp1252")


def ler(dados: bytes) -> dict:
    if len(dados) < 0x4C or struct.unpack_from("<I", dados, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", dados, 0x14)[0]
    campos = {"pasta": "", "alvo": "", "argumentos": ""}
    pos = 0x4C
    if flags & TEM_IDLIST:
        pos += 2 + struct.unpack_from("<H", dados, pos)[0]
    if flags & TEM_LINKINFO:
        tamanho, cabecalho, info_flags = struct.unpack_from("<III", dados, pos)
        if info_flags & VOLUME_E_CAMINHO_LOCAL:
            base, _, sufixo = struct.unpack_from("<III", dados, pos + 16)
            if cabecalho >= 0x24:
                base_u, sufixo_u = struct.unpack_from("<II", dados, pos + 28)
                campos["alvo"] = (_texto_c(dados, pos + base_u, 2) +
                                  _texto_c(dados, pos + sufixo_u, 2))
            else:
                campos["alvo"] = _texto_c(dados, pos + base, 1) + _texto_c(dados, pos + sufixo, 1)
        pos += tamanho
    largura = 2 if flags & UNICODE else 1
    for bit, nome in ((TEM_NOME, None), (TEM_RELATIVO, None), (TEM_PASTA, "pasta"),
                      (TEM_ARGUMENTOS, "argumentos")):
        if not flags & bit:
            continue
        n = struct.unpack_from("<H", dados, pos)[0]
        texto = dados[pos + 2:pos + 2 + n * largura]
        pos += 2 + n * largura
        if nome:
            campos[nome] = texto.decode("utf-16-le" if largura == 2 else "cp1252").rstrip("\0")
    return campos


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(ler(f.read())[sys.argv[2] if len(sys.argv) > 2 else "pasta"])
